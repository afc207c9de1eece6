// The job ticket writer on printer data filled here: the whole document of the defaults, the
// element each setting gives, the name lookups, the escaping of every value (the characters XML
// cannot hold included), the creation date, the accounting section with its tokens, documents of
// hostile settings and the namespace setting. Every ticket built is judged by xmllint against
// the ticket's schema.
#include "TicketCheck.h"
#include "ZelBase64.h"
#include "header/PrintJobXml.h"
#include "printerdata/TevCredentialProof.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <stdexcept>

using namespace TevSnmpAgentDataTypes;

namespace {

// Every ticket gets this creation date so the whole document can be compared; a date set in the
// settings is kept as it is and only an empty one is filled in.
constexpr const char16_t* kDate = u"2024-03-01T14:05:09";

// Builds a table row whose index is the id modulo 100. For example, 201 gives index 1 and
// 0x76543210 gives index 28. The name is kept as given, so the name lookups can be tested by exact
// match.
template <class TEntry>
TEntry Row(int32_t id, const char16_t* name)
{
    TEntry row;
    row.m_Index = static_cast<uint32_t>(id % 100);
    row.m_Id = id;
    row.m_Name = name;
    return row;
}

// Each byte is first plus three times its position, wrapping past 255. Salt(1) gives 1, 4, 7 up to
// 190 over 64 bytes. The 64-byte default is the length the accounting tests rely on for a proof to
// be made.
std::vector<uint8_t> Salt(uint8_t first, size_t size = 64)
{
    std::vector<uint8_t> salt(size);
    for (size_t i = 0; i < salt.size(); ++i)
        salt[i] = static_cast<uint8_t>(first + 3 * i);
    return salt;
}

// Compares through UTF-8 so that a failing EXPECT prints readable text instead of UTF-16 code
// units.
std::string Utf8(const std::u16string& text) { return WtoA(text); }

// Whether text has the form of "2024-03-01T14:05:09", each 'd' of "dddd-dd-ddTdd:dd:dd" a digit.
bool IsCreationTime(const std::string& text)
{
    // Any length other than 19 fails before the per-character check. Each 'd' position needs a
    // digit, and every other position must match the form's separator exactly.
    const std::string form = "dddd-dd-ddTdd:dd:dd";
    if (text.size() != form.size())
        return false;
    for (size_t i = 0; i < form.size(); ++i)
        if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i])
            return false;
    return true;
}

// The lines joined with CR LF, each ending with it.
std::u16string Lines(std::initializer_list<const char16_t*> lines)
{
    std::u16string text;
    for (const char16_t* line : lines)
        text += std::u16string(line) + u"\r\n";
    return text;
}

