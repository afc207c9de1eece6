// The printer data store: its scalar objects with the OIDs they read, the reset that keeps
// the name lists, and the dump texts.
#include "FakePrinter.h"
#include "printerdata/TevPrinterData.h"

#include <gtest/gtest.h>

using namespace TevSnmpAgentDataTypes;

namespace {

// Shared prefix of the enterprise objects; every OID built from it here must match the prefix the
// code under test requests, or AsksForItsScalars and the decodes stop lining up.
const std::u16string P = u"1.3.6.1.4.1.271828.1.1.1";

// The objects of a printer that has every scalar.
void AddPrinterScalars(ZelSnmp::CSnmpVarbindList& list)
{
    // The ten objects are added in the same order that AsksForItsScalars expects the request to
    // use.
    AddObject(list, u"1.3.6.1.2.1.1.1.0", CFakePrinter::TextValue(u"TEV PlotWave"));
    AddObject(list, u"1.3.6.1.2.1.1.5.0", CFakePrinter::TextValue(u"plotter-7"));
    AddObject(list, u"1.3.6.1.2.1.43.10.2.1.6.1.1", CFakePrinter::IntegerValue(4));
    // The dump shows these six bytes as dash-separated upper-case hex pairs, 02-77-00-00-00-0C.
    AddObject(list, u"1.3.6.1.2.1.2.2.1.6.1", CFakePrinter::BytesValue({0x02, 0x77, 0, 0, 0, 0x0c}));
    // Both anonymous permissions are 0 here. Because the colour permission object is present, the
    // dump reports role based access control as yes; the three-object printer in
    // RequiredAndOptionalScalars lacks it and decodes the flag as false.
    AddObject(list, P + u".3.2.5.0", CFakePrinter::IntegerValue(0));
    AddObject(list, P + u".3.2.6.0", CFakePrinter::IntegerValue(0));
    // "True" and "true" reappear in the dump exactly as sent, so these text values are stored as
    // given and not turned into a bool.
    AddObject(list, P + u".7.1.1.3.5", CFakePrinter::TextValue(u"True"));
    AddObject(list, P + u".7.1.1.3.6", CFakePrinter::TextValue(u"true"));
    AddObject(list, P + u".7.1.1.3.7", CFakePrinter::TextValue(u"2.1"));
    AddObject(list, P + u".20.6.0", CFakePrinter::TextValue(u"Ready"));
}

// Dump fills a UTF-16 string. WtoA narrows it so the tests can compare it against plain ASCII
// literals.
std::string Dump(const ITevScalarObject& object)
{
    std::u16string text;
    object.Dump(text);
    return WtoA(text);
}

// Checks the table name and the exact OIDs, in order, that each object puts into a row request.
TEST(TevPrinterDataTest, AsksForItsScalars)
{
    CTevPrinterData data;
    EXPECT_EQ(data.TableName(), u"TevPrinterData");
    ZelSnmp::CSnmpVarbindList request;
    // Only the varbind names are read back; the expected list is the same ten OIDs, in the same
    // order, that AddPrinterScalars answers with.
    data.AppendRowRequestOids(request);
    std::vector<std::u16string> asked;
    for (size_t i = 0; i < request.GetCount(); ++i)
        asked.push_back(request.GetVarbind(i).m_Name.ToText());
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"1.3.6.1.2.1.1.1.0", u"1.3.6.1.2.1.1.5.0",
                                                  u"1.3.6.1.2.1.43.10.2.1.6.1.1", u"1.3.6.1.2.1.2.2.1.6.1",
                                                  P + u".3.2.5.0", P + u".3.2.6.0", P + u".7.1.1.3.5",
                                                  P + u".7.1.1.3.6", P + u".7.1.1.3.7", P + u".20.6.0"}));

    CTevAccountingUserInfo user;
    EXPECT_EQ(user.TableName(), u"TevUserAccountingData");
    ZelSnmp::CSnmpVarbindList userRequest;
    user.AppendRowRequestOids(userRequest);
    // The accounting object asks for four OIDs. Only the first (salt) and the last (user name
    // default) are checked by name.
    ASSERT_EQ(userRequest.GetCount(), 4u);
    EXPECT_EQ(userRequest.GetVarbind(0).m_Name.ToText(), P + u".3.1.0");
    EXPECT_EQ(userRequest.GetVarbind(3).m_Name.ToText(), P + u".3.2.3.0");
}

