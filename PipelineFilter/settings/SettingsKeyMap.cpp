/*
 * Backs the key catalogue and the document-name table with constant arrays. The maps hold only
 * spans over these arrays, so every instance is cheap to make and all instances share the same
 * static tables. Every lookup is a linear scan that returns the first match.
 */
#include "settings/SettingsKeyMap.h"

#include <algorithm>
#include <array>

namespace {

// Each identifier equals its position in the array, 0 to 50; the text form and the protected list
// refer to these numbers.
constexpr std::array<SettingsKeyEntry, 51> kKeys{{
    {0, "SettingsMapName"},
    {1, "IpAddress"},
    {2, "SnmpCommunity"},
    {3, "MacAddress"},
    {4, "PortName"},
    {5, "Server"},
    {6, "ConnectionFlags"},
    {7, "UIFlags"},
    {8, "UICulture"},
    {9, "WindowPosition"},
    {10, "User"},
    {11, "UserPassword"},
    {12, "UserOID"},
    {13, "Project"},
    {14, "ProjectPassword"},
    {15, "ProjectOID"},
    {16, "Department"},
    {17, "DepartmentPassword"},
    {18, "DepartmentOID"},
    {19, "PageSizeOriginalName"},
    {20, "CurrentPageSize"},
    {21, "CustomPageSize"},
    {22, "PageSizeFlags"},
    {23, "Alignment"},
    {24, "Collation"},
    {25, "ColorAdjustments"},
    {26, "ColorMode"},
    {27, "Copies"},
    {28, "ExitTray"},
    {29, "Folder"},
    {30, "MediaSource"},
    {31, "MediaType"},
    {32, "Mirror"},
    {33, "Orientation"},
    {34, "PsPreset"},
    {35, "Quality"},
    {36, "RemoveBorder"},
    {37, "Scaling"},
    {38, "SecurePrint"},
    {39, "Separator"},
    {40, "Stamp"},
    {41, "PrinterName"},
    {42, "PrintFile"},
    {43, "DocumentName"},
    {44, "JobMachineName"},
    {45, "JobUserName"},
    {46, "CreationDate"},
    {47, "JobId"},
    {48, "TemplateShared"},
    {49, "MarginMethod"},
    {50, "MarginSize"},
}};

// Consulted by SettingsDocument on every SetValue and GetValue.
constexpr std::array<int, 3> kProtectedIds{11, 14, 17};

constexpr std::array<SettingsKeyEntry, 2> kDocumentNames{{
    {1, "Settings"},
    {2, "Template"},
}};

} // namespace

// The spans point at namespace-scope constants that live for the whole program, so copies of a map
// never dangle.
SettingsKeyMap::SettingsKeyMap() : m_Entries(kKeys), m_ProtectedIds(kProtectedIds) {}

// Exact, case-sensitive comparison: "ipaddress" gives -1.
int SettingsKeyMap::KeyId(std::string_view name) const
{
    for (const SettingsKeyEntry& entry : m_Entries)
        if (entry.m_Name == name)
            return entry.m_Id;
    return -1;
}

std::string_view SettingsKeyMap::KeyName(int id) const
{
    for (const SettingsKeyEntry& entry : m_Entries)
        if (entry.m_Id == id)
            return entry.m_Name;
    return {};
}

bool SettingsKeyMap::IsProtected(int id) const
{
    return std::find(m_ProtectedIds.begin(), m_ProtectedIds.end(), id) != m_ProtectedIds.end();
}

SettingsDocumentNames::SettingsDocumentNames() : m_Entries(kDocumentNames) {}

// The same linear search over the two document names; "settings" or "" give nullopt.
std::optional<int> SettingsDocumentNames::Lookup(std::string_view name) const
{
    for (const SettingsKeyEntry& entry : m_Entries)
        if (entry.m_Name == name)
            return entry.m_Id;
    return std::nullopt;
}
