// Everything the library has read from the selected printer: the printer's scalar objects
// (CTevPrinterData), the user accounting information and one row list per table. One store
// per process; printer selection and "Tev.Reset" reset it, the fetches fill it, the "Tev"
// commands, the accounting checks and the job header read it.
#pragma once

#include "printerdata/TevAgentDataTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TevSnmpAgentDataTypes {

// A group of scalar objects read with one GetRequest (FetchObject).
class ITevScalarObject
{
public:
    virtual ~ITevScalarObject() = default;
    virtual std::u16string TableName() const = 0;
    virtual std::u16string BaseOid() const = 0;
    // One NULL binding per object.
    virtual void AppendRowRequestOids(CSnmpVarbindList& request) const = 0;
    virtual HRESULT DecodeRow(const CSnmpVarbindList& varbinds) = 0;
    virtual void Dump(std::u16string& text) const = 0;
};

// The printer's system group, colour capability, accounting and security switches and state.
class CTevPrinterData : public ITevScalarObject
{
public:
    std::u16string TableName() const override { return u"TevPrinterData"; }
    std::u16string BaseOid() const override { return {}; }
    void AppendRowRequestOids(CSnmpVarbindList& request) const override;
    // sysDescr.0, sysName.0 and the process colorants must be there (E_FAIL at the first one
    // missing); the other objects are taken when they are there.
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds) override;
    void Dump(std::u16string& text) const override;

    void ResetScalars() { *this = CTevPrinterData(); }

    std::u16string m_SystemDescription;
    std::u16string m_SystemName;
    uint32_t m_ProcessColorants = 0;
    std::vector<uint8_t> m_PhysicalAddress;
    int32_t m_AnonymousMonoAllowed = 1;
    int32_t m_AnonymousColorAllowed = 1;
    // True once the printer answered its anonymous colour permission.
    bool m_RoleBasedAccessControl = false;
    std::u16string m_SecurePrintRequired = u"False";
    std::u16string m_ClearAccountingInfoAfterPrint = u"False";
    std::u16string m_CurrentPrinterState;
    std::u16string m_RawPortVersion = u"0";
};

// How the printer asks for the user's name: the session salt of every credential proof, the
// access mode, the prompt and the default name.
class CTevAccountingUserInfo : public ITevScalarObject
{
public:
    std::u16string TableName() const override { return u"TevUserAccountingData"; }
    std::u16string BaseOid() const override;
    void AppendRowRequestOids(CSnmpVarbindList& request) const override;
    // Every object must be there: E_FAIL at the first one missing.
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds) override;
    void Dump(std::u16string& text) const override;

    std::vector<uint8_t> m_SessionSalt;
    int32_t m_UserAccess = 0; // AccountingAccess
    std::u16string m_UserNamePrompt;
    std::u16string m_UserNameDefault;
};

// "\n<table name>: count = <n>" and the dump of every row.
template <class TEntry>
void DumpRowList(const std::vector<TEntry>& rows, std::u16string& text);

// The first row whose name is exactly name (case counts), or nullptr.
template <class TEntry>
const TEntry* FindRowByName(const std::vector<TEntry>& rows, std::u16string_view name)
{
    for (const TEntry& row : rows)
        if (row.m_Name == name)
            return &row;
    return nullptr;
}

// Which rows of the accounting information list describe projects and departments.
constexpr size_t kProjectInfoRow = 0;
constexpr size_t kDepartmentInfoRow = 1;

class CTevPrinterDataStore : public CTevPrinterData
{
public:
    // Scalars and user accounting information to their first values; every row list emptied
    // except the three name lists, which keep their rows until their own fetch.
    void Reset();
    // The text of "Tev.Info".
    void DumpStore(std::u16string& text) const;

    CTevAccountingUserInfo m_UserAccountingInfo;

    std::vector<CTevStampEntry> m_Stamps;
    std::vector<CTevMediaEntry> m_Media;
    std::vector<CTevPrintQualityPresetEntry> m_PrintQualityPresets;
    std::vector<CTevFolderPresetEntry> m_FolderPresets;
    std::vector<CTevPsPresetEntry> m_PsPresets;
    std::vector<CTevAccountingChildInfoEntry> m_AccountingInformation;
    std::vector<CTevAccountingUserEntry> m_AccountingUsers;
    std::vector<CTevAccountingChildEntry> m_Projects;
    std::vector<CTevAccountingChildEntry> m_Departments;
    std::vector<CTevUserNameListEntry> m_UserNames;
    std::vector<CTevProjectNameListEntry> m_ProjectNames;
    std::vector<CTevDepartmentNameListEntry> m_DepartmentNames;
    std::vector<CTevPageSizeEntry> m_PageSizes;
    std::vector<CTevExitTrayLocationEntry> m_ExitTrays;
    std::vector<CTevPrtInputEntry> m_Inputs;
    std::vector<CTevColorantEntry> m_Colorants;
    // No fetch fills it: the printer has no such table.
    std::vector<CTevHpglPresetEntry> m_HpglPresets;
    std::vector<CTevCommonAccountingFlagEntry> m_CommonAccountingFlags;
    std::vector<CTevCounterEntry> m_Counters;
    std::vector<CTevConfigurationEntry> m_Configurations;
};

template <class TEntry>
void DumpRowList(const std::vector<TEntry>& rows, std::u16string& text)
{
    text += u"\n";
    text += TEntry().TableName();
    text += u": count = ";
    const std::string count = std::to_string(rows.size());
    text.append(count.begin(), count.end());
    for (const TEntry& row : rows)
        row.Dump(text);
}

} // namespace TevSnmpAgentDataTypes
