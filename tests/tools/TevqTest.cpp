// The query tool, run as a user runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>

namespace {

struct Outcome
{
    int status = -1;
    std::string out;
};

Outcome Tevq(const std::string& arguments, const std::string& input = "")
{
    const std::string tool = std::string(TEV_BINARY_DIR) + "/bin/tevq";
    std::string command = "TEV_PROTECT_KEY=000102030405060708090a0b0c0d0e0f " + tool + " " + arguments + " 2>/dev/null";
    if (!input.empty())
        command = "printf '" + input + "' | " + command;
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        outcome.out += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(TevqTest, PlainOutputAndStateAcrossKeys)
{
    const auto r = Tevq("SnmpCommunity.lab k.a.b SnmpCommunity");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "lab\nKeysTest:\n\tk\ta\tb\nlab\n");
}

TEST(TevqTest, FailureSetsExitStatus)
{
    const auto r = Tevq("k Nothing k");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "KeysTest:\n\tk\nKeysTest:\n\tk\n");
}

TEST(TevqTest, JsonLines)
{
    const auto r = Tevq("--json k.x Error.x 'Error.5'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "{\"key\":\"k.x\",\"code\":0,\"value\":2,\"text\":\"KeysTest:\\n\\tk\\tx\"}\n"
              "{\"key\":\"Error.x\",\"code\":536870917,\"value\":0,\"text\":null}\n"
              "{\"key\":\"Error.5\",\"code\":0,\"value\":5,\"text\":\"Error 0x5: Access is denied.\"}\n");
}

TEST(TevqTest, KeysFromStandardInputStayOutOfTheOutput)
{
    const auto made = Tevq("--json -", "Encrypt.s3cret\\n");
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.out.find("s3cret"), std::string::npos);
    EXPECT_NE(made.out.find("\"key\":\"Encrypt.***\""), std::string::npos);
    const auto start = made.out.find("\"text\":\"") + 8;
    const std::string protectedText = made.out.substr(start, made.out.find('"', start) - start);
    const auto back = Tevq("-", "Decrypt." + protectedText + "\\n");
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.out, "s3cret\n");
}

TEST(TevqTest, UsageErrors)
{
    EXPECT_EQ(Tevq("").status, 2);
    EXPECT_EQ(Tevq("--bogus k").status, 2);
    EXPECT_EQ(Tevq("- k").status, 2);
}

} // namespace
