/*
 * Checks the settings building blocks: SettingsKeyMap's fixed catalogue of ids, names and
 * protected flags, the document-name and vocabulary lookups, and the document classes built on
 * them. kCatalogue gives each key its id, name and the value a fresh AllSettingsDocument holds,
 * and it drives both the map check and the defaults check. The document tests cover set, get and
 * remove, password keys stored through FilterProtector, semicolon-separated integer lists and
 * their accessors, and CopyJobContext, which copies a job's identity and connection data into
 * settings. Values are UTF-8 strings, while the string accessors take UTF-16.
 */
#include "ZelStringProtector.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsKeyMap.h"
#include "settings/SettingsText.h"
#include "settings/SettingsVocabulary.h"
#include "settings/ZelXmlText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

// The filter's protector reads its key material on first use; every test of this program
// shares one made-up key instead of the machine's key file.
const bool kKeySet = [] { return setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 0) == 0; }();

// One catalogue row. Each id equals the row's index in kCatalogue.
struct KeyCase
{
    int id;
    std::string_view name;
    const char* defaultValue; // nullptr: starts absent
};

// The catalogue with the values of the default settings document.
const KeyCase kCatalogue[] = {
    {0, "SettingsMapName", "Default Settings"},
    {1, "IpAddress", nullptr},
    {2, "SnmpCommunity", nullptr},
    {3, "MacAddress", nullptr},
    {4, "PortName", nullptr},
    {5, "Server", nullptr},
    {6, "ConnectionFlags", "0;0;0;0"},
    {7, "UIFlags", "0;0;0;1"},
    {8, "UICulture", nullptr},
    {9, "WindowPosition", nullptr},
    {10, "User", ""},
    {11, "UserPassword", ""},
    {12, "UserOID", "-1"},
    {13, "Project", ""},
    {14, "ProjectPassword", ""},
    {15, "ProjectOID", "-1"},
    {16, "Department", ""},
    {17, "DepartmentPassword", ""},
    {18, "DepartmentOID", "-1"},
    {19, "PageSizeOriginalName", nullptr},
    {20, "CurrentPageSize", "558800;863600"},
    {21, "CustomPageSize", nullptr},
    {22, "PageSizeFlags", nullptr},
    {23, "Alignment", "Default"},
    {24, "Collation", "Default"},
    {25, "ColorAdjustments", "0;0;0"},
    {26, "ColorMode", "Color"},
    {27, "Copies", "1"},
    {28, "ExitTray", "Default"},
    {29, "Folder", ""},
    {30, "MediaSource", "Auto"},
    {31, "MediaType", ""},
    {32, "Mirror", "false"},
    {33, "Orientation", "Portrait"},
    {34, "PsPreset", "0"},
    {35, "Quality", ""},
    {36, "RemoveBorder", "None"},
    {37, "Scaling", "100"},
    {38, "SecurePrint", ""},
    {39, "Separator", "None"},
    {40, "Stamp", ""},
    {41, "PrinterName", nullptr},
    {42, "PrintFile", nullptr},
    {43, "DocumentName", "Document"},
    {44, "JobMachineName", nullptr},
    {45, "JobUserName", nullptr},
    {46, "CreationDate", nullptr},
    {47, "JobId", "0"},
    {48, "TemplateShared", nullptr},
    {49, "MarginMethod", nullptr},
    {50, "MarginSize", nullptr},
};

TEST(SettingsKeyMapTest, CatalogueOfFiftyOneKeys)
{
    ASSERT_TRUE(kKeySet);
    const SettingsKeyMap map;
    EXPECT_EQ(map.Entries().size(), 51u);
    for (const KeyCase& key : kCatalogue)
    {
        EXPECT_EQ(map.KeyId(key.name), key.id) << key.name;
        EXPECT_EQ(map.KeyName(key.id), key.name);
        // Only the three password keys, ids 11, 14 and 17, are protected.
        EXPECT_EQ(map.IsProtected(key.id), key.id == 11 || key.id == 14 || key.id == 17) << key.name;
    }
    // Lookups are exact. A different case, a trailing space, an empty name and a default
    // string_view all give -1, and ids outside 0..50 give an empty name.
    EXPECT_EQ(map.KeyId("ipaddress"), -1);
    EXPECT_EQ(map.KeyId(""), -1);
    EXPECT_EQ(map.KeyId(std::string_view()), -1);
    EXPECT_EQ(map.KeyId("IpAddress "), -1);
    EXPECT_EQ(map.KeyName(51), "");
    EXPECT_EQ(map.KeyName(-1), "");
}

