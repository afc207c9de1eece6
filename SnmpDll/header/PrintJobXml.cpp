/*
 * Writes the job ticket as one UTF-16 string by appending fixed XML fragments in a set order: the
 * header and SecurePrint, color mode and preset ids, then the accounting, image, printing and
 * color sections. Free text from the settings passes through AppendXmlEscaped before it enters a
 * fragment. Choices such as alignment, exit tray or media feed are mapped onto fixed words, and
 * preset, media, folding and stamp names become printer ids through its tables. CTicketText fills
 * each "%s" of a fragment in turn. Accounting tokens are a CredentialProof over the password,
 * session salt and entry salt, encoded as Base64.
 */
#include "header/PrintJobXml.h"

#include "ZelBase64.h"
#include "ZelCStringConversions.h"
#include "base/TextFormat.h"
#include "printerdata/TevCredentialProof.h"

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <stdexcept>

using namespace TevSnmpAgentDataTypes;

namespace {

// --- Text helpers -------------------------------------------------------------------------

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Compares lengths first, then each unit with only A to Z folded, so "ON" equals "on" but any
// other letter must match exactly.
bool EqualsIgnoringCase(std::u16string_view text, std::u16string_view word)
{
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (AsciiLower(text[i]) != AsciiLower(word[i]))
            return false;
    return true;
}

// Only the text is lowered, so word must already be lower case, as every caller passes it. With
// word "all", "RemoveAll" matches.
bool ContainsIgnoringCase(std::u16string_view text, std::u16string_view word)
{
    std::u16string lower(text);
    for (char16_t& c : lower)
        c = AsciiLower(c);
    return lower.find(word) != std::u16string::npos;
}

// The word of the list that equals the setting ignoring case, written as listed; else the
// fallback.
const char16_t* OneOf(std::u16string_view setting, std::initializer_list<const char16_t*> words, const char16_t* fallback)
{
    // The first match wins and the listed spelling is returned, so "center" gives "Center"; an
    // empty or unknown setting gives the fallback.
    for (const char16_t* word : words)
        if (EqualsIgnoringCase(setting, word))
            return word;
    return fallback;
}

const char16_t* TrueFalse(bool value) { return value ? u"true" : u"false"; }

std::u16string Escaped(std::u16string_view value)
{
    std::u16string out;
    AppendXmlEscaped(out, value);
    return out;
}

// Writes exactly digits hex digits, high nibble first: 0x1F600 with 6 gives "&#x01F600;", and 0xE9
// with 4 gives "&#x00E9;".
void AppendHexReference(std::u16string& out, uint32_t value, int digits)
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out += u"&#x";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(kHex[(value >> shift) & 0xF]);
    out.push_back(u';');
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Characters an XML 1.0 document cannot hold in any form.
bool IsNotXmlCharacter(char16_t c)
{
    // Lone surrogates count as invalid here because AppendXmlEscaped has already consumed any
    // valid pair before it makes this test.
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF ||
           (c >= 0xD800 && c <= 0xDFFF);
}

// --- The ticket's text ------------------------------------------------------------------

// The document under construction. Put writes a piece of a template, each "%s" taking the next
// value, which the caller has escaped or taken from a fixed vocabulary.
class CTicketText
{
public:
    // Searches for each "%s" from the end of the last one. Once the values run out, the rest of
    // the piece, including any "%s", is copied as is; surplus values are ignored.
    void Put(std::u16string_view piece, std::initializer_list<std::u16string_view> values = {})
    {
        auto value = values.begin();
        for (size_t at = 0;;)
        {
            const size_t mark = piece.find(u"%s", at);
            if (mark == std::u16string_view::npos || value == values.end())
            {
                m_Text.append(piece.substr(at));
                return;
            }
            m_Text.append(piece.substr(at, mark - at));
            m_Text.append(*value++);
            // Resumes after the two units of "%s", so "%s" inside an inserted value is never
            // replaced.
            at = mark + 2;
        }
    }

