// Random "TevHeader.Set" keys and values through the export, then "TevHeader.Get" on the
// default printer whose users and projects are asked for passwords. The ticket must be
// well-formed XML (expat), have the ticket's elements in their order whatever the values, carry
// each free-text value back as itself (with the characters XML cannot hold replaced) in its own
// element or attribute, and end with "</PrintJob>" and its line break.
//
// Input: records of a selector byte, a length byte and that many UTF-16LE units of value. The
// selector names one of the 31 keys, or (from 248) takes the value's text as the key name.
#include "Bstr.h"
#include "ZelCStringConversions.h"
#include "commands/SnmpDllState.h"
#include "commands/TevkSnmpDllMain.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace TevSnmpAgentDataTypes;

uint32_t Call(const std::u16string& key, std::u16string* result = nullptr)
{
    char16_t* text = nullptr;
    uint32_t value = 0;
    const uint32_t code = TevkSnmpDllMain(key.c_str(), &text, &value);
    if (result && text)
        result->assign(text, SysStringLen(text));
    SysFreeString(text);
    return code;
}

// The default printer, with users and projects asked for passwords and a name in each list.
void SelectPrinter()
{
    if (Call(u"Printer.Set.TevDefaultPrinter") != 0)
        std::abort();
    CTevPrinterDataStore& store = DllState().m_PrinterData;
    store.m_UserAccountingInfo.m_UserAccess = AccountingAccess::Password;
    store.m_UserAccountingInfo.m_SessionSalt.assign(64, 0x11);
    store.m_AccountingInformation.at(0).m_Id = AccountingAccess::Password;
    CTevAccountingUserEntry user;
    user.m_Name = u"a";
    user.m_ServerAuthSalt.assign(64, 0x22);
    store.m_AccountingUsers = {user};
    CTevAccountingChildEntry project;
    project.m_Name = u"p";
    project.m_ServerAuthSalt.assign(64, 0x33);
    store.m_Projects = {project};
}

// A value as an XML reader gives it back: UTF-8, each character XML cannot hold as U+FFFD.
std::string ReadBack(std::u16string_view value)
{
    std::u16string kept;
    for (size_t i = 0; i < value.size(); ++i)
    {
        const char16_t c = value[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF)
        {
            kept += value.substr(i, 2);
            ++i;
        }
        else if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF ||
                 (c >= 0xD800 && c <= 0xDFFF))
            kept.push_back(0xFFFD);
        else
            kept.push_back(c);
    }
    return WtoA(kept);
}

struct CParsed
{
    std::vector<std::string> m_Elements; // start tags in order
    std::map<std::string, std::string> m_Text;       // first element of a name → its text
    std::map<std::string, std::string> m_Attributes; // "Element@Name" of the first such element
    std::vector<std::string> m_Tokens;
    std::string m_Open;
    std::string m_Characters;
};

void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* parsed = static_cast<CParsed*>(data);
    parsed->m_Elements.emplace_back(name);
    parsed->m_Open = name;
    parsed->m_Characters.clear();
    for (const XML_Char** a = attributes; *a; a += 2)
        parsed->m_Attributes.emplace(std::string(name) + "@" + a[0], a[1]);
}

void XMLCALL End(void* data, const XML_Char* name)
{
    auto* parsed = static_cast<CParsed*>(data);
    if (parsed->m_Open == name)
    {
        parsed->m_Text.emplace(name, parsed->m_Characters);
        if (parsed->m_Open == "Token")
            parsed->m_Tokens.push_back(parsed->m_Characters);
    }
    parsed->m_Open.clear();
}

void XMLCALL Characters(void* data, const XML_Char* text, int length)
{
    static_cast<CParsed*>(data)->m_Characters.append(text, static_cast<size_t>(length));
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The elements every ticket has, in order; the optional ones (JobPin, User, InformationElement
// with its TypeId, Token, ScalingSetting with its Percentage) are left out of both sides.
const std::vector<std::string> kSkeleton = {
    "PrintJob", "JobSource", "SendJobTo", "SecurePrint", "Method", "ColorMode", "HpglPresetId", "PsPresetId",
    "JobName", "AccountingSetting", "ImageSetting", "Mirror", "Invert", "RemoveWhiteBorderMethod", "AlignmentType",
    "PrintingSetting", "PrintQualityPresetId", "TrappingSetting", "BlackTrapping", "ColorTrapping", "MediaId",
    "MediaType", "NumberOfCopies", "Collate", "ReversePageOrder", "FeederPageOrder", "PrintJobSeparatorSheet",
    "PrintSetSeparatorSheet", "PrintExit", "BannerSetting", "TextSize", "TextPosition", "FoldingPresetId",
    "StampPresetId", "MediaFeed", "ColorSetting", "Brightness", "ColorAdjustGreenRed", "ColorAdjustBlueYellow"};

bool Optional(const std::string& name)
{
    return name == "JobPin" || name == "User" || name == "InformationElement" || name == "TypeId" ||
           name == "Token" || name == "ScalingSetting" || name == "Percentage";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool selected = (SelectPrinter(), true);
    (void)selected;
    DllState().m_JobHeader = JobHeaderSettings();

    const auto keys = HeaderKeys();
    for (size_t at = 0; at + 2 <= size;)
    {
        const uint8_t selector = data[at];
        const size_t units = std::min<size_t>(data[at + 1], (size - at - 2) / 2);
        std::u16string value(units, u'\0');
        std::memcpy(value.data(), data + at + 2, units * 2);
        at += 2 + units * 2;
        const std::u16string name = selector >= 248 ? value : std::u16string(keys[selector % keys.size()].m_Name);
        Call(u"TevHeader.Set." + name + u"." + value);
    }

    std::u16string ticket;
    Require(Call(u"TevHeader.Get", &ticket) == 0);
    Require(ticket.size() >= 13 && ticket.ends_with(u"</PrintJob>\r\n"));

    const std::string utf8 = WtoA(ticket);
    CParsed parsed;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &parsed);
    XML_SetElementHandler(parser, Start, End);
    XML_SetCharacterDataHandler(parser, Characters);
    const bool wellFormed = XML_Parse(parser, utf8.data(), static_cast<int>(utf8.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    Require(wellFormed);

    std::vector<std::string> fixed;
    for (const std::string& element : parsed.m_Elements)
        if (!Optional(element))
            fixed.push_back(element);
    Require(fixed == kSkeleton);
    for (const std::string& token : parsed.m_Tokens)
        Require(token.size() == 88);

    const JobHeaderSettings& s = DllState().m_JobHeader;
    Require(parsed.m_Text["JobName"] == ReadBack(s.m_JobName));
    Require(parsed.m_Text["JobSource"] == ReadBack(s.m_JobSource));
    Require(parsed.m_Text["ColorMode"] == ReadBack(s.m_ColorMode));
    Require(parsed.m_Attributes["PrintJob@CreationDate"] == ReadBack(s.m_JobCreationDateTime));
    if (parsed.m_Text.count("Percentage"))
        Require(parsed.m_Text["Percentage"] == ReadBack(s.m_Scaling));
    if (!s.m_UserName.empty())
        Require(parsed.m_Attributes["User@Name"] == ReadBack(s.m_UserName));
    if (!s.m_AcctInfo0Name.empty())
        Require(parsed.m_Attributes["InformationElement@Name"] == ReadBack(s.m_AcctInfo0Name));
    else if (!s.m_AcctInfo1Name.empty())
        Require(parsed.m_Attributes["InformationElement@Name"] == ReadBack(s.m_AcctInfo1Name));
    return 0;
}