TEST(TevPrinterDataTest, DecodesEveryScalar)
{
    ZelSnmp::CSnmpVarbindList list;
    AddPrinterScalars(list);
    CTevPrinterData data;
    ASSERT_EQ(data.DecodeRow(list), S_OK);
    // The dump order differs from the request order. ProcessColorants follows UserAnonymous, and
    // CurrentPrinterState comes before RawPortVersion although it is requested after it.
    EXPECT_EQ(Dump(data), "\n   Agent Info:\n      SysDes: TEV PlotWave\n      SysName: plotter-7"
                          "\n      ifPhysAddress: 02-77-00-00-00-0C\n   Role Based Access Control: yes"
                          "\n   UserAnonymous:\n      MonoAllowed:  0\n      ColorAllowed: 0\n   ProcessColorants: 4"
                          "\n   ClearAccountingInfoAfterPrint: True\n   SecurePrintRequired: true"
                          "\n   CurrentPrinterState: Ready\n   RawPortVersion: 2.1");
}

TEST(TevPrinterDataTest, RequiredAndOptionalScalars)
{
    // Without sysName the decode fails after the description.
    {
        ZelSnmp::CSnmpVarbindList list;
        AddPrinterScalars(list);
        // Copies every object except sysName, so the second of the three required objects is
        // missing.
        ZelSnmp::CSnmpVarbindList without;
        for (size_t i = 0; i < list.GetCount(); ++i)
            if (list.GetVarbind(i).m_Name.ToText() != u"1.3.6.1.2.1.1.5.0")
                without.AppendCopy(list.GetVarbind(i));
        CTevPrinterData data;
        // A failed decode does not roll back. The description read before the failure stays, while
        // the colorant count, which comes after sysName, keeps its initial 0.
        EXPECT_EQ(data.DecodeRow(without), E_FAIL);
        EXPECT_EQ(data.m_SystemDescription, u"TEV PlotWave");
        EXPECT_EQ(data.m_ProcessColorants, 0u);
    }
    // Process colorants of another kind fail too.
    {
        ZelSnmp::CSnmpVarbindList list;
        AddObject(list, u"1.3.6.1.2.1.1.1.0", CFakePrinter::TextValue(u"d"));
        AddObject(list, u"1.3.6.1.2.1.1.5.0", CFakePrinter::TextValue(u"n"));
        // The number is right but it is sent as a Gauge. The decode checks the value type as well
        // as the value, so this fails like a missing object.
        AddObject(list, u"1.3.6.1.2.1.43.10.2.1.6.1.1", CFakePrinter::GaugeValue(4));
        CTevPrinterData data;
        EXPECT_EQ(data.DecodeRow(list), E_FAIL);
    }
    // A printer with the three required objects only: the others keep their values, and
    // without the anonymous colour permission there is no role based access control.
    {
        ZelSnmp::CSnmpVarbindList list;
        AddObject(list, u"1.3.6.1.2.1.1.1.0", CFakePrinter::TextValue(u"d"));
        AddObject(list, u"1.3.6.1.2.1.1.5.0", CFakePrinter::TextValue(u"n"));
        AddObject(list, u"1.3.6.1.2.1.43.10.2.1.6.1.1", CFakePrinter::IntegerValue(1));
        CTevPrinterData data;
        // These fields are preset to values a new object would not have. The test then shows that
        // optional objects absent from the answer leave the fields untouched instead of resetting
        // them.
        data.m_AnonymousColorAllowed = 7;
        data.m_RawPortVersion = u"1.0";
        ASSERT_EQ(data.DecodeRow(list), S_OK);
        EXPECT_FALSE(data.m_RoleBasedAccessControl);
        EXPECT_EQ(data.m_AnonymousColorAllowed, 7);
        EXPECT_EQ(data.m_RawPortVersion, u"1.0");
        // With no SecurePrintRequired object the field keeps its initial "False".
        EXPECT_EQ(data.m_SecurePrintRequired, u"False");
    }
}