// Fixture whose store holds two rows in each name table. Each row's id differs from its index, so
// the tests can tell which of the two the writer put in the ticket.
class PrintJobXmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings.m_JobCreationDateTime = kDate;
        m_Store.m_PsPresets = {Row<CTevPsPresetEntry>(3, u"Photo PS"), Row<CTevPsPresetEntry>(7, u"Default")};
        m_Store.m_PrintQualityPresets = {Row<CTevPrintQualityPresetEntry>(201, u"CAD"),
                                         Row<CTevPrintQualityPresetEntry>(202, u"Photo")};
        CTevMediaEntry gloss = Row<CTevMediaEntry>(0x76543210, u"Gloss");
        gloss.m_Id64Bit = 0xFEDCBA9876543210ull;
        gloss.m_Type = 7;
        m_Store.m_Media = {Row<CTevMediaEntry>(1, u"Bond"), gloss};
        m_Store.m_FolderPresets = {Row<CTevFolderPresetEntry>(301, u"No Folder"),
                                   Row<CTevFolderPresetEntry>(302, u"Fold A4")};
        m_Store.m_Stamps = {Row<CTevStampEntry>(101, u"No Stamp"), Row<CTevStampEntry>(102, u"Draft")};
    }

    // Builds a ticket and has xmllint judge it.
    std::u16string Build()
    {
        // BuildPrintJobXml takes the settings non-const; the creation date test relies on it
        // writing a filled date back into m_Settings.
        const std::u16string ticket = BuildPrintJobXml(m_Settings, m_Store, kDefaultJobTicketNamespace);
        EXPECT_EQ(TicketProblems(ticket), "");
        EXPECT_TRUE(ticket.ends_with(u"</PrintJob>\r\n"));
        return ticket;
    }

    // Accounting in mode "password" for all three fields, one name in each list.
    void PasswordAccounting()
    {
        m_Store.m_UserAccountingInfo.m_SessionSalt = Salt(1);
        m_Store.m_UserAccountingInfo.m_UserAccess = AccountingAccess::Password;
        m_Store.m_AccountingInformation = {Row<CTevAccountingChildInfoEntry>(AccountingAccess::Password, u"Project"),
                                           Row<CTevAccountingChildInfoEntry>(AccountingAccess::Password, u"Department")};
        CTevAccountingUserEntry alice = Row<CTevAccountingUserEntry>(1, u"alice");
        Credentials(alice, 0x40);
        m_Store.m_AccountingUsers = {alice};
        CTevAccountingChildEntry bridge = Row<CTevAccountingChildEntry>(4, u"Bridge");
        Credentials(bridge, 0x50);
        m_Store.m_Projects = {bridge};
        CTevAccountingChildEntry design = Row<CTevAccountingChildEntry>(9, u"Design");
        Credentials(design, 0x60);
        m_Store.m_Departments = {design};
        m_Settings.m_UserName = u"alice";
        m_Settings.m_UserValidPassword = u"Secret-1";
        m_Settings.m_AcctInfo0Name = u"Bridge";
        m_Settings.m_AcctInfo0ValidPassword = u"b-pass";
        m_Settings.m_AcctInfo1Name = u"Design";
        m_Settings.m_AcctInfo1ValidPassword = u"d-pass";
    }

    // The three byte arrays come from seeds one apart. The client salt, server salt and stored
    // token of one entry therefore all differ, and a token proved with the wrong salt cannot match
    // by chance.
    static void Credentials(CTevCredentialBytes& entry, uint8_t seed)
    {
        entry.m_ClientAuthSalt = Salt(seed);
        entry.m_ServerAuthSalt = Salt(static_cast<uint8_t>(seed + 1));
        entry.m_ClientAuthToken = Salt(static_cast<uint8_t>(seed + 2));
    }

    // The token line of a password proved with a salt.
    std::u16string TokenLine(std::u16string_view password, const std::vector<uint8_t>& salt) const
    {
        // The proof mixes the password with the store's session salt and the given entry salt. A
        // salt of the wrong length makes CredentialProof fail, and the EXPECT reports it.
        CProofBytes proof{};
        EXPECT_TRUE(CredentialProof(password, m_Store.m_UserAccountingInfo.m_SessionSalt, salt, proof));
        return u"<Token>" + AtoW(ZelBase64::Encode(proof.data(), proof.size())) + u"</Token>\r\n";
    }

    JobHeaderSettings m_Settings;
    CTevPrinterDataStore m_Store;
};

