/*
 * Builds job print tickets and checks a user's text for a settings key. WritePrintTicket wraps
 * TicketBody in a root element that declares the prefixes the readers match literally.
 * RewritePrintTicket removes from an existing ticket every element TicketBody could write, then
 * inserts a fresh body, so that repeated rewrites never duplicate a feature or parameter.
 * TicketValuesOfSettings fills a SchemaItems from the settings one key at a time through
 * TakeTicketValueOfSetting. SetSettingFromText runs ValueProblem before SetValue, so a rejected
 * value never reaches the settings.
 */
#include "settings/PrintTicketWriter.h"

#include "ZelCStringConversions.h"
#include "base/HResultError.h"
#include "settings/DecimalText.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsText.h"
#include "settings/ZelXmlText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace {

// RewritePrintTicket requires this closing tag and inserts the new body just before its last
// occurrence.
constexpr std::string_view kTicketClose = "</psf:PrintTicket>";

// The list-valued keys, with the count of elements a value must have (0: one or more).
struct ListKey
{
    std::string_view m_Name;
    size_t m_Elements;
};
// A count of 0 accepts any number of elements from one up. For example, with a count of 2
// CurrentPageSize accepts "210000;297000" but rejects "210000".
constexpr std::array<ListKey, 9> kListKeys{{
    {"ConnectionFlags", 4},
    {"UIFlags", 4},
    {"UserOID", 0},
    {"ProjectOID", 0},
    {"DepartmentOID", 0},
    {"CurrentPageSize", 2},
    {"ColorAdjustments", 3},
    {"JobId", 0},
    {"MarginSize", 2},
}};

// ValueProblem checks values against these words by exact, case-sensitive match, and Joined lists
// them in its error message.
constexpr std::array<std::string_view, 3> kMarginMethods{"ShrinkImage", "ClipImage", "ExpandPage"};
constexpr std::array<std::string_view, 4> kOrientations{"Portrait", "Landscape", "ReversePortrait", "ReverseLandscape"};

// The elements a written ticket holds, as the filters find them: features by name, parameters by
// name (with the closing quote, so that a name is not taken for the start of a longer one).
constexpr std::array<std::string_view, 4> kFeatures{"DocumentCollate", "PageOrientation", "PageOutputColor",
                                                    "PageMediaSize"};
// Only ParameterInit elements are removed by these names. MediaSizeWidth and MediaSizeHeight
// written as ScoredProperty sit inside the PageMediaSize option, so they go when that feature is
// removed.
constexpr std::array<std::string_view, 8> kSchemaParameters{
    "JobCopiesAllDocuments",      "MediaSizeWidth",           "MediaSizeHeight",
    "PageMediaSizePSWidth",       "PageMediaSizePSHeight",    "PageMediaSizePSWidthOffset",
    "PageMediaSizePSHeightOffset", "PageMediaSizePSOrientation"};

std::string Attribute(std::string_view text)
{
    // Option names are written inside a quoted attribute, so entity encoding keeps a quote or '&'
    // in a name from breaking the markup.
    return ZelXmlText::EncodeEntities(text);
}

// Writes three lines: the opening element with a "psk:" name, the integer value indented two more
// spaces, and the closing element. For example, (out, "  ", "ParameterInit",
// "JobCopiesAllDocuments", 2) gives a ParameterInit whose Value holds "2".
void AppendInteger(std::string& out, std::string_view indent, std::string_view element, std::string_view name,
                   int32_t value)
{
    out.append(indent).append("<psf:").append(element).append(" name=\"psk:").append(name).append("\">\n");
    out.append(indent).append("  <psf:Value xsi:type=\"xsd:integer\">").append(DecimalText::FormatInt32(value));
    out.append("</psf:Value>\n");
    out.append(indent).append("</psf:").append(element).append(">\n");
}

void AppendFeature(std::string& out, std::string_view feature, std::string_view option)
{
    // An empty option writes nothing, so a rewrite leaves that feature out of the ticket
    // altogether.
    if (option.empty())
        return;
    out.append("  <psf:Feature name=\"psk:").append(feature).append("\">\n");
    out.append("    <psf:Option name=\"psk:").append(Attribute(option)).append("\"/>\n");
    out.append("  </psf:Feature>\n");
}

