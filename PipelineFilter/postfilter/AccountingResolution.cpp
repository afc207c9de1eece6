/*
 * Checks the accounting user, project and department against the printer by building
 * "Tev."-prefixed query keys, where an answer of 0 means success. ResolveAccounting gathers names,
 * passwords and recorded entry indexes from the settings, expands %NAME% names, then runs
 * CheckAccountingField for User, Project and Department in that order. The checks rely on query
 * library state: a list or entry is fetched and a name validated before the password is checked.
 */
#include "postfilter/AccountingResolution.h"

#include "query/QueryLibrary.h"
#include "settings/DecimalText.h"
#include "settings/SettingsDocument.h"

#include <array>
#include <cstdlib>

namespace {

// One field's name as used in query keys and as its settings key, with the settings keys of its
// password and recorded entry index.
struct AccountingField
{
    std::string_view m_Type;
    std::string_view m_PasswordKey;
    std::string_view m_IndexKey;
};

// In the order they are checked.
constexpr std::array<AccountingField, 3> kFields{{
    {"User", "UserPassword", "UserOID"},
    {"Project", "ProjectPassword", "ProjectOID"},
    {"Department", "DepartmentPassword", "DepartmentOID"},
}};

// The setting that holds the key material of protected strings.
constexpr std::string_view kProtectKeySetting = "TEV_PROTECT_KEY";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Example: Key("Fetch.", "User", "List") gives "Tev.Fetch.UserList".
std::string Key(std::string_view a, std::string_view b, std::string_view c = {}, std::string_view d = {})
{
    std::string key = "Tev.";
    key.append(a).append(b).append(c).append(d);
    return key;
}

bool Succeeds(CQueryLibrary& query, const std::string& key)
{
    return query.SendQueryCommand(std::string_view(key)) == 0;
}

// The name is valid as it is, or with the password for it; the query library keeps the name
// just validated for the password check.
bool ValidatesWithPassword(CQueryLibrary& query, std::string_view type, std::string_view name,
                           std::string_view password)
{
    // The || short-circuits, so the password is only sent when the name alone is rejected.
    return Succeeds(query, Key(type, ".ValidateName.", name)) ||
           Succeeds(query, Key(type, ".ValidatePassword.", password));
}

} // namespace

void ExpandAccountingName(std::string& value, std::string_view jobUserName)
{
    std::string_view name = Trim(value);
    // Example: " %HOME% " trims to "%HOME%", six characters, and goes on; "%%" has only two and is
    // kept.
    if (name.size() <= 2 || name.front() != '%' || name.back() != '%')
        return;
    // Every leading and trailing percent sign is stripped, so "%%PATH%%" names PATH, while "%%%"
    // becomes empty and is left unchanged below.
    while (!name.empty() && name.front() == '%')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == '%')
        name.remove_suffix(1);
    if (name == "USERNAME" && !jobUserName.empty())
    {
        value = jobUserName;
        return;
    }
    if (name.empty() || name == kProtectKeySetting)
        return;
    // An unset variable leaves value as it was.
    if (const char* text = std::getenv(std::string(name).c_str()))
        value = text;
}

int CheckAccountingField(CQueryLibrary& query, std::string_view fieldType, std::string_view name,
                         std::string_view password, int32_t index)
{
    // A failed access query rejects the field.
    uint32_t access = 0;
    if (query.QueryInteger(Key(fieldType, ".Access"), access) != 0)
        return -1;
    // kAccessNone accepts without looking at the name; every other mode needs a non-empty name,
    // and kAccessRequired needs nothing more.
    if (access == kAccessNone)
        return 0;
    if (name.empty())
        return -1;
    if (access == kAccessRequired)
        return 0;

    // The entry the dialog recorded for the name is tried first.
    if (index > 0 && Succeeds(query, Key("Fetch.Accounting.", fieldType, ".", DecimalText::FormatInt32(index))) &&
        ValidatesWithPassword(query, fieldType, name, password))
        return 0;

    // Reached when no entry was recorded or the recorded one did not validate: the name is looked
    // up in the printer's list instead.
    if (!Succeeds(query, Key("Fetch.", fieldType, "List")))
        return -1;
    uint32_t entry = 0;
    // The answer is read as signed, so 0 and e.g. 0xFFFFFFFF (-1) both count as not found.
    if (query.QueryInteger(Key(fieldType, "List.OIDofName.", name), entry) != 0 || static_cast<int32_t>(entry) < 1)
        return -1;
    // For kAccessDropdown finding the name in the list is enough; every other mode goes on to the
    // password check.
    if (access == kAccessDropdown)
        return 0;
    if (!Succeeds(query, Key("Fetch.Accounting.", fieldType, ".", DecimalText::FormatInt32(static_cast<int32_t>(entry)))))
        return -1;
    // Its answer is not used; the call makes the query library hold this name for the password
    // validation that follows.
    Succeeds(query, Key(fieldType, ".ValidateName.", name));
    return Succeeds(query, Key(fieldType, ".ValidatePassword.", password)) ? 0 : -1;
}

bool ResolveAccounting(CQueryLibrary& query, AllSettingsDocument& settings)
{
    // Names are expanded only when the job has a user name, so without one a %NAME% value is
    // checked literally.
    const std::string jobUser = settings.JobUserName().Get();
    std::array<std::string, 3> names;
    std::array<std::string, 3> passwords;
    std::array<int32_t, 3> indexes{};
    for (size_t i = 0; i < kFields.size(); ++i)
    {
        names[i] = settings.GetByName(kFields[i].m_Type);
        if (!jobUser.empty())
            ExpandAccountingName(names[i], jobUser);
    }
    for (size_t i = 0; i < kFields.size(); ++i)
        passwords[i] = settings.GetByName(kFields[i].m_PasswordKey);
    // An empty name gets -1, which CheckAccountingField never uses; otherwise element 0 of the
    // index setting is taken.
    for (size_t i = 0; i < kFields.size(); ++i)
        indexes[i] = names[i].empty() ? -1 : settings.GetListElement(kFields[i].m_IndexKey, 0);
    // The loop stops at the first rejected field, so later fields are not queried.
    for (size_t i = 0; i < kFields.size(); ++i)
        if (CheckAccountingField(query, kFields[i].m_Type, names[i], passwords[i], indexes[i]) != 0)
            return false;
    return true;
}

void ClearAccountingValues(AllSettingsDocument& settings)
{
    // All nine keys are removed by their ids.
    for (const AccountingField& field : kFields)
        for (std::string_view key : {field.m_Type, field.m_PasswordKey, field.m_IndexKey})
            settings.RemoveValue(settings.KeyId(key));
}