TEST_F(PrintJobXmlTest, DefaultsGiveTheWholeDocument)
{
    // With nothing set, the names match no row, so every id is 0 except PsPresetId. That one is 7,
    // the id of the row named "Default". The accounting section is empty but still written.
    const std::u16string expected = Lines({
        u"<?xml version=\"1.0\" encoding=\"utf-8\" ?>",
        u"<PrintJob xmlns=\"http://schemas.tev.example/JobTicket/\"",
        u"  xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"",
        u"  CreationDate=\"2024-03-01T14:05:09\"",
        u"  Version=\"1.0\">",
        u"  <JobSource>TEV Job</JobSource>",
        u"  <SendJobTo>Print</SendJobTo>",
        u"  <SecurePrint>",
        u"    <Method>Off</Method>",
        u"  </SecurePrint>",
        u"  <ColorMode>Color</ColorMode>",
        u"  <HpglPresetId>0</HpglPresetId>",
        u"  <PsPresetId>7</PsPresetId>",
        u"  <JobName>Document</JobName>",
        u"  <AccountingSetting>",
        u"  </AccountingSetting>",
        u"  <ImageSetting>",
        u"    <Mirror>false</Mirror>",
        u"    <Invert>false</Invert>",
        u"    <RemoveWhiteBorderMethod>None</RemoveWhiteBorderMethod>",
        u"    <AlignmentType>Default</AlignmentType>",
        u"  </ImageSetting>",
        u"  <PrintingSetting>",
        u"    <PrintQualityPresetId>0</PrintQualityPresetId>",
        u"    <TrappingSetting>",
        u"      <BlackTrapping>0</BlackTrapping>",
        u"      <ColorTrapping>0</ColorTrapping>",
        u"    </TrappingSetting>",
        u"    <MediaId>0</MediaId>",
        u"    <MediaType>0</MediaType>",
        u"    <NumberOfCopies>1</NumberOfCopies>",
        u"    <Collate>true</Collate>",
        u"    <ReversePageOrder>false</ReversePageOrder>",
        u"    <FeederPageOrder>true</FeederPageOrder>",
        u"    <PrintJobSeparatorSheet>false</PrintJobSeparatorSheet>",
        u"    <PrintSetSeparatorSheet>false</PrintSetSeparatorSheet>",
        u"    <PrintExit>Default</PrintExit>",
        u"    <BannerSetting>",
        u"      <TextSize>0</TextSize>",
        u"      <TextPosition>None</TextPosition>",
        u"    </BannerSetting>",
        u"    <FoldingPresetId>0</FoldingPresetId>",
        u"    <StampPresetId>0</StampPresetId>",
        u"    <MediaFeed>Default</MediaFeed>",
        u"  </PrintingSetting>",
        u"  <ColorSetting>",
        u"    <Brightness>0</Brightness>",
        u"    <ColorAdjustGreenRed>0</ColorAdjustGreenRed>",
        u"    <ColorAdjustBlueYellow>0</ColorAdjustBlueYellow>",
        u"  </ColorSetting>",
        u"</PrintJob>",
    });
    // Whole-document equality: any change in order, indentation or CR LF line ends fails here.
    EXPECT_EQ(Utf8(Build()), Utf8(expected));

    // The settings that the document does not carry change nothing.
    m_Settings.m_Orientation = u"Landscape";
    // These settings have no element in the ticket. Even markup in one of them must leave the
    // document byte for byte the same.
    m_Settings.m_CurrentMediaSizeLongExtent = u"1";
    m_Settings.m_CurrentMediaSizeShortExtent = u"<x>";
    EXPECT_EQ(Utf8(Build()), Utf8(expected));
}

