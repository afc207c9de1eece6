// The "TevHeader" subtree through the export: the order of its checks, the help listings, the
// text, integer and password setters, and "Get" on the default printer, judged by xmllint.
#include "ExportCall.h"
#include "TicketCheck.h"
#include "commands/SnmpDllState.h"

#include <gtest/gtest.h>

namespace {

// Codes the export returns for rejected TevHeader keys. Without a TEV printer, every key longer
// than "TevHeader" gets kNotTev. With one, a missing part gets kMissing and an unknown subcommand
// or field gets kUnknown. A Copies value that will not parse gets kNotANumber, and a Get the
// printer data cannot satisfy gets kUnspecified.
constexpr uint32_t kNotTev = 0x2000000Au;
constexpr uint32_t kMissing = 0x20000004u;
constexpr uint32_t kUnknown = 0x20000002u;
constexpr uint32_t kNotANumber = 0x20000005u;
constexpr uint32_t kUnspecified = 0x20000001u;

// Maps an absent text to "(null)", so a case can expect "no text" as an ordinary string.
std::string Text(const ExportResult& r) { return r.text ? WtoA(*r.text) : std::string("(null)"); }

// The default printer of the family, and the header as a fresh library has it.
class TevHeaderCommandsTest : public ::testing::Test
{
protected:
    // Selecting the family's default printer and resetting the header gives each test the fresh
    // defaults, such as the job name "Document". The ASSERT ends the test if the printer cannot be
    // selected.
    void SetUp() override
    {
        ASSERT_EQ(CallExport(u"Printer.Set.TevDefaultPrinter").code, 0u);
        DllState().m_JobHeader = JobHeaderSettings();
    }
    // Deselecting the printer restores the no-printer state for whatever runs next.
    void TearDown() override
    {
        DllState().m_JobHeader = JobHeaderSettings();
        CallExport(u"Printer.Set.Null");
    }

    // Runs TevHeader.Get and expects success, value 0 and an empty TicketProblems report. EXPECT
    // is used because ASSERT cannot appear in a function that returns a value. An absent text
    // becomes an empty ticket, and failures are still recorded.
    static std::u16string Ticket()
    {
        const auto r = CallExport(u"TevHeader.Get");
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(r.value, 0u);
        const std::u16string ticket = r.text.value_or(u"");
        EXPECT_EQ(TicketProblems(ticket), "");
        return ticket;
    }

