#include "RedisCredentials.h"
#include "PrivateFile.h"
#include "RedisUrl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vessaro::cluster {
namespace {

TEST(RedisCredentials, APasswordFileHoldsOneOrTwoWordsOnOneLine) {
    struct Case {
        std::string text;
        std::string user, password; // expected when refused is empty
        std::string refused;
    } cases[] = {
        {"pw", "", "pw", ""},
        {"pw\n", "", "pw", ""},
        {"pw\r\n", "", "pw", ""},
        {"node pw\n", "node", "pw", ""},
        {"  node\t pw  \n\n \n", "node", "pw", ""},
        {"p@ss:w/rd!\n", "", "p@ss:w/rd!", ""},
        {"", "", "", "is empty"},
        {"\n", "", "", "is empty"},
        {" \t \r\n", "", "", "is empty"},
        {"a b c\n", "", "", "more than two words"},
        {"node\npw\n", "", "", "more than one line"},
        {"\npw\n", "", "", "more than one line"},
        {"pw\x01x\n", "", "", "control character"},
        {std::string("pw\0x", 4), "", "", "control character"},
        {"pw\rx\n", "", "", "control character"},
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<RedisCredentials> got = ParseRedisCredentials(c.text, error);
        if (c.refused.empty()) {
            ASSERT_TRUE(got) << c.text << ": " << error;
            EXPECT_EQ(got->user, c.user) << c.text;
            EXPECT_EQ(got->password, c.password) << c.text;
        } else {
            EXPECT_FALSE(got) << c.text;
            EXPECT_NE(error.find(c.refused), std::string::npos) << c.text << ": " << error;
            EXPECT_EQ(error.find("pw"), std::string::npos) << "the content quoted: " << error;
        }
    }
}

TEST(RedisCredentials, OnlyFilesClosedToOtherUsersMayHoldASecret) {
    struct Case {
        mode_t mode;
        bool groupIsOwn;
        std::string problem; // "" when it may
    } cases[] = {
        {S_IFREG | 0600, false, ""},
        {S_IFREG | 0400, false, ""},
        {S_IFREG | 0640, true, ""},
        {S_IFREG | 0640, false, "readable by a group the server does not run as"},
        {S_IFREG | 0620, true, "writable by its group"},
        {S_IFREG | 0604, true, "open to every user"},
        {S_IFREG | 0602, true, "open to every user"},
        {S_IFREG | 0601, true, "open to every user"},
        {S_IFREG | 0644, true, "(mode 0644;"},
        {S_IFDIR | 0700, true, "not a regular file"},
        {S_IFIFO | 0600, true, "not a regular file"},
    };
    for (const Case& c : cases) {
        const std::string problem = PrivateFileProblem(c.mode, c.groupIsOwn);
        if (c.problem.empty())
            EXPECT_EQ(problem, "") << std::oct << c.mode;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << std::oct << c.mode << problem;
    }
}

// The address never carries credentials, and refusing one never repeats it.
TEST(RedisCredentials, AnAddressWithCredentialsIsRefusedWithoutQuotingIt) {
    for (const char* text : {"redis://node:secret@10.0.0.5:6379", "redis://:secret@host",
                             "rediss://secret@host", "secret@host"}) {
        std::string error;
        EXPECT_FALSE(ParseRedisUrl(text, error)) << text;
        EXPECT_NE(error.find("--cluster-password-file"), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
}

} // namespace
} // namespace vessaro::cluster