TEST_F(PrintJobXmlTest, EachSettingGivesItsElement)
{
    using S = JobHeaderSettings;
    const struct
    {
        // Pointer to member, so one loop can set any text setting of the copy under test.
        std::u16string S::*field;
        std::u16string value;
        std::u16string expected; // a piece of the document
    } cases[] = {
        {&S::m_SecurePrint, u"user", u"    <Method>User</Method>\r\n  </SecurePrint>\r\n"},
        {&S::m_SecurePrint, u"1234", u"    <Method>Pin</Method>\r\n    <JobPin>1234</JobPin>\r\n  </SecurePrint>\r\n"},
        {&S::m_SecurePrint, u"12345", u"    <Method>Off</Method>\r\n  </SecurePrint>\r\n"},
        {&S::m_SecurePrint, u"a<&b", u"    <JobPin>a&lt;&amp;b</JobPin>\r\n"},
        {&S::m_ColorMode, u"Gray<x>", u"  <ColorMode>Gray&lt;x&gt;</ColorMode>\r\n"},
        {&S::m_JobSource, u"A&B", u"  <JobSource>A&amp;B</JobSource>\r\n"},
        {&S::m_JobName, u"R&D \"plan\" caf\u00e9", u"  <JobName>R&amp;D &quot;plan&quot; caf&#x00E9;</JobName>\r\n"},
        {&S::m_JobName, u"a.b.c", u"  <JobName>a.b.c</JobName>\r\n"},
        {&S::m_PsPresetName, u"Photo PS", u"  <PsPresetId>3</PsPresetId>\r\n"},
        {&S::m_PsPresetName, u"default", u"  <PsPresetId>0</PsPresetId>\r\n"},
        {&S::m_QualityPresetName, u"Photo", u"    <PrintQualityPresetId>202</PrintQualityPresetId>\r\n"},
        {&S::m_MediaName, u"Gloss", u"    <MediaId>18364758544493064720</MediaId>\r\n    <MediaType>7</MediaType>\r\n"},
        {&S::m_MediaName, u"gloss", u"    <MediaId>0</MediaId>\r\n    <MediaType>0</MediaType>\r\n"},
        {&S::m_FolderPresetName, u"Fold A4", u"    <FoldingPresetId>302</FoldingPresetId>\r\n"},
        {&S::m_FolderPresetName, u"Fold", u"    <FoldingPresetId>0</FoldingPresetId>\r\n"},
        {&S::m_StampName, u"Draft", u"    <StampPresetId>102</StampPresetId>\r\n"},
        {&S::m_StampName, u"draft", u"    <StampPresetId>0</StampPresetId>\r\n"},
        {&S::m_Mirror, u"ON", u"    <Mirror>true</Mirror>\r\n"},
        {&S::m_Mirror, u"yes", u"    <Mirror>false</Mirror>\r\n"},
        {&S::m_RemoveBorder, u"TrailingEdge", u"<RemoveWhiteBorderMethod>TrailingEdge</RemoveWhiteBorderMethod>"},
        {&S::m_RemoveBorder, u"ALL sides", u"<RemoveWhiteBorderMethod>AllSides</RemoveWhiteBorderMethod>"},
        {&S::m_RemoveBorder, u"trail, then all", u"<RemoveWhiteBorderMethod>AllSides</RemoveWhiteBorderMethod>"},
        {&S::m_Alignment, u"center", u"    <AlignmentType>Center</AlignmentType>\r\n  </ImageSetting>\r\n"},
        {&S::m_Alignment, u"RIGHT", u"    <AlignmentType>Right</AlignmentType>\r\n"},
        {&S::m_Alignment, u"middle", u"    <AlignmentType>Default</AlignmentType>\r\n"},
        {&S::m_Scaling, u"150",
         u"    <AlignmentType>Default</AlignmentType>\r\n"
         u"    <ScalingSetting><Percentage>150</Percentage></ScalingSetting>\r\n  </ImageSetting>\r\n"},
        {&S::m_Scaling, u"50\"<", u"<Percentage>50&quot;&lt;</Percentage>"},
        {&S::m_Scaling, u"", u"<Percentage></Percentage>"},
        {&S::m_Collation, u"reverse",
         u"<Collate>true</Collate>\r\n    <ReversePageOrder>true</ReversePageOrder>\r\n"
         u"    <FeederPageOrder>false</FeederPageOrder>\r\n"},
        {&S::m_Collation, u"OFF",
         u"<Collate>false</Collate>\r\n    <ReversePageOrder>false</ReversePageOrder>\r\n"
         u"    <FeederPageOrder>false</FeederPageOrder>\r\n"},
        {&S::m_Separator, u"Job and SET",
         u"<PrintJobSeparatorSheet>true</PrintJobSeparatorSheet>\r\n"
         u"    <PrintSetSeparatorSheet>true</PrintSetSeparatorSheet>\r\n"},
        {&S::m_Separator, u"JobSeparator",
         u"<PrintJobSeparatorSheet>true</PrintJobSeparatorSheet>\r\n"
         u"    <PrintSetSeparatorSheet>false</PrintSetSeparatorSheet>\r\n"},
        {&S::m_ExitTray, u"rear", u"    <PrintExit>Rear</PrintExit>\r\n"},
        {&S::m_ExitTray, u"BELOW", u"    <PrintExit>Below</PrintExit>\r\n"},
        {&S::m_ExitTray, u"side", u"    <PrintExit>Default</PrintExit>\r\n"},
        {&S::m_MediaSource, u"bypass", u"    <MediaFeed>ByPass</MediaFeed>\r\n  </PrintingSetting>\r\n"},
        {&S::m_MediaSource, u"Roll", u"    <MediaFeed>Roll</MediaFeed>\r\n"},
        {&S::m_MediaSource, u"cassette", u"    <MediaFeed>Cassette</MediaFeed>\r\n"},
        {&S::m_MediaSource, u"Auto", u"    <MediaFeed>Default</MediaFeed>\r\n"},
    };
    for (const auto& c : cases)
    {
        // Each case starts from the fixture's settings and is put back afterwards, so one case's
        // value cannot leak into the next.
        const JobHeaderSettings saved = m_Settings;
        // The cases show how values map: name lookups are case-sensitive ("gloss" gives 0);
        // keywords such as "ON", "RIGHT" or "bypass" match in any case; an unknown keyword gives
        // Default. A four-character SecurePrint value becomes a JobPin, while "12345" leaves
        // Method Off.
        m_Settings.*c.field = c.value;
        const std::u16string ticket = Build();
        EXPECT_NE(ticket.find(c.expected), std::u16string::npos) << Utf8(c.value) << "\n" << Utf8(ticket);
        m_Settings = saved;
    }

    m_Settings.m_Copies = 3;
    m_Settings.m_ColorShiftBrightness = -5;
    m_Settings.m_ColorShiftGreenRed = 7;
    // INT32_MIN must come out as -2147483648, so the writer's integer formatting cannot rely on
    // negating the value.
    m_Settings.m_ColorShiftBlueYellow = INT32_MIN;
    const std::u16string ticket = Build();
    EXPECT_NE(ticket.find(u"    <NumberOfCopies>3</NumberOfCopies>\r\n"), std::u16string::npos);
    EXPECT_NE(ticket.find(Lines({u"  <ColorSetting>", u"    <Brightness>-5</Brightness>",
                                 u"    <ColorAdjustGreenRed>7</ColorAdjustGreenRed>",
                                 u"    <ColorAdjustBlueYellow>-2147483648</ColorAdjustBlueYellow>",
                                 u"  </ColorSetting>"})),
              std::u16string::npos);
}

