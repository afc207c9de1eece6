/*
 * Handles the "Tev" subtree over the data read from the current printer into
 * DllState().m_PrinterData. TevCommand first requires that the printer's description or name
 * contains "TEV", except for help keys, then routes on the second component. The routes are direct
 * read-outs of the store; row lists through ListCommands; lists with fields of their own through
 * ListWithFields; user, project and department accounting with name and password validation; and
 * Fetch, which connects and fills the store. Numbers go into value and their decimal text, and
 * switches give their text and 1 or 0.
 */
#include "commands/TevCommands.h"

#include "base/ResultCodes.h"
#include "base/TextFormat.h"
#include "commands/SnmpDllState.h"
#include "printerdata/TevCredentialProof.h"
#include "printerdata/TevTableFetch.h"
#include "transport/ZelSnmpConnect.h"

#include <algorithm>
#include <initializer_list>
#include <memory>

using namespace TevSnmpAgentDataTypes;
using SnmpKey::ComponentList;
using SnmpKey::KeyHash;

namespace {

using HelpLines = std::initializer_list<const char16_t*>;

uint32_t Help(const ComponentList& components, HelpLines lines, std::u16string& text)
{
    auto& help = DllState().m_Help;
    help.BeginHelp(components);
    for (const char16_t* line : lines)
        help.AddHelpLine(line);
    text = help.FinishHelp();
    return SnmpResult::Success;
}

// Compares hashes; "?" is the only one-unit text that hashes to 0x3F.
bool IsHelp(const std::u16string& component) { return KeyHash(component) == KeyHash(u"?"); }

// A negative number keeps its sign in the text, but value holds its bits: -1 gives "-1" and
// 0xFFFFFFFF.
uint32_t Number(int32_t number, std::u16string& text, uint32_t& value)
{
    value = static_cast<uint32_t>(number);
    text = FormatText("%d", number);
    return SnmpResult::Success;
}

// A switch text of the printer ("True"/"False") with its integer.
uint32_t Switch(const std::u16string& setting, std::u16string& text, uint32_t& value)
{
    text = setting;
    // Only "true" in some ASCII case gives 1; any other text, the empty text included, gives 0.
    value = SnmpKey::SameWord(setting, u"True") ? 1 : 0;
    return SnmpResult::Success;
}

const char16_t* AccessText(int32_t access)
{
    switch (access)
    {
    case AccountingAccess::None: return u"none";
    case AccountingAccess::Required: return u"required";
    case AccountingAccess::Dropdown: return u"dropdown";
    case AccountingAccess::Password: return u"password";
    default: return u"undefined";
    }
}

// An access number outside the four known ones reads "undefined", while value still carries the
// raw number.
uint32_t Access(int32_t access, std::u16string& text, uint32_t& value)
{
    value = static_cast<uint32_t>(access);
    text = AccessText(access);
    return SnmpResult::Success;
}

// --- List commands ---------------------------------------------------------------------

// The name a row is known by: a supply's own name for the colorants, else the row's name.
template <class TEntry>
const std::u16string& RowName(const TEntry& row)
{
    return row.m_Name;
}
// For colorant rows this non-template overload wins over the template, so their "Name" and name
// searches use m_SupplyName.
const std::u16string& RowName(const CTevColorantEntry& row) { return row.m_SupplyName; }

// The value of a name search that finds nothing. The search itself still returns Success, so
// callers must test value.
constexpr uint32_t kNotFound = 0xFFFFFFFFu;

// "Count", "IndexOfName.[Name]", "OIDofName.[Name]", "Info", "[#].Index", "[#].Id",
// "[#].Name" on a row list whose keyword stands before position k. A field after the index
// that is none of these gives 0x20000003, so that the calling level can try its own fields.
template <class TEntry>
uint32_t ListCommands(const std::vector<TEntry>& rows, const ComponentList& components, size_t k, std::u16string& text,
                      uint32_t& value)
{
    // k is the position of the first component after the list keyword, for example 2 in
    // "Tev.Stamps.Count".
    if (components.size() <= k)
        return SnmpResult::MissingFinalKey;
    switch (KeyHash(components[k]))
    {
    case KeyHash(u"?"):
        return Help(components,
                    {u"Count", u"IndexOfName.[Name]", u"OIDofName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name"},
                    text);
    case KeyHash(u"Info"): DumpRowList(rows, text); return SnmpResult::Success;
    case KeyHash(u"Count"): return Number(static_cast<int32_t>(rows.size()), text, value);
    case KeyHash(u"IndexOfName"):
    case KeyHash(u"OIDofName"):
    {
        // The name is everything after the keyword, rejoined. "Tev.Stamps.IndexOfName.Draft.A"
        // looks up "Draft.A".
        const std::u16string name = SnmpKey::RestOfKey(components, k);
        value = kNotFound;
        if (name.empty())
            return SnmpResult::Success;
        for (size_t i = 0; i < rows.size(); ++i)
            if (RowName(rows[i]) == name)
            {
                // IndexOfName gives the row's position, which is the "#" for the indexed fields.
                // OIDofName gives the row's own m_Index.
                value = KeyHash(components[k]) == KeyHash(u"IndexOfName") ? static_cast<uint32_t>(i) : rows[i].m_Index;
                break;
            }
        return SnmpResult::Success;
    }
    default: break;
    }

    // A component that is no keyword must be a row number. Components starting with a digit or '-'
    // hash to kIndexHash, so they never hit a keyword case.
    int32_t index = 0;
    if (!SnmpKey::ToIndex(components[k], index))
        return SnmpResult::CantConvertIndex;
    // Rows run from 0 to size - 1, so an empty list answers InvalidIndex to every number.
    if (index < 0 || static_cast<size_t>(index) >= rows.size())
        return SnmpResult::InvalidIndex;
    if (components.size() <= k + 1)
        return SnmpResult::MissingFinalKey;
    const TEntry& row = rows[static_cast<size_t>(index)];
    switch (KeyHash(components[k + 1]))
    {
    case KeyHash(u"Name"): text = RowName(row); return SnmpResult::Success;
    case KeyHash(u"Index"): return Number(static_cast<int32_t>(row.m_Index), text, value);
    case KeyHash(u"Id"): return Number(row.m_Id, text, value);
    // Only reached with a valid row and an existing field component at k + 1. ListWithFields and
    // UserCommand rely on exactly this when they see this code.
    default: return SnmpResult::IndexedKeyNotRecognized;
    }
}

// The list commands with fields of the list's own: its own help listing replaces the list
// help, and a field the list commands do not know goes to field(row, hash of the field).
// These levels answer a missing component with 0x20000001, as their callers know them to.
template <class TEntry, class TField>
uint32_t ListWithFields(const std::vector<TEntry>& rows, const ComponentList& components, size_t k, HelpLines help,
                        TField field, std::u16string& text, uint32_t& value)
{
    // Like ListCommands, this needs a component at k, but it answers UnspecifiedError when the
    // component is missing.
    if (components.size() <= k)
        return SnmpResult::UnspecifiedError;
    // Checked before ListCommands, which would answer "?" with the generic list help.
    if (IsHelp(components[k]))
        return Help(components, help, text);
    const uint32_t r = ListCommands(rows, components, k, text, value);
    if (r != SnmpResult::IndexedKeyNotRecognized)
        return r;
    int32_t index = 0;
    // The return value is ignored: ListCommands returned IndexedKeyNotRecognized, so this
    // component has already converted and is in range.
    SnmpKey::ToIndex(components[k], index);
    // The field gets the hash of the component after the row number. The lambdas write the
    // caller's text and value through their captures.
    return field(rows[static_cast<size_t>(index)], KeyHash(components[k + 1]));
}

// Keys look like "Tev.ExitTray.0.Value", with the row number at position 2.
uint32_t ExitTrayCommand(const ComponentList& components, std::u16string& text, uint32_t& value)
{
    return ListWithFields(
        DllState().m_PrinterData.m_ExitTrays, components, 2,
        {u"Count", u"IndexOfName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name", u"[#].Value"},
        [&](const CTevExitTrayLocationEntry& row, uint32_t field) {
            return field == KeyHash(u"Value") ? Number(row.m_Value, text, value) : SnmpResult::IndexedKeyNotRecognized;
        },
        text, value);
}

// "Tev.Toner.1.Level" reads the second colorant's current level; its "Name" is the supply name.
uint32_t TonerCommand(const ComponentList& components, std::u16string& text, uint32_t& value)
{
    return ListWithFields(DllState().m_PrinterData.m_Colorants, components, 2,
                          {u"Count", u"IndexOfName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name",
                           u"[#].MaxCapacity", u"[#].Level"},
                          [&](const CTevColorantEntry& row, uint32_t field) {
                              switch (field)
                              {
                              case KeyHash(u"MaxCapacity"): return Number(row.m_MaxCapacity, text, value);
                              case KeyHash(u"Level"): return Number(row.m_CurrentLevel, text, value);
                              default: return SnmpResult::IndexedKeyNotRecognized;
                              }
                          },
                          text, value);
}

// "75%": the level as a share of the capacity, within 0..100; empty without a capacity.
std::u16string CapacityText(const CTevPrtInputEntry& row)
{
    // With no positive capacity there is no percentage, and the text stays empty.
    if (row.m_MaxCapacity <= 0)
        return {};
    // Computed in 64 bits so the multiplication by 100 cannot overflow. For a level of 150 and a
    // capacity of 200 the share is 75, giving "75%". A negative level clamps to 0, and a level
    // above the capacity clamps to 100.
    const int64_t share = int64_t{row.m_CurrentLevel} * 100 / row.m_MaxCapacity;
    return FormatText("%d%%", static_cast<int>(std::clamp<int64_t>(share, 0, 100)));
}

uint32_t MediaCommand(const ComponentList& components, std::u16string& text, uint32_t& value)
{
    // The lists sit one level deeper, so the row number is at position 3, as in
    // "Tev.Media.Size.2.LongExtent".
    if (components.size() < 3)
        return SnmpResult::MissingFinalKey;
    CTevPrinterDataStore& store = DllState().m_PrinterData;
    switch (KeyHash(components[2]))
    {
    case KeyHash(u"?"): return Help(components, {u"Current..", u"Types...", u"Size..."}, text);
    case KeyHash(u"Size"):
        return ListWithFields(store.m_PageSizes, components, 3,
                              {u"Count", u"IndexOfName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name",
                               u"[#].ShortExtent", u"[#].LongExtent", u"[#].Units"},
                              [&](const CTevPageSizeEntry& row, uint32_t field) {
                                  switch (field)
                                  {
                                  case KeyHash(u"Units"): return Number(row.m_Unit, text, value);
                                  case KeyHash(u"ShortExtent"):
                                      return Number(static_cast<int32_t>(row.m_ShortExtent), text, value);
                                  case KeyHash(u"LongExtent"):
                                      return Number(static_cast<int32_t>(row.m_LongExtent), text, value);
                                  default: return SnmpResult::IndexedKeyNotRecognized;
                                  }
                              },
                              text, value);
    case KeyHash(u"Types"):
        return ListWithFields(store.m_Media, components, 3,
                              {u"Count", u"IndexOfName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name",
                               u"[#].Type", u"[#].Id64Bit"},
                              [&](const CTevMediaEntry& row, uint32_t field) {
                                  switch (field)
                                  {
                                  case KeyHash(u"Type"): return Number(static_cast<int32_t>(row.m_Type), text, value);
                                  case KeyHash(u"Id64Bit"):
                                      // Only the text is set. value keeps the 0 the dispatcher
                                      // stored, since the 64-bit id does not fit into it.
                                      text = FormatText("%llu", static_cast<unsigned long long>(row.m_Id64Bit));
                                      return SnmpResult::Success;
                                  default: return SnmpResult::IndexedKeyNotRecognized;
                                  }
                              },
                              text, value);
    case KeyHash(u"Current"):
        return ListWithFields(
            store.m_Inputs, components, 3,
            {u"Count", u"IndexOfName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name", u"[#].Type", u"[#].Units",
             u"[#].CrossFeed", u"[#].Units", u"[#].MaxCapacity", u"[#].CurrentLevel", u"[#].Status", u"[#].MediaName",
             u"[#].Capacity", u"[#].Size", u"[#].Inches", u"[#].mm"},
            [&](const CTevPrtInputEntry& row, uint32_t field) {
                switch (field)
                {
                case KeyHash(u"Type"): return Number(row.m_Type, text, value);
                case KeyHash(u"Units"): return Number(row.m_Units, text, value);
                case KeyHash(u"CrossFeed"): return Number(row.m_CrossFeedDimension, text, value);
                case KeyHash(u"MaxCapacity"): return Number(row.m_MaxCapacity, text, value);
                case KeyHash(u"CurrentLevel"): return Number(row.m_CurrentLevel, text, value);
                case KeyHash(u"Status"): return Number(row.m_Status, text, value);
                // The text-only fields below leave value at 0.
                case KeyHash(u"MediaName"): text = row.m_MediaName; return SnmpResult::Success;
                case KeyHash(u"Capacity"): text = CapacityText(row); return SnmpResult::Success;
                case KeyHash(u"Size"): text = row.SizeText(); return SnmpResult::Success;
                case KeyHash(u"Inches"): text = FormatText("%.3f", row.Inches()); return SnmpResult::Success;
                case KeyHash(u"mm"): text = FormatText("%.3f", row.Millimeters()); return SnmpResult::Success;
                default: return SnmpResult::IndexedKeyNotRecognized;
                }
            },
            text, value);
    default: return SnmpResult::KeyNotRecognized;
    }
}

uint32_t PresetsCommand(const ComponentList& components, std::u16string& text, uint32_t& value)
{
    // A missing third component gives UnspecifiedError here, where MediaCommand answers
    // MissingFinalKey.
    if (components.size() < 3)
        return SnmpResult::UnspecifiedError;
    CTevPrinterDataStore& store = DllState().m_PrinterData;
    switch (KeyHash(components[2]))
    {
    case KeyHash(u"?"): return Help(components, {u"Quality...", u"Hpgl...", u"Ps...", u"Folder..."}, text);
    case KeyHash(u"Quality"):
        return ListWithFields(store.m_PrintQualityPresets, components, 3,
                              {u"Count", u"IndexOfName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name",
                               u"[#].GrayContrastShift", u"[#].GrayBrightnessShift", u"[#].ColorBrightnessShift",
                               u"[#].ColorContrastShift", u"[#].GreenRedShift", u"[#].BlueYellowShift"},
                              [&](const CTevPrintQualityPresetEntry& row, uint32_t field) {
                                  switch (field)
                                  {
                                  case KeyHash(u"GrayContrastShift"):
                                      return Number(SignedShift(row.m_GrayContrast), text, value);
                                  case KeyHash(u"GrayBrightnessShift"):
                                      return Number(SignedShift(row.m_GrayBrightness), text, value);
                                  case KeyHash(u"ColorBrightnessShift"):
                                      return Number(SignedShift(row.m_ColorBrightness), text, value);
                                  case KeyHash(u"ColorContrastShift"):
                                      return Number(SignedShift(row.m_ColorContrast), text, value);
                                  case KeyHash(u"GreenRedShift"): return Number(SignedShift(row.m_GreenRed), text, value);
                                  case KeyHash(u"BlueYellowShift"):
                                      return Number(SignedShift(row.m_BlueYellow), text, value);
                                  default: return SnmpResult::IndexedKeyNotRecognized;
                                  }
                              },
                              text, value);
    // These lists have no fields of their own, so an unknown field after a valid row number
    // returns IndexedKeyNotRecognized to the caller.
    case KeyHash(u"Hpgl"): return ListCommands(store.m_HpglPresets, components, 3, text, value);
    case KeyHash(u"Ps"): return ListCommands(store.m_PsPresets, components, 3, text, value);
    case KeyHash(u"Folder"): return ListCommands(store.m_FolderPresets, components, 3, text, value);
    default: return SnmpResult::KeyNotRecognized;
    }
}

// --- Accounting ------------------------------------------------------------------------

// The first accounting user with exactly this name: its permission, no text.
uint32_t UserPermission(const ComponentList& components, int32_t CTevAccountingUserEntry::*permission,
                        uint32_t& value)
{
    // "Tev.User.MonoAllowed.Ann" looks up "Ann", with any dots rejoined. An empty name matches
    // nobody and gives NameNotValid. Only value is set; the text stays empty.
    const std::u16string name = SnmpKey::RestOfKey(components, 2);
    const auto& users = DllState().m_PrinterData.m_AccountingUsers;
    for (const CTevAccountingUserEntry& user : users)
        if (!name.empty() && user.m_Name == name)
        {
            value = static_cast<uint32_t>(user.*permission);
            return SnmpResult::Success;
        }
    return SnmpResult::NameNotValid;
}

uint32_t AnonymousCommand(const ComponentList& components, std::u16string& text, uint32_t& value)
{
    // Needs the field at position 3, as in "Tev.User.Anonymous.MonoAllowed".
    if (components.size() < 4)
        return SnmpResult::MissingFinalKey;
    const CTevPrinterDataStore& store = DllState().m_PrinterData;
    switch (KeyHash(components[3]))
    {
    case KeyHash(u"?"): return Help(components, {u"MonoAllowed.", u"ColorAllowed"}, text);
    case KeyHash(u"MonoAllowed"): return Number(store.m_AnonymousMonoAllowed, text, value);
    case KeyHash(u"ColorAllowed"): return Number(store.m_AnonymousColorAllowed, text, value);
    default: return SnmpResult::IndexedKeyNotRecognized;
    }
}

uint32_t UserCommand(const ComponentList& components, std::u16string& text, uint32_t& value)
{
    if (components.size() < 3)
        return SnmpResult::MissingFinalKey;
    auto& state = DllState();
    const CTevPrinterDataStore& store = state.m_PrinterData;
    const CTevAccountingUserInfo& info = store.m_UserAccountingInfo;
    switch (KeyHash(components[2]))
    {
    case KeyHash(u"?"):
        return Help(components,
                    {u"ValidateName.[UserName]", u"ValidatePassword.[Password]", u"Access", u"Prompt", u"Default",
                     u"Anonymous...", u"SecurePrintRequired", u"Count", u"IndexOfName.[Name]", u"OIDofName.[Name]",
                     u"Info", u"[#].Name", u"[#].Index", u"[#].Id", u"[#].MonoAllowed", u"[#].ColorAllowed"},
                    text);
    case KeyHash(u"ValidateName"):
        // The name is stored before validation and stays until the next "ValidateName", so a later
        // "ValidatePassword" checks against it. Here the password passed is empty.
        state.m_PendingUserName = SnmpKey::RestOfKey(components, 2);
        return ValidateUser(store, info.m_UserAccess, state.m_PendingUserName, u"");
    case KeyHash(u"ValidatePassword"):
        return ValidateUser(store, info.m_UserAccess, state.m_PendingUserName, SnmpKey::RestOfKey(components, 2));
    case KeyHash(u"Access"): return Access(info.m_UserAccess, text, value);
    case KeyHash(u"Prompt"): text = info.m_UserNamePrompt; return SnmpResult::Success;
    case KeyHash(u"Default"): text = info.m_UserNameDefault; return SnmpResult::Success;
    case KeyHash(u"SecurePrintRequired"): return Switch(store.m_SecurePrintRequired, text, value);
    case KeyHash(u"Anonymous"): return AnonymousCommand(components, text, value);
    // The by-name form puts the name after the field. The by-index form below is
    // "Tev.User.0.MonoAllowed".
    case KeyHash(u"MonoAllowed"): return UserPermission(components, &CTevAccountingUserEntry::m_MonoAllowed, value);
    case KeyHash(u"ColorAllowed"): return UserPermission(components, &CTevAccountingUserEntry::m_ColorAllowed, value);
    default: break;
    }
    const auto& users = store.m_AccountingUsers;
    // Words this switch does not know go to the list commands on the users at position 2.
    const uint32_t r = ListCommands(users, components, 2, text, value);
    if (r != SnmpResult::IndexedKeyNotRecognized)
        return r;
    int32_t index = 0;
    // Reached only when ListCommands found a valid row and a component at position 3, so the index
    // and components[3] can be used unchecked.
    SnmpKey::ToIndex(components[2], index);
    const CTevAccountingUserEntry& user = users[static_cast<size_t>(index)];
    switch (KeyHash(components[3]))
    {
    case KeyHash(u"MonoAllowed"): return Number(user.m_MonoAllowed, text, value);
    case KeyHash(u"ColorAllowed"): return Number(user.m_ColorAllowed, text, value);
    default: return SnmpResult::IndexedKeyNotRecognized;
    }
}

// "Tev.Project..." (projects, row 0 of the accounting information) and "Tev.Department...".
uint32_t AccountingCommand(size_t infoRow, const ComponentList& components, std::u16string& text, uint32_t& value)
{
    auto& state = DllState();
    const CTevPrinterDataStore& store = state.m_PrinterData;
    // Checked before the components, so even "Tev.Project.?" answers AccountingInfoFailure when
    // the printer sent too few information rows.
    if (store.m_AccountingInformation.size() <= infoRow)
        return SnmpResult::AccountingInfoFailure;
    if (components.size() < 3)
        return SnmpResult::MissingFinalKey;
    const CTevAccountingChildInfoEntry& info = store.m_AccountingInformation[infoRow];
    // Only kProjectInfoRow selects projects; any other row number selects departments.
    const bool projects = infoRow == kProjectInfoRow;
    const auto& list = projects ? store.m_Projects : store.m_Departments;
    // A reference, so "ValidateName" writes the pending name of the kind this call is for.
    std::u16string& pendingName = projects ? state.m_PendingProjectName : state.m_PendingDepartmentName;
    switch (KeyHash(components[2]))
    {
    case KeyHash(u"?"):
        return Help(components,
                    {u"ValidateName.[Name]", u"ValidatePassword.[Password]", u"Access", u"Prompt", u"Default", u"Count",
                     u"IndexOfName.[Name]", u"OIDofName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name"},
                    text);
    case KeyHash(u"ValidateName"):
        pendingName = SnmpKey::RestOfKey(components, 2);
        return ValidateChild(store, list, info.Access(), pendingName, u"");
    case KeyHash(u"ValidatePassword"):
        return ValidateChild(store, list, info.Access(), pendingName, SnmpKey::RestOfKey(components, 2));
    case KeyHash(u"Access"): return Access(info.Access(), text, value);
    case KeyHash(u"Prompt"): text = info.Prompt(); return SnmpResult::Success;
    case KeyHash(u"Default"): text = info.m_Default; return SnmpResult::Success;
    // Unknown words go to the list commands of the chosen list at position 2.
    default: return ListCommands(list, components, 2, text, value);
    }
}

// --- Fetch -----------------------------------------------------------------------------

// The rows named after "Tev.Fetch.Accounting": "User", "Project" and "Department" (any case)
// choose the list the numbers after them go to (users until one is named); numbers of 1 and
// more are taken, others (-99) skipped.
CAccountingIndexLists ParseAccountingIndices(const ComponentList& components)
{
    // For "Tev.Fetch.Accounting.3.Project.2.-99" the users get {3} and the projects {2}, and -99
    // is skipped. Without a keyword every number goes to the users, so "Accounting.1.2.3" gives
    // users {1, 2, 3}.
    CAccountingIndexLists lists;
    std::vector<int32_t>* current = &lists.m_Users;
    for (size_t i = 3; i < components.size(); ++i)
    {
        const std::u16string& component = components[i];
        if (SnmpKey::SameWord(component, u"User"))
            current = &lists.m_Users;
        else if (SnmpKey::SameWord(component, u"Project"))
            current = &lists.m_Projects;
        else if (SnmpKey::SameWord(component, u"Department"))
            current = &lists.m_Departments;
        else if (int32_t index = 0; !component.empty() && SnmpKey::ToIndex(component, index) && index > 0)
            current->push_back(index);
    }
    return lists;
}

// Runs one fetch on a connection to the selected printer. A fetch that fails answers
// 0x20000008; the rows read before the failure stay.
uint32_t RunFetch(const ComponentList& components, ZelSnmp::CSnmpManager& manager, CSocketContext* socket)
{
    CTevPrinterDataStore& store = DllState().m_PrinterData;
    switch (KeyHash(components[2]))
    {
    // The result of FetchObject is ignored, and this fetch always answers 0.
    case KeyHash(u"Data"): FetchObject(manager, socket, store, 0, 0); return 0; // what it gets, it keeps
    case KeyHash(u"Basic"): return FetchBasic(manager, socket, store);
    case KeyHash(u"UserInterface"): return FetchUserInterface(manager, socket, store);
    case KeyHash(u"All"): return FetchAll(manager, socket, store);
    case KeyHash(u"Accounting"): return FetchAccountingRows(manager, socket, store, ParseAccountingIndices(components));
    case KeyHash(u"UserList"): return FetchTable(manager, socket, store.m_UserNames);
    case KeyHash(u"ProjectList"): return FetchTable(manager, socket, store.m_ProjectNames);
    case KeyHash(u"DepartmentList"): return FetchTable(manager, socket, store.m_DepartmentNames);
    // FetchCommand passes this code on unchanged.
    default: return SnmpResult::KeyNotRecognized;
    }
}

uint32_t FetchCommand(const ComponentList& components, std::u16string& text)
{
    if (components.size() < 3)
        return SnmpResult::MissingFinalKey;
    // Compares the text, so only an exact "?" lists the fetch help.
    if (components[2] == u"?")
        return Help(components,
                    {u"Data", u"Basic", u"UserInterface", u"All",
                     u"Accounting [.User.UserIndexList...] [.Project.ProjectIndexList...] "
                     u"[.Department.DepartmentIndexList...]",
                     u"Accounting. [UserIndex | -99] . [ProjectIndex | -99] . [DepartmentIndex | -99]"},
                    text);
    auto& state = DllState();
    // Checked again because TevCommand skips the check for keys ending in "?", such as
    // "Tev.Fetch.Data.?", which arrive here with "Data".
    if (!IsTevPrinter(state.m_CurrentPrinter))
        return SnmpResult::NotConnectedToTev;
    // An accounting fetch that names no rows succeeds without connecting.
    if (KeyHash(components[2]) == KeyHash(u"Accounting") && ParseAccountingIndices(components).Empty())
        return SnmpResult::Success;

    std::shared_ptr<ZelSnmp::CSnmpManager> manager;
    // The manager's failure code is returned unchanged.
    if (const uint32_t r = state.EnsureManager(manager); r != 0)
        return r;
    CSocketContext* socket = ZelSnmp::OpenConnection(*manager, state.m_CurrentPrinter);
    if (!socket)
        return SnmpResult::CantConnect;
    const uint32_t r = RunFetch(components, *manager, socket);
    // The socket is closed before the result is mapped, on both paths.
    manager->CloseSocket(*socket);
    if (r == SnmpResult::KeyNotRecognized)
        return r;
    // Any failure of a fetch is reported as CantConnect, whatever the fetch returned.
    return r != 0 ? SnmpResult::CantConnect : SnmpResult::Success;
}

} // namespace

