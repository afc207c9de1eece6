/*
 * Builds the default printer's data in memory from fixed values; nothing is read from or sent to a
 * printer. Row, InfoRow and InputRow set the index, id and name that every table row shares.
 * LoadDefaultPrinterData resets the agent and the store before filling them. Because of that
 * reset, the lists assigned whole and the accounting list appended afterwards never carry rows
 * from an earlier load.
 */
#include "printerdata/TevDefaultPrinterData.h"

namespace TevSnmpAgentDataTypes {

namespace {

constexpr const char16_t* kDefaultPrinterName = u"TEV Default Printer";

// Printer MIB input types.
constexpr int32_t kContinuousRoll = 6;
constexpr int32_t kSheetFeedManual = 5;

template <class TEntry>
TEntry Row(uint32_t index, int32_t id, const char16_t* name)
{
    TEntry row;
    row.m_Index = index;
    row.m_Id = id;
    row.m_Name = name;
    return row;
}

CTevAccountingChildInfoEntry InfoRow(uint32_t index, const char16_t* prompt, int32_t typeId)
{
    // The access mode is held in the id, so every accounting field of the default printer asks for
    // nothing; the type id is 1 for projects and 2 for departments.
    CTevAccountingChildInfoEntry row = Row<CTevAccountingChildInfoEntry>(index, AccountingAccess::None, prompt);
    row.m_TypeId = typeId;
    return row;
}

CTevPrtInputEntry InputRow(uint32_t index, int32_t type)
{
    // An input's id is its input index, so row 1 has id 1.
    CTevPrtInputEntry row = Row<CTevPrtInputEntry>(index, static_cast<int32_t>(index), u"");
    row.m_Type = type; // no unit, width, capacity, level or status
    return row;
}

} // namespace

void LoadDefaultPrinterData(ZelSnmp::CSnmpAgent& currentPrinter, CTevPrinterDataStore& store)
{
    store.Reset();
    currentPrinter.Reset();
    currentPrinter.m_Description = kDefaultPrinterName;
    currentPrinter.m_Name.clear();
    currentPrinter.m_Community.clear();

    store.m_SystemDescription = kDefaultPrinterName;
    store.m_SystemName = kDefaultPrinterName;
    store.m_ProcessColorants = 4;
    store.m_AnonymousMonoAllowed = 1;
    store.m_AnonymousColorAllowed = 1;
    store.m_CurrentPrinterState.clear();
    store.m_RawPortVersion = u"1.2";

    CTevAccountingUserInfo& user = store.m_UserAccountingInfo;
    user.m_UserAccess = AccountingAccess::None;
    user.m_UserNamePrompt = u"User";
    // Stored as it stands: nothing expands it.
    user.m_UserNameDefault = u"%USERNAME%";

    // Projects first, then departments; the reset above emptied the list.
    store.m_AccountingInformation.push_back(InfoRow(1, u"Project", 1));
    store.m_AccountingInformation.push_back(InfoRow(2, u"Department", 2));

    store.m_Stamps = {Row<CTevStampEntry>(1, 1, u"No Stamp"), Row<CTevStampEntry>(2, 2, u"Confidential"),
                      Row<CTevStampEntry>(3, 3, u"Demo")};

    CTevMediaEntry bond = Row<CTevMediaEntry>(1, 1, u"Bond");
    // The 64-bit id 1 has low 32 bits equal to 1, matching the row id as the media table expects.
    bond.m_Id64Bit = 1;
    bond.m_Type = 1;
    store.m_Media = {bond};

    // Every colour shift of a new row is 0.
    store.m_PrintQualityPresets = {Row<CTevPrintQualityPresetEntry>(1, 1, u"CAD"),
                                   Row<CTevPrintQualityPresetEntry>(2, 2, u"Graphics"),
                                   Row<CTevPrintQualityPresetEntry>(3, 3, u"Photo")};
    store.m_FolderPresets = {Row<CTevFolderPresetEntry>(1, 1, u"No Folder")};
    store.m_PsPresets = {Row<CTevPsPresetEntry>(1, 1, u"Default")};

    store.m_ExitTrays = {Row<CTevExitTrayLocationEntry>(1, 1, u"")};

    // Roll as input 1 and manual sheet feed as input 2; both have empty names and unit 0, so
    // SizeText gives empty text for them.
    store.m_Inputs = {InputRow(1, kContinuousRoll), InputRow(2, kSheetFeedManual)};
}

} // namespace TevSnmpAgentDataTypes