TEST(XmlEscapingTest, EveryCharacterHasItsForm)
{
    const struct
    {
        std::u16string value;
        std::u16string written;
    } cases[] = {
        {u"plain text ~!", u"plain text ~!"},
        {u"&<>\"'", u"&amp;&lt;&gt;&quot;&apos;"},
        {u"\u00e9\u20ac", u"&#x00E9;&#x20AC;"},
        {u"\U0001F600", u"&#x01F600;"},
        {u"\U0010FFFD", u"&#x10FFFD;"},
        {u"\t\n\r", u"&#x0009;&#x000A;&#x000D;"},
        {u"\u007F\u0085", u"&#x007F;&#x0085;"},
        // Characters no XML 1.0 document can hold, not even as references.
        {std::u16string(1, u'\0') + u"\u0001\u001F", u"&#xFFFD;&#xFFFD;&#xFFFD;"},
        {u"\uFFFE\uFFFF\uFFFD", u"&#xFFFD;&#xFFFD;&#xFFFD;"},
        {std::u16string{0xD83D, u'x'}, u"&#xFFFD;x"},             // high surrogate alone
        {std::u16string{0xDE00, 0xD83D}, u"&#xFFFD;&#xFFFD;"},     // low before high
        {std::u16string{u'a', 0xD83D}, u"a&#xFFFD;"},              // high at the end
    };
    for (const auto& c : cases)
    {
        // The output starts non-empty to show that AppendXmlEscaped appends to what is already
        // there instead of replacing it.
        std::u16string out = u"kept:";
        AppendXmlEscaped(out, c.value);
        EXPECT_EQ(Utf8(out), Utf8(u"kept:" + c.written)) << Utf8(c.written);
    }
}

TEST_F(PrintJobXmlTest, CreationDateIsFilledOnceAndEscaped)
{
    // With the date cleared, Build fills it from the clock and writes it back into m_Settings. The
    // later Build then reuses it and gives the identical document.
    m_Settings.m_JobCreationDateTime.clear();
    const std::u16string first = Build();
    const std::string date = Utf8(m_Settings.m_JobCreationDateTime);
    EXPECT_TRUE(IsCreationTime(date)) << date;
    EXPECT_EQ(TicketXPath(first, "string(/*/@CreationDate)"), date);
    // It stays for later tickets.
    EXPECT_EQ(Utf8(Build()), Utf8(first));

    m_Settings.m_JobCreationDateTime = u"\"now\" & <then>";
    const std::u16string set = Build();
    EXPECT_NE(set.find(u"  CreationDate=\"&quot;now&quot; &amp; &lt;then&gt;\"\r\n"), std::u16string::npos);
    EXPECT_EQ(TicketXPath(set, "string(/*/@CreationDate)"), "\"now\" & <then>");
}