// Everything WritePrintTicket writes inside the ticket's root element.
std::string TicketBody(const SchemaItems& items, SettingsDocument& settings)
{
    std::string body;
    AppendFeature(body, "DocumentCollate", items.m_CollationOption);
    AppendFeature(body, "PageOrientation", items.m_OrientationOption);
    AppendFeature(body, "PageOutputColor", items.m_ColorOption);
    // TakeTicketValueOfSetting always clears m_IsCustomSize, so this branch is taken only for
    // items that were filled from elsewhere.
    if (items.m_IsCustomSize)
    {
        AppendFeature(body, "PageMediaSize", "PSCustomMediaSize");
        AppendInteger(body, "  ", "ParameterInit", "PageMediaSizePSWidth", items.m_CustomWidth);
        AppendInteger(body, "  ", "ParameterInit", "PageMediaSizePSHeight", items.m_CustomHeight);
        AppendInteger(body, "  ", "ParameterInit", "PageMediaSizePSWidthOffset", items.m_CustomWidthOffset);
        AppendInteger(body, "  ", "ParameterInit", "PageMediaSizePSHeightOffset", items.m_CustomHeightOffset);
        AppendInteger(body, "  ", "ParameterInit", "PageMediaSizePSOrientation", items.m_CustomOrientation);
    }
    else
    {
        body.append("  <psf:Feature name=\"psk:PageMediaSize\">\n");
        // With no page size option name, the extents go out under the option "CustomMediaSize".
        body.append("    <psf:Option name=\"psk:")
            .append(Attribute(items.m_PageSizeOption.empty() ? "CustomMediaSize" : items.m_PageSizeOption))
            .append("\">\n");
        AppendInteger(body, "      ", "ScoredProperty", "MediaSizeWidth", items.m_MediaWidth);
        AppendInteger(body, "      ", "ScoredProperty", "MediaSizeHeight", items.m_MediaHeight);
        body.append("    </psf:Option>\n  </psf:Feature>\n");
    }
    AppendInteger(body, "  ", "ParameterInit", "JobCopiesAllDocuments", items.m_Copies);
    body.append("  <psf:ParameterInit name=\"ns0000:JobData1\">\n");
    // The settings text is entity-encoded, so a '<' or '&' in a setting cannot end the string
    // value early.
    body.append("    <psf:Value xsi:type=\"xsd:string\">")
        .append(ZelXmlText::EncodeEntities(WriteSettingsText(settings)))
        .append("</psf:Value>\n");
    body.append("  </psf:ParameterInit>\n");
    return body;
}

// Removes every element that opens with `open` (through the first `close` after it).
void RemoveElements(std::string& ticket, std::string_view open, std::string_view close)
{
    // After an erase, the search restarts at the erased position, because the text that followed
    // has shifted there. An opening tag with no closing tag after it ends the loop and leaves the
    // rest of the ticket as it was.
    size_t start = 0;
    while ((start = ticket.find(open, start)) != std::string::npos)
    {
        const size_t end = ticket.find(close, start + open.size());
        if (end == std::string::npos)
            return;
        size_t last = end + close.size();
        // The element's own line goes with it.
        size_t first = start;
        // The spaces and tabs before the opening tag and one newline after the closing tag go too.
        // A removed "  <psf:Feature ...>...</psf:Feature>\n" therefore leaves no blank line
        // behind.
        while (first > 0 && (ticket[first - 1] == ' ' || ticket[first - 1] == '\t'))
            --first;
        if (last < ticket.size() && ticket[last] == '\n')
            ++last;
        ticket.erase(first, last - first);
        start = first;
    }
}

// One leading '+' is allowed. from_chars takes no leading spaces, fails on overflow and must use
// up the whole text. "+5" gives 5; "5x", "" and "+" fail.
bool ParseInt32(std::string_view text, int32_t& value)
{
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Every piece between ';' must parse, so a trailing ';' fails because its last piece is empty. The
// count is compared only when `elements` is nonzero. For example, "1;0;1;0" passes for
// ConnectionFlags.
bool IsWholeNumberList(std::string_view text, size_t elements)
{
    size_t count = 0;
    while (true)
    {
        const size_t semicolon = text.find(';');
        int32_t value = 0;
        if (!ParseInt32(text.substr(0, semicolon), value))
            return false;
        ++count;
        if (semicolon == std::string_view::npos)
            break;
        text.remove_prefix(semicolon + 1);
    }
    return elements == 0 || count == elements;
}

template <size_t N>
bool IsOneOf(std::string_view value, const std::array<std::string_view, N>& words)
{
    return std::find(words.begin(), words.end(), value) != words.end();
}

template <size_t N>
std::string Joined(const std::array<std::string_view, N>& words)
{
    std::string text;
    for (std::string_view word : words)
        text.append(text.empty() ? "" : ", ").append(word);
    return text;
}

// Why the value is not one the key takes; empty when it is.
std::string ValueProblem(std::string_view key, std::string_view value)
{
    // The checks run in order and the first one that fails names the problem. Every byte below
    // 0x20 fails, tab and newline included. For example, Copies "0" gives "must be a whole number
    // of at least 1".
    if (!ZelCStringConversions::IsWellFormedUtf8(value) || value.find('\0') != std::string_view::npos)
        return "is not UTF-8 text";
    if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return "holds a control character";
    for (const ListKey& list : kListKeys)
        if (list.m_Name == key && !IsWholeNumberList(value, list.m_Elements))
            return list.m_Elements ? "must be " + std::to_string(list.m_Elements) + " whole numbers joined by ';'"
                                   : std::string("must be whole numbers joined by ';'");
    int32_t copies = 0;
    if (key == "Copies" && (!ParseInt32(value, copies) || copies < 1))
        return "must be a whole number of at least 1";
    if (key == "MarginMethod" && !IsOneOf(value, kMarginMethods))
        return "must be one of " + Joined(kMarginMethods);
    if (key == "Orientation" && !IsOneOf(value, kOrientations))
        return "must be one of " + Joined(kOrientations);
    return {};
}

} // namespace

