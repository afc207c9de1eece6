/*
 * Maps rows of the printer's SNMP tables onto the entry records. For each record type, BaseOid
 * gives the column prefix of its table, AppendRowRequestOids adds one OID per column for a row
 * suffix to a request, and DecodeRow reads the answered varbinds back through a CColumnReader
 * built on the same prefix, passing index1 and index2 to the varbind getters. Dump appends a
 * readable line for diagnostics. Each column that DecodeRow reads must also be in the request
 * list, because a missing column fails the read and with it the whole row.
 */
#include "printerdata/TevAgentDataTypes.h"

#include "base/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace TevSnmpAgentDataTypes {

namespace {

using ZelSnmp::HexDumpText;

// Table prefixes are built by plain concatenation, so every suffix carries its own leading dot.
std::u16string Private(const char16_t* suffix) { return kPrivateOid + std::u16string(suffix); }

// Each OID is base, then column, then indexSuffix; with column ".3" and suffix ".7" the request
// gets base followed by ".3.7". One varbind is added per column, in list order.
void AppendColumns(CSnmpVarbindList& request, const std::u16string& base, std::initializer_list<const char16_t*> columns,
                   std::u16string_view indexSuffix)
{
    for (const char16_t* column : columns)
    {
        std::u16string oid = base;
        oid += column;
        oid += indexSuffix;
        request.AddVarbind(oid);
    }
}

// Reads the columns of one row: each read names a column suffix and the field it fills, and
// fails when the column is missing or holds a value of another kind.
class CColumnReader
{
public:
    // Holds a reference to varbinds, so it must not outlive that list; each DecodeRow creates one
    // and uses it only within that call.
    CColumnReader(const CSnmpVarbindList& varbinds, std::u16string base, int index1, int index2)
        : m_Varbinds(varbinds), m_Base(std::move(base)), m_Index1(index1), m_Index2(index2)
    {
    }

    // Each read looks up base plus column with both indices and returns true only when the getter
    // SUCCEEDED.
    bool Unsigned(const char16_t* column, uint32_t& field) const
    {
        return SUCCEEDED(m_Varbinds.GetUnsigned(Oid(column), m_Index1, m_Index2, field));
    }
    bool Integer(const char16_t* column, int32_t& field) const
    {
        return SUCCEEDED(m_Varbinds.GetInteger(Oid(column), m_Index1, m_Index2, field));
    }
    bool Text(const char16_t* column, std::u16string& field) const
    {
        return SUCCEEDED(m_Varbinds.GetText(Oid(column), m_Index1, m_Index2, field));
    }
    bool Bytes(const char16_t* column, std::vector<uint8_t>& field) const
    {
        return SUCCEEDED(m_Varbinds.GetBytes(Oid(column), m_Index1, m_Index2, field));
    }

private:
    // No index suffix is added here; the indices reach the getter as separate arguments.
    std::u16string Oid(const char16_t* column) const { return m_Base + column; }

    const CSnmpVarbindList& m_Varbinds;
    std::u16string m_Base;
    int m_Index1;
    int m_Index2;
};

// Turns a && chain of reads into S_OK or E_FAIL. Because && stops at the first failed read, fields
// read before it hold new values and later fields keep their old ones.
HRESULT Result(bool allRead) { return allRead ? S_OK : E_FAIL; }

// Appends each of the three byte arrays as a hex dump on its own indented line. The project,
// department and user entries pass themselves.
void DumpCredentialBytes(const CTevCredentialBytes& bytes, std::u16string& text)
{
    const auto hex = [&text](const char16_t* label, const std::vector<uint8_t>& array) {
        text += label;
        text += HexDumpText(array.data(), array.size());
    };
    hex(u"\n       ClientAuthToken: ", bytes.m_ClientAuthToken);
    hex(u"\n       ClientAuthSalt: ", bytes.m_ClientAuthSalt);
    hex(u"\n       ServerAuthSalt: ", bytes.m_ServerAuthSalt);
}

} // namespace

// Reads a stored 0 to 255 value as a signed byte: 200 gives -56, 128 gives -128, and 127 stays
// 127. Values below 128, including negative ones, pass through unchanged.
int32_t SignedShift(int32_t stored) { return stored >= 128 ? stored - 256 : stored; }

// --- Rows with the base columns only ---------------------------------------------------