TEST(SettingsKeyMapTest, DocumentNames)
{
    const SettingsDocumentNames names;
    // Only "Settings" and "Template" have numbers. The lookup is case-sensitive, and JobData is
    // not among them even though it is a document name.
    EXPECT_EQ(names.Lookup("Settings"), 1);
    EXPECT_EQ(names.Lookup("Template"), 2);
    EXPECT_EQ(names.Lookup("settings"), std::nullopt);
    EXPECT_EQ(names.Lookup("JobData"), std::nullopt);
}

TEST(SettingsVocabularyTest, CodesAndWords)
{
    // Each code is a single letter that maps to one word and back, so the table is checked in both
    // directions.
    const std::pair<std::string_view, std::string_view> table[] = {
        {"a", "Off"}, {"b", "On"}, {"c", "Default"}, {"d", "None"}, {"e", "Auto"},
        {"f", "Administrator"}, {"g", "Service"}, {"h", "User"}, {"i", "No Stamp"},
        {"j", "Confidential"}, {"k", "Demo"}, {"l", "Landscape"}, {"m", "Portrait"},
        {"n", "ReverseLandscape"}, {"o", "ReversePortrait"}, {"p", "BlackWhite"}, {"q", "Gray"},
        {"r", "Color"}, {"s", "CAD"}, {"t", "Line"}, {"u", "Quality"}, {"v", "Draft"},
        {"w", "Photo"}, {"x", "Graphics"}, {"y", "TrailingEdge"}, {"z", "AllEdges"}, {"A", "Bond"},
        {"B", "Film"}, {"C", "Vellum"}, {"D", "Roll"}, {"E", "ByPass"}, {"F", "Cassette"},
        {"G", "Left"}, {"H", "Center"}, {"I", "Right"}, {"J", "Top"}, {"K", "Rear"},
        {"L", "Front"}, {"M", "Below"}, {"N", "Reverse"}, {"O", "Job"}, {"P", "Set"},
        {"Q", "JobSet"}, {"R", "&Custom&"}, {"S", "%USERNAME%"}, {"T", "No Folder"},
        {"U", "Folding"}, {"V", "public"}, {"W", "ShrinkImage"}, {"X", "ClipImage"},
        {"Y", "ExpandPage"},
    };
    for (const auto& [code, word] : table)
    {
        EXPECT_EQ(SettingsVocabulary::WordOfCode(code), word) << code;
        EXPECT_EQ(SettingsVocabulary::CodeOfWord(word), code) << word;
    }
    // A digit, an empty or two-letter code, the bar, and a word in the wrong case or with a
    // leading space all give nullopt.
    for (const std::string_view notCode : {"Z", "0", "", "ab", "|"})
        EXPECT_EQ(SettingsVocabulary::WordOfCode(notCode), std::nullopt) << notCode;
    for (const std::string_view notWord : {"portrait", "OFF", " Off", "", "Public"})
        EXPECT_EQ(SettingsVocabulary::CodeOfWord(notWord), std::nullopt) << notWord;
}

TEST(SettingsDocumentTest, NewDocumentsAndTheirDefaults)
{
    // A plain document stores only its name, under key 0.
    const SettingsDocument plain;
    EXPECT_EQ(plain.Name(), "Settings");
    EXPECT_EQ(plain.StoredValues().size(), 1u);

    // A job document stores its name plus three defaults, four values in all, and holds no printer
    // handle yet.
    JobDataDocument job;
    EXPECT_EQ(job.Name(), "JobData");
    EXPECT_EQ(job.GetByName("ConnectionFlags"), "0;0;0;0");
    EXPECT_EQ(job.GetByName("DocumentName"), "Document");
    EXPECT_EQ(job.GetByName("JobId"), "0");
    EXPECT_EQ(job.StoredValues().size(), 4u);
    EXPECT_EQ(job.GetPrinterHandle(), nullptr);

    // A key with a default reads true with that value. A key without one reads false with an empty
    // output.
    const AllSettingsDocument all;
    for (const KeyCase& key : kCatalogue)
    {
        std::string value;
        EXPECT_EQ(all.GetValue(key.id, value), key.defaultValue != nullptr) << key.name;
        EXPECT_EQ(value, key.defaultValue ? key.defaultValue : "") << key.name;
    }
}

TEST(SettingsDocumentTest, ApplyDefaultsKeepsKeysWithoutDefault)
{
    AllSettingsDocument all;
    all.SetByName("IpAddress", "10.1.2.3");
    all.SetByName("Orientation", "Landscape");
    all.SetByName("UserPassword", "secret");
    all.SetName("PrintTicket Settings");
    // ApplyDefaults writes the default of every key that has one, the name and the empty password
    // included. Keys without a default are left as they are.
    all.ApplyDefaults();
    EXPECT_EQ(all.Name(), "Default Settings");
    EXPECT_EQ(all.GetByName("IpAddress"), "10.1.2.3");
    EXPECT_EQ(all.GetByName("Orientation"), "Portrait");
    EXPECT_EQ(all.GetByName("UserPassword"), "");
}

