/*
 * Reads, decodes and dumps the printer's scalar objects and the accounting user settings, and
 * resets and dumps the whole printer data store. CTevPrinterData asks for four standard MIB-II and
 * Printer MIB objects plus six objects of the private arc, and fills its fields from the reply.
 * CTevAccountingUserInfo does the same for the session salt and the user name settings under the
 * private arc's .3 branch. DumpStore writes the printer data, the accounting user info and every
 * row list, in a fixed order, into one text reserved ahead.
 */
#include "printerdata/TevPrinterData.h"

#include "base/TextFormat.h"
#include "transport/ZelIpAddress.h"

namespace TevSnmpAgentDataTypes {

namespace {

constexpr const char16_t* kSysDescr = u"1.3.6.1.2.1.1.1.0";
constexpr const char16_t* kSysName = u"1.3.6.1.2.1.1.5.0";
// prtMarkerProcessColorants of marker 1 on host resource 1.
constexpr const char16_t* kProcessColorants = u"1.3.6.1.2.1.43.10.2.1.6.1.1";
constexpr const char16_t* kIfPhysAddress = u"1.3.6.1.2.1.2.2.1.6.1";

// Appends a suffix to the private arc: ".3.2.5.0" gives "1.3.6.1.4.1.271828.1.1.1.3.2.5.0".
std::u16string Private(const char16_t* suffix) { return kPrivateOid + std::u16string(suffix); }

// Objects of the private arc, after its prefix.
constexpr const char16_t* kAnonymousMono = u".3.2.5.0";
constexpr const char16_t* kAnonymousColor = u".3.2.6.0";
constexpr const char16_t* kClearAccountingInfo = u".7.1.1.3.5";
constexpr const char16_t* kSecurePrint = u".7.1.1.3.6";
constexpr const char16_t* kRawPortVersion = u".7.1.1.3.7";
constexpr const char16_t* kPrinterState = u".20.6.0";

} // namespace

// --- CTevPrinterData -------------------------------------------------------------------

void CTevPrinterData::AppendRowRequestOids(CSnmpVarbindList& request) const
{
    // Every OID of the request is prefixed with BaseOid(); the private objects get that prefix in
    // front of their full private OID.
    const std::u16string base = BaseOid();
    for (const char16_t* oid : {kSysDescr, kSysName, kProcessColorants, kIfPhysAddress})
        request.AddVarbind(base + oid);
    for (const char16_t* oid :
         {kAnonymousMono, kAnonymousColor, kClearAccountingInfo, kSecurePrint, kRawPortVersion, kPrinterState})
        request.AddVarbind(base + Private(oid));
}

HRESULT CTevPrinterData::DecodeRow(const CSnmpVarbindList& varbinds)
{
    // Description, name and process colorants must all be present, and any of them missing fails
    // the row; the later objects are optional and a failed read of them is ignored.
    if (FAILED(varbinds.GetText(kSysDescr, m_SystemDescription)) || FAILED(varbinds.GetText(kSysName, m_SystemName)))
        return E_FAIL;
    // The count is read through a signed temporary seeded with the current value and stored back
    // as unsigned whether the read succeeded or not.
    auto colorants = static_cast<int32_t>(m_ProcessColorants);
    const HRESULT colorantsRead = varbinds.GetInteger(kProcessColorants, colorants);
    m_ProcessColorants = static_cast<uint32_t>(colorants);
    if (FAILED(colorantsRead))
        return E_FAIL;
    varbinds.GetBytes(kIfPhysAddress, m_PhysicalAddress);
    varbinds.GetInteger(Private(kAnonymousMono), m_AnonymousMonoAllowed);
    // Role-based access control is taken to be present when the printer answers the anonymous
    // colour object; this method only ever sets the flag, never clears it.
    if (SUCCEEDED(varbinds.GetInteger(Private(kAnonymousColor), m_AnonymousColorAllowed)))
        m_RoleBasedAccessControl = true;
    varbinds.GetText(Private(kClearAccountingInfo), m_ClearAccountingInfoAfterPrint);
    varbinds.GetText(Private(kSecurePrint), m_SecurePrintRequired);
    varbinds.GetText(Private(kRawPortVersion), m_RawPortVersion);
    varbinds.GetText(Private(kPrinterState), m_CurrentPrinterState);
    return S_OK;
}

void CTevPrinterData::Dump(std::u16string& text) const
{
    text += u"\n   Agent Info:";
    AppendFormat(text, "\n      SysDes: %s", Narrow(m_SystemDescription).c_str());
    AppendFormat(text, "\n      SysName: %s", Narrow(m_SystemName).c_str());
    AppendFormat(text, "\n      ifPhysAddress: %s", Narrow(ZelNetwork::MacToText(m_PhysicalAddress)).c_str());
    AppendFormat(text, "\n   Role Based Access Control: %s", m_RoleBasedAccessControl ? "yes" : "no");
    text += u"\n   UserAnonymous:";
    AppendFormat(text, "\n      MonoAllowed:  %d", m_AnonymousMonoAllowed);
    AppendFormat(text, "\n      ColorAllowed: %d", m_AnonymousColorAllowed);
    // Cast back to signed to match the %d format.
    AppendFormat(text, "\n   ProcessColorants: %d", static_cast<int32_t>(m_ProcessColorants));
    AppendFormat(text, "\n   ClearAccountingInfoAfterPrint: %s", Narrow(m_ClearAccountingInfoAfterPrint).c_str());
    AppendFormat(text, "\n   SecurePrintRequired: %s", Narrow(m_SecurePrintRequired).c_str());
    AppendFormat(text, "\n   CurrentPrinterState: %s", Narrow(m_CurrentPrinterState).c_str());
    AppendFormat(text, "\n   RawPortVersion: %s", Narrow(m_RawPortVersion).c_str());
}

// --- CTevAccountingUserInfo ------------------------------------------------------------

std::u16string CTevAccountingUserInfo::BaseOid() const { return Private(u".3"); }

void CTevAccountingUserInfo::AppendRowRequestOids(CSnmpVarbindList& request) const
{
    const std::u16string base = BaseOid();
    for (const char16_t* oid : {u".1.0", u".2.1.0", u".2.2.0", u".2.3.0"})
        request.AddVarbind(base + oid);
}

HRESULT CTevAccountingUserInfo::DecodeRow(const CSnmpVarbindList& varbinds)
{
    const std::u16string base = BaseOid();
    // Column suffixes under .3: .1.0 is the session salt, .2.1.0 the user access mode, .2.2.0 the
    // prompt and .2.3.0 the default. The checks stop at the first failure, so fields read before
    // it keep their new values.
    if (FAILED(varbinds.GetBytes(base + u".1.0", m_SessionSalt)) ||
        FAILED(varbinds.GetInteger(base + u".2.1.0", m_UserAccess)) ||
        FAILED(varbinds.GetText(base + u".2.2.0", m_UserNamePrompt)) ||
        FAILED(varbinds.GetText(base + u".2.3.0", m_UserNameDefault)))
        return E_FAIL;
    return S_OK;
}

void CTevAccountingUserInfo::Dump(std::u16string& text) const
{
    text += u"\n   SessionSalt: ";
    text += ZelSnmp::HexDumpText(m_SessionSalt.data(), m_SessionSalt.size());
    AppendFormat(text, "\n   UserAccess: %d", m_UserAccess);
    AppendFormat(text, "\n   UserNamePrompt: %s", Narrow(m_UserNamePrompt).c_str());
    AppendFormat(text, "\n   UserNameDefault: %s", Narrow(m_UserNameDefault).c_str());
}

// --- The store -------------------------------------------------------------------------

void CTevPrinterDataStore::Reset()
{
    ResetScalars();
    // A default-constructed object replaces the session salt and user settings that the credential
    // checks read.
    m_UserAccountingInfo = CTevAccountingUserInfo();
    m_Stamps.clear();
    m_Media.clear();
    m_PrintQualityPresets.clear();
    m_FolderPresets.clear();
    m_PsPresets.clear();
    m_AccountingInformation.clear();
    m_AccountingUsers.clear();
    m_Projects.clear();
    m_Departments.clear();
    m_PageSizes.clear();
    m_ExitTrays.clear();
    m_Inputs.clear();
    m_Colorants.clear();
    m_HpglPresets.clear();
    m_CommonAccountingFlags.clear();
    m_Counters.clear();
    m_Configurations.clear();
}

namespace {

// Room for a list's dump: its first row's dump for every row, with some to spare. Reserved
// once, a dump of thousands of rows is written without the copies of a growing text.
template <class TEntry>
size_t DumpSize(const std::vector<TEntry>& rows)
{
    constexpr size_t kSpare = 16;
    std::u16string first;
    if (!rows.empty())
        rows.front().Dump(first);
    // A fixed 64 plus, per row, the first row's length and 16: three rows whose first dump is 40
    // characters give 64 + 56 * 3 = 232, and an empty list gives 64. Longer later rows only make
    // the text grow past the reservation.
    return 64 + (first.size() + kSpare) * rows.size();
}

} // namespace

void CTevPrinterDataStore::DumpStore(std::u16string& text) const
{
    // Each list's first row is dumped once extra here to size the reservation; 1024 is added for
    // the printer data and user info sections.
    text.reserve(text.size() + 1024 + DumpSize(m_Stamps) + DumpSize(m_Media) + DumpSize(m_Inputs) +
                 DumpSize(m_AccountingUsers) + DumpSize(m_AccountingInformation) + DumpSize(m_Projects) +
                 DumpSize(m_Departments) + DumpSize(m_PrintQualityPresets) + DumpSize(m_FolderPresets) +
                 DumpSize(m_HpglPresets) + DumpSize(m_PsPresets) + DumpSize(m_ExitTrays) + DumpSize(m_Colorants) +
                 DumpSize(m_CommonAccountingFlags) + DumpSize(m_Counters) + DumpSize(m_Configurations) +
                 DumpSize(m_PageSizes));
    // Printer data, stamps, media and inputs come first, then the user accounting info, then the
    // other lists in the lambda's order; each list is followed by a line break.
    text += u"\n";
    text += CTevPrinterData::TableName();
    CTevPrinterData::Dump(text);
    text += u"\n";
    DumpRowList(m_Stamps, text);
    text += u"\n";
    DumpRowList(m_Media, text);
    text += u"\n";
    DumpRowList(m_Inputs, text);
    text += u"\n";
    text += u"\n";
    text += m_UserAccountingInfo.TableName();
    m_UserAccountingInfo.Dump(text);
    text += u"\n";
    auto dump = [&text](const auto& rows) {
        DumpRowList(rows, text);
        text += u"\n";
    };
    dump(m_AccountingUsers);
    dump(m_AccountingInformation);
    dump(m_Projects);
    dump(m_Departments);
    dump(m_PrintQualityPresets);
    dump(m_FolderPresets);
    dump(m_HpglPresets);
    dump(m_PsPresets);
    dump(m_ExitTrays);
    dump(m_Colorants);
    dump(m_CommonAccountingFlags);
    dump(m_Counters);
    dump(m_Configurations);
    dump(m_PageSizes);
}

} // namespace TevSnmpAgentDataTypes
