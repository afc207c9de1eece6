// The print-time dialog program: its answers file, what it shows, and how it is called.
#include "DialogForm.h"

#include "PipeFolderScope.h"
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
    CKeyScope() : m_Set(setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 1) == 0) {}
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

int RunProgram(const std::string& arguments)
{
    const std::string program = std::string(TEV_BINARY_DIR) + "/bin/TevV4Win-extension";
    const int status = std::system((program + " " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DialogProgramTest, ExitStatusForAWrongCallAndForAChannelWithoutAJob)
{
    const CPipeFolderScope folder;
    EXPECT_EQ(RunProgram(""), 2);
    EXPECT_EQ(RunProgram("TevV4WinPipe1"), 2);
    EXPECT_EQ(RunProgram("'<Preview>' TevV4WinPipe1"), 2);
    EXPECT_EQ(RunProgram("'<PrintTime>' TevV4WinPipe1"), 1);
    EXPECT_EQ(RunProgram("'<PrintTime>' ../etc"), 1);
}

} // namespace
