/*
 * Reads settings out of print ticket XML by searching its text for markup fragments.
 * PrintTicketTokens holds those fragments. ReadTicketOption and ReadTicketInteger find a feature's
 * option name or a parameter's integer between them, and ReadTicketValues and ReadMarginData
 * gather the results into SchemaItems or MarginData. ApplyTicketValues writes ticket values into a
 * settings document, and ReadDriverSettings parses the driver settings text carried in a JobData
 * parameter. ReadMarginData works on a copy with the DEVMODE snapshot blanked and marks margins
 * valid only when driver settings were read.
 */
#include "settings/PrintTicket.h"

#include "ComObject.h"
#include "XpsParts.h"
#include "base/CaseInsensitive.h"
#include "base/PrintStreamText.h"
#include "settings/DecimalText.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsKeyMap.h"
#include "settings/SettingsText.h"
#include "settings/ZelXmlText.h"

namespace {

using Tokens = PrintTicketTokens;

// Writes the key only when its text changes.
void SetIfChanged(SettingsDocument& settings, std::string_view key, const std::string& text)
{
    if (settings.GetByName(key) != text)
        settings.SetByName(key, text);
}

// Width and height of a custom (PostScript) page size: the height counts only after a width.
void ReadCustomSize(const Tokens& tokens, std::string_view ticket, int32_t& width, int32_t& height, bool& isCustom)
{
    isCustom = false;
    // Because of the &&, the height is read only after a width was found; a width with no height
    // leaves height 0 and isCustom false.
    if (ReadTicketInteger(tokens, ticket, "PageMediaSizePSWidth", width) &&
        ReadTicketInteger(tokens, ticket, "PageMediaSizePSHeight", height))
        isCustom = true;
}

int32_t MarginMethodOf(std::string_view name)
{
    // Case is ignored; any other or empty name gives 0.
    if (EqualsIgnoringCase(name, "ShrinkImage"))
        return 1;
    if (EqualsIgnoringCase(name, "ClipImage"))
        return 2;
    if (EqualsIgnoringCase(name, "ExpandPage"))
        return 3;
    return 0;
}

} // namespace

// Marker indexes this list by Fragment value, so each entry's position is its key.
PrintTicketTokens::PrintTicketTokens()
    : m_Fragments{
          "<psf:Value xsi:type=\"xsd:string\">",
          "<psf:Value xsi:type=\"xsd:integer\">",
          "</psf:Value>",
          "<psf:ParameterInit name=\"ns0000:",
          "<psf:ParameterInit name=\"psk:",
          "</psf:ParameterInit>",
          "<psf:ScoredProperty name=\"psk:",
          "</psf:ScoredProperty>",
          "<psf:Feature name=\"psk:",
          "</psf:Feature>",
          "Option name=\"psk:",
          "Option name=\"ns0000:",
          "\"",
      }
{
}

std::string PrintTicketTokens::Marker(Fragment fragment, std::string_view name) const
{
    // Example: kFeature with "PageMediaSize" gives <psf:Feature name="psk:PageMediaSize, whose
    // closing quote is left for the element's text.
    return m_Fragments[fragment] + std::string(name);
}

void MarginData::Reset()
{
    m_PageSizeOption.clear();
    m_CustomWidth = 0;
    m_CustomHeight = 0;
    m_MediaWidth = 0;
    m_MediaHeight = 0;
    m_IsCustomSize = false;
    m_MarginSize = {0, 0};
    m_MarginMethod = 0;
    m_IsValid = false;
}

bool ReadTicketOption(const Tokens& tokens, std::string_view ticket, std::string_view feature, std::string& option)
{
    std::string element;
    if (!ZelXmlText::GetTextBetween(ticket, tokens.Marker(Tokens::kFeature, feature), tokens.Text(Tokens::kFeatureClose),
                                    element))
        return false;
    std::string name;
    // The name is sought as a psk option, then as an ns0000 option, up to the next quote; for
    // example ...Option name="psk:ISOA4"... gives ISOA4, with entities decoded.
    if (ZelXmlText::GetTextBetween(element, tokens.Text(Tokens::kSchemaOption), tokens.Text(Tokens::kQuote), name) ||
        ZelXmlText::GetTextBetween(element, tokens.Text(Tokens::kDriverOption), tokens.Text(Tokens::kQuote), name))
    {
        option = ZelXmlText::DecodeEntities(name);
        return true;
    }
    // No option name clears the output, but a missing feature returns before this and leaves
    // option as it was.
    option.clear();
    return false;
}

