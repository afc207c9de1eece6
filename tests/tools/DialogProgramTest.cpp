// The print-time dialog program: its answers file, what it shows, and how it is called.
#include "DialogForm.h"

#include "PipeFolderScope.h"
#include "TempFile.h"
#include "settings/SettingsDocument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

// Key material for the passwords a test types, only while the test runs: the other programs
// this suite starts (tevq) must not inherit it.
class CKeyScope
{
public:
    // An existing value is overwritten. IsSet reports whether setenv worked, so a test can stop
    // before it types a password.
    CKeyScope() : m_Set(setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 1) == 0) {}
    // The key is unset whenever the scope ends, so programs started later do not inherit it.
    // Copies are deleted so a second object cannot unset it while the first is still in use.
    ~CKeyScope() { unsetenv("TEV_PROTECT_KEY"); }
    CKeyScope(const CKeyScope&) = delete;
    CKeyScope& operator=(const CKeyScope&) = delete;
    bool IsSet() const { return m_Set; }

private:
    bool m_Set;
};

TEST(DialogFormTest, AnswersFileLines)
{
    const CKeyScope key;
    ASSERT_TRUE(key.IsSet());
    const struct
    {
        const char* m_Text;
        DialogDecision m_Decision;
        const char* m_User;    // User afterwards
        const char* m_Scaling; // Scaling afterwards
    } cases[] = {
        {"User=bob\n", DialogDecision::Print, "bob", "100"},
        {"# comment\n\n  User = bob\r\nScaling=50\n", DialogDecision::Print, "bob", "50"},
        // Everything after the first "=" is the value, but for blanks around it.
        {"User= a=b \n", DialogDecision::Print, "a=b", "100"},
        {"User=\n", DialogDecision::Print, "", "100"},
        {"User=bob\nCancel\nScaling=50\n", DialogDecision::Cancel, "bob", "100"},
        {"Scaling=50\nuser=bob\n", DialogDecision::Error, "alice", "50"},
        {"User bob\n", DialogDecision::Error, "alice", "100"},
        {"", DialogDecision::Print, "alice", "100"},
    };
    for (const auto& c : cases)
    {
        AllSettingsDocument settings;
        settings.SetByName("User", "alice");
        std::string error;
        EXPECT_EQ(ApplyAnswersFile(c.m_Text, settings, error), c.m_Decision) << c.m_Text;
        EXPECT_EQ(settings.GetByName("User"), c.m_User) << c.m_Text;
        EXPECT_EQ(settings.GetByName("Scaling"), c.m_Scaling) << c.m_Text;
        // The error text is filled exactly when the decision is Error.
        EXPECT_EQ(error.empty(), c.m_Decision != DialogDecision::Error) << c.m_Text;
    }
}

TEST(DialogFormTest, AnErrorNamesTheLineButNeverRepeatsIt)
{
    AllSettingsDocument settings;
    std::string error;
    EXPECT_EQ(ApplyAnswersFile("User=bob\nUserPasword=hunter2\n", settings, error), DialogDecision::Error);
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
}

TEST(DialogFormTest, PasswordsAreShownOnlyAsSetOrNotSet)
{
    const CKeyScope key;
    ASSERT_TRUE(key.IsSet());
    AllSettingsDocument settings;
    std::string error;
    ASSERT_EQ(ApplyAnswersFile("ProjectPassword=hunter2\n", settings, error), DialogDecision::Print);
    for (const DialogField& field : DialogFields())
    {
        const std::string shown = ShownValue(settings, field);
        EXPECT_EQ(shown.find("hunter2"), std::string::npos);
        // Only secret fields are checked for their wording; every other field is checked only for
        // not containing the password.
        if (field.m_Key == "ProjectPassword")
        {
            EXPECT_EQ(shown, "set");
        }
        else if (field.m_Secret)
        {
            EXPECT_EQ(shown, "not set");
        }
    }
}

struct Outcome
{
    int status = -1;
    std::string out;
    std::string err;
};

Outcome RunTool(const std::string& program, const std::string& arguments)
{
    const CTempFile out;
    const CTempFile err;
    Outcome outcome;
    // The command runs through the shell, so cases quote arguments such as '<Preview>'; unquoted,
    // < and > would be taken as redirections.
    const int status = std::system((program + " " + arguments + " >" + out.Path() + " 2>" + err.Path()).c_str());
    // The status is -1 when the program did not exit normally, for instance when a signal killed
    // it.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = out.Content();
    outcome.err = err.Content();
    return outcome;
}

const std::string kProgram = std::string(TEV_BINARY_DIR) + "/bin/TevV4Win-extension";

TEST(DialogProgramTest, AWrongCallNamesWhatWasWrongBeforeTheUsage)
{
    const CPipeFolderScope folder;
    const struct
    {
        const char* m_Arguments;
        const char* m_Reason;
    } cases[] = {
        {"", "no arguments given"},
        {"TevV4WinPipe1", "unknown mode 'TevV4WinPipe1'"},
        {"'<Preview>' TevV4WinPipe1", "unknown mode '<Preview>'"},
        {"--frobnicate", "unknown option '--frobnicate'"},
        {"'<PrintTime>'", "<PrintTime> needs the channel's NAME"},
        {"'<PrintTime>' TevV4WinPipe1 extra", "unexpected argument 'extra'"},
        {"--help extra", "unknown option '--help'"},
    };
    for (const auto& c : cases)
    {
        const Outcome r = RunTool(kProgram, c.m_Arguments);
        EXPECT_EQ(r.status, 2) << c.m_Arguments;
        EXPECT_EQ(r.out, "") << c.m_Arguments;
        // rfind at position 0 tests for a prefix: the reason must come first, right after the
        // program name, followed by the usage text.
        EXPECT_EQ(r.err.rfind("TevV4Win-extension: " + std::string(c.m_Reason) + "\nusage:\n", 0), 0u)
            << c.m_Arguments << ": " << r.err;
    }
    // A channel without a job behind it: the program could not answer.
    for (const char* name : {"TevV4WinPipe1", "../etc"})
        EXPECT_EQ(RunTool(kProgram, std::string("'<PrintTime>' ") + name).status, 1) << name;
}

TEST(DialogProgramTest, HelpAndVersionGoToStandardOutput)
{
    const Outcome help = RunTool(kProgram, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage:\n  TevV4Win-extension <PrintTime> NAME", 0), 0u) << help.out;
    // Writes to /dev/full fail, so help text that cannot be written must end with status 1.
    const int unwritten = std::system((kProgram + " --help >/dev/full 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(unwritten) && WEXITSTATUS(unwritten) == 1) << unwritten;

    // The version and build stamp of the other tools built with it.
    const Outcome version = RunTool(kProgram, "--version");
    const Outcome tevPrint = RunTool(std::string(TEV_BINARY_DIR) + "/bin/tev-print", "--version");
    EXPECT_EQ(version.status, 0);
    // This is asserted first so that substr below only runs on output that has the prefix.
    ASSERT_EQ(tevPrint.out.rfind("tev-print ", 0), 0u) << tevPrint.out;
    // substr(10) drops the ten characters of "tev-print ", so both tools must print the same
    // version and build stamp after their names.
    EXPECT_EQ(version.out, "TevV4Win-extension " + tevPrint.out.substr(10)) << version.out;
}

} // namespace