TEST_F(PrintJobXmlTest, TokensProveEachPasswordWithTheServerSalt)
{
    PasswordAccounting();
    // PasswordAccounting sets every access to Password and gives each chosen name a matching row.
    // The ticket therefore carries three tokens, each a Base64 proof made with the session salt
    // and that row's server salt.
    const std::u16string ticket = Build();
    // The user's token sits inline inside User. Each information element instead carries its token
    // on its own line, followed by a TypeId of 1 for the first field and 2 for the second.
    const std::u16string expected =
        u"  <AccountingSetting>\r\n"
        u"    <User Name=\"alice\">" + TokenLine(u"Secret-1", m_Store.m_AccountingUsers[0].m_ServerAuthSalt) +
        u"</User>\r\n"
        u"    <InformationElement Name=\"Bridge\">\r\n" + TokenLine(u"b-pass", m_Store.m_Projects[0].m_ServerAuthSalt) +
        u"      <TypeId>1</TypeId>\r\n    </InformationElement>\r\n"
        u"    <InformationElement Name=\"Design\">\r\n" + TokenLine(u"d-pass", m_Store.m_Departments[0].m_ServerAuthSalt) +
        u"      <TypeId>2</TypeId>\r\n    </InformationElement>\r\n"
        u"  </AccountingSetting>\r\n";
    EXPECT_NE(ticket.find(expected), std::u16string::npos) << Utf8(ticket);
    // Validation's salt is never the one sent.
    EXPECT_EQ(ticket.find(TokenLine(u"Secret-1", m_Store.m_AccountingUsers[0].m_ClientAuthSalt)), std::u16string::npos);
    for (const char16_t* password : {u"Secret-1", u"b-pass", u"d-pass"})
        EXPECT_EQ(ticket.find(password), std::u16string::npos);
    // 88 Base64 characters for the 64 bytes.
    EXPECT_EQ(TicketXPath(ticket, "string-length(//*[local-name()='User']/*[local-name()='Token'])"), "88");
}

TEST_F(PrintJobXmlTest, NoTokenOutsidePasswordModeOrWithoutTheName)
{
    PasswordAccounting();
    const std::u16string bare = u"  <AccountingSetting>\r\n    <User Name=\"alice\"></User>\r\n"
                                u"    <InformationElement Name=\"Bridge\">\r\n      <TypeId>1</TypeId>\r\n"
                                u"    </InformationElement>\r\n    <InformationElement Name=\"Design\">\r\n"
                                u"      <TypeId>2</TypeId>\r\n    </InformationElement>\r\n  </AccountingSetting>\r\n";
    // Each change is applied to the fixture's members so Build sees it; copies taken first restore
    // the fixture before the next case.
    const std::function<void(CTevPrinterDataStore&, JobHeaderSettings&)> cases[] = {
        // Drop-down, required and none ask for no password.
        [](CTevPrinterDataStore& p, JobHeaderSettings&) {
            p.m_UserAccountingInfo.m_UserAccess = AccountingAccess::Dropdown;
            p.m_AccountingInformation[0].m_Id = AccountingAccess::Required;
            p.m_AccountingInformation[1].m_Id = AccountingAccess::None;
        },
        // The names are not in the fetched lists (case counts).
        [](CTevPrinterDataStore& p, JobHeaderSettings&) {
            p.m_AccountingUsers.clear();
            p.m_Projects[0].m_Name = u"bridge";
            p.m_Departments.clear();
        },
        // Salts that are not 64 bytes make no proof.
        [](CTevPrinterDataStore& p, JobHeaderSettings&) {
            p.m_UserAccountingInfo.m_SessionSalt.pop_back();
        },
    };
    for (const auto& change : cases)
    {
        CTevPrinterDataStore store = m_Store;
        JobHeaderSettings settings = m_Settings;
        // The expected "bare" section keeps every name and TypeId but drops all three tokens. So
        // one missing condition in one place is enough to drop every token it governs.
        change(m_Store, m_Settings);
        EXPECT_NE(Build().find(bare), std::u16string::npos);
        m_Store = store;
        m_Settings = settings;
    }
    // A 65-byte server salt on the project alone drops only Bridge's token; the element and its
    // TypeId are still written.
    m_Store.m_Projects[0].m_ServerAuthSalt.resize(65);
    const std::u16string ticket = Build();
    EXPECT_NE(ticket.find(u"    <InformationElement Name=\"Bridge\">\r\n      <TypeId>1</TypeId>"), std::u16string::npos);
}