    // XPath string() of the first element with this local name, so namespaces do not matter. It
    // yields the element's decoded text, or "" when no such element exists.
    static std::string Element(const std::u16string& ticket, const std::string& name)
    {
        return TicketXPath(ticket, "string(//*[local-name()='" + name + "'])");
    }
};

TEST_F(TevHeaderCommandsTest, ChecksInTheirOrder)
{
    // With no printer, "TevHeader" alone still gets kMissing because its length is judged first.
    // Every longer key, even an unknown subcommand, gets kNotTev, so the family check runs before
    // the subcommand lookup.
    CallExport(u"Printer.Set.Null");
    const struct
    {
        std::u16string key;
        uint32_t code;
    } withoutPrinter[] = {
        {u"TevHeader", kMissing}, // too short before the family check
        {u"TevHeader.?", kNotTev}, {u"TevHeader.Set", kNotTev}, {u"TevHeader.Set.?", kNotTev},
        {u"TevHeader.Get", kNotTev}, {u"TevHeader.Set.JobName.x", kNotTev}, {u"TevHeader.Nothing", kNotTev},
    };
    for (const auto& c : withoutPrinter)
        EXPECT_EQ(CallExport(c.key).code, c.code) << WtoA(c.key);
    // The refused JobName set left the default in place.
    EXPECT_EQ(DllState().m_JobHeader.m_JobName, u"Document");

    // A printer whose name holds the family's word in any case passes.
    DllState().m_CurrentPrinter.m_Name = u"office-tev";
    // Only the name was changed, without selecting through Printer.Set, and the family check
    // passes.
    EXPECT_EQ(CallExport(u"TevHeader.Set.JobName.x").code, 0u);

    // With the printer, "Set" without a field gets kMissing, and unknown or numeric field names
    // get kUnknown. Get ignores whatever follows it, and command words match in any case.
    ASSERT_EQ(CallExport(u"Printer.Set.TevDefaultPrinter").code, 0u);
    const struct
    {
        std::u16string key;
        uint32_t code;
    } withPrinter[] = {
        {u"TevHeader", kMissing},          {u"TevHeader.Set", kMissing},
        {u"TevHeader.Nothing", kUnknown},  {u"TevHeader.Set.Nothing.x", kUnknown},
        {u"TevHeader.Set.3.x", kUnknown},  {u"TevHeader.Get.whatever.follows", 0},
        {u"TEVHEADER.get", 0},
    };
    for (const auto& c : withPrinter)
        EXPECT_EQ(CallExport(c.key).code, c.code) << WtoA(c.key);
}

TEST_F(TevHeaderCommandsTest, HelpListings)
{
    // Exact equality, so the order of names and the "..." suffix that marks the Set subtree are
    // both fixed.
    EXPECT_EQ(*CallExport(u"TevHeader.?").text, SubCommandListing(u"TevHeader", {u"Get", u"Set..."}));
    EXPECT_EQ(*CallExport(u"TevHeader.Set.?").text,
              SubCommandListing(u"TevHeader.Set",
                                {u"AcctInfo0Name", u"AcctInfo0ValidPassword", u"AcctInfo1Name",
                                 u"AcctInfo1ValidPassword", u"Alignment", u"Collation", u"ColorMode",
                                 u"ColorShiftBlueYellow", u"ColorShiftBrightness", u"ColorShiftGreenRed", u"Copies",
                                 u"CurrentMediaSizeLongExtent", u"CurrentMediaSizeShortExtent", u"ExitTray",
                                 u"FolderPresetName", u"JobCreationDateTime", u"JobName", u"JobSource", u"MediaName",
                                 u"MediaSource", u"Mirror", u"Orientation", u"PsPresetName", u"QualityPresetName",
                                 u"RemoveBorder", u"Scaling", u"SecurePrint", u"Separator", u"StampName", u"UserName",
                                 u"UserValidPassword"}));
}

TEST_F(TevHeaderCommandsTest, TextSetters)
{
    // Each case pairs a key with the echoed text and a member pointer to the field it must change.
    // The value is everything after the field name, so "Plan v2.final" keeps its dots and " alice
    // " keeps its spaces. No value echoes nothing and stores "". "JobName.." stores ".".
    const struct
    {
        std::u16string key;
        std::string text;
        std::u16string JobHeaderSettings::*field;
        std::u16string stored;
    } cases[] = {
        {u"TevHeader.Set.JobName.Plan v2.final", "Plan v2.final", &JobHeaderSettings::m_JobName, u"Plan v2.final"},
        {u"TevHeader.Set.JobName", "(null)", &JobHeaderSettings::m_JobName, u""},
        {u"TevHeader.Set.JobName..", ".", &JobHeaderSettings::m_JobName, u"."},
        {u"tevheader.set.medianame.Gloss", "Gloss", &JobHeaderSettings::m_MediaName, u"Gloss"},
        {u"TevHeader.Set.Orientation.Landscape", "Landscape", &JobHeaderSettings::m_Orientation, u"Landscape"},
        {u"TevHeader.Set.UserName. alice ", " alice ", &JobHeaderSettings::m_UserName, u" alice "},
    };
    for (const auto& c : cases)
    {
        const auto r = CallExport(c.key);
        EXPECT_EQ(r.code, 0u) << WtoA(c.key);
        EXPECT_EQ(r.value, 0u);
        EXPECT_EQ(Text(r), c.text) << WtoA(c.key);
        // ".*" applies the member pointer to the live header, so each case checks its own field.
        EXPECT_EQ(DllState().m_JobHeader.*c.field, c.stored) << WtoA(c.key);
    }
}

TEST_F(TevHeaderCommandsTest, IntegerSetters)
{
    auto& header = DllState().m_JobHeader;
    // Order matters: the failing cases expect Copies to still hold the 7 set by the case before
    // them, so a refused value leaves the field untouched. Spaces and "+" are accepted, and the
    // echo is the raw text. 99999999999 clamps to INT32_MAX and its negative to INT32_MIN. Hex and
    // decimals are refused.
    const struct
    {
        std::u16string key;
        uint32_t code;
        std::string text;
        int32_t stored; // Copies afterwards
    } cases[] = {
        {u"TevHeader.Set.Copies. 3 ", 0, " 3 ", 3},
        {u"TevHeader.Set.Copies.+12", 0, "+12", 12},
        {u"TevHeader.Set.Copies.99999999999", 0, "99999999999", INT32_MAX},
        {u"TevHeader.Set.Copies.-99999999999", 0, "-99999999999", INT32_MIN},
        {u"TevHeader.Set.Copies.7", 0, "7", 7},
        {u"TevHeader.Set.Copies", kMissing, "(null)", 7},
        {u"TevHeader.Set.Copies.3a", kNotANumber, "(null)", 7},
        {u"TevHeader.Set.Copies.1.5", kNotANumber, "(null)", 7},
        {u"TevHeader.Set.Copies.0x10", kNotANumber, "(null)", 7},
    };
    for (const auto& c : cases)
    {
        const auto r = CallExport(c.key);
        EXPECT_EQ(r.code, c.code) << WtoA(c.key);
        EXPECT_EQ(Text(r), c.text) << WtoA(c.key);
        if (c.code == 0)
        {
            // Value carries the stored integer only on success.
            EXPECT_EQ(r.value, static_cast<uint32_t>(c.stored)) << WtoA(c.key);
        }
        EXPECT_EQ(header.m_Copies, c.stored) << WtoA(c.key);
    }
    // A negative result comes back in value as its two's complement, so -5 reads as 0xFFFFFFFB.
    EXPECT_EQ(CallExport(u"TevHeader.Set.ColorShiftBrightness.-5").value, static_cast<uint32_t>(-5));
    EXPECT_EQ(CallExport(u"TevHeader.Set.colorshiftgreenred.4").code, 0u);
    EXPECT_EQ(CallExport(u"TevHeader.Set.ColorShiftBlueYellow.-1").code, 0u);
    EXPECT_EQ(header.m_ColorShiftBrightness, -5);
    EXPECT_EQ(header.m_ColorShiftGreenRed, 4);
    EXPECT_EQ(header.m_ColorShiftBlueYellow, -1);
}

TEST_F(TevHeaderCommandsTest, PasswordsAreKeptButNeverEchoed)
{
    // The password is everything after the field name, dots and angle brackets included, and the
    // setter returns no text at all.
    for (const char16_t* key : {u"UserValidPassword", u"AcctInfo0ValidPassword", u"AcctInfo1ValidPassword"})
    {
        const auto r = CallExport(u"TevHeader.Set." + std::u16string(key) + u".pa.ss<word>");
        EXPECT_EQ(r.code, 0u) << WtoA(key);
        EXPECT_FALSE(r.text.has_value()) << WtoA(key);
    }
    const JobHeaderSettings& header = DllState().m_JobHeader;
    EXPECT_EQ(header.m_UserValidPassword, u"pa.ss<word>");
    EXPECT_EQ(header.m_AcctInfo0ValidPassword, u"pa.ss<word>");
    EXPECT_EQ(header.m_AcctInfo1ValidPassword, u"pa.ss<word>");
    // User and account names make the ticket write the elements where a token could appear, so the
    // searches below check a ticket that has them.
    CallExport(u"TevHeader.Set.UserName.alice");
    CallExport(u"TevHeader.Set.AcctInfo0Name.Bridge");
    const std::u16string ticket = Ticket();
    EXPECT_EQ(ticket.find(u"pa.ss"), std::u16string::npos);
    EXPECT_EQ(ticket.find(u"word"), std::u16string::npos);
}

TEST_F(TevHeaderCommandsTest, GetOnTheDefaultPrinter)
{
    // "&" must come back unescaped through Element, so the ticket holds it escaped yet parses.
    // JobSource, Method and ColorMode are checked without being set, as the default printer gives
    // them.
    CallExport(u"TevHeader.Set.JobName.Plan & section");
    CallExport(u"TevHeader.Set.PsPresetName.Default");
    CallExport(u"TevHeader.Set.QualityPresetName.Photo");
    CallExport(u"TevHeader.Set.MediaName.Bond");
    CallExport(u"TevHeader.Set.StampName.Demo");
    CallExport(u"TevHeader.Set.FolderPresetName.No Folder");
    CallExport(u"TevHeader.Set.Copies.2");
    CallExport(u"TevHeader.Set.UserName.anyone");
    CallExport(u"TevHeader.Set.AcctInfo1Name.Design");
    const std::u16string ticket = Ticket();
    const struct
    {
        std::string element;
        std::string value;
    } expected[] = {
        {"JobName", "Plan & section"}, {"JobSource", "TEV Job"}, {"PsPresetId", "1"},
        {"PrintQualityPresetId", "3"}, {"MediaId", "1"},         {"MediaType", "1"},
        {"StampPresetId", "3"},        {"FoldingPresetId", "1"}, {"NumberOfCopies", "2"},
        {"Method", "Off"},             {"ColorMode", "Color"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(Element(ticket, e.element), e.value) << e.element;
    // The default printer asks for no password: names without tokens.
    EXPECT_NE(ticket.find(u"    <User Name=\"anyone\"></User>\r\n    <InformationElement Name=\"Design\">\r\n"
                          u"      <TypeId>2</TypeId>\r\n"),
              std::u16string::npos);

    // The creation date, filled by the first ticket, stays.
    const std::u16string date = DllState().m_JobHeader.m_JobCreationDateTime;
    EXPECT_FALSE(date.empty());
    // A second Get reproduces the ticket exactly, and the date is not refreshed.
    EXPECT_EQ(Ticket(), ticket);
    EXPECT_EQ(DllState().m_JobHeader.m_JobCreationDateTime, date);
}

TEST_F(TevHeaderCommandsTest, GetFailsWhenThePrinterDescribesNoAccountingField)
{
    // With one accounting entry left, AcctInfo1 has no description, so a named AcctInfo1 makes Get
    // fail with no text.
    DllState().m_PrinterData.m_AccountingInformation.resize(1);
    CallExport(u"TevHeader.Set.AcctInfo1Name.Design");
    const auto r = CallExport(u"TevHeader.Get");
    EXPECT_EQ(r.code, kUnspecified);
    EXPECT_FALSE(r.text.has_value());
    // The next command still runs.
    CallExport(u"TevHeader.Set.AcctInfo1Name");
    Ticket();
}

} // namespace