    std::u16string m_Text;
};

// "2024-03-01T14:05:09", local time, no zone.
std::u16string LocalCreationTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // POSIX localtime_r fills the broken-down local time; tm_year counts from 1900 and tm_mon from
    // 0, hence the offsets below.
    localtime_r(&now, &local);
    return FormatText("%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec);
}

// The id of the first row named exactly so, or 0.
template <class TEntry>
int32_t IdOfName(const std::vector<TEntry>& rows, std::u16string_view name)
{
    const TEntry* row = FindRowByName(rows, name);
    return row ? row->m_Id : 0;
}

std::u16string Number(int32_t number) { return FormatText("%d", number); }

// "<Token>...</Token>" and its line break, proving the password of the named entry with the
// entry's server salt; empty unless the field asks for passwords and the name is in its list.
template <class TEntry>
std::u16string TokenText(int32_t access, const std::vector<TEntry>& list, std::u16string_view name,
                         std::u16string_view password, const std::vector<uint8_t>& sessionSalt)
{
    // Only access mode Password gets a token; in any other mode the element has no token, even
    // when a password is set.
    if (access != AccountingAccess::Password)
        return {};
    const TEntry* entry = FindRowByName(list, name);
    CProofBytes proof{};
    // A name that is not in the list, or a failed proof, also gives no token rather than an error,
    // so the ticket is still built.
    if (!entry || !CredentialProof(password, sessionSalt, entry->m_ServerAuthSalt, proof))
        return {};
    // The proof bytes are Base64-encoded and widened to UTF-16; Base64 characters need no XML
    // escaping.
    return u"<Token>" + AtoW(ZelBase64::Encode(proof.data(), proof.size())) + u"</Token>\r\n";
}

// A project (type 1) or department (type 2) element; the printer must describe the field.
void PutInformationElement(CTicketText& ticket, const CTevPrinterDataStore& printer, size_t infoRow,
                           const std::vector<CTevAccountingChildEntry>& list, const std::u16string& name,
                           const std::u16string& password, const char16_t* typeId)
{
    // Checked before anything is appended. The exception leaves BuildPrintJobXml and its local
    // ticket is discarded, so no partly written ticket is returned.
    if (printer.m_AccountingInformation.size() <= infoRow)
        throw std::invalid_argument("the printer does not describe this accounting field");
    const std::u16string token = TokenText(printer.m_AccountingInformation[infoRow].Access(), list, name, password,
                                           printer.m_UserAccountingInfo.m_SessionSalt);
    // token goes in unescaped on its own lines because it is either empty or a complete Token
    // element.
    ticket.Put(u"    <InformationElement Name=\"%s\">\r\n%s      <TypeId>%s</TypeId>\r\n    </InformationElement>\r\n",
               {Escaped(name), token, typeId});
}

void PutAccounting(CTicketText& ticket, const JobHeaderSettings& s, const CTevPrinterDataStore& printer)
{
    ticket.Put(u"  <AccountingSetting>\r\n");
    // An empty name leaves out its element, while the AccountingSetting element itself is always
    // written, even when it is empty.
    if (!s.m_UserName.empty())
        ticket.Put(u"    <User Name=\"%s\">%s</User>\r\n",
                   {Escaped(s.m_UserName), TokenText(printer.m_UserAccountingInfo.m_UserAccess, printer.m_AccountingUsers,
                                                     s.m_UserName, s.m_UserValidPassword,
                                                     printer.m_UserAccountingInfo.m_SessionSalt)});
    // Projects use the project info row and list with TypeId 1; departments use their own row and
    // list with TypeId 2.
    if (!s.m_AcctInfo0Name.empty())
        PutInformationElement(ticket, printer, kProjectInfoRow, printer.m_Projects, s.m_AcctInfo0Name,
                              s.m_AcctInfo0ValidPassword, u"1");
    if (!s.m_AcctInfo1Name.empty())
        PutInformationElement(ticket, printer, kDepartmentInfoRow, printer.m_Departments, s.m_AcctInfo1Name,
                              s.m_AcctInfo1ValidPassword, u"2");
    ticket.Put(u"  </AccountingSetting>\r\n");
}

void PutImageSetting(CTicketText& ticket, const JobHeaderSettings& s)
{
    // "all" is tested before "trail", so a setting that contains both, such as "AllTrailing",
    // gives AllSides.
    const char16_t* border = ContainsIgnoringCase(s.m_RemoveBorder, u"all")     ? u"AllSides"
                             : ContainsIgnoringCase(s.m_RemoveBorder, u"trail") ? u"TrailingEdge"
                                                                                : u"None";
    // A scaling of exactly "100" leaves the element out. Any other text, even "100%", is escaped
    // and written as the percentage.
    const std::u16string scaling =
        EqualsIgnoringCase(s.m_Scaling, u"100")
            ? std::u16string()
            : u"    <ScalingSetting><Percentage>" + Escaped(s.m_Scaling) + u"</Percentage></ScalingSetting>\r\n";
    // Mirror is true only for "On" in any case; Invert is always false.
    ticket.Put(u"  <ImageSetting>\r\n    <Mirror>%s</Mirror>\r\n    <Invert>false</Invert>\r\n"
               u"    <RemoveWhiteBorderMethod>%s</RemoveWhiteBorderMethod>\r\n"
               u"    <AlignmentType>%s</AlignmentType>\r\n%s  </ImageSetting>\r\n",
               {TrueFalse(EqualsIgnoringCase(s.m_Mirror, u"On")), border,
                OneOf(s.m_Alignment, {u"Left", u"Center", u"Right"}, u"Default"), scaling});
}

void PutPrintingSetting(CTicketText& ticket, const JobHeaderSettings& s, const CTevPrinterDataStore& printer)
{
    // A quality preset name that is not in the printer's table gives id 0, as do the folding,
    // stamp and PostScript preset lookups.
    ticket.Put(u"  <PrintingSetting>\r\n    <PrintQualityPresetId>%s</PrintQualityPresetId>\r\n",
               {Number(IdOfName(printer.m_PrintQualityPresets, s.m_QualityPresetName))});
    ticket.Put(u"    <TrappingSetting>\r\n      <BlackTrapping>0</BlackTrapping>\r\n"
               u"      <ColorTrapping>0</ColorTrapping>\r\n    </TrappingSetting>\r\n");

    const CTevMediaEntry* media = FindRowByName(printer.m_Media, s.m_MediaName);
    // A media found by name gives its 64-bit id and its type; otherwise both are written as 0.
    ticket.Put(u"    <MediaId>%s</MediaId>\r\n    <MediaType>%s</MediaType>\r\n"
               u"    <NumberOfCopies>%s</NumberOfCopies>\r\n",
               {FormatText("%llu", static_cast<unsigned long long>(media ? media->m_Id64Bit : 0)),
                FormatText("%u", media ? media->m_Type : 0u), Number(s.m_Copies)});

    // Page order: "Reverse" collates back to front, "Off" does not collate, anything else
    // collates in feeder order.
    const bool reverse = EqualsIgnoringCase(s.m_Collation, u"Reverse");
    const bool off = EqualsIgnoringCase(s.m_Collation, u"Off");
    // Worked cases for Collate, ReversePageOrder and FeederPageOrder: "Default" gives true, false,
    // true; "Reverse" gives true, true, false; "Off" gives false, false, false. The separator
    // flags are substring tests made independently, so "JobSet" sets both flags and "None" sets
    // neither.
    ticket.Put(u"    <Collate>%s</Collate>\r\n    <ReversePageOrder>%s</ReversePageOrder>\r\n"
               u"    <FeederPageOrder>%s</FeederPageOrder>\r\n"
               u"    <PrintJobSeparatorSheet>%s</PrintJobSeparatorSheet>\r\n"
               u"    <PrintSetSeparatorSheet>%s</PrintSetSeparatorSheet>\r\n",
               {TrueFalse(!off), TrueFalse(reverse), TrueFalse(!off && !reverse),
                TrueFalse(ContainsIgnoringCase(s.m_Separator, u"job")),
                TrueFalse(ContainsIgnoringCase(s.m_Separator, u"set"))});

    // Any exit tray other than the four listed words, in any case, is written as Default.
    ticket.Put(u"    <PrintExit>%s</PrintExit>\r\n",
               {OneOf(s.m_ExitTray, {u"Top", u"Rear", u"Front", u"Below"}, u"Default")});
    ticket.Put(u"    <BannerSetting>\r\n      <TextSize>0</TextSize>\r\n"
               u"      <TextPosition>None</TextPosition>\r\n    </BannerSetting>\r\n");
    ticket.Put(u"    <FoldingPresetId>%s</FoldingPresetId>\r\n",
               {Number(IdOfName(printer.m_FolderPresets, s.m_FolderPresetName))});
    ticket.Put(u"    <StampPresetId>%s</StampPresetId>\r\n", {Number(IdOfName(printer.m_Stamps, s.m_StampName))});
    // The media source is mapped the same way, with Default as the fallback.
    ticket.Put(u"    <MediaFeed>%s</MediaFeed>\r\n  </PrintingSetting>\r\n",
               {OneOf(s.m_MediaSource, {u"Roll", u"ByPass", u"Cassette"}, u"Default")});
}

} // namespace

