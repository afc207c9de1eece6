/*
 * Implements the settings documents. Every value lives in one map from catalogue identifier to
 * text, and name-based access, list elements and the typed accessors all go through SetValue and
 * GetValue, which alone apply the process-wide protector to password keys. A list-valued key is
 * parsed from, and rewritten to, its ";"-joined text on each element access. The derived
 * constructors run after the base one, so each later SetName replaces the earlier name and each
 * set of defaults is layered on top.
 */
#include "settings/SettingsDocument.h"

#include "ZelCStringConversions.h"
#include "ZelStringProtector.h"
#include "base/HResultError.h"
#include "settings/DecimalText.h"
#include "settings/ZelXmlText.h"

#include <vector>

namespace {

// Splits on ";" and parses each trimmed piece with DecimalText::ParseInt32. "0;0;0;1" gives four
// elements, and text without any ";" (even an empty text) gives exactly one.
std::vector<int32_t> ParseList(std::string_view text)
{
    std::vector<int32_t> list;
    size_t begin = 0;
    while (true)
    {
        const size_t end = text.find(';', begin);
        // On the last piece end is npos, so the length npos - begin makes substr take the rest of
        // the text.
        list.push_back(DecimalText::ParseInt32(ZelXmlText::Trim(text.substr(begin, end - begin))));
        if (end == std::string_view::npos)
            break;
        begin = end + 1;
    }
    return list;
}

// The inverse of ParseList, written without spaces; an empty list gives "".
std::string FormatList(const std::vector<int32_t>& list)
{
    std::string text;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (i)
            text += ';';
        text += DecimalText::FormatInt32(list[i]);
    }
    return text;
}

struct DefaultValue
{
    std::string_view m_Key;
    std::string_view m_Value;
};

// The catalogue's defaults other than the name, the job data values, the UI flags, the OID
// indexes and the accounting keys, which ApplyDefaults sets first.
constexpr DefaultValue kCatalogueDefaults[] = {
    {"CurrentPageSize", "558800;863600"},
    {"Alignment", "Default"},
    {"Collation", "Default"},
    {"ColorAdjustments", "0;0;0"},
    {"ColorMode", "Color"},
    {"Copies", "1"},
    {"ExitTray", "Default"},
    {"Folder", ""},
    {"MediaSource", "Auto"},
    {"MediaType", ""},
    {"Mirror", "false"},
    {"Orientation", "Portrait"},
    {"PsPreset", "0"},
    {"Quality", ""},
    {"RemoveBorder", "None"},
    {"Scaling", "100"},
    {"SecurePrint", ""},
    {"Separator", "None"},
    {"Stamp", ""},
};

constexpr std::string_view kAccountingKeys[] = {
    "User", "UserPassword", "Project", "ProjectPassword", "Department", "DepartmentPassword",
};

} // namespace

// A function-local static built on the first call, so every document in the process shares this
// one protector.
CZelStringProtector& FilterProtector()
{
    static CZelStringProtector protector;
    return protector;
}

std::string SettingsStringAccessor::Get() const
{
    return m_Document ? m_Document->GetByName(m_KeyName) : std::string();
}

void SettingsStringAccessor::Set(std::u16string_view text)
{
    if (m_Document)
        m_Document->SetByName(m_KeyName, WtoA(text));
}

bool SettingsStringAccessor::IsEmpty() const
{
    return Get().empty();
}

int32_t SettingsListElementAccessor::Get() const
{
    return m_Document ? m_Document->GetListElement(m_KeyName, m_Index) : 0;
}

void SettingsListElementAccessor::Set(int32_t value)
{
    if (m_Document)
        m_Document->SetListElement(m_KeyName, m_Index, value);
}

SettingsDocument::SettingsDocument()
{
    SetName("Settings");
}

// Unknown names reach here as -1 from KeyId, so SetByName with a name outside the catalogue
// changes nothing.
void SettingsDocument::SetValue(int id, std::string_view text)
{
    if (id < 0)
        return;
    if (!m_KeyMap.IsProtected(id))
    {
        m_Values[id] = std::string(text);
        return;
    }
    std::string protectedText;
    // A password that cannot be protected is neither kept in the clear nor silently dropped.
    if (!FilterProtector().Protect(text, protectedText))
        throw CHResultError(E_FAIL);
    // Reached only after Protect succeeded, so a throw above leaves the previously stored value in
    // place.
    m_Values[id] = std::move(protectedText);
}

void SettingsDocument::RemoveValue(int id)
{
    m_Values.erase(id);
}

bool SettingsDocument::GetValue(int id, std::string& text) const
{
    text.clear();
    const auto found = m_Values.find(id);
    if (found == m_Values.end())
        return false;
    if (!m_KeyMap.IsProtected(id))
    {
        text = found->second;
        return true;
    }
    // Unprotect runs on every read; no plain copy is kept in the document.
    return FilterProtector().Unprotect(found->second, text);
}

// The result of GetValue is ignored: an absent key, an unknown name (id -1, which is never stored)
// and a failed unprotect all give "".
std::string SettingsDocument::GetByName(std::string_view name) const
{
    std::string text;
    GetValue(KeyId(name), text);
    return text;
}

