// The "Tev" subtree through the export, on a store filled here: the family check, the help
// listings, every list command and each list's own fields, the accounting subtrees with their
// checks, and the codes that come before the network.
#include "ExportCall.h"
#include "ZelCStringConversions.h"
#include "commands/SnmpDllState.h"
#include "printerdata/TevCredentialProof.h"

#include <gtest/gtest.h>

using namespace TevSnmpAgentDataTypes;

namespace {

// Codes the export is expected to return, named by the case that reaches them; a few more codes
// are written out in place in the tests.
constexpr uint32_t kNotTev = 0x2000000Au;
constexpr uint32_t kMissing = 0x20000004u;
constexpr uint32_t kUnknown = 0x20000002u;
constexpr uint32_t kUnknownField = 0x20000003u;
constexpr uint32_t kNotANumber = 0x20000005u;
constexpr uint32_t kInvalidIndex = 1413u;
constexpr uint32_t kUnspecified = 0x20000001u;

// Maps an absent text to "(null)", so one string in an Answer can state either a text or its
// absence.
std::string Text(const ExportResult& r) { return r.text ? WtoA(*r.text) : std::string("(null)"); }

// Fills the three fields every list entry has; any entry type with m_Index, m_Id and m_Name works.
template <class TEntry>
TEntry Row(uint32_t index, int32_t id, const char16_t* name)
{
    TEntry row;
    row.m_Index = index;
    row.m_Id = id;
    row.m_Name = name;
    return row;
}

// Gives 64 bytes counting up from first, wrapped to 8 bits by the cast. For example, Salt(0x80)
// runs 0x80..0xBF.
std::vector<uint8_t> Salt(uint8_t first)
{
    std::vector<uint8_t> salt(64);
    for (size_t i = 0; i < salt.size(); ++i)
        salt[i] = static_cast<uint8_t>(first + i);
    return salt;
}

// A selected printer of the family whose store holds rows in every list.
class TevCommandsTest : public ::testing::Test
{
protected:
    // The Null selection comes first so that the fields written below are not replaced by it. The
    // name "tev-7" is what lets the family check pass.
    void SetUp() override
    {
        CallExport(u"Printer.Set.Null");
        auto& state = DllState();
        state.m_CurrentPrinter.m_Description = u"Wide-format plotter";
        state.m_CurrentPrinter.m_Name = u"tev-7";
        CTevPrinterDataStore& store = state.m_PrinterData;
        // Four process colorants reads as colour (IsColor 1); PrinterQuestions lowers this to 1 to
        // get mono.
        store.m_ProcessColorants = 4;
        store.m_SecurePrintRequired = u"TRUE";
        store.m_ClearAccountingInfoAfterPrint = u"no";
        store.m_CurrentPrinterState = u"Ready";
        store.m_RawPortVersion = u"2.1";
        store.m_AnonymousMonoAllowed = 0;
        store.m_AnonymousColorAllowed = 1;
        // Stamp indexes are not positions: the third row has index 7, and its name holds a dot, so
        // name lookups must take the rest of the key.
        store.m_Stamps = {Row<CTevStampEntry>(1, 101, u"No Stamp"), Row<CTevStampEntry>(2, 102, u"Draft"),
                          Row<CTevStampEntry>(7, 107, u"a.b")};
        // 0x76543210 is 1985229328 in decimal, which is what Media.Types.1.Id must show.
        CTevMediaEntry media = Row<CTevMediaEntry>(3, 0x76543210, u"Gloss");
        media.m_Id64Bit = 0xFEDCBA9876543210ull;
        media.m_Type = 7;
        store.m_Media = {Row<CTevMediaEntry>(1, 1, u"Bond"), media};
        CTevPrintQualityPresetEntry preset = Row<CTevPrintQualityPresetEntry>(2, 202, u"Photo");
        // The shifts are stored as unsigned bytes and read back as signed 8-bit values. For
        // example, 250 reads as -6, 130 as -126, 127 as 127 and 128 as -128.
        preset.m_GrayBrightness = 250;
        preset.m_GrayContrast = 5;
        preset.m_ColorBrightness = 130;
        preset.m_ColorContrast = 127;
        preset.m_GreenRed = 250;
        preset.m_BlueYellow = 128;
        store.m_PrintQualityPresets = {Row<CTevPrintQualityPresetEntry>(1, 201, u"CAD"), preset};
        store.m_FolderPresets = {Row<CTevFolderPresetEntry>(1, 301, u"No Folder")};
        store.m_PsPresets = {Row<CTevPsPresetEntry>(1, 401, u"Default")};
        CTevPageSizeEntry page = Row<CTevPageSizeEntry>(1, 0, u"A0");
        page.m_Unit = 1;
        page.m_ShortExtent = 8410;
        page.m_LongExtent = 11890;
        store.m_PageSizes = {page};
        CTevExitTrayLocationEntry tray = Row<CTevExitTrayLocationEntry>(1, 0, u"");
        tray.m_Value = 3;
        store.m_ExitTrays = {tray};
        // Colorants skip Row, so Index and Id keep their defaults (Toner.1.Index reads 0); name
        // lookups use m_SupplyName.
        CTevColorantEntry black, cyan;
        black.m_SupplyName = u"Black ink";
        black.m_CurrentLevel = 80;
        cyan.m_SupplyName = u"Cyan ink";
        cyan.m_MaxCapacity = 200;
        cyan.m_CurrentLevel = 55;
        store.m_Colorants = {black, cyan};
        // 3750 of 5000 gives the expected "75%". The "Manual" input sets no maximum capacity, and
        // its Capacity gives no text.
        CTevPrtInputEntry roll = Row<CTevPrtInputEntry>(0, 1, u"Roll 1");
        roll.m_Type = 6;
        roll.m_Units = 3;
        roll.m_CrossFeedDimension = 360000;
        roll.m_MaxCapacity = 5000;
        roll.m_CurrentLevel = 3750;
        roll.m_Status = 4;
        roll.m_MediaName = u"Bond";
        CTevPrtInputEntry empty = Row<CTevPrtInputEntry>(0, 2, u"Manual");
        empty.m_Units = 4;
        empty.m_CrossFeedDimension = 841000;
        empty.m_CurrentLevel = 10;
        store.m_Inputs = {roll, empty};
        // The name lists are kept apart from the accounting rows: "bob" is only listed here, so
        // the user checks do not know him.
        store.m_UserNames = {Row<CTevUserNameListEntry>(1, 0, u"alice"), Row<CTevUserNameListEntry>(2, 0, u"bob")};
        store.m_ProjectNames = {Row<CTevProjectNameListEntry>(4, 0, u"Bridge")};
        store.m_DepartmentNames = {Row<CTevDepartmentNameListEntry>(9, 0, u"Design")};

        // Accounting: users by password, projects by password, departments by drop-down.
        store.m_UserAccountingInfo.m_SessionSalt = Salt(0);
        // Password access is what makes a correct user name ask for a password next.
        store.m_UserAccountingInfo.m_UserAccess = AccountingAccess::Password;
        store.m_UserAccountingInfo.m_UserNamePrompt = u"User name";
        store.m_UserAccountingInfo.m_UserNameDefault = u"%USERNAME%";
        // Index 3 is what User.OIDofName.alice returns, while its position is 0.
        CTevAccountingUserEntry alice = Row<CTevAccountingUserEntry>(3, 0, u"alice");
        SetCredentials(alice, u"Secret-1");
        alice.m_MonoAllowed = 1;
        alice.m_ColorAllowed = 0;
        store.m_AccountingUsers = {alice};
        // For this entry type the id slot carries the access mode, which Project.Access reads back
        // as "password" 4.
        CTevAccountingChildInfoEntry projects = Row<CTevAccountingChildInfoEntry>(1, AccountingAccess::Password, u"Project");
        projects.m_Default = u"Bridge";
        CTevAccountingChildInfoEntry departments =
            Row<CTevAccountingChildInfoEntry>(2, AccountingAccess::Dropdown, u"Department");
        store.m_AccountingInformation = {projects, departments};
        CTevAccountingChildEntry bridge = Row<CTevAccountingChildEntry>(4, 0, u"Bridge");
        SetCredentials(bridge, u"b-pass");
        store.m_Projects = {bridge};
        store.m_Departments = {Row<CTevAccountingChildEntry>(9, 0, u"Design")};
    }