std::u16string CTevStampEntry::BaseOid() const { return Private(u".1.1.1"); }
// These preset tables, like the stamps above, define only their prefix in this file.
std::u16string CTevFolderPresetEntry::BaseOid() const { return Private(u".6.1.1"); }
std::u16string CTevHpglPresetEntry::BaseOid() const { return Private(u".9.1.1"); }
std::u16string CTevPsPresetEntry::BaseOid() const { return Private(u".10.1.1"); }

// --- Media -----------------------------------------------------------------------------

std::u16string CTevMediaEntry::BaseOid() const { return Private(u".2.1.1"); }

void CTevMediaEntry::AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const
{
    // The four media columns are index, id bytes, name and type.
    AppendColumns(request, BaseOid(), {u".1", u".2", u".3", u".4"}, indexSuffix);
}

HRESULT CTevMediaEntry::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const CColumnReader row(varbinds, BaseOid(), index1, index2);
    if (!row.Unsigned(u".1", m_Index))
        return E_FAIL;
    std::vector<uint8_t> id;
    if (!row.Bytes(u".2", id))
        return E_FAIL;
    // Reset before assembly so that a shorter id keeps no bytes of the previous one.
    m_Id64Bit = 0;
    // Bytes are taken least significant first, up to eight: bytes 01 02 give 0x0201, which is 513.
    // Any byte past the eighth is ignored, and an empty array gives 0.
    for (size_t i = 0; i < std::min<size_t>(id.size(), 8); ++i)
        m_Id64Bit |= uint64_t{id[i]} << (8 * i);
    // Keeps the low 32 bits reinterpreted as signed, so a low half of 0xFFFFFFFF reads as -1.
    m_Id = static_cast<int32_t>(static_cast<uint32_t>(m_Id64Bit));
    // A failure here still leaves m_Index and both ids updated.
    return Result(row.Text(u".3", m_Name) && row.Unsigned(u".4", m_Type));
}

void CTevMediaEntry::Dump(std::u16string& text) const
{
    AppendFormat(text, "\n   Index:%u, Id64Bit:%llu, Name:%s, Type:%u", m_Index,
                       static_cast<unsigned long long>(m_Id64Bit), Narrow(m_Name).c_str(), m_Type);
}

// --- Print quality presets -------------------------------------------------------------

std::u16string CTevPrintQualityPresetEntry::BaseOid() const { return Private(u".5.1.1"); }

void CTevPrintQualityPresetEntry::AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const
{
    AppendColumns(request, BaseOid(), {u".1", u".2", u".3", u".10", u".11", u".20", u".21", u".22", u".23"},
                  indexSuffix);
}

HRESULT CTevPrintQualityPresetEntry::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const CColumnReader row(varbinds, BaseOid(), index1, index2);
    // Reads go by column OID, not by position, so they need not follow the request order. Here the
    // color and gray columns are read in a different order from the request.
    return Result(row.Unsigned(u".1", m_Index) && row.Integer(u".2", m_Id) && row.Text(u".3", m_Name) &&
                  row.Integer(u".20", m_ColorBrightness) && row.Integer(u".22", m_GreenRed) &&
                  row.Integer(u".23", m_BlueYellow) && row.Integer(u".21", m_ColorContrast) &&
                  row.Integer(u".10", m_GrayBrightness) && row.Integer(u".11", m_GrayContrast));
}

void CTevPrintQualityPresetEntry::Dump(std::u16string& text) const
{
    // The six shift fields are stored raw and shown through SignedShift.
    AppendFormat(text, "\n   Index:%u,  Name:%s,  SHIFTS: GrayBrightness:%d, GrayContrast:%d, ColorBrightness:%d, "
                       "ColorContrast:%d, GreenRed:%d, BlueYellow:%d",
                       m_Index, Narrow(m_Name).c_str(), SignedShift(m_GrayBrightness), SignedShift(m_GrayContrast),
                       SignedShift(m_ColorBrightness), SignedShift(m_ColorContrast), SignedShift(m_GreenRed),
                       SignedShift(m_BlueYellow));
}

// --- Configuration ---------------------------------------------------------------------

std::u16string CTevConfigurationEntry::BaseOid() const { return Private(u".7.1.1"); }

void CTevConfigurationEntry::AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const
{
    AppendColumns(request, BaseOid(), {u".1", u".2", u".3"}, indexSuffix);
}

HRESULT CTevConfigurationEntry::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const CColumnReader row(varbinds, BaseOid(), index1, index2);
    return Result(row.Unsigned(u".1", m_Index) && row.Text(u".2", m_Name) && row.Text(u".3", m_Value));
}

