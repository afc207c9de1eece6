// Accounting resolution: the expansion of saved names, the keys each access mode asks in their
// exact order, the three fields checked in turn, and the clearing of the accounting values.
#include "FakeQueryLibrary.h"
#include "postfilter/AccountingResolution.h"
#include "settings/SettingsDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using Keys = std::vector<std::string>;

// The protect key is set during static initialisation, without overwriting a value that already
// exists, so it is in the environment before any test runs.
const bool kKeySet = [] { return setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 0) == 0; }();

TEST(ExpandAccountingNameTest, PlaceholdersAndEverythingElse)
{
    // If setenv failed, the protect-key case below would pass without proving anything.
    ASSERT_TRUE(kKeySet);
    // The process's USERNAME differs from every job user, so each case shows which of the two
    // sources was used.
    setenv("USERNAME", "service", 1);
    // The three test variables cover a value that is empty, one that is absent, and one that is
    // set.
    setenv("TEV_TEST_EMPTY", "", 1);
    unsetenv("TEV_TEST_MISSING");
    setenv("TEV_TEST_DEPARTMENT", "Survey", 1);
    struct Case
    {
        const char* value;
        const char* jobUser;
        // The text the value must read after ExpandAccountingName has changed it in place.
        const char* expanded;
    } cases[] = {
        {"%USERNAME%", "anna", "anna"},
        {"  %USERNAME%\t", "anna", "anna"},
        {"%%USERNAME%%", "anna", "anna"},
        // Without a job user, the process's own variable.
        {"%USERNAME%", "", "service"},
        // The name is case-sensitive: this is another variable, which does not exist.
        {"%username%", "anna", "%username%"},
        {"%TEV_TEST_DEPARTMENT%", "anna", "Survey"},
        {"%TEV_TEST_EMPTY%", "anna", ""},
        {"%TEV_TEST_MISSING%", "anna", "%TEV_TEST_MISSING%"},
        {"%%", "anna", "%%"},
        {"%%%%", "anna", "%%%%"},
        {"%X", "anna", "%X"},
        {" plain name ", "anna", " plain name "},
        // The key material of protected strings never becomes an accounting name.
        {"%TEV_PROTECT_KEY%", "anna", "%TEV_PROTECT_KEY%"},
    };
    // Each case expands a fresh copy, because ExpandAccountingName rewrites its argument.
    // Whitespace around a placeholder is dropped, as "  %USERNAME%\t" gives the job user, but "
    // plain name " keeps its spaces. A doubled "%%NAME%%" expands like "%NAME%". "%%", "%%%%" and
    // "%X" name no variable and stay unchanged.
    for (const Case& c : cases)
    {
        std::string value = c.value;
        ExpandAccountingName(value, c.jobUser);
        EXPECT_EQ(value, c.expanded) << c.value;
    }
    // HOME may be unset where the tests run; in that case the doubled placeholder must stay as
    // written.
    std::string home = "%%HOME%%";
    ExpandAccountingName(home, "anna");
    EXPECT_EQ(home, std::getenv("HOME") ? std::getenv("HOME") : "%%HOME%%");
}

// Each test configures answers for individual keys and then compares the full list of keys asked
// against an expected list.
class AccountingTest : public ::testing::Test
{
protected:
    AccountingTest() { m_Query.UseExport(&CFakeQueryLibrary::Export); }

    // The printer's access mode of a field, and answers for the keys that succeed.
    void Access(const std::string& field, uint32_t mode) { m_Fake.On("Tev." + field + ".Access", 0, "", mode); }
    // Answers the key with result 0 and the given value; dropdown cases use the value as the list
    // entry found for a name.
    void Succeeds(const std::string& key, uint32_t value = 0) { m_Fake.On(key, 0, "", value); }

    CFakeQueryLibrary m_Fake;
    CQueryLibrary m_Query;
};