bool IsTevPrinter(const ZelSnmp::CSnmpAgent& printer)
{
    // Description and name are joined before the search, so the match may span both. A description
    // ending in "T" followed by a name starting with "ev" also matches.
    std::u16string joined = printer.m_Description + printer.m_Name;
    for (char16_t& c : joined)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
    return joined.find(u"TEV") != std::u16string::npos;
}

uint32_t TevCommand(const ComponentList& components, std::u16string& text, uint32_t& value)
{
    if (components.size() < 2)
        return SnmpResult::MissingFinalKey;
    auto& state = DllState();
    // Help listings need no printer.
    if (components.back() != u"?" && !IsTevPrinter(state.m_CurrentPrinter))
        return SnmpResult::NotConnectedToTev;

    CTevPrinterDataStore& store = state.m_PrinterData;
    switch (KeyHash(components[1]))
    {
    // Each list below takes its row number at position 2, as in "Tev.Stamps.0.Name".
    case KeyHash(u"?"):
        return Help(components,
                    {u"Info", u"IsColor", u"IsMono", u"EnforceSecurePrint", u"ClearAccountingInfo", u"PrinterState",
                     u"RawPortVersion", u"Reset", u"Fetch...", u"Media...", u"User...", u"Project...", u"Department...",
                     u"UserList...", u"ProjectList...", u"DepartmentList...", u"Toner...", u"Stamps...", u"Presets...",
                     u"ExitTray..."},
                    text);
    // Clears the data that was read, without touching the selected printer.
    case KeyHash(u"Reset"): store.Reset(); return SnmpResult::Success;
    case KeyHash(u"Info"): store.DumpStore(text); return SnmpResult::Success;
    case KeyHash(u"User"): return UserCommand(components, text, value);
    case KeyHash(u"Fetch"): return FetchCommand(components, text);
    case KeyHash(u"ExitTray"): return ExitTrayCommand(components, text, value);
    case KeyHash(u"Toner"): return TonerCommand(components, text, value);
    case KeyHash(u"Media"): return MediaCommand(components, text, value);
    case KeyHash(u"PrinterState"): text = store.m_CurrentPrinterState; return SnmpResult::Success;
    case KeyHash(u"UserList"): return ListCommands(store.m_UserNames, components, 2, text, value);
    case KeyHash(u"RawPortVersion"): text = store.m_RawPortVersion; return SnmpResult::Success;
    case KeyHash(u"Department"): return AccountingCommand(kDepartmentInfoRow, components, text, value);
    case KeyHash(u"ProjectList"): return ListCommands(store.m_ProjectNames, components, 2, text, value);
    case KeyHash(u"Stamps"): return ListCommands(store.m_Stamps, components, 2, text, value);
    case KeyHash(u"EnforceSecurePrint"): return Switch(store.m_SecurePrintRequired, text, value);
    case KeyHash(u"ClearAccountingInfo"): return Switch(store.m_ClearAccountingInfoAfterPrint, text, value);
    // The two answers are complements: more than one process colorant is color, and zero or one is
    // mono.
    case KeyHash(u"IsColor"): return Number(store.m_ProcessColorants > 1 ? 1 : 0, text, value);
    case KeyHash(u"IsMono"): return Number(store.m_ProcessColorants < 2 ? 1 : 0, text, value);
    case KeyHash(u"Presets"): return PresetsCommand(components, text, value);
    case KeyHash(u"Project"): return AccountingCommand(kProjectInfoRow, components, text, value);
    case KeyHash(u"DepartmentList"): return ListCommands(store.m_DepartmentNames, components, 2, text, value);
    default: return SnmpResult::KeyNotRecognized;
    }
}