TEST(TevPrinterDataTest, UserAccountingInformationNeedsEveryObject)
{
    // 64 bytes of 0xAB. The dump writes the byte count and then each byte as lower-case hex
    // followed by a space, unlike the upper-case dashed form used for ifPhysAddress.
    const std::vector<uint8_t> salt(64, 0xAB);
    const std::vector<std::pair<std::u16string, CFakePrinter::Value>> objects = {
        {P + u".3.1.0", CFakePrinter::BytesValue(salt)},
        {P + u".3.2.1.0", CFakePrinter::IntegerValue(4)},
        {P + u".3.2.2.0", CFakePrinter::TextValue(u"User name")},
        {P + u".3.2.3.0", CFakePrinter::TextValue(u"%USERNAME%")},
    };
    ZelSnmp::CSnmpVarbindList all;
    for (const auto& [oid, value] : objects)
        AddObject(all, oid, value);
    CTevAccountingUserInfo user;
    ASSERT_EQ(user.DecodeRow(all), S_OK);
    EXPECT_EQ(user.m_SessionSalt, salt);
    // Builds the 64 "ab " pieces, including the trailing space after the last byte, that the salt
    // line must contain.
    EXPECT_EQ(Dump(user), "\n   SessionSalt: 64 bytes: " + [] {
        std::string hex;
        for (int i = 0; i < 64; ++i)
            hex += "ab ";
        return hex;
    }() + "\n   UserAccess: 4\n   UserNamePrompt: User name\n   UserNameDefault: %USERNAME%");

    // Leaves out each of the four objects in turn. Unlike the printer data, where some objects are
    // optional, every one of them is required, so each partial list must make the decode fail.
    for (size_t missing = 0; missing < objects.size(); ++missing)
    {
        ZelSnmp::CSnmpVarbindList list;
        for (size_t i = 0; i < objects.size(); ++i)
            if (i != missing)
                AddObject(list, objects[i].first, objects[i].second);
        CTevAccountingUserInfo partial;
        EXPECT_EQ(partial.DecodeRow(list), E_FAIL) << missing;
    }
}

TEST(TevPrinterDataTest, ResetKeepsTheNameListsOnly)
{
    CTevPrinterDataStore store;
    ZelSnmp::CSnmpVarbindList list;
    AddPrinterScalars(list);
    ASSERT_EQ(store.DecodeRow(list), S_OK);
    // Fills the accounting scalars and every list so the test can tell which of them Reset clears.
    store.m_UserAccountingInfo.m_UserAccess = 4;
    store.m_UserAccountingInfo.m_SessionSalt.assign(64, 1);
    store.m_Stamps.resize(2);
    store.m_Media.resize(1);
    store.m_AccountingUsers.resize(3);
    store.m_Projects.resize(1);
    store.m_Configurations.resize(4);
    store.m_UserNames.resize(5);
    store.m_ProjectNames.resize(2);
    store.m_DepartmentNames.resize(1);

    // After Reset the scalars return to the values a new store shows in StoreDumpOfANewStore:
    // RawPortVersion "0", both flags "False", and both anonymous permissions 1.
    store.Reset();
    EXPECT_EQ(store.m_RawPortVersion, u"0");
    EXPECT_EQ(store.m_SecurePrintRequired, u"False");
    EXPECT_EQ(store.m_ClearAccountingInfoAfterPrint, u"False");
    EXPECT_EQ(store.m_AnonymousMonoAllowed, 1);
    EXPECT_EQ(store.m_AnonymousColorAllowed, 1);
    EXPECT_FALSE(store.m_RoleBasedAccessControl);
    EXPECT_TRUE(store.m_SystemDescription.empty());
    EXPECT_TRUE(store.m_PhysicalAddress.empty());
    EXPECT_EQ(store.m_UserAccountingInfo.m_UserAccess, 0);
    EXPECT_TRUE(store.m_UserAccountingInfo.m_SessionSalt.empty());
    EXPECT_TRUE(store.m_Stamps.empty());
    EXPECT_TRUE(store.m_Media.empty());
    EXPECT_TRUE(store.m_AccountingUsers.empty());
    EXPECT_TRUE(store.m_Projects.empty());
    EXPECT_TRUE(store.m_Configurations.empty());
    // The three name lists keep their sizes of 5, 2 and 1; every other list is emptied.
    EXPECT_EQ(store.m_UserNames.size(), 5u);
    EXPECT_EQ(store.m_ProjectNames.size(), 2u);
    EXPECT_EQ(store.m_DepartmentNames.size(), 1u);
}

