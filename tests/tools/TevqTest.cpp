// The query tool, run as a user runs it.
#include "TempFile.h"
#include "TicketCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Put before the command, so the shell sets it in tevq's environment only.
const std::string kKeySetting = "TEV_PROTECT_KEY=000102030405060708090a0b0c0d0e0f";

struct Outcome
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs tevq with the given settings (by default key material of its own) and input.
Outcome Tevq(const std::string& arguments, const std::string& input = "", const std::string& settings = kKeySetting)
{
    const std::string tool = std::string(TEV_BINARY_DIR) + "/bin/tevq";
    const CTempFile err;
    // Arguments reach the shell unquoted, so callers quote anything holding spaces or shell
    // characters themselves, as 'Error.5' and the long key are.
    std::string command = settings + " " + tool + " " + arguments + " 2>" + err.Path();
    if (!input.empty())
        command = "printf '" + input + "' | " + command;
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        outcome.out += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    // -1 stands for a failed popen or a tevq that did not exit normally; no exit status of tevq
    // can equal it.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = err.Content();
    return outcome;
}

TEST(TevqTest, PlainOutputAndStateAcrossKeys)
{
    const auto r = Tevq("SnmpCommunity.lab k.a.b SnmpCommunity");
    EXPECT_EQ(r.status, 0);
    // The SnmpCommunity value set by the first key is what the third key reads within the same
    // run, and k.a.b prints a two-line text.
    EXPECT_EQ(r.out, "lab\nKeysTest:\n\tk\ta\tb\nlab\n");
}

TEST(TevqTest, FailureSetsExitStatus)
{
    const auto r = Tevq("k Nothing k");
    EXPECT_EQ(r.status, 1);
    // A failing key prints nothing and does not stop the keys after it, but it makes the run exit
    // 1.
    EXPECT_EQ(r.out, "KeysTest:\n\tk\nKeysTest:\n\tk\n");
}

TEST(TevqTest, JsonLines)
{
    // One JSON object per key and line. A failed key has a non-zero code and text null, and it
    // makes the exit status 1 though the other keys succeed.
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
    // 8 is the length of "text":" including its opening quote; the first text field belongs to the
    // Encrypt result, the only key given.
    const auto start = made.out.find("\"text\":\"") + 8;
    const std::string protectedText = made.out.substr(start, made.out.find('"', start) - start);
    // The protected text fed back through Decrypt, with the same key material from kKeySetting,
    // must give the secret again.
    const auto back = Tevq("-", "Decrypt." + protectedText + "\\n");
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.out, "s3cret\n");
}

// Whatever follows the letters that lead a key from standard input stays out of the output
// and the messages, however it is set off.
TEST(TevqTest, OnlyTheLeadingWordOfAKeyFromStandardInputIsShown)
{
    // The shown key keeps the leading letters and replaces the rest with .***, whatever separates
    // them. A key not starting with a letter shows only ***, and one with nothing after its
    // letters is shown whole.
    const struct
    {
        const char* key;
        const char* shown;
    } cases[] = {
        {"Encrypt\\ts3cret", "Encrypt.***"},
        {"Encrypt s3cret", "Encrypt.***"},
        {"Encrypt.s3cret", "Encrypt.***"},
        {"Nothing-s3cret", "Nothing.***"},
        {"Error:s3cret", "Error.***"},
        {"5s3cret", "***"},
        {"DllBuild", "DllBuild"},
    };
    for (const auto& c : cases)
    {
        const auto r = Tevq("--json -", std::string(c.key) + "\\n");
        EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << c.key;
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << c.key;
        EXPECT_NE(r.out.find("\"key\":\"" + std::string(c.shown) + "\""), std::string::npos) << c.key << ": " << r.out;
        const auto plain = Tevq("-", std::string(c.key) + "\\n");
        EXPECT_EQ(plain.err.find("s3cret"), std::string::npos) << c.key;
    }
}