TEST_F(PrintJobXmlTest, AccountingNamesAreEscaped)
{
    PasswordAccounting();
    m_Settings.m_UserName = u"a\"b<c'&";
    m_Settings.m_AcctInfo1Name = u"x\"/><User Name=\"evil";
    const std::u16string ticket = Build();
    // The apostrophe becomes &apos; inside a double-quoted attribute, just as every other markup
    // character is escaped.
    EXPECT_NE(ticket.find(u"    <User Name=\"a&quot;b&lt;c&apos;&amp;\"></User>\r\n"), std::u16string::npos);
    // Exactly one User element: the name that tries to close the attribute and open a second User
    // stays inside the attribute.
    EXPECT_EQ(TicketXPath(ticket, "count(//*[local-name()='User'])"), "1");
    EXPECT_EQ(TicketXPath(ticket, "string(//*[local-name()='InformationElement'][2]/@Name)"),
              "x\"/><User Name=\"evil");
}

TEST_F(PrintJobXmlTest, AccountingNameWithoutItsFieldFails)
{
    // Only one accounting field row exists, so a name for the second field (AcctInfo1) has no
    // field to go with and Build must throw std::invalid_argument.
    m_Store.m_AccountingInformation = {Row<CTevAccountingChildInfoEntry>(AccountingAccess::None, u"Project")};
    m_Settings.m_AcctInfo1Name = u"Design";
    m_Settings.m_JobCreationDateTime.clear();
    // The throw comes after the creation date was filled, so that fill survives the failure. The
    // settings' names are left as they were.
    EXPECT_THROW(BuildPrintJobXml(m_Settings, m_Store, kDefaultJobTicketNamespace), std::invalid_argument);
    // Only the creation date was filled.
    EXPECT_FALSE(m_Settings.m_JobCreationDateTime.empty());
    EXPECT_EQ(m_Settings.m_AcctInfo1Name, u"Design");

    // With the second name cleared, a name for the first field alone builds, because the store has
    // a row for it.
    m_Settings.m_AcctInfo1Name.clear();
    m_Settings.m_AcctInfo0Name = u"Bridge";
    Build();
    // With no accounting field rows at all, even the first name has no field, so Build throws
    // again.
    m_Store.m_AccountingInformation.clear();
    EXPECT_THROW(BuildPrintJobXml(m_Settings, m_Store, kDefaultJobTicketNamespace), std::invalid_argument);
}

// Values that try to change the document: markup closing their element, controls, lone
// surrogates, noncharacters. The document stays valid and each value comes back as itself with
// each character XML cannot hold replaced.
TEST_F(PrintJobXmlTest, HostileSettingsStayInsideTheirElements)
{
    PasswordAccounting();
    // The value has a control character, a lone high surrogate, a tab, a noncharacter and a
    // surrogate pair. The tab and the pair are legal in XML and must survive. The other three must
    // each become U+FFFD.
    const std::u16string hostile = u"</JobName><Injected a=\"1\"/>&amp;]]><!--" + std::u16string{0x0001, 0xD800, u'\t'} +
                                   u"\uFFFF\U0001F600'";
    // The expected UTF-8 read back. Each \xEF\xBF\xBD is U+FFFD, where the control, the lone
    // surrogate and the noncharacter stood. The tab, the emoji and the entity text "&amp;" come
    // back as literal text.
    const std::string readBack = "</JobName><Injected a=\"1\"/>&amp;]]><!--\xEF\xBF\xBD\xEF\xBF\xBD\t\xEF\xBF\xBD"
                                 "\xF0\x9F\x98\x80'";
    // Sets every text key at once, the accounting names and creation date included. Integer keys
    // are skipped because they have no text member to set.
    for (const HeaderKey& key : HeaderKeys())
        if (key.m_Kind != HeaderValueKind::Integer)
            m_Settings.*key.m_Text = hostile;
    const std::u16string ticket = Build();
    // No Injected element anywhere: the markup in each value was escaped, not parsed.
    EXPECT_EQ(TicketXPath(ticket, "count(//*[local-name()='Injected'])"), "0");
    const struct
    {
        std::string expression;
        std::string value;
    } reads[] = {
        {"string(//*[local-name()='JobName'])", readBack},
        {"string(//*[local-name()='JobSource'])", readBack},
        {"string(//*[local-name()='ColorMode'])", readBack},
        {"string(//*[local-name()='Percentage'])", readBack},
        {"string(//*[local-name()='User']/@Name)", readBack},
        {"string(//*[local-name()='InformationElement'][1]/@Name)", readBack},
        {"string(/*/@CreationDate)", readBack},
        {"string(//*[local-name()='Method'])", "Off"},
    };
    for (const auto& r : reads)
        EXPECT_EQ(TicketXPath(ticket, r.expression), r.value) << r.expression;

    // A four-unit PIN of the characters XML cannot hold.
    m_Settings.m_SecurePrint = std::u16string{0x0002, 0xDFFF, u'<', 0xFFFE};
    // After xmllint parses the ticket, each replaced unit reads back as U+FFFD and '<' reads back
    // as itself. The test expects the value to be treated as a four-unit PIN even though three of
    // its units cannot be written.
    EXPECT_EQ(TicketXPath(Build(), "string(//*[local-name()='JobPin'])"), "\xEF\xBF\xBD\xEF\xBF\xBD<\xEF\xBF\xBD");
}