std::string WritePrintTicket(const SchemaItems& items, SettingsDocument& settings)
{
    // The prefixes psf, psk, xsi, xsd and ns0000 are the ones the ticket readers match as literal
    // text.
    std::string ticket = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<psf:PrintTicket "
                         "xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
                         "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                         "xmlns:ns0000=\"";
    ticket.append(kDriverTicketNamespace).append("\" version=\"1\">\n");
    ticket.append(TicketBody(items, settings));
    ticket.append(kTicketClose).append("\n");
    return ticket;
}

bool RewritePrintTicket(std::string& ticket, const SchemaItems& items, SettingsDocument& settings)
{
    // The edits are made to a copy, so the ticket changes only once every removal and the
    // insertion are done.
    if (ticket.find("<psf:PrintTicket") == std::string::npos || ticket.find(kTicketClose) == std::string::npos)
        return false;
    std::string rewritten = ticket;
    for (std::string_view feature : kFeatures)
        RemoveElements(rewritten, "<psf:Feature name=\"psk:" + std::string(feature) + "\"", "</psf:Feature>");
    for (std::string_view parameter : kSchemaParameters)
        RemoveElements(rewritten, "<psf:ParameterInit name=\"psk:" + std::string(parameter) + "\"",
                       "</psf:ParameterInit>");
    RemoveElements(rewritten, "<psf:ParameterInit name=\"ns0000:JobData1\"", "</psf:ParameterInit>");
    // The new body goes just before the last closing root tag, after everything that was kept.
    rewritten.insert(rewritten.rfind(kTicketClose), TicketBody(items, settings));
    ticket = std::move(rewritten);
    return true;
}

SchemaItems TicketValuesOfSettings(SettingsDocument& settings)
{
    SchemaItems items;
    // Reading CurrentPageSize fills the page size option name as well as the extents.
    for (std::string_view key : {"Copies", "Collation", "Orientation", "CurrentPageSize"})
        TakeTicketValueOfSetting(settings, key, items);
    return items;
}

void TakeTicketValueOfSetting(SettingsDocument& settings, std::string_view key, SchemaItems& items)
{
    if (key == "Copies")
    {
        items.m_Copies = DecimalText::ParseInt32(settings.GetByName("Copies"));
    }
    else if (key == "Collation")
    {
        // Only exactly "Off" gives Uncollated. An empty or any other value gives Collated.
        items.m_CollationOption = settings.GetByName("Collation") == "Off" ? "Uncollated" : "Collated";
    }
    else if (key == "Orientation")
    {
        // This is a substring test: "Landscape" and "ReverseLandscape" both give Landscape, and
        // every other value gives Portrait.
        items.m_OrientationOption =
            settings.GetByName("Orientation").find("Landscape") != std::string::npos ? "Landscape" : "Portrait";
    }
    else if (key == "CurrentPageSize" || key == "PageSizeOriginalName")
    {
        // The page size always goes as a named option with its extents, never as a custom size
        // whose extents would win over them.
        items.m_IsCustomSize = false;
        // Element 0 is the width and element 1 the height. Either key updates the extents and the
        // option name together.
        items.m_MediaWidth = settings.GetListElement("CurrentPageSize", 0);
        items.m_MediaHeight = settings.GetListElement("CurrentPageSize", 1);
        items.m_PageSizeOption = settings.GetByName("PageSizeOriginalName");
    }
}

bool SetSettingFromText(SettingsDocument& settings, std::string_view key, std::string_view value, std::string& error)
{
    const int id = settings.KeyId(key);
    // A negative id means the name is not a settings key.
    if (id < 0)
    {
        error = std::string(1, '\'').append(key).append("' is not a settings key");
        return false;
    }
    if (const std::string problem = ValueProblem(key, value); !problem.empty())
    {
        error = "the value of " + std::string(key) + " " + problem;
        return false;
    }
    try
    {
        // Only CHResultError is turned into the protected-key message; any other exception passes
        // to the caller.
        settings.SetValue(id, value);
    }
    catch (const CHResultError&)
    {
        error = std::string(key) + " is kept protected, and the key material of protected strings cannot be used";
        return false;
    }
    return true;
}