// Results that never reached the output are no success.
TEST(TevqTest, OutputThatCannotBeWrittenFails)
{
    const std::string tool = std::string(TEV_BINARY_DIR) + "/bin/tevq";
    for (const char* arguments : {"DllBuild", "--json DllBuild", "k.a k.b"})
    {
        // /dev/full makes every write fail; one key, JSON and several keys must each exit 1.
        const int status = std::system((kKeySetting + " " + tool + " " + arguments + " >/dev/full 2>/dev/null").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << arguments;
    }
}

// Key material that cannot be trusted fails the protecting keys, and tevq says in one line
// which file and why, never the key.
TEST(TevqTest, AnUntrustedKeyFileIsNamedWithTheReason)
{
    char pattern[] = "/tmp/tev-tevq-key-XXXXXX";
    // The file in the mkdtemp folder is then opened to all readers with 0644, which is what tevq
    // must refuse.
    const std::string folder = mkdtemp(pattern);
    const std::string file = folder + "/protect.key";
    const std::string key = "8f3a2b4c5d6e7f8091a2b3c4d5e6f708";
    std::ofstream(file) << key << "\n";
    chmod(file.c_str(), 0644);
    // These settings replace kKeySetting, so the file is the only key material the command line
    // gives.
    const std::string settings = "TEV_PROTECT_KEY_FILE=" + file;
    const auto r = Tevq("-", "Encrypt.s3cret\\nDecrypt.QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD\\n", settings);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Standard output stays empty and the message never quotes the file's content.
    EXPECT_EQ(r.err.find(key), std::string::npos);
    const std::string line = "tevq: key material: " + file + ": ";
    const auto at = r.err.find(line);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "said once";
    // The reason is searched for after the named line and must mention the mode 0600.
    EXPECT_NE(r.err.find("0600", at), std::string::npos) << r.err;
    // Made private, the same file serves.
    chmod(file.c_str(), 0600);
    EXPECT_EQ(Tevq("-", "Encrypt.s3cret\\n", settings).status, 0);
    std::filesystem::remove_all(folder);
}

// The README's job ticket: the default printer, a job name, the ticket.
TEST(TevqTest, JobTicketOfTheDefaultPrinter)
{
    const auto r = Tevq("Printer.Set.TevDefaultPrinter TevHeader.Set.JobName.Plan TevHeader.Get");
    EXPECT_EQ(r.status, 0);
    const size_t start = r.out.find("<?xml");
    ASSERT_NE(start, std::string::npos) << r.out;
    // The ticket ends in CRLF and tevq ends the result's line with its own newline; the substring
    // below drops only that last newline.
    EXPECT_TRUE(r.out.ends_with("</PrintJob>\r\n\n")) << r.out;
    const std::u16string ticket = AtoW(r.out.substr(start, r.out.size() - start - 1));
    EXPECT_EQ(TicketProblems(ticket), "");
    // Matching by local-name() keeps the checks independent of the ticket's namespace prefixes.
    EXPECT_EQ(TicketXPath(ticket, "string(//*[local-name()='JobName'])"), "Plan");
    EXPECT_EQ(TicketXPath(ticket, "string(//*[local-name()='PsPresetId'])"), "1");
}

TEST(TevqTest, UsageErrorsSayWhatWasWrongBeforeTheUsage)
{
    const struct
    {
        std::string arguments;
        std::string reason;
    } cases[] = {
        {"", "tevq: no keys given\n"},
        {"--bogus k", "tevq: unknown option '--bogus'\n"},
        {"- k", "tevq: give keys either on the command line or with -, not both\n"},
    };
    for (const auto& c : cases)
    {
        const Outcome r = Tevq(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
        // Each usage error exits 2, writes nothing to standard output, and starts standard error
        // with the reason and then the usage.
        EXPECT_EQ(r.err.rfind(c.reason + "usage: tevq", 0), 0u) << c.arguments << ": " << r.err;
    }
}

TEST(TevqTest, HelpAndVersionGoToStandardOutput)
{
    const Outcome help = Tevq("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tevq [--json] KEY...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    // The version and the build stamp the query library answers for DllBuild.
    const Outcome version = Tevq("--version");
    const Outcome stamp = Tevq("DllBuild");
    EXPECT_EQ(version.status, 0);
    // The newline ending stamp.out is dropped before the stamp goes inside the parentheses.
    EXPECT_EQ(version.out, "tevq 1.0.0 (build " + stamp.out.substr(0, stamp.out.size() - 1) + ")\n");
    // Unwritable help is a failure like any other unwritten output.
    EXPECT_EQ(Tevq("--help >/dev/full").status, 1);
}

TEST(TevqTest, ALongKeyIsShortenedInItsMessage)
{
    // 300 characters, two-byte ones from the 150th on: cut after 200 characters, never inside one.
    std::string key = "Printer.";
    // "Printer." and the x's make 150 one-byte characters; 150 two-byte é's then bring the key to
    // 450 bytes and 300 characters.
    while (key.size() < 150)
        key += 'x';
    while (key.size() < 150 + 2 * 150)
        key += "\u00e9";
    const Outcome r = Tevq("'" + key + "'");
    EXPECT_EQ(r.status, 1);
    // 200 characters are the 150 bytes before the é's plus 50 é's of two bytes each, 250 bytes in
    // all, then the ellipsis.
    const std::string shown = key.substr(0, 150 + 2 * 50) + "...";
    EXPECT_EQ(r.err.rfind("tevq: " + shown + ": code 0x", 0), 0u) << r.err;
}

} // namespace
