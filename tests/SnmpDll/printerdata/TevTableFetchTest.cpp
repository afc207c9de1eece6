// Table fetches against a printer kept in memory: both forms read the same rows, stop at the
// first row that does not decode, report a request that failed, and send what they should.
#include "FakePrinter.h"
#include "printerdata/TevTableFetch.h"

#include <gtest/gtest.h>

using namespace TevSnmpAgentDataTypes;
using ZelSnmp::kPduGetBulkRequest;
using ZelSnmp::kPduGetRequest;
using ZelSnmp::QueryResult::NoAnswer;

namespace {

// Same enterprise prefix as the printer data tests; the table column OIDs below are built on it.
const std::u16string P = u"1.3.6.1.4.1.271828.1.1.1";

// Turns a row number into an OID suffix with its leading dot, e.g. 12 gives ".12". It is also used
// in stamp names, which is why they read "Stamp .1".
std::u16string Row(uint32_t row) { return u"." + AtoW(std::to_string(row)); }

// A stamp row has a Gauge index, an INTEGER id of 100 plus the row, and a text name, so stamp 3
// has id 103.
void AddStamp(CFakePrinter& printer, uint32_t row, const std::u16string& name)
{
    printer.Gauge(P + u".1.1.1.1" + Row(row), row);
    printer.Integer(P + u".1.1.1.2" + Row(row), static_cast<int32_t>(100 + row));
    printer.Text(P + u".1.1.1.3" + Row(row), name);
}

// The second column is two bytes, {row, 1}. Row 2 sends {0x02, 0x01} and the test expects
// m_Id64Bit 0x102, so the first byte is read as the least significant.
void AddMedia(CFakePrinter& printer, uint32_t row, const std::u16string& name)
{
    printer.Gauge(P + u".2.1.1.1" + Row(row), row);
    printer.Bytes(P + u".2.1.1.2" + Row(row), {static_cast<uint8_t>(row), 1});
    printer.Text(P + u".2.1.1.3" + Row(row), name);
    printer.Gauge(P + u".2.1.1.4" + Row(row), 3);
}

// Columns 6, 8 and 9 of the supply table share the same row suffix. Column 9 carries the level
// that the test reads back as m_CurrentLevel.
void AddColorant(CFakePrinter& printer, uint32_t row, const std::u16string& name, int32_t level)
{
    printer.Text(u"1.3.6.1.2.1.43.11.1.1.6.1" + Row(row), name);
    printer.Integer(u"1.3.6.1.2.1.43.11.1.1.8.1" + Row(row), 100);
    printer.Integer(u"1.3.6.1.2.1.43.11.1.1.9.1" + Row(row), level);
}

// A printer with three stamps, media rows 1, 2 and 4, three colorants, objects before and
// after its tables, and two user names.
CFakePrinter FamilyPrinter(int version)
{
    CFakePrinter printer;
    printer.m_Version = version;
    // Objects placed before and after the tables check that a walk stops at the end of its own
    // table and does not run into its neighbours.
    printer.Text(u"1.3.6.1.2.1.1.5.0", u"plotter");
    for (uint32_t row = 1; row <= 3; ++row)
        AddStamp(printer, row, u"Stamp " + Row(row));
    AddMedia(printer, 1, u"Bond");
    AddMedia(printer, 2, u"Papier glac\u00e9");
    AddMedia(printer, 4, u"Behind the gap");
    AddColorant(printer, 1, u"Black", 80);
    AddColorant(printer, 2, u"Cyan", 55);
    AddColorant(printer, 3, u"Magenta", 40);
    printer.Text(P + u".3.2.4.1.2.1", u"alice");
    printer.Text(P + u".3.2.4.1.2.2", u"J\u00fcrgen");
    printer.Text(P + u".20.6.0", u"Ready");
    return printer;
}

// Collects the m_Name of each row so that whole tables can be compared in one EXPECT.
template <class TEntry>
std::vector<std::u16string> Names(const std::vector<TEntry>& rows)
{
    std::vector<std::u16string> names;
    for (const TEntry& row : rows)
        names.push_back(row.m_Name);
    return names;
}

TEST(TevTableFetchTest, BothFormsReadTheSameRowsUpToTheFirstGap)
{
    for (int version : {0, 1})
    {
        CFakePrinter printer = FamilyPrinter(version);
        std::vector<CTevMediaEntry> media(5); // a fetch replaces what the list held
        ASSERT_EQ(FetchTable(printer, nullptr, media), 0u) << version;
        // Media row 4 is never read: row 3 is missing, and both forms stop at the first gap.
        ASSERT_EQ(Names(media), (std::vector<std::u16string>{u"Bond", u"Papier glac\u00e9"})) << version;
        EXPECT_EQ(media[1].m_Index, 2u);
        EXPECT_EQ(media[1].m_Id64Bit, 0x102u);
        EXPECT_EQ(media[1].m_Type, 3u);

        std::vector<CTevStampEntry> stamps;
        ASSERT_EQ(FetchTable(printer, nullptr, stamps), 0u);
        EXPECT_EQ(Names(stamps), (std::vector<std::u16string>{u"Stamp .1", u"Stamp .2", u"Stamp .3"}));
        // Stamp 3: 100 + 3.
        EXPECT_EQ(stamps[2].m_Id, 103);

        std::vector<CTevColorantEntry> colorants;
        ASSERT_EQ(FetchTable(printer, nullptr, colorants), 0u);
        ASSERT_EQ(colorants.size(), 3u);
        EXPECT_EQ(colorants[1].m_SupplyName, u"Cyan");
        EXPECT_EQ(colorants[1].m_CurrentLevel, 55);

        std::vector<CTevUserNameListEntry> users;
        ASSERT_EQ(FetchTable(printer, nullptr, users), 0u);
        EXPECT_EQ(Names(users), (std::vector<std::u16string>{u"alice", u"J\u00fcrgen"}));
        EXPECT_EQ(users[1].m_Index, 2u);
    }
}

TEST(TevTableFetchTest, RequestsOfEachForm)
{
    // Three colorant rows: four GetRequests (the fourth finds no row), or one GetBulkRequest.
    CFakePrinter v1 = FamilyPrinter(0);
    std::vector<CTevColorantEntry> colorants;
    ASSERT_EQ(FetchTable(v1, nullptr, colorants), 0u);
    // Each GetRequest carries three bindings, one per colorant column.
    EXPECT_EQ(v1.m_PduTypes, std::vector<uint8_t>(4, kPduGetRequest));
    EXPECT_EQ(v1.m_RequestBindingCounts, std::vector<size_t>(4, 3));

    CFakePrinter v2 = FamilyPrinter(1);
    // The list still holds the three rows from the SNMPv1 fetch. Its size of 3 afterwards shows
    // that the fetch replaced the rows rather than appending to them.
    ASSERT_EQ(FetchTable(v2, nullptr, colorants), 0u);
    EXPECT_EQ(colorants.size(), 3u);
    EXPECT_EQ(v2.m_PduTypes, std::vector<uint8_t>(1, kPduGetBulkRequest));
}

// A table the printer lacks costs exactly one request, and the two rows the list held beforehand
// are dropped.
TEST(TevTableFetchTest, TableThePrinterDoesNotHaveIsEmpty)
{
    for (int version : {0, 1})
    {
        CFakePrinter printer = FamilyPrinter(version);
        std::vector<CTevPsPresetEntry> presets(2);
        EXPECT_EQ(FetchTable(printer, nullptr, presets), 0u) << version;
        EXPECT_TRUE(presets.empty());
        // m_Requests counts requests per printer copy, so each version starts from zero.
        EXPECT_EQ(printer.m_Requests, 1);
    }
}

TEST(TevTableFetchTest, RowWithAMissingOrMistypedColumnEndsTheTable)
{
    for (int version : {0, 1})
    {
        CFakePrinter printer = FamilyPrinter(version);
        // Stamp 2 loses its name column, so the table ends after stamp 1 even though stamp 3 is
        // complete.
        printer.Remove(P + u".1.1.1.3.2"); // the name of stamp 2
        std::vector<CTevStampEntry> stamps;
        ASSERT_EQ(FetchTable(printer, nullptr, stamps), 0u);
        EXPECT_EQ(Names(stamps), (std::vector<std::u16string>{u"Stamp .1"})) << version;

        CFakePrinter mistyped = FamilyPrinter(version);
        // The index of row 3 changes from a Gauge to an INTEGER, so row 3 does not decode and only
        // rows 1 and 2 remain.
        mistyped.Integer(P + u".1.1.1.1.3", 3); // an INTEGER index of row 3
        ASSERT_EQ(FetchTable(mistyped, nullptr, stamps), 0u);
        EXPECT_EQ(stamps.size(), 2u) << version;
    }
}

TEST(TevTableFetchTest, FailedRequestIsReported)
{
    // SNMPv1: the rows answered before the printer fell silent stay.
    CFakePrinter v1 = FamilyPrinter(0);
    // The printer answers two requests and then stays silent. SNMPv1 keeps the two rows it already
    // read and still reports NoAnswer.
    v1.m_AnswersBeforeSilence = 2;
    std::vector<CTevStampEntry> stamps;
    EXPECT_EQ(FetchTable(v1, nullptr, stamps), NoAnswer);
    EXPECT_EQ(Names(stamps), (std::vector<std::u16string>{u"Stamp .1", u"Stamp .2"}));

    // SNMPv2c: the walk's code, and no half table.
    CFakePrinter v2 = FamilyPrinter(1);
    // The printer is silent from the first request. The SNMPv2c form returns the walk's code and
    // empties the three-row list.
    v2.m_AnswersBeforeSilence = 0;
    stamps.resize(3);
    EXPECT_EQ(FetchTable(v2, nullptr, stamps), NoAnswer);
    EXPECT_TRUE(stamps.empty());
}

// 1500 rows check that neither form stops early on a long table and that the last row keeps both
// its index and its name.
TEST(TevTableFetchTest, LargeTableInBothForms)
{
    for (int version : {0, 1})
    {
        CFakePrinter printer;
        printer.m_Version = version;
        for (uint32_t row = 1; row <= 1500; ++row)
            AddStamp(printer, row, u"s" + Row(row));
        std::vector<CTevStampEntry> stamps;
        ASSERT_EQ(FetchTable(printer, nullptr, stamps), 0u);
        ASSERT_EQ(stamps.size(), 1500u) << version;
        EXPECT_EQ(stamps[1499].m_Name, u"s.1500");
        EXPECT_EQ(stamps[1499].m_Index, 1500u);
    }
}

TEST(TevTableFetchTest, FetchObjectDecodesTheAnswer)
{
    CFakePrinter printer = FamilyPrinter(1);
    printer.Text(u"1.3.6.1.2.1.1.1.0", u"TEV PlotWave");
    printer.Integer(u"1.3.6.1.2.1.43.10.2.1.6.1.1", 4);
    CTevPrinterData data;
    // The printer lacks most optional scalars, but the three required ones are present, so the
    // decode succeeds.
    EXPECT_EQ(FetchObject(printer, nullptr, data, 1, 0), 0u);
    EXPECT_EQ(data.m_SystemName, u"plotter");
    EXPECT_EQ(data.m_ProcessColorants, 4u);
    EXPECT_EQ(data.m_CurrentPrinterState, u"Ready");
    // All ten scalars go out in a single request.
    EXPECT_EQ(printer.m_RequestBindingCounts, std::vector<size_t>{10});

    // The printer has no accounting objects: the answer does not decode.
    CTevAccountingUserInfo user;
    // The decode failure comes back as E_INVALIDARG cast to uint32_t, which is not the E_FAIL that
    // DecodeRow itself returns.
    EXPECT_EQ(FetchObject(printer, nullptr, user, 1, 0), static_cast<uint32_t>(E_INVALIDARG));

    // From here on the printer gives no answers.
    printer.m_AnswersBeforeSilence = 0;
    EXPECT_EQ(FetchObject(printer, nullptr, data, 1, 0), NoAnswer);
}

// The accounting rows of one user: token, salts and permissions.
void AddUser(CFakePrinter& printer, uint32_t row, const std::u16string& name, uint8_t fill)
{
    // Column 3 holds the bytes the store later reads as m_ClientAuthToken. Columns 4 and 5 are
    // filled with fill + 1 and fill + 2, so each of the three columns can be told apart.
    const std::u16string b = P + u".3.2.4.1";
    printer.Gauge(b + u".1" + Row(row), row);
    printer.Text(b + u".2" + Row(row), name);
    printer.Bytes(b + u".3" + Row(row), std::vector<uint8_t>(64, fill));
    // A uint8_t fill of 0xFF would wrap around to 0 here.
    printer.Bytes(b + u".4" + Row(row), std::vector<uint8_t>(64, fill + 1));
    printer.Bytes(b + u".5" + Row(row), std::vector<uint8_t>(64, fill + 2));
    printer.Integer(b + u".6" + Row(row), 1);
    printer.Integer(b + u".7" + Row(row), 0);
}

void AddChild(CFakePrinter& printer, int component, uint32_t row, const std::u16string& name)
{
    const std::u16string b = P + u".3.4.1";
    // The index is the component followed by the row, e.g. component 1, row 2 gives ".1.2". This
    // lets the two components share one table.
    const std::u16string index = u"." + AtoW(std::to_string(component)) + Row(row);
    printer.Gauge(b + u".1" + index, row);
    printer.Text(b + u".2" + index, name);
    for (const char16_t* column : {u".3", u".4", u".5"})
        printer.Bytes(b + column + index, std::vector<uint8_t>(64, static_cast<uint8_t>(row)));
}

TEST(TevTableFetchTest, FixedFirstIndexComponentGoesBeforeTheRow)
{
    CFakePrinter printer = FamilyPrinter(0);
    // Rows under component 1 come first in OID order, followed by component 2.
    AddChild(printer, 1, 1, u"Bridge");
    AddChild(printer, 1, 2, u"Tunnel");
    AddChild(printer, 2, 1, u"Design");
    std::vector<CTevAccountingChildEntry> projects;
    // The last argument is the fixed first index component: component 1 yields only its two rows,
    // and component 2 yields "Design".
    ASSERT_EQ(FetchTableV1(printer, nullptr, projects, 1, 1), 0u);
    EXPECT_EQ(Names(projects), (std::vector<std::u16string>{u"Bridge", u"Tunnel"}));
    std::vector<CTevAccountingChildEntry> departments;
    ASSERT_EQ(FetchTableV1(printer, nullptr, departments, 1, 2), 0u);
    EXPECT_EQ(Names(departments), std::vector<std::u16string>{u"Design"});
}

TEST(TevTableFetchTest, AccountingRowsReplaceTheirEarlierValues)
{
    for (int version : {0, 1})
    {
        CFakePrinter printer = FamilyPrinter(version);
        AddUser(printer, 3, u"carol", 0x30);
        AddUser(printer, 5, u"dave", 0x50);
        AddChild(printer, 1, 1, u"Bridge");
        AddChild(printer, 1, 2, u"Tunnel");
        AddChild(printer, 2, 1, u"Design");
        CTevPrinterDataStore store;

        CAccountingIndexLists lists;
        lists.m_Users = {3};
        lists.m_Projects = {1, 2};
        ASSERT_EQ(FetchAccountingRows(printer, nullptr, store, lists), 0u);
        // One request per non-empty list. One user of seven columns gives 7 bindings, and two
        // project rows of five columns each give 10. The empty departments list sends nothing.
        EXPECT_EQ(printer.m_RequestBindingCounts, (std::vector<size_t>{7, 10})) << version;
        EXPECT_EQ(Names(store.m_AccountingUsers), std::vector<std::u16string>{u"carol"});
        EXPECT_EQ(Names(store.m_Projects), (std::vector<std::u16string>{u"Bridge", u"Tunnel"}));
        EXPECT_TRUE(store.m_Departments.empty());

        // The printer changes carol's token: a second fetch leaves one row with the new one.
        AddUser(printer, 3, u"carol", 0x77);
        ASSERT_EQ(FetchAccountingRows(printer, nullptr, store, lists), 0u);
        ASSERT_EQ(store.m_AccountingUsers.size(), 1u);
        EXPECT_EQ(store.m_AccountingUsers[0].m_ClientAuthToken, std::vector<uint8_t>(64, 0x77));
        EXPECT_EQ(store.m_Projects.size(), 2u);

        // Another user is added after it; departments come from component 2.
        CAccountingIndexLists more;
        // Carol stays at the front although 5 is listed first, and dave is appended after her. An
        // existing row keeps its place, while a new index is added at the end.
        more.m_Users = {5, 3};
        more.m_Departments = {1};
        ASSERT_EQ(FetchAccountingRows(printer, nullptr, store, more), 0u);
        EXPECT_EQ(Names(store.m_AccountingUsers), (std::vector<std::u16string>{u"carol", u"dave"}));
        EXPECT_EQ(Names(store.m_Departments), std::vector<std::u16string>{u"Design"});
    }
}

TEST(TevTableFetchTest, AccountingRowsThePrinterDoesNotHave)
{
    // SNMPv2c answers the missing row alone; SNMPv1 refuses the whole request.
    for (int version : {0, 1})
    {
        CFakePrinter printer = FamilyPrinter(version);
        AddUser(printer, 3, u"carol", 0x30);
        CTevPrinterDataStore store;
        CAccountingIndexLists lists;
        lists.m_Users = {3, 9};
        ASSERT_EQ(FetchAccountingRows(printer, nullptr, store, lists), 0u);
        // SNMPv2c stores carol alone. SNMPv1 stores nothing, because the request that includes the
        // missing row 9 is refused as a whole; the fetch still returns 0.
        EXPECT_EQ(store.m_AccountingUsers.size(), version == 1 ? 1u : 0u) << version;
    }

    CFakePrinter silent = FamilyPrinter(1);
    silent.m_AnswersBeforeSilence = 0;
    CTevPrinterDataStore store;
    CAccountingIndexLists lists;
    lists.m_Projects = {1};
    // A fetch that gets no answer reports NoAnswer.
    EXPECT_EQ(FetchAccountingRows(silent, nullptr, store, lists), NoAnswer);
}

} // namespace