std::u16string JobTicketNamespace()
{
    // An unset or empty variable falls back to the default; a set value is converted from narrow
    // text with AtoW.
    const char* setting = std::getenv("TEV_JOB_TICKET_NAMESPACE");
    return setting && *setting ? AtoW(setting) : std::u16string(kDefaultJobTicketNamespace);
}

void AppendXmlEscaped(std::u16string& out, std::u16string_view value)
{
    // The switch handles the five markup characters, and continue skips the range tests for them.
    for (size_t i = 0; i < value.size(); ++i)
    {
        const char16_t c = value[i];
        switch (c)
        {
        case u'&': out += u"&amp;"; continue;
        case u'<': out += u"&lt;"; continue;
        case u'>': out += u"&gt;"; continue;
        case u'"': out += u"&quot;"; continue;
        case u'\'': out += u"&apos;"; continue;
        default: break;
        }
        // Only printable ASCII is kept literally and everything else becomes a reference, so the
        // output contains nothing but ASCII.
        if (c >= 0x20 && c <= 0x7E)
            out.push_back(c);
        else if (IsHighSurrogate(c) && i + 1 < value.size() && IsLowSurrogate(value[i + 1]))
        {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as
            // "&#x01F600;".
            const uint32_t codePoint = 0x10000 + ((uint32_t{c} - 0xD800) << 10) + (uint32_t{value[i + 1]} - 0xDC00);
            AppendHexReference(out, codePoint, 6);
            // Skips the low surrogate just consumed.
            ++i;
        }
        else
            AppendHexReference(out, IsNotXmlCharacter(c) ? 0xFFFD : c, 4);
    }
}

