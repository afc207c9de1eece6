// Accounting resolution: printers of the family can require every job to carry an accounting
// user, project and department, each with its own rule (access mode): no entry, a name, a name
// from the printer's list, or a name with a password. Before the post-filter decides whether to
// ask the user in the print-time dialog, and again before it builds the job header (so the query
// library holds the data the header's tokens are made from), it checks the job's accounting
// values against the printer through the query library's "Tev" keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class AllSettingsDocument;
class CQueryLibrary;

// The printer's access modes of a field (the integer answer of "Tev.<field>.Access").
enum AccountingAccess : uint32_t
{
    kAccessNone = 1,
    kAccessRequired = 2,
    kAccessDropdown = 3,
    kAccessPassword = 4,
};

// A saved name of the form "%NAME%" (after trimming, longer than two characters) stands for the
// job's user name when NAME is USERNAME and the job has one, else for the environment variable
// NAME of this process when it exists (also an empty one). Anything else is left as it is. The
// variable that holds the key material of protected strings is never expanded: its value would
// go into the job header.
void ExpandAccountingName(std::string& value, std::string_view jobUserName);

// 0 when the field (fieldType "User", "Project" or "Department") is acceptable to the printer
// with this name and password (index: the printer's entry the dialog recorded for the name, used
// when above 0); -1 otherwise, also when any query fails.
int CheckAccountingField(CQueryLibrary& query, std::string_view fieldType, std::string_view name,
                         std::string_view password, int32_t index);

// True when user, project and department are all acceptable; the checks stop at the first that
// is not.
bool ResolveAccounting(CQueryLibrary& query, AllSettingsDocument& settings);

// Removes the three names, their passwords and their entry indexes from the settings.
void ClearAccountingValues(AllSettingsDocument& settings);