// A new store reports anonymous mono and colour permissions of 1 but role based access control no.
// The flag therefore does not follow the colour permission value; it is set only by a decode.
TEST(TevPrinterDataTest, StoreDumpOfANewStore)
{
    CTevPrinterDataStore store;
    std::u16string text;
    store.DumpStore(text);
    // Every table is dumped in a fixed order with its row count. The
    // TevAccountingInformationChildren heading appears twice because two lists are dumped under
    // it.
    EXPECT_EQ(WtoA(text), "\nTevPrinterData\n   Agent Info:\n      SysDes: \n      SysName: \n      ifPhysAddress: "
                          "\n   Role Based Access Control: no\n   UserAnonymous:\n      MonoAllowed:  1"
                          "\n      ColorAllowed: 1\n   ProcessColorants: 0\n   ClearAccountingInfoAfterPrint: False"
                          "\n   SecurePrintRequired: False\n   CurrentPrinterState: \n   RawPortVersion: 0"
                          "\n\nTevStamps: count = 0\n\nTevMedia: count = 0\n\nTevCurrentMediaStatus (prtInput): count = 0"
                          "\n\nTevUserAccountingData\n   SessionSalt: 0 bytes: \n   UserAccess: 0\n   UserNamePrompt: "
                          "\n   UserNameDefault: \n"
                          "\nTevUsers: count = 0\n"
                          "\nTevAccountingInformation: count = 0\n"
                          "\nTevAccountingInformationChildren: count = 0\n"
                          "\nTevAccountingInformationChildren: count = 0\n"
                          "\nTevPrintQualityPresets: count = 0\n"
                          "\nTevFolderPresets: count = 0\n"
                          "\nTevHpglPresets: count = 0\n"
                          "\nTevPsPresets: count = 0\n"
                          "\nTevExitTrayLocations  [names are localized in the user interface]: count = 0\n"
                          "\nTevColorants: count = 0\n"
                          "\nTevCommonAccountingFlags: count = 0\n"
                          "\nTevCounters: count = 0\n"
                          "\nTevConfigurations: count = 0\n"
                          "\nTevPageSizes: count = 0\n");
}

// Checks that DumpRowList appends to the text it is given instead of replacing it.
TEST(TevPrinterDataTest, RowListDumpListsEveryRow)
{
    std::vector<CTevStampEntry> stamps(2);
    stamps[0].m_Index = 1;
    stamps[0].m_Id = 11;
    stamps[0].m_Name = u"No Stamp";
    stamps[1].m_Index = 2;
    stamps[1].m_Id = 12;
    stamps[1].m_Name = u"Draft";
    std::u16string text = u"before";
    DumpRowList(stamps, text);
    // "before" stays in front. Each row goes on its own line, indented by three spaces, with
    // fields separated by a comma and two spaces, and there is no newline after the last row.
    EXPECT_EQ(WtoA(text), "before\nTevStamps: count = 2\n   Index:1,  Id:11,  Name:No Stamp\n   Index:2,  Id:12,  Name:Draft");
}

} // namespace
