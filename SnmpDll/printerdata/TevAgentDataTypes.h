// The rows of the printer's MIB tables: media, presets, stamps, page sizes, counters,
// configuration, accounting lists and the two Printer MIB tables (supplies and inputs), and the
// three accounting name lists. Each row class knows its table name, the OID of its table
// entry, the column OIDs to ask for one row, how to decode one row and its diagnostic dump.
//
// A column OID is the table entry's OID, the column suffix and the row's index suffix: ".3"
// for row 3, or ".1.3" for row 3 under first index component 1. The two Printer MIB tables
// carry the host resource index 1 in their column suffixes (".6.1").
#pragma once

#include "ber/ZelTableEntry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TevSnmpAgentDataTypes {

using ZelSnmp::CSnmpVarbindList;
using ZelSnmp::CTableEntryBase;

// The private arc of the printer family's tables.
inline constexpr const char16_t* kPrivateOid = u"1.3.6.1.4.1.271828.1.1.1";

// Access modes of the accounting fields.
namespace AccountingAccess {
constexpr int32_t None = 1;
constexpr int32_t Required = 2;
constexpr int32_t Dropdown = 3;
constexpr int32_t Password = 4;
} // namespace AccountingAccess

// Units of a Printer MIB dimension.
namespace DimensionUnit {
constexpr int32_t TenThousandthsOfInch = 3;
constexpr int32_t Micrometers = 4;
} // namespace DimensionUnit

class CTevStampEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevStamps"; }
    std::u16string BaseOid() const override;
};

class CTevFolderPresetEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevFolderPresets"; }
    std::u16string BaseOid() const override;
};

class CTevHpglPresetEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevHpglPresets"; }
    std::u16string BaseOid() const override;
};

class CTevPsPresetEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevPsPresets"; }
    std::u16string BaseOid() const override;
};

// Column 2 holds the media id as little-endian bytes (the first byte least significant, at
// most eight counted); its low 32 bits are the row's id too.
class CTevMediaEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevMedia"; }
    std::u16string BaseOid() const override;
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;

    uint64_t m_Id64Bit = 0;
    uint32_t m_Type = 0;
};

// The six colour shifts are signed bytes held as 0..255.
class CTevPrintQualityPresetEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevPrintQualityPresets"; }
    std::u16string BaseOid() const override;
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;

    int32_t m_GrayBrightness = 0;
    int32_t m_GrayContrast = 0;
    int32_t m_ColorBrightness = 0;
    int32_t m_ColorContrast = 0;
    int32_t m_GreenRed = 0;
    int32_t m_BlueYellow = 0;
};

// A stored shift (0..255) as the signed byte it stands for.
int32_t SignedShift(int32_t stored);

class CTevConfigurationEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevConfigurations"; }
    std::u16string BaseOid() const override;
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;

    std::u16string m_Value;
};

class CTevPageSizeEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevPageSizes"; }
    std::u16string BaseOid() const override;
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;

    int32_t m_Unit = 0;
    uint32_t m_ShortExtent = 0;
    uint32_t m_LongExtent = 0;
};

// The tray names are not read from the printer: the user interface names the trays itself.
class CTevExitTrayLocationEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevExitTrayLocations  [names are localized in the user interface]"; }
    std::u16string BaseOid() const override;
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;

    int32_t m_Value = 0;
};

class CTevCounterEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevCounters"; }
    std::u16string BaseOid() const override;
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;

    std::u16string m_Value;
    std::u16string m_Unit;
};

class CTevCommonAccountingFlagEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevCommonAccountingFlags"; }
    std::u16string BaseOid() const override;
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;

    std::u16string m_Value;
};

// How one accounting field (projects in row 1, departments in row 2) is asked for: the access
// mode is held in the id, the prompt in the name.
class CTevAccountingChildInfoEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevAccountingInformation"; }
    std::u16string BaseOid() const override;
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;

    int32_t Access() const { return m_Id; }
    const std::u16string& Prompt() const { return m_Name; }

    std::u16string m_Default;
    int32_t m_TypeId = 0;
};

// The salts and token that prove an accounting password (see TevCredentialProof.h).
struct CTevCredentialBytes
{
    std::vector<uint8_t> m_ClientAuthToken;
    std::vector<uint8_t> m_ClientAuthSalt;
    std::vector<uint8_t> m_ServerAuthSalt;
};

// A project (first index component 1) or a department (2).
class CTevAccountingChildEntry : public CTableEntryBase, public CTevCredentialBytes
{
public:
    static constexpr int kProjects = 1;
    static constexpr int kDepartments = 2;

    std::u16string TableName() const override { return u"TevAccountingInformationChildren"; }
    std::u16string BaseOid() const override;
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;
};

class CTevAccountingUserEntry : public CTableEntryBase, public CTevCredentialBytes
{
public:
    std::u16string TableName() const override { return u"TevUsers"; }
    std::u16string BaseOid() const override;
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;

    int32_t m_MonoAllowed = 0;
    int32_t m_ColorAllowed = 0;
};

// A marker supply of the Printer MIB. Its index and id are not read; the supply's name is a
// field of its own, not the row's name.
class CTevColorantEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevColorants"; }
    std::u16string BaseOid() const override { return u"1.3.6.1.2.1.43.11.1.1"; }
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;

    std::u16string m_SupplyName;
    int32_t m_MaxCapacity = 100;
    int32_t m_CurrentLevel = 0;
};

// An input of the Printer MIB: the input index is held in the id, the input's name in the name.
class CTevPrtInputEntry : public CTableEntryBase
{
public:
    std::u16string TableName() const override { return u"TevCurrentMediaStatus (prtInput)"; }
    std::u16string BaseOid() const override { return u"1.3.6.1.2.1.43.8.2.1"; }
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;

    // "36 inches", "8.5 inches", "841 mm", or empty for another unit or no width.
    std::u16string SizeText() const;
    // The cross-feed dimension in inches and in millimetres; 0 for another unit.
    double Inches() const;
    double Millimeters() const;

    int32_t m_Type = 0;
    int32_t m_Units = 0;
    int32_t m_CrossFeedDimension = 0;
    int32_t m_MaxCapacity = 0;
    int32_t m_CurrentLevel = 0;
    int32_t m_Status = 0;
    std::u16string m_MediaName;
};

// The name lists: the name column of an accounting table, read on its own. A row's index is
// its row number.
class CTevNameListBase : public CTableEntryBase
{
public:
    // The name column followed by the index suffix.
    void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const override;
    // The text of the name column at row index1; E_FAIL when it is missing.
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2) override;
    void Dump(std::u16string& text) const override;
};

class CTevUserNameListEntry : public CTevNameListBase
{
public:
    std::u16string TableName() const override { return u"CTevUserNameListEntry"; }
    std::u16string BaseOid() const override;
};

class CTevProjectNameListEntry : public CTevNameListBase
{
public:
    std::u16string TableName() const override { return u"CTevProjectNameListEntry"; }
    std::u16string BaseOid() const override;
};

class CTevDepartmentNameListEntry : public CTevNameListBase
{
public:
    std::u16string TableName() const override { return u"DepartmentNameList"; }
    std::u16string BaseOid() const override;
};

} // namespace TevSnmpAgentDataTypes