TEST(SettingsDocumentTest, SetGetAndRemove)
{
    SettingsDocument doc;
    // An id of -1 is ignored, so only the name stays stored.
    doc.SetValue(-1, "ignored");
    EXPECT_EQ(doc.StoredValues().size(), 1u);

    // A second set replaces the first rather than adding an entry.
    doc.SetByName("Copies", "3");
    doc.SetByName("Copies", "4");
    EXPECT_EQ(doc.GetByName("Copies"), "4");
    EXPECT_EQ(doc.StoredValues().size(), 2u);

    // An unknown name neither stores nor reads a value.
    doc.SetByName("NoSuchKey", "x");
    EXPECT_EQ(doc.StoredValues().size(), 2u);
    EXPECT_EQ(doc.GetByName("NoSuchKey"), "");

    // A failed GetValue clears its output. Id 1, IpAddress, has no value in a plain document.
    std::string value = "stale";
    EXPECT_FALSE(doc.GetValue(-1, value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(doc.GetValue(1, value));

    // An empty value is stored and reads true, unlike an absent key.
    doc.SetByName("Stamp", "");
    EXPECT_TRUE(doc.GetValue(doc.KeyId("Stamp"), value));
    EXPECT_EQ(value, "");

    // RemoveValue makes the key absent again.
    doc.RemoveValue(doc.KeyId("Copies"));
    EXPECT_FALSE(doc.GetValue(doc.KeyId("Copies"), value));
}

TEST(SettingsDocumentTest, ProtectedKeysAreStoredProtected)
{
    SettingsDocument doc;
    for (const std::string_view key : {"UserPassword", "ProjectPassword", "DepartmentPassword"})
    {
        const int id = doc.KeyId(key);
        // The value includes non-ASCII bytes and a bar, and it must come back unchanged after
        // protection.
        doc.SetByName(key, "p\xC3\xA4ss|word");
        const std::string first = doc.StoredValues().at(id);
        // The stored form must not contain the plain text, while GetByName returns the plain text.
        EXPECT_EQ(first.find("word"), std::string::npos) << key;
        EXPECT_EQ(doc.GetByName(key), "p\xC3\xA4ss|word");

        // Every set protects afresh.
        doc.SetByName(key, "p\xC3\xA4ss|word");
        EXPECT_NE(doc.StoredValues().at(id), first);

        std::string plain;
        // FilterProtector unprotects the stored form directly, so stored values are in the
        // protector's own format.
        ASSERT_TRUE(FilterProtector().Unprotect(doc.StoredValues().at(id), plain));
        EXPECT_EQ(plain, "p\xC3\xA4ss|word");

        // An empty password is an empty entry, not an absent key.
        doc.SetByName(key, "");
        ASSERT_EQ(doc.StoredValues().count(id), 1u);
        EXPECT_EQ(doc.StoredValues().at(id), "");
    }
}

TEST(SettingsDocumentTest, UnreadableProtectedValueReadsAsAbsent)
{
    SettingsDocument doc;
    // Id 11 is UserPassword. Its stored text is not in protected form, so reading fails and clears
    // the output instead of returning the raw text.
    std::map<int, std::string> values{{11, "not a protected string"}};
    doc.ReplaceStoredValues(values, "");
    std::string value = "stale";
    EXPECT_FALSE(doc.GetValue(11, value));
    EXPECT_EQ(value, "");
}

TEST(SettingsDocumentTest, ListElements)
{
    SettingsDocument doc;
    doc.SetByName("UIFlags", "0;0;0;1");
    // Indexes past the end, or negative ones, read as 0. Setting index 5 pads index 4 with a zero.
    EXPECT_EQ(doc.GetListElement("UIFlags", 3), 1);
    EXPECT_EQ(doc.GetListElement("UIFlags", 5), 0);
    EXPECT_EQ(doc.GetListElement("UIFlags", -1), 0);
    doc.SetListElement("UIFlags", 5, 7);
    EXPECT_EQ(doc.GetByName("UIFlags"), "0;0;0;1;0;7");

    struct Case
    {
        std::string_view text;
        int index;
        int32_t value;
    };
    // Each element is trimmed and may carry a sign. An empty or non-numeric element reads 0, "5x"
    // reads its leading 5, and values beyond int32 clamp to 2147483647 or -2147483648.
    const Case cases[] = {
        {" 12 ; -3 ;;x;+4;5x", 0, 12}, {" 12 ; -3 ;;x;+4;5x", 1, -3}, {" 12 ; -3 ;;x;+4;5x", 2, 0},
        {" 12 ; -3 ;;x;+4;5x", 3, 0},  {" 12 ; -3 ;;x;+4;5x", 4, 4},  {" 12 ; -3 ;;x;+4;5x", 5, 5},
        {"", 0, 0},                    {"99999999999", 0, 2147483647}, {"-99999999999", 0, -2147483647 - 1},
        {"558800;863600", 1, 863600},
    };
    for (const Case& c : cases)
    {
        doc.SetByName("MarginSize", c.text);
        EXPECT_EQ(doc.GetListElement("MarginSize", c.index), c.value) << c.text << " @" << c.index;
    }

    // Writing an element rewrites the whole list in its plain form.
    doc.SetByName("MarginSize", " 1 ; x ");
    // " 1 ; x " becomes "1;2": the first element is written trimmed and the x at index 1 is
    // replaced.
    doc.SetListElement("MarginSize", 1, 2);
    EXPECT_EQ(doc.GetByName("MarginSize"), "1;2");

    // Absent key: the list starts empty.
    doc.SetListElement("ColorAdjustments", 2, -5);
    // Index 2 is reached by padding with two zeros.
    EXPECT_EQ(doc.GetByName("ColorAdjustments"), "0;0;-5");

    const size_t before = doc.StoredValues().size();
    // An unknown key or a negative index writes nothing, and an unknown key reads 0.
    doc.SetListElement("NoSuchKey", 0, 1);
    doc.SetListElement("JobId", -1, 1);
    EXPECT_EQ(doc.StoredValues().size(), before);
    EXPECT_EQ(doc.GetListElement("NoSuchKey", 0), 0);
}

TEST(SettingsDocumentTest, Accessors)
{
    AllSettingsDocument doc;
    // IpAddress has no default, so a fresh document reports it empty.
    EXPECT_TRUE(doc.IpAddress().IsEmpty());
    doc.IpAddress().Set(u"fe80::1");
    EXPECT_EQ(doc.IpAddress().Get(), "fe80::1");
    EXPECT_FALSE(doc.IpAddress().IsEmpty());
    doc.DocumentName().Set(u"R\u00e9sum\u00e9");
    // The two accented letters are stored as two bytes each.
    EXPECT_EQ(doc.GetByName("DocumentName"), "R\xC3\xA9sum\xC3\xA9");
    // Setting an empty text keeps the key present, so GetValue is true while IsEmpty reports true.
    doc.DocumentName().Set(u"");
    std::string value;
    EXPECT_TRUE(doc.GetValue(doc.KeyId("DocumentName"), value));
    EXPECT_TRUE(doc.DocumentName().IsEmpty());

    struct Element
    {
        SettingsListElementAccessor accessor;
        std::string_view key;
        int index;
        std::string_view name;
    };
    const Element elements[] = {
        {doc.JobId(), "JobId", 0, ""},
        {doc.SnmpIsEnabled(), "ConnectionFlags", 0, "SnmpIsEnabled"},
        {doc.IsPrintToFile(), "ConnectionFlags", 1, "IsPrintToFile"},
        {doc.ClientSideRendering(), "ConnectionFlags", 2, "ClientSideRendering"},
        {doc.JobMachineIsRemote(), "ConnectionFlags", 3, "JobMachineIsRemote"},
        {doc.IncludePrinterXmlInFileOutput(), "UIFlags", 0, "IncludePrinterXmlInFileOutput"},
        {doc.DoPrintTimePreview(), "UIFlags", 1, "DoPrintTimePreview"},
        {doc.ShowMoreSettings(), "UIFlags", 2, "ShowMoreSettings"},
        {doc.MaintainDriverPreferences(), "UIFlags", 3, "MaintainDriverPreferences"},
        {doc.UserOidIndex(), "UserOID", 0, "UserOidIndex"},
        {doc.ProjectOidIndex(), "ProjectOID", 0, "ProjectOidIndex"},
        {doc.DepartmentOidIndex(), "DepartmentOID", 0, "DepartmentOidIndex"},
    };
    // value32 starts at 40 and is pre-incremented, so the rows get 41 to 52 in order. JobId takes
    // 41 and the four ConnectionFlags rows take 42 to 45, which are then checked as one list.
    int32_t value32 = 40;
    for (const Element& e : elements)
    {
        // The rows are const, so the accessor is copied before Set. The copy still writes into
        // doc.
        SettingsListElementAccessor accessor = e.accessor;
        accessor.Set(++value32);
        EXPECT_EQ(doc.GetListElement(e.key, e.index), value32) << e.name;
        EXPECT_EQ(accessor.Get(), value32);
        EXPECT_EQ(accessor.ElementName(), e.name);
    }
    EXPECT_EQ(doc.GetByName("ConnectionFlags"), "42;43;44;45");

    // An accessor without a document reads as empty or 0 and ignores Set.
    const SettingsStringAccessor detached(nullptr, "IpAddress");
    EXPECT_EQ(detached.Get(), "");
    EXPECT_TRUE(detached.IsEmpty());
    SettingsListElementAccessor detachedElement(nullptr, "UIFlags", 1, "DoPrintTimePreview");
    detachedElement.Set(1);
    EXPECT_EQ(detachedElement.Get(), 0);
}

// Flag values other than 0 and 1 (5, 2, 9 and -3) show how CopyJobContext normalises them.
// printToFile decides whether the job prints to a file.
JobDataDocument MakeJob(bool printToFile)
{
    JobDataDocument job;
    job.PrinterName().Set(u"Plotter");
    job.PrintFile().Set(u"/tmp/out.prn");
    job.DocumentName().Set(u"Plan");
    job.JobMachineName().Set(u"\\\\HOST");
    job.JobUserName().Set(u"anna");
    job.CreationDate().Set(u"2024-01-01T00:30:00");
    job.JobId().Set(77);
    job.IsPrintToFile().Set(printToFile ? 5 : 0);
    job.IpAddress().Set(u"10.0.0.9");
    job.SnmpCommunity().Set(u"public");
    job.PortName().Set(u"IP_10.0.0.9");
    job.Server().Set(u"srv");
    job.SnmpIsEnabled().Set(2);
    job.ClientSideRendering().Set(9);
    job.JobMachineIsRemote().Set(-3);
    return job;
}

TEST(SettingsDocumentTest, CopyJobContext)
{
    const JobDataDocument job = MakeJob(false);
    AllSettingsDocument settings;
    // The settings already hold a MAC address, and the job has none.
    settings.MacAddress().Set(u"00-11-22-33-44-55");
    CopyJobContext(job, settings);
    for (const std::string_view key : {"PrinterName", "PrintFile", "DocumentName", "JobMachineName", "JobUserName",
                                       "CreationDate", "IpAddress", "SnmpCommunity", "PortName", "Server"})
        EXPECT_EQ(settings.GetByName(key), job.GetByName(key)) << key;
    EXPECT_EQ(settings.JobId().Get(), 77);
    // Flags travel as 0 or 1, SnmpIsEnabled unchanged; an empty hardware address is not copied.
    EXPECT_EQ(settings.GetByName("ConnectionFlags"), "2;0;1;1");
    EXPECT_EQ(settings.GetByName("MacAddress"), "00-11-22-33-44-55");

    JobDataDocument withMac = MakeJob(false);
    withMac.MacAddress().Set(u"AA-BB-CC-DD-EE-FF");
    // A MAC address in the job replaces the one in the settings.
    CopyJobContext(withMac, settings);
    EXPECT_EQ(settings.GetByName("MacAddress"), "AA-BB-CC-DD-EE-FF");
}

TEST(SettingsDocumentTest, CopyJobContextOfAFileJobStopsAfterTheIdentity)
{
    const JobDataDocument job = MakeJob(true);
    AllSettingsDocument settings;
    settings.IpAddress().Set(u"10.9.9.9");
    // IsPrintToFile 5 is copied as 1, and the identity fields and JobId are copied. The network
    // part is not: the earlier IpAddress stays, PortName stays absent, and the other flags keep
    // the default 0.
    CopyJobContext(job, settings);
    EXPECT_EQ(settings.GetByName("PrintFile"), "/tmp/out.prn");
    EXPECT_EQ(settings.GetByName("JobUserName"), "anna");
    EXPECT_EQ(settings.JobId().Get(), 77);
    EXPECT_EQ(settings.GetByName("ConnectionFlags"), "0;1;0;0");
    EXPECT_EQ(settings.GetByName("IpAddress"), "10.9.9.9");
    EXPECT_EQ(settings.GetByName("PortName"), "");

    // An absent value is copied as an empty text.
    JobDataDocument bare;
    CopyJobContext(bare, settings);
    std::string value;
    // GetValue returning true shows the key is present, not merely empty.
    EXPECT_TRUE(settings.GetValue(settings.KeyId("PrinterName"), value));
    EXPECT_EQ(value, "");
}

} // namespace