TEST_F(AccountingTest, EachAccessModeAsksItsKeysInOrder)
{
    struct Case
    {
        const char* what;
        // A mode of 0 leaves the Access key without an answer. Every case with mode 0 expects -1,
        // with no key after the Access query.
        uint32_t access;  // 0: the access query fails
        const char* name;
        int32_t index;
        std::vector<std::string> succeeding;
        std::vector<std::pair<std::string, uint32_t>> integers;
        int result;
        // Modes 1 to 4 are none, required, dropdown and password. Required fails only on an empty
        // name. Dropdown fails when the name is not found or its entry is 0. Password first
        // fetches the recorded index if it is not 0, then checks the name and then the password.
        // If that fails, it looks the name up in the list and tries that entry the same way.
        Keys keys;
    } cases[] = {
        {"access fails", 0, "bob", -1, {}, {}, -1, {"Tev.User.Access"}},
        {"none", 1, "", -1, {}, {}, 0, {"Tev.User.Access"}},
        {"required, no name", 2, "", -1, {}, {}, -1, {"Tev.User.Access"}},
        {"required", 2, "bob", -1, {}, {}, 0, {"Tev.User.Access"}},
        {"dropdown, listed", 3, "bob", -1, {"Tev.Fetch.UserList"}, {{"Tev.UserList.OIDofName.bob", 5}}, 0,
         {"Tev.User.Access", "Tev.Fetch.UserList", "Tev.UserList.OIDofName.bob"}},
        {"dropdown, not listed", 3, "bob", -1, {"Tev.Fetch.UserList"}, {}, -1,
         {"Tev.User.Access", "Tev.Fetch.UserList", "Tev.UserList.OIDofName.bob"}},
        {"dropdown, index 0", 3, "bob", -1, {"Tev.Fetch.UserList"}, {{"Tev.UserList.OIDofName.bob", 0}}, -1,
         {"Tev.User.Access", "Tev.Fetch.UserList", "Tev.UserList.OIDofName.bob"}},
        {"list unreadable", 3, "bob", -1, {}, {}, -1, {"Tev.User.Access", "Tev.Fetch.UserList"}},
        {"password, recorded entry, name valid", 4, "bob", 7,
         {"Tev.Fetch.Accounting.User.7", "Tev.User.ValidateName.bob"}, {}, 0,
         {"Tev.User.Access", "Tev.Fetch.Accounting.User.7", "Tev.User.ValidateName.bob"}},
        {"password, recorded entry, password valid", 4, "bob", 7,
         {"Tev.Fetch.Accounting.User.7", "Tev.User.ValidatePassword.pw"}, {}, 0,
         {"Tev.User.Access", "Tev.Fetch.Accounting.User.7", "Tev.User.ValidateName.bob",
          "Tev.User.ValidatePassword.pw"}},
        {"password, recorded entry fails, list entry valid", 4, "bob", 7,
         {"Tev.Fetch.UserList", "Tev.Fetch.Accounting.User.3", "Tev.User.ValidatePassword.pw"},
         {{"Tev.UserList.OIDofName.bob", 3}}, 0,
         {"Tev.User.Access", "Tev.Fetch.Accounting.User.7", "Tev.Fetch.UserList", "Tev.UserList.OIDofName.bob",
          "Tev.Fetch.Accounting.User.3", "Tev.User.ValidateName.bob", "Tev.User.ValidatePassword.pw"}},
        {"password, no entry recorded, wrong password", 4, "bob", 0,
         {"Tev.Fetch.UserList", "Tev.Fetch.Accounting.User.3", "Tev.User.ValidateName.bob"},
         {{"Tev.UserList.OIDofName.bob", 3}}, -1,
         {"Tev.User.Access", "Tev.Fetch.UserList", "Tev.UserList.OIDofName.bob", "Tev.Fetch.Accounting.User.3",
          "Tev.User.ValidateName.bob", "Tev.User.ValidatePassword.pw"}},
        {"password, entry not fetched", 4, "bob", 0, {"Tev.Fetch.UserList"}, {{"Tev.UserList.OIDofName.bob", 3}}, -1,
         {"Tev.User.Access", "Tev.Fetch.UserList", "Tev.UserList.OIDofName.bob", "Tev.Fetch.Accounting.User.3"}},
    };
    // The fake is reset before each case, which drops both the answers and the recorded keys of
    // the previous one.
    for (const Case& c : cases)
    {
        m_Fake.Reset();
        if (c.access)
            Access("User", c.access);
        for (const std::string& key : c.succeeding)
            Succeeds(key);
        for (const auto& [key, value] : c.integers)
            Succeeds(key, value);
        // "pw" is the password and c.index the recorded entry; in the password cases a 0 index
        // skips straight to the list lookup.
        EXPECT_EQ(CheckAccountingField(m_Query, "User", c.name, "pw", c.index), c.result) << c.what;
        EXPECT_EQ(m_Fake.Keys(), c.keys) << c.what;
    }
}