void CTevConfigurationEntry::Dump(std::u16string& text) const
{
    AppendFormat(text, "\n   Index:%u,  Name:%s,  Value:%s", m_Index, Narrow(m_Name).c_str(), Narrow(m_Value).c_str());
}

// --- Page sizes ------------------------------------------------------------------------

std::u16string CTevPageSizeEntry::BaseOid() const { return Private(u".8.1.1"); }

void CTevPageSizeEntry::AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const
{
    AppendColumns(request, BaseOid(), {u".1", u".2", u".3", u".4", u".5"}, indexSuffix);
}

HRESULT CTevPageSizeEntry::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const CColumnReader row(varbinds, BaseOid(), index1, index2);
    // The unit and both extents are kept as the printer reports them, with no conversion.
    return Result(row.Unsigned(u".1", m_Index) && row.Text(u".2", m_Name) && row.Integer(u".3", m_Unit) &&
                  row.Unsigned(u".4", m_ShortExtent) && row.Unsigned(u".5", m_LongExtent));
}

void CTevPageSizeEntry::Dump(std::u16string& text) const
{
    AppendFormat(text, "\n   Index:%u,  Name:%s,  Unit:%d,  ShortExtent:%u,  LongExtent:%u", m_Index,
                       Narrow(m_Name).c_str(), m_Unit, m_ShortExtent, m_LongExtent);
}

// --- Exit trays ------------------------------------------------------------------------

std::u16string CTevExitTrayLocationEntry::BaseOid() const { return Private(u".11.1.1"); }

void CTevExitTrayLocationEntry::AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const
{
    AppendColumns(request, BaseOid(), {u".1", u".2"}, indexSuffix);
}

HRESULT CTevExitTrayLocationEntry::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const CColumnReader row(varbinds, BaseOid(), index1, index2);
    return Result(row.Unsigned(u".1", m_Index) && row.Integer(u".2", m_Value));
}

void CTevExitTrayLocationEntry::Dump(std::u16string& text) const
{
    // m_Name is not set by DecodeRow; it is printed in brackets with whatever it already holds.
    AppendFormat(text, "\n   Index:%u,  Value:%d,  [Name:%s]", m_Index, m_Value, Narrow(m_Name).c_str());
}

// --- Counters --------------------------------------------------------------------------

std::u16string CTevCounterEntry::BaseOid() const { return Private(u".4.4.1"); }

void CTevCounterEntry::AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const
{
    AppendColumns(request, BaseOid(), {u".1", u".2", u".3", u".4"}, indexSuffix);
}

HRESULT CTevCounterEntry::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const CColumnReader row(varbinds, BaseOid(), index1, index2);
    return Result(row.Unsigned(u".1", m_Index) && row.Text(u".2", m_Name) && row.Text(u".3", m_Value) &&
                  row.Text(u".4", m_Unit));
}

void CTevCounterEntry::Dump(std::u16string& text) const
{
    AppendFormat(text, "\n   Index:%u,  Name:%s,  Value:%s,  Unit:%s", m_Index, Narrow(m_Name).c_str(),
                       Narrow(m_Value).c_str(), Narrow(m_Unit).c_str());
}

// --- Common accounting flags -----------------------------------------------------------

std::u16string CTevCommonAccountingFlagEntry::BaseOid() const { return Private(u".3.5.1.1"); }

void CTevCommonAccountingFlagEntry::AppendRowRequestOids(CSnmpVarbindList& request,
                                                         std::u16string_view indexSuffix) const
{
    AppendColumns(request, BaseOid(), {u".1", u".2", u".3"}, indexSuffix);
}

HRESULT CTevCommonAccountingFlagEntry::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const CColumnReader row(varbinds, BaseOid(), index1, index2);
    return Result(row.Unsigned(u".1", m_Index) && row.Text(u".2", m_Name) && row.Text(u".3", m_Value));
}

void CTevCommonAccountingFlagEntry::Dump(std::u16string& text) const
{
    // Unlike the other dumps, this one starts no new line and ends with a separator.
    AppendFormat(text, "Index:%u, Name:%s, Value:%s, ", m_Index, Narrow(m_Name).c_str(), Narrow(m_Value).c_str());
}

// --- Accounting information ------------------------------------------------------------

std::u16string CTevAccountingChildInfoEntry::BaseOid() const { return Private(u".3.3.1"); }

void CTevAccountingChildInfoEntry::AppendRowRequestOids(CSnmpVarbindList& request,
                                                        std::u16string_view indexSuffix) const
{
    AppendColumns(request, BaseOid(), {u".1", u".2", u".3", u".4", u".5"}, indexSuffix);
}

