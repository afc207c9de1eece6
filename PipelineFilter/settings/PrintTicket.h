// The print ticket bridge: what the filter takes from a job's print ticket (the standard page,
// orientation, copies and collation values, the driver's own settings document carried as the
// parameter "JobData1", the margin settings) and the one change it makes to a ticket (blanking
// the DEVMODE snapshot). Tickets are read with the marker operations of ZelXmlText, never
// with an XML parser: the ticket's namespace prefixes "psk" and "ns0000" are matched
// literally, names match by prefix and the first match wins.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class AllSettingsDocument;
class IPartPrintTicket;
class SettingsDocument;
class SettingsDocumentNames;

// The ticket fragments the markers are built from.
class PrintTicketTokens
{
public:
    enum Fragment
    {
        kStringValue,        // <psf:Value xsi:type="xsd:string">
        kIntegerValue,       // <psf:Value xsi:type="xsd:integer">
        kValueClose,         // </psf:Value>
        kDriverParameter,    // <psf:ParameterInit name="ns0000:
        kSchemaParameter,    // <psf:ParameterInit name="psk:
        kParameterClose,     // </psf:ParameterInit>
        kScoredProperty,     // <psf:ScoredProperty name="psk:
        kScoredPropertyClose, // </psf:ScoredProperty>
        kFeature,            // <psf:Feature name="psk:
        kFeatureClose,       // </psf:Feature>
        kSchemaOption,       // Option name="psk:
        kDriverOption,       // Option name="ns0000:
        kQuote,              // "
        kFragmentCount
    };

    PrintTicketTokens();

    const std::string& Text(Fragment fragment) const { return m_Fragments[fragment]; }
    // The fragment with the name appended, without a closing quote.
    std::string Marker(Fragment fragment, std::string_view name) const;

private:
    std::array<std::string, kFragmentCount> m_Fragments;
};

// The standard values of a ticket, as the post-filter reads them.
struct SchemaItems
{
    // Where the ticket came from; the post-filter records its source here.
    std::string m_Source = "SchemaItems";
    std::string m_PageSizeOption;        // feature PageMediaSize
    int32_t m_CustomWidth = 0;           // PageMediaSizePSWidth
    int32_t m_CustomHeight = 0;          // PageMediaSizePSHeight
    int32_t m_CustomOrientation = 0;     // PageMediaSizePSOrientation, carried only
    int32_t m_CustomWidthOffset = 0;     // PageMediaSizePSWidthOffset, carried only
    int32_t m_CustomHeightOffset = 0;    // PageMediaSizePSHeightOffset, carried only
    int32_t m_MediaWidth = 0;            // MediaSizeWidth, micrometres
    int32_t m_MediaHeight = 0;           // MediaSizeHeight, micrometres
    std::string m_OrientationOption;     // feature PageOrientation
    std::string m_ColorOption;           // feature PageOutputColor, carried only
    std::string m_CollationOption;       // feature DocumentCollate
    int32_t m_Copies = 1;                // JobCopiesAllDocuments
    bool m_IsCustomSize = false;         // both custom width and height were found
};

// The margin settings of one level of an XPS document (sequence, document or page).
struct MarginData
{
    std::string m_Name = "MarginData";
    std::string m_PageSizeOption;
    std::string m_OrientationOption;
    int32_t m_CustomWidth = 0;
    int32_t m_CustomHeight = 0;
    int32_t m_MediaWidth = 0;
    int32_t m_MediaHeight = 0;
    bool m_IsCustomSize = false;
    // Elements 0 and 1 of MarginSize, micrometres.
    std::array<int32_t, 2> m_MarginSize{0, 0};
    // 0 none, 1 ShrinkImage, 2 ClipImage, 3 ExpandPage.
    int32_t m_MarginMethod = 0;
    // The margin settings came from a valid driver settings document.
    bool m_IsValid = false;

    // Clears the page size option, the numbers and the flags; the name and the orientation
    // option stay.
    void Reset();
};

// The option of a feature, without its "psk:" or "ns0000:" prefix and decoded. False leaves
// `option` unchanged when the ticket has no such feature, and empty when the feature has no
// option the filter recognises.
bool ReadTicketOption(const PrintTicketTokens& tokens, std::string_view ticket, std::string_view feature,
                      std::string& option);

// The integer value of a parameter, else of a scored property, of that name; 0 when there is
// none.
bool ReadTicketInteger(const PrintTicketTokens& tokens, std::string_view ticket, std::string_view name,
                       int32_t& value);

// The standard values, in the order the post-filter reads them.
void ReadTicketValues(const PrintTicketTokens& tokens, std::string_view ticket, SchemaItems& items);

// Writes copies, collation, orientation, the current page size and (for a standard size) the
// page size option name into the settings; a key is written only when its text changes.
void ApplyTicketValues(const SchemaItems& items, SettingsDocument& settings);

// The decoded string value of a parameter of the driver's namespace (the first whose name
// begins with `name`); false, and `value` empty, when there is none.
bool ReadDriverParameter(const PrintTicketTokens& tokens, std::string_view ticket, std::string_view name,
                         std::string& value);

// The driver's settings document from the string parameter "JobData<n>", n being the number
// of "Settings" in `names`; true when it was there and read as valid.
bool ReadDriverSettings(const PrintTicketTokens& tokens, std::string_view ticket, const SettingsDocumentNames& names,
                        AllSettingsDocument& settings);

// Replaces the DEVMODE snapshot parameter's value, which no later stage needs; false when the
// ticket has none (then the ticket is unchanged).
bool BlankDevmodeSnapshot(const PrintTicketTokens& tokens, std::string& ticket);

// The margin data of a print ticket: page size values from the ticket, margin size and method
// from the driver settings it carries (valid only when those read as valid).
void ReadMarginData(std::string_view ticket, MarginData& margins);
// The same from a print ticket part of an XPS document; a part that cannot be read or is empty
// leaves the record reset.
void ReadMarginData(IPartPrintTicket* part, MarginData& margins);