std::u16string BuildPrintJobXml(JobHeaderSettings& settings, const CTevPrinterDataStore& printer,
                                std::u16string_view namespaceUri)
{
    // Set before building and never cleared here, so every later ticket repeats this date until a
    // caller sets the key again.
    if (settings.m_JobCreationDateTime.empty())
        settings.m_JobCreationDateTime = LocalCreationTime();
    // From here on the settings are read through a const view, so the creation date is the only
    // change made to them.
    const JobHeaderSettings& s = settings;

    CTicketText ticket;
    ticket.Put(u"<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n");
    ticket.Put(u"<PrintJob xmlns=\"%s\"\r\n  xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"\r\n"
               u"  CreationDate=\"%s\"\r\n  Version=\"1.0\">\r\n",
               {Escaped(namespaceUri), Escaped(s.m_JobCreationDateTime)});
    ticket.Put(u"  <JobSource>%s</JobSource>\r\n  <SendJobTo>%s</SendJobTo>\r\n", {Escaped(s.m_JobSource), u"Print"});

    // Order matters here. "User" in any case is tested before the length test because it also has
    // four units. Any other four-unit text becomes the job PIN, whether digits or not. Anything
    // else, including empty, gives Off.
    if (EqualsIgnoringCase(s.m_SecurePrint, u"User"))
        ticket.Put(u"  <SecurePrint>\r\n    <Method>%s</Method>\r\n", {u"User"});
    else if (s.m_SecurePrint.size() == 4)
        ticket.Put(u"  <SecurePrint>\r\n    <Method>%s</Method>\r\n    <JobPin>%s</JobPin>\r\n",
                   {u"Pin", Escaped(s.m_SecurePrint)});
    else
        ticket.Put(u"  <SecurePrint>\r\n    <Method>%s</Method>\r\n", {u"Off"});
    // Closes whichever of the three SecurePrint openings was written.
    ticket.Put(u"  </SecurePrint>\r\n");

    // The color mode is written as escaped free text and is not mapped onto a vocabulary.
    ticket.Put(u"  <ColorMode>%s</ColorMode>\r\n", {Escaped(s.m_ColorMode)});
    // Always 0, whatever the settings hold.
    ticket.Put(u"  <HpglPresetId>0</HpglPresetId>\r\n");
    ticket.Put(u"  <PsPresetId>%s</PsPresetId>\r\n", {Number(IdOfName(printer.m_PsPresets, s.m_PsPresetName))});
    ticket.Put(u"  <JobName>%s</JobName>\r\n", {Escaped(s.m_JobName)});
    PutAccounting(ticket, s, printer);
    PutImageSetting(ticket, s);
    PutPrintingSetting(ticket, s, printer);
    // The three color shifts are written as signed decimals, taken straight from the settings.
    ticket.Put(u"  <ColorSetting>\r\n    <Brightness>%s</Brightness>\r\n"
               u"    <ColorAdjustGreenRed>%s</ColorAdjustGreenRed>\r\n"
               u"    <ColorAdjustBlueYellow>%s</ColorAdjustBlueYellow>\r\n  </ColorSetting>\r\n",
               {Number(s.m_ColorShiftBrightness), Number(s.m_ColorShiftGreenRed), Number(s.m_ColorShiftBlueYellow)});
    ticket.Put(u"</PrintJob>\r\n");
    // Moves the buffer out instead of copying it; the ticket object is not used afterwards.
    return std::move(ticket.m_Text);
}