HRESULT CTevAccountingChildInfoEntry::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const CColumnReader row(varbinds, BaseOid(), index1, index2);
    return Result(row.Unsigned(u".1", m_Index) && row.Integer(u".2", m_Id) && row.Text(u".3", m_Name) &&
                  row.Text(u".4", m_Default) && row.Integer(u".5", m_TypeId));
}

void CTevAccountingChildInfoEntry::Dump(std::u16string& text) const
{
    AppendFormat(text, "\n   Index: %u,  Prompt: %s,  Default :%s,   TypeId: %d,   Access: %d", m_Index,
                       Narrow(m_Name).c_str(), Narrow(m_Default).c_str(), m_TypeId, m_Id);
}

// --- Projects and departments ----------------------------------------------------------

std::u16string CTevAccountingChildEntry::BaseOid() const { return Private(u".3.4.1"); }

void CTevAccountingChildEntry::AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const
{
    AppendColumns(request, BaseOid(), {u".1", u".2", u".3", u".4", u".5"}, indexSuffix);
}

HRESULT CTevAccountingChildEntry::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const CColumnReader row(varbinds, BaseOid(), index1, index2);
    // Projects and departments share this layout: name plus the three credential byte arrays, read
    // as raw bytes.
    return Result(row.Unsigned(u".1", m_Index) && row.Text(u".2", m_Name) && row.Bytes(u".3", m_ClientAuthToken) &&
                  row.Bytes(u".4", m_ClientAuthSalt) && row.Bytes(u".5", m_ServerAuthSalt));
}

void CTevAccountingChildEntry::Dump(std::u16string& text) const
{
    AppendFormat(text, "\n   Index:%u, Name:%s, ", m_Index, Narrow(m_Name).c_str());
    // Appends the token and both salts after the index and name line.
    DumpCredentialBytes(*this, text);
}

// --- Accounting users ------------------------------------------------------------------

std::u16string CTevAccountingUserEntry::BaseOid() const { return Private(u".3.2.4.1"); }

void CTevAccountingUserEntry::AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const
{
    AppendColumns(request, BaseOid(), {u".1", u".2", u".3", u".4", u".5", u".6", u".7"}, indexSuffix);
}

HRESULT CTevAccountingUserEntry::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const CColumnReader row(varbinds, BaseOid(), index1, index2);
    // Users have the same credential columns as projects, followed by two integer permission
    // columns.
    return Result(row.Unsigned(u".1", m_Index) && row.Text(u".2", m_Name) && row.Bytes(u".3", m_ClientAuthToken) &&
                  row.Bytes(u".4", m_ClientAuthSalt) && row.Bytes(u".5", m_ServerAuthSalt) &&
                  row.Integer(u".6", m_MonoAllowed) && row.Integer(u".7", m_ColorAllowed));
}

void CTevAccountingUserEntry::Dump(std::u16string& text) const
{
    AppendFormat(text, "\n  Index:%u,  Name:%s, ", m_Index, Narrow(m_Name).c_str());
    DumpCredentialBytes(*this, text);
    AppendFormat(text, "\n       Allowed: Mono: %d, Color: %d", m_MonoAllowed, m_ColorAllowed);
}

// --- Marker supplies -------------------------------------------------------------------

void CTevColorantEntry::AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const
{
    // Colorant and input columns carry a second component after the column number, so ".6.1" is
    // followed by the row suffix.
    AppendColumns(request, BaseOid(), {u".6.1", u".8.1", u".9.1"}, indexSuffix);
}

HRESULT CTevColorantEntry::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const CColumnReader row(varbinds, BaseOid(), index1, index2);
    return Result(row.Text(u".6.1", m_SupplyName) && row.Integer(u".8.1", m_MaxCapacity) &&
                  row.Integer(u".9.1", m_CurrentLevel));
}

void CTevColorantEntry::Dump(std::u16string& text) const
{
    AppendFormat(text, "\n   Name:%s, MaxCapacity:%d,  CurrentLevel:%d,  ", Narrow(m_SupplyName).c_str(), m_MaxCapacity,
                       m_CurrentLevel);
}

// --- Inputs ----------------------------------------------------------------------------

void CTevPrtInputEntry::AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const
{
    AppendColumns(request, BaseOid(), {u".1.1", u".2.1", u".3.1", u".5.1", u".9.1", u".10.1", u".11.1", u".12.1", u".13.1"},
                  indexSuffix);
}

