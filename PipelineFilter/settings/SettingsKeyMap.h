// The fixed catalogue of the 51 settings keys (identifier ⇄ name, protected keys) and the table
// of names under which whole settings documents are exchanged. Identifiers are part of the
// settings text form and never change; names compare byte-wise and case-sensitively.
#pragma once

#include <optional>
#include <span>
#include <string_view>

struct SettingsKeyEntry
{
    int m_Id;
    std::string_view m_Name;
};

class SettingsKeyMap
{
public:
    SettingsKeyMap();

    // -1 when the name is not in the catalogue.
    int KeyId(std::string_view name) const;
    // Empty when the identifier is not in the catalogue.
    std::string_view KeyName(int id) const;
    // UserPassword, ProjectPassword and DepartmentPassword: kept only in protected form.
    bool IsProtected(int id) const;

    std::span<const SettingsKeyEntry> Entries() const { return m_Entries; }

private:
    std::span<const SettingsKeyEntry> m_Entries;
    std::span<const int> m_ProtectedIds;
};

// 1 = "Settings", 2 = "Template"; an identifier builds exchange names such as "JobData%d".
class SettingsDocumentNames
{
public:
    SettingsDocumentNames();

    std::optional<int> Lookup(std::string_view name) const;

private:
    std::span<const SettingsKeyEntry> m_Entries;
};