bool ReadTicketInteger(const Tokens& tokens, std::string_view ticket, std::string_view name, int32_t& value)
{
    value = 0;
    std::string text;
    // Sought first as a psk ParameterInit, then as a ScoredProperty, each with an integer Value;
    // value stays 0 when neither is found.
    if (!ZelXmlText::GetElementValue(ticket, tokens.Marker(Tokens::kSchemaParameter, name),
                                     tokens.Text(Tokens::kParameterClose), tokens.Text(Tokens::kIntegerValue),
                                     tokens.Text(Tokens::kValueClose), text) &&
        !ZelXmlText::GetElementValue(ticket, tokens.Marker(Tokens::kScoredProperty, name),
                                     tokens.Text(Tokens::kScoredPropertyClose), tokens.Text(Tokens::kIntegerValue),
                                     tokens.Text(Tokens::kValueClose), text))
        return false;
    // Trimmed and parsed; text without digits gives 0 and still returns true.
    value = DecimalText::ParseInt32(ZelXmlText::Trim(text));
    return true;
}

void ReadTicketValues(const Tokens& tokens, std::string_view ticket, SchemaItems& items)
{
    // Each read stands alone: integers not found become 0, and an option keeps its old value only
    // when its feature is absent.
    ReadTicketInteger(tokens, ticket, "JobCopiesAllDocuments", items.m_Copies);
    ReadTicketOption(tokens, ticket, "DocumentCollate", items.m_CollationOption);
    ReadTicketOption(tokens, ticket, "PageOrientation", items.m_OrientationOption);
    ReadTicketOption(tokens, ticket, "PageOutputColor", items.m_ColorOption);
    ReadTicketOption(tokens, ticket, "PageMediaSize", items.m_PageSizeOption);
    ReadTicketInteger(tokens, ticket, "MediaSizeWidth", items.m_MediaWidth);
    ReadTicketInteger(tokens, ticket, "MediaSizeHeight", items.m_MediaHeight);
    ReadCustomSize(tokens, ticket, items.m_CustomWidth, items.m_CustomHeight, items.m_IsCustomSize);
    ReadTicketInteger(tokens, ticket, "PageMediaSizePSWidthOffset", items.m_CustomWidthOffset);
    ReadTicketInteger(tokens, ticket, "PageMediaSizePSHeightOffset", items.m_CustomHeightOffset);
    ReadTicketInteger(tokens, ticket, "PageMediaSizePSOrientation", items.m_CustomOrientation);
}

void ApplyTicketValues(const SchemaItems& items, SettingsDocument& settings)
{
    // Copies follows the ticket even when the ticket had none, and then becomes "0".
    SetIfChanged(settings, "Copies", DecimalText::FormatInt32(items.m_Copies));

    const std::string collation = settings.GetByName("Collation");
    // Uncollated switches collation Off; any other option, or none, switches Off to On and leaves
    // other values alone.
    if (EqualsIgnoringCase(items.m_CollationOption, "Uncollated"))
        SetIfChanged(settings, "Collation", "Off");
    else if (EqualsIgnoringCase(collation, "Off"))
        SetIfChanged(settings, "Collation", "On");

    // The current orientation is kept while it points the same way ("ReversePortrait" stays
    // portrait); every option that is not a portrait one means landscape.
    const std::string orientation = settings.GetByName("Orientation");
    // Example: option "Landscape" keeps a current "ReverseLandscape" but turns "Portrait" into
    // "Landscape"; an empty option also means landscape.
    if (LowerCase(items.m_OrientationOption).find("portrait") != std::string::npos)
        SetIfChanged(settings, "Orientation",
                     orientation.find("Portrait") != std::string::npos ? orientation : "Portrait");
    else
        SetIfChanged(settings, "Orientation",
                     orientation.find("Landscape") != std::string::npos ? orientation : "Landscape");

    // Example: a custom 2100 by 2970 size writes "2100;2970"; without a custom size the media size
    // is used.
    const int32_t width = items.m_IsCustomSize ? items.m_CustomWidth : items.m_MediaWidth;
    const int32_t height = items.m_IsCustomSize ? items.m_CustomHeight : items.m_MediaHeight;
    SetIfChanged(settings, "CurrentPageSize", DecimalText::FormatInt32(width) + ";" + DecimalText::FormatInt32(height));

    // A custom size leaves the original page size name untouched.
    if (!items.m_IsCustomSize)
        SetIfChanged(settings, "PageSizeOriginalName", items.m_PageSizeOption);
}