void SettingsDocument::SetByName(std::string_view name, std::string_view text)
{
    SetValue(KeyId(name), text);
}

// Parses the whole list on every call. For "0;0;0;1", index 3 gives 1 and index 5 gives 0.
int32_t SettingsDocument::GetListElement(std::string_view name, int index) const
{
    if (index < 0)
        return 0;
    std::string text;
    if (!GetValue(KeyId(name), text))
        return 0;
    const std::vector<int32_t> list = ParseList(text);
    return static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : 0;
}

// Reads, changes and rewrites the whole list: with "5" stored, setting index 2 to 7 stores
// "5;0;7". Every element is formatted again, so spaces around elements disappear, and a protected
// key is protected anew by SetValue.
void SettingsDocument::SetListElement(std::string_view name, int index, int32_t value)
{
    const int id = KeyId(name);
    if (id < 0 || index < 0)
        return;
    std::string text;
    std::vector<int32_t> list;
    if (GetValue(id, text))
        list = ParseList(text);
    if (list.size() <= static_cast<size_t>(index))
        list.resize(static_cast<size_t>(index) + 1, 0);
    list[static_cast<size_t>(index)] = value;
    SetValue(id, FormatList(list));
}

std::string SettingsDocument::Name() const
{
    std::string name;
    // Identifier 0 is the catalogue's SettingsMapName key.
    GetValue(0, name);
    return name;
}

void SettingsDocument::SetName(std::string_view name)
{
    SetValue(0, name);
}

// Takes the values exactly as they are kept, so protected keys must already be in protected form.
// Nothing passes through SetValue, and the old contents are replaced entirely.
void SettingsDocument::ReplaceStoredValues(std::map<int, std::string> values, std::string checksumText)
{
    m_Values = std::move(values);
    m_LastChecksumText = std::move(checksumText);
}

JobDataDocument::JobDataDocument()
{
    SetName("JobData");
    SetJobDataDefaults();
}

// Set element by element, so ConnectionFlags ends as "0;0;0;0" and JobId as "0".
void JobDataDocument::SetJobDataDefaults()
{
    SnmpIsEnabled().Set(0);
    IsPrintToFile().Set(0);
    ClientSideRendering().Set(0);
    JobMachineIsRemote().Set(0);
    SetByName("DocumentName", "Document");
    JobId().Set(0);
}

// The JobDataDocument constructor runs first (name "JobData", job defaults). ApplyDefaults then
// repeats the job defaults and leaves the name "Default Settings", so "All Settings" does not
// survive construction.
AllSettingsDocument::AllSettingsDocument()
{
    SetName("All Settings");
    ApplyDefaults();
}

void AllSettingsDocument::ApplyDefaults()
{
    SetJobDataDefaults();
    SetName("Default Settings");
    IncludePrinterXmlInFileOutput().Set(0);
    DoPrintTimePreview().Set(0);
    ShowMoreSettings().Set(0);
    MaintainDriverPreferences().Set(1);
    UserOidIndex().Set(-1);
    ProjectOidIndex().Set(-1);
    DepartmentOidIndex().Set(-1);
    // The password keys among these go through SetValue, so even their empty values are stored
    // protected and can throw.
    for (const std::string_view key : kAccountingKeys)
        SetByName(key, "");
    for (const DefaultValue& value : kCatalogueDefaults)
        SetByName(value.m_Key, value.m_Value);
}

void CopyJobContext(const JobDataDocument& from, SettingsDocument& to)
{
    // Copied even when absent in from: GetByName gives "", and that overwrites the target's value.
    for (const std::string_view key :
         {"PrinterName", "PrintFile", "DocumentName", "JobMachineName", "JobUserName", "CreationDate"})
        to.SetByName(key, from.GetByName(key));

    // Reduces a flag to 0 or 1; for example, 5 becomes 1.
    auto asFlag = [](int32_t value) { return value != 0 ? 1 : 0; };
    to.SetListElement("JobId", 0, from.GetListElement("JobId", 0));
    const int32_t printToFile = asFlag(from.GetListElement("ConnectionFlags", 1));
    to.SetListElement("ConnectionFlags", 1, printToFile);
    // For a print-to-file job the target keeps its own connection keys and its ConnectionFlags
    // elements 0, 2 and 3.
    if (printToFile)
        return;

    for (const std::string_view key : {"IpAddress", "SnmpCommunity", "PortName", "Server"})
        to.SetByName(key, from.GetByName(key));
    const std::string macAddress = from.GetByName("MacAddress");
    // Unlike the four keys above, the address replaces the target's only when it is non-empty.
    if (!macAddress.empty())
        to.SetByName("MacAddress", macAddress);

    // Element 0 keeps its value 0, 1 or 2, while elements 2 and 3 are reduced to flags: source
    // flags "2;0;5;0" give "2;0;1;0".
    to.SetListElement("ConnectionFlags", 0, from.GetListElement("ConnectionFlags", 0));
    to.SetListElement("ConnectionFlags", 2, asFlag(from.GetListElement("ConnectionFlags", 2)));
    to.SetListElement("ConnectionFlags", 3, asFlag(from.GetListElement("ConnectionFlags", 3)));
}