HRESULT CTevPrtInputEntry::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const CColumnReader row(varbinds, BaseOid(), index1, index2);
    // All nine input columns must decode for the row to succeed; the two text columns come last.
    return Result(row.Integer(u".1.1", m_Id) && row.Integer(u".2.1", m_Type) && row.Integer(u".3.1", m_Units) &&
                  row.Integer(u".5.1", m_CrossFeedDimension) && row.Integer(u".9.1", m_MaxCapacity) &&
                  row.Integer(u".10.1", m_CurrentLevel) && row.Integer(u".11.1", m_Status) &&
                  row.Text(u".12.1", m_MediaName) && row.Text(u".13.1", m_Name));
}

double CTevPrtInputEntry::Inches() const
{
    switch (m_Units)
    {
    // 85000 ten-thousandths of an inch give 8.5 inches; 215900 micrometers give 215.9 mm, which is
    // 8.5 inches. Any other unit gives 0.
    case DimensionUnit::TenThousandthsOfInch: return m_CrossFeedDimension / 10000.0;
    case DimensionUnit::Micrometers: return m_CrossFeedDimension / 1000.0 / 25.4;
    default: return 0;
    }
}

double CTevPrtInputEntry::Millimeters() const
{
    switch (m_Units)
    {
    // 85000 ten-thousandths give 215.9 mm, and 210000 micrometers give 210 mm; any other unit
    // gives 0.
    case DimensionUnit::TenThousandthsOfInch: return m_CrossFeedDimension / 10000.0 * 25.4;
    case DimensionUnit::Micrometers: return m_CrossFeedDimension / 1000.0;
    default: return 0;
    }
}

std::u16string CTevPrtInputEntry::SizeText() const
{
    const double inches = Inches();
    // A zero, negative or NaN width, which includes every unit other than the two handled, gives
    // empty text.
    if (!(inches > 0))
        return {};
    const double whole = std::floor(inches);
    // Only a tiny excess over a whole number counts as whole: 240000 ten-thousandths give "24
    // inches", while a width just under a whole number goes on to the millimetre branch.
    if (inches - whole <= 0.00001)
        return FormatText("%d %s", static_cast<int>(whole), "inches");
    // 8.5 is the only fractional width shown in inches, and it must be exactly 8.5, as 85000
    // ten-thousandths give.
    if (inches == 8.5)
        return FormatText("%.1f %s", inches, "inches");
    // Other widths are rounded to whole millimetres: 210000 micrometers are about 8.27 inches,
    // which gives 210.0 + 0.5 and "210 mm".
    return FormatText("%d %s", static_cast<int>(inches * 25.4 + 0.5), "mm");
}

void CTevPrtInputEntry::Dump(std::u16string& text) const
{
    AppendFormat(text, "\n   Index(Id):%d,  Name:%s, MediaName:%s, MaxCapacity:%d,  CurrentLevel:%d,  Status:%d, "
                       "Type:%d,  Units:%d,  CrossFeedDimension:%d, Size:%s",
                       m_Id, Narrow(m_Name).c_str(), Narrow(m_MediaName).c_str(), m_MaxCapacity, m_CurrentLevel,
                       m_Status, m_Type, m_Units, m_CrossFeedDimension, Narrow(SizeText()).c_str());
}

// --- Name lists ------------------------------------------------------------------------

std::u16string CTevUserNameListEntry::BaseOid() const { return Private(u".3.2.4.1.2"); }
// These prefixes extend the user and child table prefixes above by ".2", and for projects and
// departments by a further ".1" or ".2".
std::u16string CTevProjectNameListEntry::BaseOid() const { return Private(u".3.4.1.2.1"); }
std::u16string CTevDepartmentNameListEntry::BaseOid() const { return Private(u".3.4.1.2.2"); }

void CTevNameListBase::AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const
{
    // Name lists request one varbind per row: the prefix followed by the suffix.
    request.AddVarbind(BaseOid() + std::u16string(indexSuffix));
}

HRESULT CTevNameListBase::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int)
{
    // Only index1 is used in the lookup; -1 is passed in place of the second index.
    if (FAILED(varbinds.GetText(BaseOid(), index1, -1, m_Name)))
        return E_FAIL;
    // The index is taken from index1 only after a successful read, so a failed row keeps its
    // previous index.
    m_Index = static_cast<uint32_t>(index1);
    return S_OK;
}

void CTevNameListBase::Dump(std::u16string& text) const
{
    AppendFormat(text, "\n  Index:%u,  Name:%s, ", m_Index, Narrow(m_Name).c_str());
}

} // namespace TevSnmpAgentDataTypes