TEST_F(PrintJobXmlTest, LongValuesComeBackWhole)
{
    // The final '&' lets the end of the value show that escaping reaches the last character of a
    // long value.
    m_Settings.m_JobName.assign(100000, u'n');
    m_Settings.m_JobName.back() = u'&';
    m_Settings.m_UserName.assign(50000, u'\u00e9');
    const std::u16string ticket = Build();
    EXPECT_EQ(TicketXPath(ticket, "string-length(//*[local-name()='JobName'])"), "100000");
    // XPath positions count from 1, so position 99999 returns the last two characters. The escaped
    // &amp; reads back as the single '&'.
    EXPECT_EQ(TicketXPath(ticket, "substring(//*[local-name()='JobName'], 99999)"), "n&");
    EXPECT_EQ(TicketXPath(ticket, "string-length(//*[local-name()='User']/@Name)"), "50000");
    EXPECT_NE(ticket.find(u"  <ColorSetting>\r\n"), std::u16string::npos);
}

TEST(JobTicketNamespaceTest, SettingOrDefault)
{
    EXPECT_TRUE(std::u16string_view(kDefaultJobTicketNamespace).ends_with(u"/JobTicket/"));
    // Unset and empty both give the default. Only a non-empty value replaces it.
    unsetenv("TEV_JOB_TICKET_NAMESPACE");
    EXPECT_EQ(JobTicketNamespace(), kDefaultJobTicketNamespace);
    setenv("TEV_JOB_TICKET_NAMESPACE", "", 1);
    EXPECT_EQ(JobTicketNamespace(), kDefaultJobTicketNamespace);
    setenv("TEV_JOB_TICKET_NAMESPACE", "urn:example:tickets", 1);
    EXPECT_EQ(JobTicketNamespace(), u"urn:example:tickets");
    // Unset again so other tests in the process still get the default namespace.
    unsetenv("TEV_JOB_TICKET_NAMESPACE");

    JobHeaderSettings settings;
    const CTevPrinterDataStore printer;
    EXPECT_EQ(TicketXPath(BuildPrintJobXml(settings, printer, u"urn:example:tickets"), "namespace-uri(/*)"),
              "urn:example:tickets");
    // Even a namespace setting is escaped.
    const std::u16string odd = BuildPrintJobXml(settings, printer, u"urn:x\"/><y a=\"&");
    // The namespace goes into the xmlns attribute escaped like any other value, so it cannot add
    // attributes or elements.
    EXPECT_NE(odd.find(u"<PrintJob xmlns=\"urn:x&quot;/&gt;&lt;y a=&quot;&amp;\"\r\n"), std::u16string::npos);
    // Only well-formedness is checked here, with no schema, since the namespace is not the
    // ticket's own.
    EXPECT_EQ(XmlLint("--noout", odd).status, 0);
}

} // namespace