bool ReadDriverParameter(const Tokens& tokens, std::string_view ticket, std::string_view name, std::string& value)
{
    return ZelXmlText::GetElementValue(ticket, tokens.Marker(Tokens::kDriverParameter, name),
                                       tokens.Text(Tokens::kParameterClose), tokens.Text(Tokens::kStringValue),
                                       tokens.Text(Tokens::kValueClose), value);
}

bool ReadDriverSettings(const Tokens& tokens, std::string_view ticket, const SettingsDocumentNames& names,
                        AllSettingsDocument& settings)
{
    // The settings names give a number that picks the JobData parameter: 3 means the ns0000
    // parameter JobData3.
    const std::optional<int> number = names.Lookup("Settings");
    if (!number)
        return false;
    std::string text;
    // A missing or empty parameter counts as having no driver settings.
    if (!ReadDriverParameter(tokens, ticket, "JobData" + DecimalText::FormatInt32(*number), text) || text.empty())
        return false;
    return ReadSettingsText(text, settings);
}

bool BlankDevmodeSnapshot(const Tokens& tokens, std::string& ticket)
{
    return ZelXmlText::SetElementValue(ticket, tokens.Marker(Tokens::kDriverParameter, "PageDevmodeSnapshot"),
                                       tokens.Text(Tokens::kParameterClose), tokens.Text(Tokens::kStringValue),
                                       tokens.Text(Tokens::kValueClose), "[PageDevmodeSnapshot removed from here]");
}

void ReadMarginData(std::string_view ticket, MarginData& margins)
{
    // Reset first, so an empty ticket gives invalid, zeroed margins.
    margins.Reset();
    if (ticket.empty())
        return;

    const Tokens tokens;
    std::string copy(ticket);
    // Its result is ignored, so a ticket without a snapshot is read as it is; every later search
    // runs on this copy and never sees the snapshot's text.
    BlankDevmodeSnapshot(tokens, copy);
    ReadTicketOption(tokens, copy, "PageMediaSize", margins.m_PageSizeOption);
    ReadTicketOption(tokens, copy, "PageOrientation", margins.m_OrientationOption);
    ReadTicketInteger(tokens, copy, "MediaSizeWidth", margins.m_MediaWidth);
    ReadTicketInteger(tokens, copy, "MediaSizeHeight", margins.m_MediaHeight);
    ReadCustomSize(tokens, copy, margins.m_CustomWidth, margins.m_CustomHeight, margins.m_IsCustomSize);

    AllSettingsDocument settings;
    settings.SetName("PrintTicket Settings");
    const SettingsDocumentNames names;
    // Without driver settings the margins stay invalid, though the size and orientation read above
    // remain filled in.
    if (!ReadDriverSettings(tokens, copy, names, settings))
        return;
    // The first two elements of the MarginSize list form the margin size.
    margins.m_MarginSize = {settings.GetListElement("MarginSize", 0), settings.GetListElement("MarginSize", 1)};
    margins.m_MarginMethod = MarginMethodOf(settings.GetByName("MarginMethod"));
    margins.m_IsValid = true;
}

void ReadMarginData(IPartPrintTicket* part, MarginData& margins)
{
    margins.Reset();
    if (!part)
        return;
    CComRef<IPrintReadStream> stream;
    // A failed or empty stream, or a read other than S_OK, leaves the margins reset and invalid.
    if (FAILED(part->GetStream(stream.Put())) || !stream)
        return;
    std::string ticket;
    if (ReadWholeStream(stream.Get(), ticket) != S_OK)
        return;
    ReadMarginData(ticket, margins);
}