// With every field set to kAccessNone, one Access query per field is enough, asked in the order
// User, Project, Department.
TEST_F(AccountingTest, AllFieldsWithoutAccountingAreResolvedByTheirAccessAlone)
{
    AllSettingsDocument settings;
    for (const char* field : {"User", "Project", "Department"})
        Access(field, kAccessNone);
    EXPECT_TRUE(ResolveAccounting(m_Query, settings));
    EXPECT_EQ(m_Fake.Keys(), (Keys{"Tev.User.Access", "Tev.Project.Access", "Tev.Department.Access"}));
}

// User is required and has a name, so it passes. Project is required with no name, so it fails,
// and the Department access is never queried.
TEST_F(AccountingTest, TheFirstUnacceptableFieldEndsTheChecks)
{
    AllSettingsDocument settings;
    settings.SetByName("User", "anna");
    Access("User", kAccessRequired);
    Access("Project", kAccessRequired);
    Access("Department", kAccessNone);
    EXPECT_FALSE(ResolveAccounting(m_Query, settings));
    EXPECT_EQ(m_Fake.Keys(), (Keys{"Tev.User.Access", "Tev.Project.Access"}));
}

// The saved "%USERNAME%" is expanded to the job user (the name asked for is the job user, not
// USERNAME), and recorded index 4 gives the key Fetch.Accounting.User.4. The password check
// succeeds after the name check fails.
TEST_F(AccountingTest, SavedNamesAreExpandedAndRecordedEntriesUsedOnlyWithAName)
{
    AllSettingsDocument settings;
    settings.SetByName("User", "%USERNAME%");
    settings.SetByName("UserPassword", "secret");
    // Project index 9 is never fetched; the expected keys end at Project.Access.
    settings.UserOidIndex().Set(4);
    settings.ProjectOidIndex().Set(9);
    settings.JobUserName().Set(u"anna");
    Access("User", kAccessPassword);
    Access("Project", kAccessPassword);
    Succeeds("Tev.Fetch.Accounting.User.4");
    Succeeds("Tev.User.ValidatePassword.secret");
    // The project has no name, so its recorded entry is not used.
    EXPECT_FALSE(ResolveAccounting(m_Query, settings));
    EXPECT_EQ(m_Fake.Keys(), (Keys{"Tev.User.Access", "Tev.Fetch.Accounting.User.4", "Tev.User.ValidateName.anna",
                                   "Tev.User.ValidatePassword.secret", "Tev.Project.Access"}));
    // The settings keep the saved name.
    EXPECT_EQ(settings.GetByName("User"), "%USERNAME%");
}

// The three names, the three passwords and the three OID values are all set, and an unrelated
// setting is added to show it survives.
TEST_F(AccountingTest, ClearingRemovesNamesPasswordsAndEntries)
{
    AllSettingsDocument settings;
    for (const char* key : {"User", "UserPassword", "Project", "ProjectPassword", "Department", "DepartmentPassword"})
        settings.SetByName(key, "x");
    settings.UserOidIndex().Set(3);
    settings.ProjectOidIndex().Set(4);
    settings.DepartmentOidIndex().Set(5);
    settings.SetByName("Stamp", "Draft");
    ClearAccountingValues(settings);
    for (const char* key : {"User", "UserPassword", "UserOID", "Project", "ProjectPassword", "ProjectOID", "Department",
                            "DepartmentPassword", "DepartmentOID"})
    {
        std::string text;
        // GetValue returns false once a value has been removed, not merely emptied.
        EXPECT_FALSE(settings.GetValue(settings.KeyId(key), text)) << key;
    }
    // Clearing also resets the stored index to 0, so a later resolution asks for no recorded
    // entry.
    EXPECT_EQ(settings.UserOidIndex().Get(), 0);
    EXPECT_EQ(settings.GetByName("Stamp"), "Draft");
}

} // namespace
