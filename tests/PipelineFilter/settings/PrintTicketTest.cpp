/*
 * Tests the reading of print tickets as text, where values are found by fixed markup fragments
 * rather than by an XML parser. Helpers build single psk features, psk integer parameters and
 * ns0000 string parameters, and fixtures are read from the source tree. The tests cover option and
 * integer reading, and gathering schema values into SchemaItems and applying them to a settings
 * document. They also cover reading the driver's settings text from JobData1, blanking the devmode
 * snapshot, and filling MarginData from ticket text or a ticket part. A final test checks every
 * fixture with xmllint.
 */
#include "XpsPartStore.h"
#include "settings/PrintTicket.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsKeyMap.h"
#include "settings/SettingsText.h"
#include "settings/ZelXmlText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// This runs during static initialisation, before any test. With overwrite set to 0, a value
// already present in the environment is kept. The driver-settings test asserts that the call
// succeeded.
const bool kKeySet = [] { return setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 0) == 0; }();

const std::filesystem::path kFixtures = std::filesystem::path(TEV_SOURCE_DIR) / "tests/fixtures/printticket";

// Reads the whole file as bytes. A missing file yields an empty string and a non-fatal failure
// naming the file, and the test then continues with that empty text.
std::string Fixture(const std::string& name)
{
    std::ifstream in(kFixtures / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

// The option is given with its prefix. For example, ("PageMediaSize", "psk:ISOA4") yields a
// psk:PageMediaSize feature holding one option named psk:ISOA4.
std::string Feature(std::string_view name, std::string_view option)
{
    return "<psf:Feature name=\"psk:" + std::string(name) + "\"><psf:Option name=\"" + std::string(option) +
           "\"/></psf:Feature>";
}

// The value is inserted unescaped and untrimmed, so cases can feed in whitespace or non-digits.
std::string IntegerParameter(std::string_view name, std::string_view value)
{
    return "<psf:ParameterInit name=\"psk:" + std::string(name) + "\"><psf:Value xsi:type=\"xsd:integer\">" +
           std::string(value) + "</psf:Value></psf:ParameterInit>";
}

// Builds the ns0000 string form that the driver's JobData1 parameter takes.
std::string DriverParameter(std::string_view name, std::string_view value)
{
    return "<psf:ParameterInit name=\"ns0000:" + std::string(name) + "\"><psf:Value xsi:type=\"xsd:string\">" +
           std::string(value) + "</psf:Value></psf:ParameterInit>";
}

// Puts a settings text into the ticket's "JobData1" string value, as the driver does.
bool SetDriverSettings(std::string& ticket, const std::string& text)
{
    // The marker locates the JobData1 parameter. The closing parameter fragment and the string
    // value's open and close tags bound the text that is replaced, so the text is written only
    // into a string value inside that parameter.
    const PrintTicketTokens tokens;
    return ZelXmlText::SetElementValue(ticket, tokens.Marker(PrintTicketTokens::kDriverParameter, "JobData1"),
                                       tokens.Text(PrintTicketTokens::kParameterClose),
                                       tokens.Text(PrintTicketTokens::kStringValue),
                                       tokens.Text(PrintTicketTokens::kValueClose), text);
}

TEST(PrintTicketTest, Fragments)
{
    const PrintTicketTokens tokens;
    const std::string_view expected[] = {
        "<psf:Value xsi:type=\"xsd:string\">", "<psf:Value xsi:type=\"xsd:integer\">", "</psf:Value>",
        "<psf:ParameterInit name=\"ns0000:",   "<psf:ParameterInit name=\"psk:",       "</psf:ParameterInit>",
        "<psf:ScoredProperty name=\"psk:",     "</psf:ScoredProperty>",                "<psf:Feature name=\"psk:",
        "</psf:Feature>",                      "Option name=\"psk:",                   "Option name=\"ns0000:",
        "\"",
    };
    // The expected array holds one entry per fragment, in the enum's order, and is indexed by
    // casting each number back to the enum.
    for (int i = 0; i < PrintTicketTokens::kFragmentCount; ++i)
        EXPECT_EQ(tokens.Text(static_cast<PrintTicketTokens::Fragment>(i)), expected[i]) << i;
    // A marker is the fragment followed by the name, with no closing quote. It therefore also
    // matches longer names that begin with the given one, as the last option case shows.
    EXPECT_EQ(tokens.Marker(PrintTicketTokens::kDriverParameter, "JobData1"), "<psf:ParameterInit name=\"ns0000:JobData1");
}

TEST(PrintTicketTest, ReadOption)
{
    const PrintTicketTokens tokens;
    struct Case
    {
        std::string ticket;
        bool found;
        std::string option; // from a starting value of "before"
    };
    // In these cases the option's psk or ns0000 prefix is stripped and entities are decoded:
    // "A&amp;B&quot;" is read as A&B".
    const Case cases[] = {
        {Feature("PageMediaSize", "psk:ISOA4"), true, "ISOA4"},
        {Feature("PageMediaSize", "ns0000:Roll 36in"), true, "Roll 36in"},
        {Feature("PageMediaSize", "psk:A&amp;B&quot;"), true, "A&B\""},
        // The psk option wins over the driver's even when it comes second.
        {"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"ns0000:Mine\"/><psf:Option name=\"psk:Std\"/>"
         "</psf:Feature>",
         true, "Std"},
        // A feature without a recognisable option empties the field.
        {Feature("PageMediaSize", "other:X"), false, ""},
        {"<psf:Feature name=\"psk:PageMediaSize\"></psf:Feature>", false, ""},
        // No feature: the field keeps its value.
        {Feature("PageOrientation", "psk:Landscape"), false, "before"},
        {"", false, "before"},
        // Another prefix for the keywords is not recognised.
        {"<psf:Feature name=\"pk:PageMediaSize\"><psf:Option name=\"pk:ISOA4\"/></psf:Feature>", false, "before"},
        // Names match by prefix: the first feature whose name begins with the searched one wins.
        {Feature("PageMediaSizeExtra", "psk:Other") + Feature("PageMediaSize", "psk:ISOA4"), true, "Other"},
    };
    for (const Case& c : cases)
    {
        // The value is reset for every case, so a case that leaves the field alone shows "before".
        std::string option = "before";
        EXPECT_EQ(ReadTicketOption(tokens, c.ticket, "PageMediaSize", option), c.found) << c.ticket;
        EXPECT_EQ(option, c.option) << c.ticket;
    }
}

TEST(PrintTicketTest, ReadInteger)
{
    const PrintTicketTokens tokens;
    struct Case
    {
        std::string ticket;
        bool found;
        int32_t value;
    };
    // Whitespace around the number is skipped, so " \n-42 \t" reads as -42. A parameter holding
    // "abc" still counts as found, but its value reads as 0.
    const Case cases[] = {
        {IntegerParameter("MediaSizeWidth", "210000"), true, 210000},
        {IntegerParameter("MediaSizeWidth", " \n-42 \t"), true, -42},
        {"<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:Value xsi:type=\"xsd:integer\">297000</psf:Value>"
         "</psf:ScoredProperty>",
         true, 297000},
        // The parameter is preferred to the scored property.
        {"<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:Value xsi:type=\"xsd:integer\">1</psf:Value>"
         "</psf:ScoredProperty>" +
             IntegerParameter("MediaSizeWidth", "2"),
         true, 2},
        {IntegerParameter("MediaSizeWidth", "abc"), true, 0},
        // A string value is not an integer value.
        {"<psf:ParameterInit name=\"psk:MediaSizeWidth\"><psf:Value xsi:type=\"xsd:string\">5</psf:Value>"
         "</psf:ParameterInit>",
         false, 0},
        {IntegerParameter("MediaSizeHeight", "5"), false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases)
    {
        // The value starts at 99, so the cases show that the field is written even when nothing is
        // found: it becomes 0.
        int32_t value = 99;
        EXPECT_EQ(ReadTicketInteger(tokens, c.ticket, "MediaSizeWidth", value), c.found) << c.ticket;
        EXPECT_EQ(value, c.value) << c.ticket;
    }
}

TEST(PrintTicketTest, TicketValuesOfAStandardSize)
{
    // These are the defaults before any ticket is read: the source name "SchemaItems" and one
    // copy.
    SchemaItems items;
    EXPECT_EQ(items.m_Source, "SchemaItems");
    EXPECT_EQ(items.m_Copies, 1);
    ReadTicketValues(PrintTicketTokens(), Fixture("portrait_a4.xml"), items);
    EXPECT_EQ(items.m_Copies, 3);
    EXPECT_EQ(items.m_CollationOption, "Uncollated");
    EXPECT_EQ(items.m_OrientationOption, "Portrait");
    EXPECT_EQ(items.m_ColorOption, "Monochrome");
    EXPECT_EQ(items.m_PageSizeOption, "ISOA4");
    EXPECT_EQ(items.m_MediaWidth, 210000);
    EXPECT_EQ(items.m_MediaHeight, 297000);
    EXPECT_FALSE(items.m_IsCustomSize);
    EXPECT_EQ(items.m_CustomWidth, 0);
    EXPECT_EQ(items.m_CustomHeight, 0);
}

TEST(PrintTicketTest, TicketValuesOfACustomSize)
{
    SchemaItems items;
    // Both fields are set beforehand to show that ReadTicketValues leaves them alone for this
    // fixture.
    items.m_ColorOption = "kept";
    items.m_Source = "From PreFilter";
    ReadTicketValues(PrintTicketTokens(), Fixture("custom_landscape.xml"), items);
    EXPECT_EQ(items.m_Source, "From PreFilter");
    EXPECT_EQ(items.m_Copies, 2);
    EXPECT_EQ(items.m_CollationOption, "Collated");
    EXPECT_EQ(items.m_OrientationOption, "ReverseLandscape");
    EXPECT_EQ(items.m_ColorOption, "kept");
    EXPECT_EQ(items.m_PageSizeOption, "Custom & Wide");
    EXPECT_EQ(items.m_MediaWidth, 111);
    EXPECT_EQ(items.m_MediaHeight, 222);
    // The first parameter whose name begins with PageMediaSizePSWidth is the offset.
    EXPECT_EQ(items.m_CustomWidth, 12);
    EXPECT_EQ(items.m_CustomHeight, 1219200);
    EXPECT_TRUE(items.m_IsCustomSize);
    EXPECT_EQ(items.m_CustomWidthOffset, 12);
    EXPECT_EQ(items.m_CustomHeightOffset, -7);
    EXPECT_EQ(items.m_CustomOrientation, 1);
}

TEST(PrintTicketTest, CustomSizeNeedsBothNumbers)
{
    SchemaItems items;
    items.m_CustomHeight = 5;
    items.m_IsCustomSize = true;
    // With only a height given, the custom flag, which was set beforehand, is cleared and the
    // width reads as 0.
    ReadTicketValues(PrintTicketTokens(), IntegerParameter("PageMediaSizePSHeight", "100"), items);
    EXPECT_FALSE(items.m_IsCustomSize);
    EXPECT_EQ(items.m_CustomWidth, 0);
    // The height is only read after a width.
    EXPECT_EQ(items.m_CustomHeight, 5);
    // Not found means 0, also for the copies.
    EXPECT_EQ(items.m_Copies, 0);

    // With only a width given, the width reads as 100 and the height is then looked up and set to
    // 0. Without both numbers the flag stays off.
    ReadTicketValues(PrintTicketTokens(), IntegerParameter("PageMediaSizePSWidth", "100"), items);
    EXPECT_FALSE(items.m_IsCustomSize);
    EXPECT_EQ(items.m_CustomWidth, 100);
    EXPECT_EQ(items.m_CustomHeight, 0);
}

TEST(PrintTicketTest, ApplyCollationAndOrientation)
{
    struct Case
    {
        std::string_view collationOption, collationBefore, collationAfter;
        std::string_view orientationOption, orientationBefore, orientationAfter;
    };
    // Collation in these cases: "Uncollated", in any letter case, always gives Off. Otherwise,
    // "Default" and an empty text are kept, and any other earlier value becomes On. Orientation in
    // these cases: a portrait option keeps an earlier value containing Portrait and otherwise
    // writes Portrait. Any other option, including an empty or unknown one, does the same with
    // Landscape.
    const Case cases[] = {
        {"Uncollated", "Default", "Off", "Portrait", "Landscape", "Portrait"},
        {"uncollated", "On", "Off", "portrait", "ReversePortrait", "ReversePortrait"},
        {"Collated", "Off", "On", "ReverseLandscape", "ReverseLandscape", "ReverseLandscape"},
        {"Collated", "off", "On", "ReversePortrait", "Portrait", "Portrait"},
        {"Collated", "Default", "Default", "", "Portrait", "Landscape"},
        {"", "Off", "On", "Landscape", "Portrait", "Landscape"},
        {"", "", "", "Landscape", "MyLandscapeMode", "MyLandscapeMode"},
        {"Uncollated", "", "Off", "psk:Whatever", "", "Landscape"},
    };
    for (const Case& c : cases)
    {
        SchemaItems items;
        items.m_CollationOption = c.collationOption;
        items.m_OrientationOption = c.orientationOption;
        AllSettingsDocument settings;
        settings.SetByName("Collation", c.collationBefore);
        settings.SetByName("Orientation", c.orientationBefore);
        ApplyTicketValues(items, settings);
        EXPECT_EQ(settings.GetByName("Collation"), c.collationAfter) << c.collationOption << "/" << c.collationBefore;
        EXPECT_EQ(settings.GetByName("Orientation"), c.orientationAfter)
            << c.orientationOption << "/" << c.orientationBefore;
    }
}

TEST(PrintTicketTest, ApplyPageSizeAndCopies)
{
    SchemaItems items;
    items.m_Copies = 4;
    items.m_PageSizeOption = "ISOA4";
    items.m_MediaWidth = 210000;
    items.m_MediaHeight = 297000;
    items.m_CustomWidth = 914400;
    items.m_CustomHeight = 1219200;

    AllSettingsDocument standard;
    // For a standard size, CurrentPageSize is the media width and height joined by ";", and the
    // option's name is written as the original name.
    ApplyTicketValues(items, standard);
    EXPECT_EQ(standard.GetByName("Copies"), "4");
    EXPECT_EQ(standard.GetByName("CurrentPageSize"), "210000;297000");
    EXPECT_EQ(standard.GetByName("PageSizeOriginalName"), "ISOA4");

    items.m_IsCustomSize = true;
    AllSettingsDocument custom;
    custom.SetByName("PageSizeOriginalName", "Roll");
    // For a custom size, the custom width and height are used instead, and an existing original
    // name such as "Roll" is kept.
    ApplyTicketValues(items, custom);
    EXPECT_EQ(custom.GetByName("CurrentPageSize"), "914400;1219200");
    EXPECT_EQ(custom.GetByName("PageSizeOriginalName"), "Roll");

    // A key whose text does not change is not written: an absent name stays absent.
    SchemaItems empty;
    SettingsDocument plain;
    ApplyTicketValues(empty, plain);
    std::string value;
    EXPECT_FALSE(plain.GetValue(plain.KeyId("PageSizeOriginalName"), value));
    EXPECT_FALSE(plain.GetValue(plain.KeyId("Collation"), value));
    // Empty items still produce an orientation of Landscape, since an empty option counts as
    // landscape, and a page size of "0;0".
    EXPECT_EQ(plain.GetByName("Orientation"), "Landscape");
    EXPECT_EQ(plain.GetByName("CurrentPageSize"), "0;0");
}

TEST(PrintTicketTest, ReadDriverSettings)
{
    ASSERT_TRUE(kKeySet);
    const PrintTicketTokens tokens;
    const SettingsDocumentNames names;

    AllSettingsDocument settings;
    // On success the document takes the name "PrintTicket Settings" and holds exactly the six
    // values stored in this fixture's settings text.
    ASSERT_TRUE(ReadDriverSettings(tokens, Fixture("portrait_a4.xml"), names, settings));
    EXPECT_EQ(settings.Name(), "PrintTicket Settings");
    EXPECT_EQ(settings.GetByName("MarginMethod"), "ExpandPage");
    EXPECT_EQ(settings.GetByName("MarginSize"), "5000;10000");
    EXPECT_EQ(settings.GetByName("Collation"), "Default");
    EXPECT_EQ(settings.StoredValues().size(), 6u);

    // Entities in the value are decoded before the text form is read.
    AllSettingsDocument custom;
    ASSERT_TRUE(ReadDriverSettings(tokens, Fixture("custom_landscape.xml"), names, custom));
    EXPECT_EQ(custom.GetByName("Stamp"), "Lab & <Site> \"A\"");

    // Each of these fails to yield settings: the ticket has no settings text, the settings text
    // has been altered, or the ticket is minimal. The document is then left under its default
    // name.
    for (const std::string name : {"no_driver_settings.xml", "tampered_driver_settings.xml", "minimal.xml"})
    {
        AllSettingsDocument untouched;
        EXPECT_FALSE(ReadDriverSettings(tokens, Fixture(name), names, untouched)) << name;
        EXPECT_EQ(untouched.Name(), "Default Settings") << name;
    }
    AllSettingsDocument empty;
    // An empty JobData1 value also reads as no settings.
    EXPECT_FALSE(ReadDriverSettings(tokens, DriverParameter("JobData1", ""), names, empty));
}

TEST(PrintTicketTest, ReadDriverSettingsFromAWrittenDocument)
{
    AllSettingsDocument written;
    // Characters that are special in XML survive the round trip of writing the text, placing it
    // into the ticket and reading it back.
    written.SetByName("UserPassword", "pa<ss>&\"word\"");
    written.SetByName("MarginMethod", "ShrinkImage");
    std::string ticket = "<t>" + DriverParameter("JobData1", "x") + "</t>";
    ASSERT_TRUE(SetDriverSettings(ticket, WriteSettingsText(written)));
    AllSettingsDocument read;
    ASSERT_TRUE(ReadDriverSettings(PrintTicketTokens(), ticket, SettingsDocumentNames(), read));
    EXPECT_EQ(read.GetByName("UserPassword"), "pa<ss>&\"word\"");
    EXPECT_EQ(read.GetByName("MarginMethod"), "ShrinkImage");
}

TEST(PrintTicketTest, BlankDevmodeSnapshot)
{
    const PrintTicketTokens tokens;
    std::string ticket = Fixture("portrait_a4.xml");
    const size_t before = ticket.size();
    // The snapshot's string value is replaced with a fixed, shorter text, so the ticket shrinks
    // and none of the earlier encoded content remains.
    ASSERT_TRUE(BlankDevmodeSnapshot(tokens, ticket));
    EXPECT_LT(ticket.size(), before);
    EXPECT_NE(ticket.find("<psf:ParameterInit name=\"ns0000:PageDevmodeSnapshot\">\n    <psf:Value "
                          "xsi:type=\"xsd:string\">[PageDevmodeSnapshot removed from here]</psf:Value>"),
              std::string::npos);
    EXPECT_EQ(ticket.find("VABFAFYA"), std::string::npos);
    // The rest of the ticket reads as before.
    AllSettingsDocument settings;
    // Blanking touches only the snapshot, so the driver settings can still be read afterwards.
    EXPECT_TRUE(ReadDriverSettings(tokens, ticket, SettingsDocumentNames(), settings));

    for (const std::string& original :
         {Fixture("minimal.xml"),
          // Written as an empty element, the string value is out of the marker's reach.
          std::string("<psf:ParameterInit name=\"ns0000:PageDevmodeSnapshot\"><psf:Value xsi:type=\"xsd:string\"/>"
                      "</psf:ParameterInit>")})
    {
        std::string unchanged = original;
        // When no string value can be reached, the function returns false and leaves the ticket
        // unchanged byte for byte.
        EXPECT_FALSE(BlankDevmodeSnapshot(tokens, unchanged));
        EXPECT_EQ(unchanged, original);
    }
}

TEST(PrintTicketTest, MarginDataFromTickets)
{
    MarginData margins;
    EXPECT_EQ(margins.m_Name, "MarginData");
    margins.m_Name = "FixedPageMarginData";
    // The name set beforehand is kept. The method name "ExpandPage" becomes 3, and the margin size
    // text "5000;10000" is split into its two numbers.
    ReadMarginData(Fixture("portrait_a4.xml"), margins);
    EXPECT_EQ(margins.m_Name, "FixedPageMarginData");
    EXPECT_TRUE(margins.m_IsValid);
    EXPECT_EQ(margins.m_MarginMethod, 3);
    EXPECT_EQ(margins.m_MarginSize[0], 5000);
    EXPECT_EQ(margins.m_MarginSize[1], 10000);
    EXPECT_EQ(margins.m_PageSizeOption, "ISOA4");
    EXPECT_EQ(margins.m_OrientationOption, "Portrait");
    EXPECT_EQ(margins.m_MediaWidth, 210000);
    EXPECT_EQ(margins.m_MediaHeight, 297000);
    EXPECT_FALSE(margins.m_IsCustomSize);

    // The method's name in any letter case.
    ReadMarginData(Fixture("custom_landscape.xml"), margins);
    EXPECT_TRUE(margins.m_IsValid);
    EXPECT_EQ(margins.m_MarginMethod, 2);
    EXPECT_EQ(margins.m_MarginSize[0], 2500);
    EXPECT_EQ(margins.m_MarginSize[1], 3000);
    EXPECT_TRUE(margins.m_IsCustomSize);
    EXPECT_EQ(margins.m_CustomWidth, 12);
    EXPECT_EQ(margins.m_CustomHeight, 1219200);
    EXPECT_EQ(margins.m_OrientationOption, "ReverseLandscape");
}

TEST(PrintTicketTest, MarginDataWithoutValidDriverSettings)
{
    // With no readable settings, validity, method and sizes are all reset to 0, while the page
    // size values are still read from the ticket.
    for (const std::string name : {"no_driver_settings.xml", "tampered_driver_settings.xml"})
    {
        MarginData margins;
        margins.m_IsValid = true;
        margins.m_MarginMethod = 3;
        margins.m_MarginSize = {1, 2};
        ReadMarginData(Fixture(name), margins);
        EXPECT_FALSE(margins.m_IsValid) << name;
        EXPECT_EQ(margins.m_MarginMethod, 0) << name;
        EXPECT_EQ(margins.m_MarginSize[0], 0) << name;
        EXPECT_EQ(margins.m_MarginSize[1], 0) << name;
        // The page size values are filled all the same.
        EXPECT_EQ(margins.m_MediaWidth, 210000) << name;
        EXPECT_EQ(margins.m_MediaHeight, 297000) << name;
    }

    // Reset keeps the orientation option; a ticket without that feature leaves it.
    MarginData margins;
    margins.m_OrientationOption = "Landscape";
    margins.m_PageSizeOption = "Old";
    // The minimal ticket clears the page size option but leaves the orientation option as it was.
    // An empty ticket does the same.
    ReadMarginData(Fixture("minimal.xml"), margins);
    EXPECT_EQ(margins.m_OrientationOption, "Landscape");
    EXPECT_EQ(margins.m_PageSizeOption, "");
    ReadMarginData("", margins);
    EXPECT_EQ(margins.m_OrientationOption, "Landscape");

    // Other methods and unknown names.
    struct Case
    {
        std::string_view method;
        int32_t number;
    };
    // Names are matched whole, in any letter case: ShrinkImage 1, ClipImage 2, ExpandPage 3. Any
    // other name, including a partial, empty or spaced one, gives 0.
    const Case cases[] = {{"ShrinkImage", 1}, {"SHRINKIMAGE", 1}, {"ClipImage", 2}, {"expandpage", 3},
                          {"Expand", 0},      {"", 0},            {"Clip Image", 0}};
    for (const Case& c : cases)
    {
        AllSettingsDocument settings;
        settings.SetByName("MarginMethod", c.method);
        const std::string ticket = "<t>" + DriverParameter("JobData1", "x") + "</t>";
        std::string withSettings = ticket;
        // Each case writes a document holding only MarginMethod into JobData1. A validity of true
        // shows the settings text was read even when the method gives 0.
        ASSERT_TRUE(SetDriverSettings(withSettings, WriteSettingsText(settings)));
        MarginData read;
        ReadMarginData(withSettings, read);
        EXPECT_TRUE(read.m_IsValid);
        EXPECT_EQ(read.m_MarginMethod, c.number) << c.method;
    }
}

TEST(PrintTicketTest, MarginDataFromATicketPart)
{
    MarginData margins;
    // The part is read through its ticket text just like a string. An empty part, and equally a
    // null part pointer, resets the page size values.
    const auto part = MakeComObject<CPrintTicketPart>(u"/Documents/1/Metadata/Page1_PT.xml", Fixture("portrait_a4.xml"));
    ReadMarginData(part.Get(), margins);
    EXPECT_TRUE(margins.m_IsValid);
    EXPECT_EQ(margins.m_MarginMethod, 3);
    EXPECT_EQ(margins.m_PageSizeOption, "ISOA4");

    const auto empty = MakeComObject<CPrintTicketPart>(u"/empty.xml", "");
    ReadMarginData(empty.Get(), margins);
    EXPECT_FALSE(margins.m_IsValid);
    EXPECT_EQ(margins.m_PageSizeOption, "");
    EXPECT_EQ(margins.m_MediaWidth, 0);

    margins.m_MediaWidth = 5;
    ReadMarginData(static_cast<IPartPrintTicket*>(nullptr), margins);
    EXPECT_EQ(margins.m_MediaWidth, 0);
}

TEST(PrintTicketTest, FixturesAreWellFormedXml)
{
    for (const auto& entry : std::filesystem::directory_iterator(kFixtures))
    {
        // std::system returns 0 only when the command exits with 0. xmllint with --noout prints
        // nothing for a well-formed file, and 2>&1 sends its errors to the test's output.
        const std::string command = "xmllint --noout '" + entry.path().string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << entry.path();
    }
}

} // namespace
