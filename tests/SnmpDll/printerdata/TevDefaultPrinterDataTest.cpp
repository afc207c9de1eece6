// The default printer through the export: "Printer.Set.TevDefaultPrinter" makes every "Tev"
// key answer without a network, with the default printer's values.
#include "ExportCall.h"
#include "ZelCStringConversions.h"
#include "commands/SnmpDllState.h"

#include <gtest/gtest.h>

namespace {

// Text gives "(null)" for an answer that has no text, which the cases can then tell apart from an
// empty string.
std::string Text(const ExportResult& r) { return r.text ? WtoA(*r.text) : std::string("(null)"); }

class TevDefaultPrinterTest : public ::testing::Test
{
protected:
    // The export works on one shared state for all tests. Deselecting before and after each test
    // means no test starts with another test's printer.
    void SetUp() override { CallExport(u"Printer.Set.Null"); }
    void TearDown() override { CallExport(u"Printer.Set.Null"); }
};

TEST_F(TevDefaultPrinterTest, SelectionAnswersThePrintersInformation)
{
    // Both keys must select the same printer, and each must answer with the same text.
    for (const std::u16string key : {u"Printer.Set.TevDefaultPrinter", u"Agent.Set.tevdefaultprinter"})
    {
        const auto r = CallExport(key);
        ASSERT_EQ(r.code, 0u);
        EXPECT_EQ(r.value, 0u);
        // No address, name, community or adapter, version unknown.
        EXPECT_EQ(Text(r), "\n      SysName: \n      IpAddress: \n      SysDesc: TEV Default Printer"
                           "\n      SNMP Community: \"\", SNMP Version: Unknown"
                           "\n      PreferredAdapterAddress: ");
        // Printer.Info must repeat exactly the text that the selection returned.
        EXPECT_EQ(CallExport(u"Printer.Info").text, r.text);
    }
    EXPECT_EQ(Text(CallExport(u"Printer.Description")), "TEV Default Printer");
    // The default printer has no name: the call succeeds but gives no text.
    const auto name = CallExport(u"Printer.Name");
    EXPECT_EQ(name.code, 0u);
    EXPECT_FALSE(name.text);
}

// Each key answers both a text and a number. Where the text is not a plain integer, the number may
// differ, as with "none" → 1 or "1.2" → 0.
TEST_F(TevDefaultPrinterTest, EveryListAnswers)
{
    ASSERT_EQ(CallExport(u"Printer.Set.TevDefaultPrinter").code, 0u);
    const struct
    {
        const char16_t* key;
        std::string text;
        uint32_t value;
    } cases[] = {
        {u"Tev.IsColor", "1", 1},
        {u"Tev.IsMono", "0", 0},
        {u"Tev.RawPortVersion", "1.2", 0},
        {u"Tev.EnforceSecurePrint", "False", 0},
        {u"Tev.ClearAccountingInfo", "False", 0},
        {u"Tev.PrinterState", "(null)", 0},
        {u"Tev.Stamps.Count", "3", 3},
        {u"Tev.Stamps.0.Name", "No Stamp", 0},
        {u"Tev.Stamps.1.Name", "Confidential", 0},
        {u"Tev.Stamps.2.Name", "Demo", 0},
        {u"Tev.Stamps.2.Id", "3", 3},
        {u"Tev.Media.Types.Count", "1", 1},
        {u"Tev.Media.Types.0.Name", "Bond", 0},
        {u"Tev.Media.Types.0.Id64Bit", "1", 0},
        {u"Tev.Media.Types.0.Type", "1", 1},
        {u"Tev.Media.Size.Count", "0", 0},
        {u"Tev.Presets.Quality.Count", "3", 3},
        {u"Tev.Presets.Quality.2.Name", "Photo", 0},
        {u"Tev.Presets.Quality.1.GreenRedShift", "0", 0},
        {u"Tev.Presets.Folder.Count", "1", 1},
        {u"Tev.Presets.Folder.0.Name", "No Folder", 0},
        {u"Tev.Presets.Ps.0.Name", "Default", 0},
        {u"Tev.Presets.Hpgl.Count", "0", 0},
        {u"Tev.ExitTray.Count", "1", 1},
        {u"Tev.ExitTray.0.Value", "0", 0},
        {u"Tev.ExitTray.0.Id", "1", 1},
        {u"Tev.Toner.Count", "0", 0},
        {u"Tev.Media.Current.Count", "2", 2},
        {u"Tev.Media.Current.0.Type", "6", 6},
        {u"Tev.Media.Current.1.Type", "5", 5},
        {u"Tev.Media.Current.1.Id", "2", 2},
        {u"Tev.Media.Current.0.Size", "(null)", 0},
        {u"Tev.Media.Current.0.Capacity", "(null)", 0},
        {u"Tev.User.Access", "none", 1},
        {u"Tev.User.Prompt", "User", 0},
        {u"Tev.User.Default", "%USERNAME%", 0},
        {u"Tev.User.Count", "0", 0},
        {u"Tev.User.Anonymous.MonoAllowed", "1", 1},
        {u"Tev.User.Anonymous.ColorAllowed", "1", 1},
        {u"Tev.User.ValidateName.anyone", "(null)", 0},
        {u"Tev.User.ValidateName", "(null)", 0},
        {u"Tev.User.ValidatePassword.whatever", "(null)", 0},
        {u"Tev.Project.Prompt", "Project", 0},
        {u"Tev.Project.Access", "none", 1},
        {u"Tev.Project.Count", "0", 0},
        {u"Tev.Project.ValidateName.x", "(null)", 0},
        {u"Tev.Department.Prompt", "Department", 0},
        {u"Tev.Department.Default", "(null)", 0},
    };
    for (const auto& c : cases)
    {
        const auto r = CallExport(c.key);
        EXPECT_EQ(r.code, 0u) << WtoA(c.key);
        EXPECT_EQ(Text(r), c.text) << WtoA(c.key);
        EXPECT_EQ(r.value, c.value) << WtoA(c.key);
    }
    // Nothing to fetch from: the printer has no address.
    EXPECT_EQ(CallExport(u"Tev.Fetch.Basic").code, 0x20000008u);
    EXPECT_EQ(CallExport(u"Tev.Stamps.Count").value, 3u);
}

// Each part is looked up as a substring. Only that the parts appear is checked, not their order or
// what lies between them.
TEST_F(TevDefaultPrinterTest, InfoShowsTheDefaultData)
{
    ASSERT_EQ(CallExport(u"Printer.Set.TevDefaultPrinter").code, 0u);
    const std::string info = Text(CallExport(u"Tev.Info"));
    for (const char* part :
         {"\nTevPrinterData\n   Agent Info:\n      SysDes: TEV Default Printer\n      SysName: TEV Default Printer"
          "\n      ifPhysAddress: \n   Role Based Access Control: no\n   UserAnonymous:\n      MonoAllowed:  1"
          "\n      ColorAllowed: 1\n   ProcessColorants: 4\n   ClearAccountingInfoAfterPrint: False"
          "\n   SecurePrintRequired: False\n   CurrentPrinterState: \n   RawPortVersion: 1.2\n",
          "\nTevStamps: count = 3\n   Index:1,  Id:1,  Name:No Stamp\n   Index:2,  Id:2,  Name:Confidential"
          "\n   Index:3,  Id:3,  Name:Demo\n",
          "\nTevMedia: count = 1\n   Index:1, Id64Bit:1, Name:Bond, Type:1\n",
          "\nTevCurrentMediaStatus (prtInput): count = 2\n   Index(Id):1,  Name:, MediaName:, MaxCapacity:0,  "
          "CurrentLevel:0,  Status:0, Type:6,  Units:0,  CrossFeedDimension:0, Size:",
          "\nTevUserAccountingData\n   SessionSalt: 0 bytes: \n   UserAccess: 1\n   UserNamePrompt: User"
          "\n   UserNameDefault: %USERNAME%\n",
          "\nTevAccountingInformation: count = 2\n   Index: 1,  Prompt: Project,  Default :,   TypeId: 1,   Access: 1"
          "\n   Index: 2,  Prompt: Department,  Default :,   TypeId: 2,   Access: 1\n",
          "\nTevPrintQualityPresets: count = 3\n   Index:1,  Name:CAD,  SHIFTS: GrayBrightness:0, GrayContrast:0, "
          "ColorBrightness:0, ColorContrast:0, GreenRed:0, BlueYellow:0\n",
          "\nTevExitTrayLocations  [names are localized in the user interface]: count = 1\n   Index:1,  Value:0,  [Name:]\n",
          "\nTevPageSizes: count = 0\n"})
        EXPECT_NE(info.find(part), std::string::npos) << part << "\n----\n" << info;
}

// The name list and colorants are filled before loading. Afterwards the project name list keeps
// its two entries, while Tev.Toner.Count is 0 although m_Colorants was given three.
TEST_F(TevDefaultPrinterTest, LoadingTwiceIsLoadingOnceAndNameListsStay)
{
    // This reference points to the export's shared state, so changes made here last beyond this
    // test unless they are undone.
    auto& store = DllState().m_PrinterData;
    store.m_ProjectNames.resize(2);
    store.m_Colorants.resize(3);
    ASSERT_EQ(CallExport(u"Printer.Set.TevDefaultPrinter").code, 0u);
    const std::u16string once = *CallExport(u"Tev.Info").text;
    ASSERT_EQ(CallExport(u"Printer.Set.TevDefaultPrinter").code, 0u);
    // A second selection must give the same Info text as the first, byte for byte.
    EXPECT_EQ(*CallExport(u"Tev.Info").text, once);
    EXPECT_EQ(CallExport(u"Tev.ProjectList.Count").value, 2u);
    EXPECT_EQ(CallExport(u"Tev.Toner.Count").value, 0u);

    // Deselecting resets the store and ends the family's answers.
    ASSERT_EQ(CallExport(u"Printer.Set.Null").code, 0u);
    // Once deselected, family keys answer 0x2000000A and the stamp table is emptied, but the name
    // list keeps its two entries.
    EXPECT_EQ(CallExport(u"Tev.Stamps.Count").code, 0x2000000Au);
    EXPECT_TRUE(store.m_Stamps.empty());
    EXPECT_EQ(store.m_ProjectNames.size(), 2u);
    // TearDown's deselection does not clear the name lists, so the test clears the list it resized
    // itself.
    store.m_ProjectNames.clear();
}

} // namespace