    // Selecting Null again keeps this filled store out of the next test.
    void TearDown() override { CallExport(u"Printer.Set.Null"); }

    // Sets fixed client and server salts, then stores the proof of the password. The proof uses
    // Salt(0), the same bytes SetUp stores as m_SessionSalt. A failed ASSERT_TRUE here returns
    // only from this function, not from the calling test.
    static void SetCredentials(CTevCredentialBytes& entry, std::u16string_view password)
    {
        entry.m_ClientAuthSalt = Salt(0x40);
        entry.m_ServerAuthSalt = Salt(0x80);
        CProofBytes proof{};
        ASSERT_TRUE(CredentialProof(password, Salt(0), entry.m_ClientAuthSalt, proof));
        entry.m_ClientAuthToken.assign(proof.begin(), proof.end());
    }

    // One expected export result. Value is compared only when code is 0.
    struct Answer
    {
        std::u16string key;
        uint32_t code;
        std::string text;   // "(null)" when the export gives none
        uint32_t value;
    };

    static void Expect(std::initializer_list<Answer> answers)
    {
        for (const Answer& a : answers)
        {
            const auto r = CallExport(a.key);
            EXPECT_EQ(r.code, a.code) << WtoA(a.key);
            EXPECT_EQ(Text(r), a.text) << WtoA(a.key);
            if (a.code == 0)
            {
                EXPECT_EQ(r.value, a.value) << WtoA(a.key);
            }
        }
    }
};

// Name "tev-7" passes at first. Renaming to "plotter" leaves only a description without the
// letters, so even fetches are refused with kNotTev. "Plotter by Tev" passes in mixed case. "T E
// V" does not count, because the letters must be adjacent.
TEST_F(TevCommandsTest, FamilyCheck)
{
    Expect({{u"Tev.IsColor", 0, "1", 1}, {u"Tev", kMissing, "(null)", 0}, {u"Tev.Nothing", kUnknown, "(null)", 0}});
    // The description or the name must hold "TEV", in any mix of case.
    auto& printer = DllState().m_CurrentPrinter;
    printer.m_Name = u"plotter";
    Expect({{u"Tev.IsColor", kNotTev, "(null)", 0}, {u"Tev.Stamps.Count", kNotTev, "(null)", 0},
            {u"Tev.Fetch.Data", kNotTev, "(null)", 0}});
    printer.m_Description = u"Plotter by Tev";
    Expect({{u"Tev.IsColor", 0, "1", 1}});
    printer.m_Description = u"T E V";
    Expect({{u"Tev.Info", kNotTev, "(null)", 0}});
    // Help listings need no printer.
    for (const std::u16string key : {u"Tev.?", u"Tev.Stamps.?", u"Tev.Fetch.?", u"Tev.Media.Current.?"})
        EXPECT_EQ(CallExport(key).code, 0u) << WtoA(key);
}

TEST_F(TevCommandsTest, HelpListings)
{
    // Shared by lists with only the three common fields. ExitTray, Toner, the media lists and
    // Quality offer no OIDofName and add their own fields.
    const std::initializer_list<const char16_t*> list = {u"Count",     u"IndexOfName.[Name]", u"OIDofName.[Name]",
                                                         u"Info",      u"[#].Index",          u"[#].Id",
                                                         u"[#].Name"};
    const struct
    {
        std::u16string key;
        std::u16string prefix;
        std::initializer_list<const char16_t*> lines;
    } cases[] = {
        {u"Tev.?", u"Tev",
         {u"Info", u"IsColor", u"IsMono", u"EnforceSecurePrint", u"ClearAccountingInfo", u"PrinterState",
          u"RawPortVersion", u"Reset", u"Fetch...", u"Media...", u"User...", u"Project...", u"Department...",
          u"UserList...", u"ProjectList...", u"DepartmentList...", u"Toner...", u"Stamps...", u"Presets...",
          u"ExitTray..."}},
        {u"Tev.Stamps.?", u"Tev.Stamps", list},
        {u"Tev.UserList.?", u"Tev.UserList", list},
        {u"Tev.Presets.Hpgl.?", u"Tev.Presets.Hpgl", list},
        {u"Tev.ExitTray.?", u"Tev.ExitTray",
         {u"Count", u"IndexOfName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name", u"[#].Value"}},
        {u"Tev.Toner.?", u"Tev.Toner",
         {u"Count", u"IndexOfName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name", u"[#].MaxCapacity",
          u"[#].Level"}},
        {u"Tev.Media.?", u"Tev.Media", {u"Current..", u"Types...", u"Size..."}},
        {u"Tev.Media.Size.?", u"Tev.Media.Size",
         {u"Count", u"IndexOfName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name", u"[#].ShortExtent",
          u"[#].LongExtent", u"[#].Units"}},
        {u"Tev.Media.Types.?", u"Tev.Media.Types",
         {u"Count", u"IndexOfName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name", u"[#].Type", u"[#].Id64Bit"}},
        {u"Tev.Media.Current.?", u"Tev.Media.Current",
         {u"Count", u"IndexOfName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name", u"[#].Type", u"[#].Units",
          u"[#].CrossFeed", u"[#].Units", u"[#].MaxCapacity", u"[#].CurrentLevel", u"[#].Status", u"[#].MediaName",
          u"[#].Capacity", u"[#].Size", u"[#].Inches", u"[#].mm"}},
        {u"Tev.Presets.?", u"Tev.Presets", {u"Quality...", u"Hpgl...", u"Ps...", u"Folder..."}},
        {u"Tev.Presets.Quality.?", u"Tev.Presets.Quality",
         {u"Count", u"IndexOfName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name", u"[#].GrayContrastShift",
          u"[#].GrayBrightnessShift", u"[#].ColorBrightnessShift", u"[#].ColorContrastShift", u"[#].GreenRedShift",
          u"[#].BlueYellowShift"}},
        {u"Tev.User.?", u"Tev.User",
         {u"ValidateName.[UserName]", u"ValidatePassword.[Password]", u"Access", u"Prompt", u"Default",
          u"Anonymous...", u"SecurePrintRequired", u"Count", u"IndexOfName.[Name]", u"OIDofName.[Name]", u"Info",
          u"[#].Name", u"[#].Index", u"[#].Id", u"[#].MonoAllowed", u"[#].ColorAllowed"}},
        {u"Tev.User.Anonymous.?", u"Tev.User.Anonymous", {u"MonoAllowed.", u"ColorAllowed"}},
        {u"Tev.Project.?", u"Tev.Project",
         {u"ValidateName.[Name]", u"ValidatePassword.[Password]", u"Access", u"Prompt", u"Default", u"Count",
          u"IndexOfName.[Name]", u"OIDofName.[Name]", u"Info", u"[#].Index", u"[#].Id", u"[#].Name"}},
        {u"Tev.Fetch.?", u"Tev.Fetch",
         {u"Data", u"Basic", u"UserInterface", u"All",
          u"Accounting [.User.UserIndexList...] [.Project.ProjectIndexList...] [.Department.DepartmentIndexList...]",
          u"Accounting. [UserIndex | -99] . [ProjectIndex | -99] . [DepartmentIndex | -99]"}},
    };
    for (const auto& c : cases)
    {
        const auto r = CallExport(c.key);
        ASSERT_EQ(r.code, 0u) << WtoA(c.key);
        // SubCommandListing builds the expected text from the prefix and entries, so only the
        // entries and their order are stated here.
        EXPECT_EQ(r.text, SubCommandListing(c.prefix, c.lines)) << WtoA(c.key);
    }
}

// EnforceSecurePrint and User.SecurePrintRequired both read m_SecurePrintRequired: the text as
// stored, value 1 for "TRUE" and 0 for "no". Text-only answers such as PrinterState keep value 0.
TEST_F(TevCommandsTest, PrinterQuestions)
{
    Expect({
        {u"Tev.IsColor", 0, "1", 1},
        {u"Tev.IsMono", 0, "0", 0},
        {u"Tev.EnforceSecurePrint", 0, "TRUE", 1},
        {u"Tev.ClearAccountingInfo", 0, "no", 0},
        {u"Tev.User.SecurePrintRequired", 0, "TRUE", 1},
        {u"Tev.PrinterState", 0, "Ready", 0},
        {u"Tev.RawPortVersion", 0, "2.1", 0},
    });
    DllState().m_PrinterData.m_ProcessColorants = 1;
    Expect({{u"Tev.IsColor", 0, "0", 0}, {u"Tev.IsMono", 0, "1", 1}});
}

// Tev.Info must equal DumpStore's text exactly. Reset then empties the device lists and gives
// RawPortVersion "0" and EnforceSecurePrint "False". It keeps the user, project and department
// name lists. Project.Access now gives 0x2000000F, because the accounting description is gone.
TEST_F(TevCommandsTest, InfoAndReset)
{
    std::u16string dump;
    DllState().m_PrinterData.DumpStore(dump);
    EXPECT_EQ(CallExport(u"Tev.Info").text, dump);
    EXPECT_NE(WtoA(dump).find("\nTevStamps: count = 3\n   Index:1,  Id:101,  Name:No Stamp"), std::string::npos);

    Expect({{u"Tev.Reset", 0, "(null)", 0},
            {u"Tev.Stamps.Count", 0, "0", 0},
            {u"Tev.Presets.Quality.Count", 0, "0", 0},
            {u"Tev.RawPortVersion", 0, "0", 0},
            {u"Tev.EnforceSecurePrint", 0, "False", 0},
            {u"Tev.UserList.Count", 0, "2", 2},
            {u"Tev.ProjectList.Count", 0, "1", 1},
            {u"Tev.DepartmentList.0.Name", 0, "Design", 0},
            {u"Tev.Presets.Hpgl.Count", 0, "0", 0},
            {u"Tev.Project.Access", 0x2000000Fu, "(null)", 0}});
}

// Lookups answer in value, not text. IndexOfName gives the 0-based position, OIDofName the row's
// m_Index, and a miss gives 0xFFFFFFFF. Names match case-sensitively, while command words match in
// any case. Spaces around a position are accepted. "0x1", "x" and an unknown word where a position
// stands are not numbers. Positions 3 and -1 are out of range for three rows. A position without a
// field is missing.
TEST_F(TevCommandsTest, ListCommands)
{
    Expect({
        {u"Tev.Stamps.Count", 0, "3", 3},
        {u"Tev.Stamps.IndexOfName.Draft", 0, "(null)", 1},
        {u"Tev.Stamps.IndexOfName.a.b", 0, "(null)", 2}, // a name with a dot
        {u"Tev.Stamps.IndexOfName.draft", 0, "(null)", 0xFFFFFFFFu},
        {u"Tev.Stamps.IndexOfName", 0, "(null)", 0xFFFFFFFFu},
        {u"Tev.Stamps.OIDofName.a.b", 0, "(null)", 7},
        {u"Tev.Stamps.OIDofName.None", 0, "(null)", 0xFFFFFFFFu},
        {u"Tev.Stamps.0.Name", 0, "No Stamp", 0},
        {u"Tev.Stamps.2.Index", 0, "7", 7},
        {u"Tev.Stamps.1.Id", 0, "102", 102},
        {u"Tev.Stamps. 1 .Name", 0, "Draft", 0},
        {u"Tev.STAMPS.1.NAME", 0, "Draft", 0},
        {u"Tev.Stamps.0", kMissing, "(null)", 0},
        {u"Tev.Stamps", kMissing, "(null)", 0},
        {u"Tev.Stamps.3.Name", kInvalidIndex, "(null)", 0},
        {u"Tev.Stamps.-1.Name", kInvalidIndex, "(null)", 0},
        {u"Tev.Stamps.x.Name", kNotANumber, "(null)", 0},
        {u"Tev.Stamps.Nothing", kNotANumber, "(null)", 0},
        {u"Tev.Stamps.0x1.Name", kNotANumber, "(null)", 0},
        {u"Tev.Stamps.0.Value", kUnknownField, "(null)", 0},
        {u"Tev.UserList.OIDofName.bob", 0, "(null)", 2},
        {u"Tev.ProjectList.0.Index", 0, "4", 4},
        {u"Tev.DepartmentList.IndexOfName.Design", 0, "(null)", 0},
        {u"Tev.Presets.Hpgl.Count", 0, "0", 0},
        {u"Tev.Presets.Hpgl.0.Name", kInvalidIndex, "(null)", 0},
        {u"Tev.Presets.Hpgl", kMissing, "(null)", 0},
        {u"Tev.Presets.Ps.0.Name", 0, "Default", 0},
        {u"Tev.Presets.Folder.0.Id", 0, "301", 301},
    });
    // Each row is written as "Index:n,  Id:n,  Name:s" on its own line, with two spaces before
    // each label after the first.
    const auto info = CallExport(u"Tev.Stamps.Info");
    EXPECT_EQ(Text(info), "\nTevStamps: count = 3\n   Index:1,  Id:101,  Name:No Stamp\n   Index:2,  Id:102,  Name:Draft"
                          "\n   Index:7,  Id:107,  Name:a.b");
}

// 360000 in units 3 reads as 36 inches, and 36 × 25.4 gives 914.400 mm. 841000 in units 4 reads as
// 841 mm, and 841 / 25.4 gives about 33.110 inches. The 64-bit id is shown only as text, so its
// value stays 0. An empty exit-tray name gives no text.
TEST_F(TevCommandsTest, FieldsOfParticularLists)
{
    Expect({
        {u"Tev.ExitTray.0.Value", 0, "3", 3},
        {u"Tev.ExitTray.0.Name", 0, "(null)", 0},
        {u"Tev.ExitTray.0.Level", kUnknownField, "(null)", 0},
        {u"Tev.Toner.1.Name", 0, "Cyan ink", 0},
        {u"Tev.Toner.1.MaxCapacity", 0, "200", 200},
        {u"Tev.Toner.0.Level", 0, "80", 80},
        {u"Tev.Toner.IndexOfName.Cyan ink", 0, "(null)", 1}, // by the supply's name, which is what it shows
        {u"Tev.Toner.1.Index", 0, "0", 0},
        {u"Tev.Media.Size.0.Units", 0, "1", 1},
        {u"Tev.Media.Size.0.ShortExtent", 0, "8410", 8410},
        {u"Tev.Media.Size.0.LongExtent", 0, "11890", 11890},
        {u"Tev.Media.Types.1.Id64Bit", 0, "18364758544493064720", 0},
        {u"Tev.Media.Types.1.Id", 0, "1985229328", 1985229328},
        {u"Tev.Media.Types.1.Type", 0, "7", 7},
        {u"Tev.Media.Types.IndexOfName.Gloss", 0, "(null)", 1},
        {u"Tev.Media.Current.0.Type", 0, "6", 6},
        {u"Tev.Media.Current.0.Units", 0, "3", 3},
        {u"Tev.Media.Current.0.CrossFeed", 0, "360000", 360000},
        {u"Tev.Media.Current.0.MaxCapacity", 0, "5000", 5000},
        {u"Tev.Media.Current.0.CurrentLevel", 0, "3750", 3750},
        {u"Tev.Media.Current.0.Status", 0, "4", 4},
        {u"Tev.Media.Current.0.MediaName", 0, "Bond", 0},
        {u"Tev.Media.Current.0.Capacity", 0, "75%", 0},
        {u"Tev.Media.Current.0.Size", 0, "36 inches", 0},
        {u"Tev.Media.Current.0.Inches", 0, "36.000", 0},
        {u"Tev.Media.Current.0.mm", 0, "914.400", 0},
        {u"Tev.Media.Current.0.Name", 0, "Roll 1", 0},
        {u"Tev.Media.Current.1.Id", 0, "2", 2},
        {u"Tev.Media.Current.1.Capacity", 0, "(null)", 0}, // no capacity
        {u"Tev.Media.Current.1.Size", 0, "841 mm", 0},
        {u"Tev.Media.Current.1.Inches", 0, "33.110", 0},
        {u"Tev.Presets.Quality.1.GrayBrightnessShift", 0, "-6", static_cast<uint32_t>(-6)},
        {u"Tev.Presets.Quality.1.GrayContrastShift", 0, "5", 5},
        {u"Tev.Presets.Quality.1.ColorBrightnessShift", 0, "-126", static_cast<uint32_t>(-126)},
        {u"Tev.Presets.Quality.1.ColorContrastShift", 0, "127", 127},
        {u"Tev.Presets.Quality.1.GreenRedShift", 0, "-6", static_cast<uint32_t>(-6)},
        {u"Tev.Presets.Quality.1.BlueYellowShift", 0, "-128", static_cast<uint32_t>(-128)},
        {u"Tev.Presets.Quality.1.Name", 0, "Photo", 0},
        {u"Tev.Presets.Quality.2.Name", kInvalidIndex, "(null)", 0},
    });
    // A capacity share stays within 0..100.
    auto& inputs = DllState().m_PrinterData.m_Inputs;
    // -2 is held at "0%", and 6000 of 5000 is held at "100%".
    inputs[0].m_CurrentLevel = -2;
    Expect({{u"Tev.Media.Current.0.Capacity", 0, "0%", 0}});
    inputs[0].m_CurrentLevel = 6000;
    Expect({{u"Tev.Media.Current.0.Capacity", 0, "100%", 0}});
}

// A bare list name gives kUnspecified, while a bare branch such as Media, User or Fetch gives
// kMissing. An unknown word under Anonymous counts as an unknown field, not an unknown component.
TEST_F(TevCommandsTest, MissingAndUnknownComponents)
{
    Expect({
        {u"Tev.Presets", kUnspecified, "(null)", 0},
        {u"Tev.Toner", kUnspecified, "(null)", 0},
        {u"Tev.ExitTray", kUnspecified, "(null)", 0},
        {u"Tev.Media.Size", kUnspecified, "(null)", 0},
        {u"Tev.Media.Types", kUnspecified, "(null)", 0},
        {u"Tev.Media.Current", kUnspecified, "(null)", 0},
        {u"Tev.Presets.Quality", kUnspecified, "(null)", 0},
        {u"Tev.Media", kMissing, "(null)", 0},
        {u"Tev.User", kMissing, "(null)", 0},
        {u"Tev.Fetch", kMissing, "(null)", 0},
        {u"Tev.User.Anonymous", kMissing, "(null)", 0},
        {u"Tev.Toner.0", kMissing, "(null)", 0},
        {u"Tev.Media.Nothing", kUnknown, "(null)", 0},
        {u"Tev.Presets.Nothing", kUnknown, "(null)", 0},
        {u"Tev.User.Anonymous.Nothing", kUnknownField, "(null)", 0},
        {u"Tev.Media.Current.5.Size", kInvalidIndex, "(null)", 0},
    });
}

// MonoAllowed.[Name] and ColorAllowed.[Name] answer in value and search only the accounting rows.
// "bob", who is only in the user list, and a missing name both give 0x2000000B. User.Count counts
// those rows (1), not the user name list (2).
TEST_F(TevCommandsTest, UserSubtree)
{
    Expect({
        {u"Tev.User.Access", 0, "password", 4},
        {u"Tev.User.Prompt", 0, "User name", 0},
        {u"Tev.User.Default", 0, "%USERNAME%", 0},
        {u"Tev.User.Anonymous.MonoAllowed", 0, "0", 0},
        {u"Tev.User.Anonymous.ColorAllowed", 0, "1", 1},
        {u"Tev.User.MonoAllowed.alice", 0, "(null)", 1},
        {u"Tev.User.ColorAllowed.alice", 0, "(null)", 0},
        {u"Tev.User.MonoAllowed.bob", 0x2000000Bu, "(null)", 0},
        {u"Tev.User.MonoAllowed", 0x2000000Bu, "(null)", 0},
        {u"Tev.User.Count", 0, "1", 1},
        {u"Tev.User.0.Name", 0, "alice", 0},
        {u"Tev.User.0.Index", 0, "3", 3},
        {u"Tev.User.0.MonoAllowed", 0, "1", 1},
        {u"Tev.User.0.ColorAllowed", 0, "0", 0},
        {u"Tev.User.0.Nothing", kUnknownField, "(null)", 0},
        {u"Tev.User.OIDofName.alice", 0, "(null)", 3},
        {u"Tev.User.1.Name", kInvalidIndex, "(null)", 0},
    });
    // Modes 1 to 4 have a word each; 0 and 9 both read "undefined". The value is always the raw
    // mode.
    for (const auto& [access, text] : std::initializer_list<std::pair<int32_t, const char*>>{
             {1, "none"}, {2, "required"}, {3, "dropdown"}, {4, "password"}, {0, "undefined"}, {9, "undefined"}})
    {
        DllState().m_PrinterData.m_UserAccountingInfo.m_UserAccess = access;
        Expect({{u"Tev.User.Access", 0, text, static_cast<uint32_t>(access)}});
    }
}

// A known name with password access gives 0x2000000C until its password matches, case-sensitively.
// A failed name check makes the next password check give 0x2000000B. A drop-down department passes
// on its name alone, and only a name from its own list passes.
TEST_F(TevCommandsTest, NameAndPasswordChecks)
{
    // The name first (with an empty password it needs one), then its password.
    Expect({
        {u"Tev.User.ValidateName.alice", 0x2000000Cu, "(null)", 0},
        {u"Tev.User.ValidatePassword.Secret-1", 0, "(null)", 0},
        {u"Tev.User.ValidatePassword.secret-1", 0x2000000Cu, "(null)", 0},
        {u"Tev.User.ValidateName.carol", 0x2000000Bu, "(null)", 0},
        {u"Tev.User.ValidatePassword.Secret-1", 0x2000000Bu, "(null)", 0},
        {u"Tev.Project.ValidateName.Bridge", 0x2000000Cu, "(null)", 0},
        {u"Tev.Project.ValidatePassword.b-pass", 0, "(null)", 0},
        {u"Tev.Department.ValidateName.Design", 0, "(null)", 0},
        {u"Tev.Department.ValidateName.Bridge", 0x2000000Bu, "(null)", 0},
        // The pending names are kept apart.
        {u"Tev.Project.ValidatePassword.b-pass", 0, "(null)", 0},
        {u"Tev.User.ValidatePassword.Secret-1", 0x2000000Bu, "(null)", 0},
    });
    // A password with dots is the rest of the key.
    DllState().m_PrinterData.m_UserAccountingInfo.m_UserAccess = AccountingAccess::Password;
    // New credentials need a fresh name check, because the last user name checked was "carol".
    SetCredentials(DllState().m_PrinterData.m_AccountingUsers[0], u"a.b..c");
    Expect({{u"Tev.User.ValidateName.alice", 0x2000000Cu, "(null)", 0},
            {u"Tev.User.ValidatePassword.a.b..c", 0, "(null)", 0}});
    // Access none takes any name; an unknown mode takes none.
    DllState().m_PrinterData.m_UserAccountingInfo.m_UserAccess = AccountingAccess::None;
    // With no name at all, access None still passes.
    Expect({{u"Tev.User.ValidateName", 0, "(null)", 0}});
    DllState().m_PrinterData.m_UserAccountingInfo.m_UserAccess = 7;
    // 7 is no known mode, so even a known name gives 0x2000000D.
    Expect({{u"Tev.User.ValidateName.alice", 0x2000000Du, "(null)", 0}});
}

// Projects read their description from the first entry and departments from the second.
// Project.IndexOfName gives position 0, even though the row's index is 4.
TEST_F(TevCommandsTest, AccountingSubtrees)
{
    Expect({
        {u"Tev.Project.Access", 0, "password", 4},
        {u"Tev.Project.Prompt", 0, "Project", 0},
        {u"Tev.Project.Default", 0, "Bridge", 0},
        {u"Tev.Project.Count", 0, "1", 1},
        {u"Tev.Project.0.Index", 0, "4", 4},
        {u"Tev.Project.IndexOfName.Bridge", 0, "(null)", 0},
        {u"Tev.Department.Access", 0, "dropdown", 3},
        {u"Tev.Department.Prompt", 0, "Department", 0},
        {u"Tev.Department.Default", 0, "(null)", 0},
        {u"Tev.Department.0.Name", 0, "Design", 0},
        {u"Tev.Department", kMissing, "(null)", 0},
        {u"Tev.Department.0.Nothing", kUnknownField, "(null)", 0},
    });
    // Without the printer's description of a field, the field answers nothing.
    DllState().m_PrinterData.m_AccountingInformation.resize(1);
    // Dropping the second description makes every Department key give 0x2000000F, even its help
    // listing and the bare word. Projects keep working.
    Expect({{u"Tev.Project.Prompt", 0, "Project", 0},
            {u"Tev.Department.Prompt", 0x2000000Fu, "(null)", 0},
            {u"Tev.Department.?", 0x2000000Fu, "(null)", 0},
            {u"Tev.Department", 0x2000000Fu, "(null)", 0}});
}

// Keys that name no row to read succeed without a connection. Fetches that name a row give
// 0x20000008, as does an unknown fetch word.
TEST_F(TevCommandsTest, FetchCodesWithoutAConnection)
{
    // The printer has no address: nothing can be fetched, and an accounting fetch without
    // rows to read asks for nothing.
    Expect({
        {u"Tev.Fetch.Accounting", 0, "(null)", 0},
        {u"Tev.Fetch.Accounting.-99.-99.-99", 0, "(null)", 0},
        {u"Tev.Fetch.Accounting.Project.0.x", 0, "(null)", 0},
        {u"Tev.Fetch.Accounting.User.3", 0x20000008u, "(null)", 0},
        {u"Tev.Fetch.Accounting.-99.2", 0x20000008u, "(null)", 0},
        {u"Tev.Fetch.Basic", 0x20000008u, "(null)", 0},
        {u"Tev.Fetch.Data", 0x20000008u, "(null)", 0},
        {u"Tev.Fetch.Nothing", 0x20000008u, "(null)", 0},
    });
    // A failed fetch leaves the store as it was.
    EXPECT_EQ(CallExport(u"Tev.Stamps.Count").value, 3u);
}

} // namespace
