// The row classes: the OIDs they ask for, decoding with every read kind, the columns that
// must be there and of their kind, and the dump texts.
#include "FakePrinter.h"
#include "printerdata/TevAgentDataTypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace TevSnmpAgentDataTypes;
using V = CFakePrinter::Value;

namespace {

// Base OID of the agent's own tables. Each row class's BaseOid is a subtree of it, except the
// Printer MIB colorant and input tables.
const std::u16string P = u"1.3.6.1.4.1.271828.1.1.1";

// One-letter makers for the fake printer's values. I, G, T and B give an integer, a gauge, a text
// and a byte string.
V I(int32_t v) { return CFakePrinter::IntegerValue(v); }
V G(uint32_t v) { return CFakePrinter::GaugeValue(v); }
V T(const std::u16string& v) { return CFakePrinter::TextValue(v); }
V B(std::vector<uint8_t> v) { return CFakePrinter::BytesValue(std::move(v)); }

// Consecutive bytes from first, wrapping past 255. For example, Run(0x10, 64) gives 0x10 through
// 0x4F.
std::vector<uint8_t> Run(uint8_t first, size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// Builds the text that the expected user dump holds for a byte column. It is the count, then each
// byte as two lowercase hex digits followed by a space. For example, {1, 0xAB} gives "2 bytes: 01
// ab ".
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text = std::to_string(bytes.size()) + " bytes: ";
    static const char digits[] = "0123456789abcdef";
    for (uint8_t b : bytes)
        text += std::string{digits[b >> 4], digits[b & 15], ' '};
    return text;
}

// One row class under test: how to make it, where its table lives, the objects of one row, and
// what its Dump must print.
struct RowCase
{
    std::string label;
    // A factory rather than one object, so each check decodes into a fresh row with no values left
    // from an earlier decode.
    std::function<std::unique_ptr<CTableEntryBase>()> make;
    std::u16string base;
    // Column suffix (with the host resource index of the Printer MIB tables) and value.
    std::vector<std::pair<std::u16string, V>> columns;
    std::string dump; // of the row decoded as row 2
};

std::vector<RowCase> Cases()
{
    // Three distinct byte runs, so a dump that prints one user column in place of another fails.
    const auto token = Run(0x10, 64), client = Run(0x50, 64), server = Run(0x90, 64);
    return {
        {"stamp", [] { return std::make_unique<CTevStampEntry>(); }, P + u".1.1.1",
         {{u".1", G(2)}, {u".2", I(-7)}, {u".3", T(u"Draft")}}, "\n   Index:2,  Id:-7,  Name:Draft"},
        {"folder", [] { return std::make_unique<CTevFolderPresetEntry>(); }, P + u".6.1.1",
         {{u".1", G(2)}, {u".2", I(3)}, {u".3", T(u"Fold A4")}}, "\n   Index:2,  Id:3,  Name:Fold A4"},
        {"hpgl", [] { return std::make_unique<CTevHpglPresetEntry>(); }, P + u".9.1.1",
         {{u".1", G(2)}, {u".2", I(3)}, {u".3", T(u"Pens")}}, "\n   Index:2,  Id:3,  Name:Pens"},
        {"ps", [] { return std::make_unique<CTevPsPresetEntry>(); }, P + u".10.1.1",
         {{u".1", G(2)}, {u".2", I(3)}, {u".3", T(u"PS Photo")}}, "\n   Index:2,  Id:3,  Name:PS Photo"},
        {"media", [] { return std::make_unique<CTevMediaEntry>(); }, P + u".2.1.1",
         {{u".1", G(2)}, {u".2", B({1, 2, 0, 0, 0, 0, 0, 0})}, {u".3", T(u"Papier glac\u00e9")}, {u".4", G(7)}},
         "\n   Index:2, Id64Bit:513, Name:Papier glac\u00e9, Type:7"},
        {"quality preset", [] { return std::make_unique<CTevPrintQualityPresetEntry>(); }, P + u".5.1.1",
         {{u".1", G(2)}, {u".2", I(9)}, {u".3", T(u"Photo")}, {u".10", I(250)}, {u".11", I(5)}, {u".20", I(130)},
          {u".21", I(127)}, {u".22", I(128)}, {u".23", I(255)}},
         "\n   Index:2,  Name:Photo,  SHIFTS: GrayBrightness:-6, GrayContrast:5, ColorBrightness:-126, "
         "ColorContrast:127, GreenRed:-128, BlueYellow:-1"},
        {"configuration", [] { return std::make_unique<CTevConfigurationEntry>(); }, P + u".7.1.1",
         {{u".1", G(2)}, {u".2", T(u"Model")}, {u".3", T(u"TEV 4400")}}, "\n   Index:2,  Name:Model,  Value:TEV 4400"},
        {"page size", [] { return std::make_unique<CTevPageSizeEntry>(); }, P + u".8.1.1",
         {{u".1", G(2)}, {u".2", T(u"A0")}, {u".3", I(1)}, {u".4", G(8410)}, {u".5", G(11890)}},
         "\n   Index:2,  Name:A0,  Unit:1,  ShortExtent:8410,  LongExtent:11890"},
        {"exit tray", [] { return std::make_unique<CTevExitTrayLocationEntry>(); }, P + u".11.1.1",
         {{u".1", G(2)}, {u".2", I(3)}}, "\n   Index:2,  Value:3,  [Name:]"},
        {"counter", [] { return std::make_unique<CTevCounterEntry>(); }, P + u".4.4.1",
         {{u".1", G(2)}, {u".2", T(u"Ink used")}, {u".3", T(u"0.75")}, {u".4", T(u"l")}},
         "\n   Index:2,  Name:Ink used,  Value:0.75,  Unit:l"},
        {"accounting flag", [] { return std::make_unique<CTevCommonAccountingFlagEntry>(); }, P + u".3.5.1.1",
         {{u".1", G(2)}, {u".2", T(u"UserRequired")}, {u".3", T(u"yes")}}, "Index:2, Name:UserRequired, Value:yes, "},
        {"accounting information", [] { return std::make_unique<CTevAccountingChildInfoEntry>(); }, P + u".3.3.1",
         {{u".1", G(2)}, {u".2", I(3)}, {u".3", T(u"Department")}, {u".4", T(u"Survey")}, {u".5", I(2)}},
         "\n   Index: 2,  Prompt: Department,  Default :Survey,   TypeId: 2,   Access: 3"},
        {"user", [] { return std::make_unique<CTevAccountingUserEntry>(); }, P + u".3.2.4.1",
         {{u".1", G(2)}, {u".2", T(u"bob")}, {u".3", B(token)}, {u".4", B(client)}, {u".5", B(server)}, {u".6", I(1)},
          {u".7", I(0)}},
         "\n  Index:2,  Name:bob, \n       ClientAuthToken: " + Hex(token) + "\n       ClientAuthSalt: " + Hex(client) +
             "\n       ServerAuthSalt: " + Hex(server) + "\n       Allowed: Mono: 1, Color: 0"},
        {"colorant", [] { return std::make_unique<CTevColorantEntry>(); }, u"1.3.6.1.2.1.43.11.1.1",
         {{u".6.1", T(u"Cyan ink")}, {u".8.1", I(100)}, {u".9.1", I(55)}},
         "\n   Name:Cyan ink, MaxCapacity:100,  CurrentLevel:55,  "},
        {"input", [] { return std::make_unique<CTevPrtInputEntry>(); }, u"1.3.6.1.2.1.43.8.2.1",
         {{u".1.1", I(2)}, {u".2.1", I(6)}, {u".3.1", I(4)}, {u".5.1", I(841000)}, {u".9.1", I(5000)},
          {u".10.1", I(3750)}, {u".11.1", I(0)}, {u".12.1", T(u"Bond")}, {u".13.1", T(u"Roll 2")}},
         "\n   Index(Id):2,  Name:Roll 2, MediaName:Bond, MaxCapacity:5000,  CurrentLevel:3750,  Status:0, Type:6,  "
         "Units:4,  CrossFeedDimension:841000, Size:841 mm"},
    };
}

// Appends the row's objects, all but the column leaveOut.
void AddRow(ZelSnmp::CSnmpVarbindList& list, const RowCase& c, const std::u16string& indexSuffix,
            size_t leaveOut = SIZE_MAX)
{
    // Appending each column under the same index suffix makes one whole row. leaveOut defaults to
    // SIZE_MAX, which matches no position, so no column is left out.
    for (size_t i = 0; i < c.columns.size(); ++i)
        if (i != leaveOut)
            AddObject(list, c.base + c.columns[i].first + indexSuffix, c.columns[i].second);
}

std::string DumpOf(const CTableEntryBase& entry)
{
    std::u16string text;
    entry.Dump(text);
    return WtoA(text);
}

TEST(TevAgentDataTypesTest, EveryRowClassDecodesAndDumpsItsColumns)
{
    for (const RowCase& c : Cases())
    {
        auto entry = c.make();
        EXPECT_EQ(entry->BaseOid(), c.base) << c.label;
        // The row among the objects of rows 1 and 3, which must not be taken for it.
        ZelSnmp::CSnmpVarbindList list;
        // Rows 1 and 3 carry the same values around row 2. Decoding row 2 must pick objects by
        // their index suffix, not by their place in the list.
        AddRow(list, c, u".1");
        AddRow(list, c, u".2");
        AddRow(list, c, u".3");
        ASSERT_EQ(entry->DecodeRow(list, 2, -1), S_OK) << c.label;
        EXPECT_EQ(DumpOf(*entry), c.dump) << c.label;

        // The same row under a fixed first index component.
        auto fixed = c.make();
        ZelSnmp::CSnmpVarbindList child;
        // The same row under a two-component suffix, decoded with row 1 and the extra component 2.
        // The expected dump is unchanged because the index printed comes from the index column's
        // value.
        AddRow(child, c, u".1.2");
        ASSERT_EQ(fixed->DecodeRow(child, 1, 2), S_OK) << c.label;
        EXPECT_EQ(DumpOf(*fixed), c.dump) << c.label;
    }
}

TEST(TevAgentDataTypesTest, RowRequestAsksForEveryDecodedColumn)
{
    for (const RowCase& c : Cases())
    {
        auto entry = c.make();
        ZelSnmp::CSnmpVarbindList request;
        // Each column OID is base, column and the given suffix. Each carries a Null value, as in a
        // Get request.
        entry->AppendRowRequestOids(request, u".7");
        ASSERT_EQ(request.GetCount(), c.columns.size()) << c.label;
        for (size_t i = 0; i < request.GetCount(); ++i)
            EXPECT_EQ(request.GetVarbind(i).m_Value.m_Type, ZelSnmp::kTypeNull);
        for (const auto& [column, value] : c.columns)
            EXPECT_GE(request.FindIndex(c.base + column + u".7"), 0) << c.label << " " << WtoA(column);
    }
    // The quality presets ask for the grey columns before the colour ones.
    CTevPrintQualityPresetEntry preset;
    ZelSnmp::CSnmpVarbindList request;
    preset.AppendRowRequestOids(request, u".1.4");
    // The quality presets' columns are not consecutive: 1 to 3, 10 and 11, then 20 to 23. This
    // checks their order as well as their presence.
    std::vector<std::u16string> asked;
    for (size_t i = 0; i < request.GetCount(); ++i)
        asked.push_back(request.GetVarbind(i).m_Name.ToText());
    const std::u16string b = P + u".5.1.1";
    EXPECT_EQ(asked, (std::vector<std::u16string>{b + u".1.1.4", b + u".2.1.4", b + u".3.1.4", b + u".10.1.4",
                                                  b + u".11.1.4", b + u".20.1.4", b + u".21.1.4", b + u".22.1.4",
                                                  b + u".23.1.4"}));
}

// A missing column, or one of another kind, fails the row; the columns before it keep the
// values they got.
TEST(TevAgentDataTypesTest, MissingOrMistypedColumnFailsTheRow)
{
    for (const RowCase& c : Cases())
        for (size_t missing = 0; missing < c.columns.size(); ++missing)
        {
            // Each column in turn is left out; a row missing any one of them must fail.
            auto entry = c.make();
            ZelSnmp::CSnmpVarbindList without;
            AddRow(without, c, u".2", missing);
            EXPECT_EQ(entry->DecodeRow(without, 2, -1), E_FAIL) << c.label << " " << missing;

            // The same column with a value of another kind: a text where a number is read,
            // a number where a text or bytes are read.
            RowCase wrong = c;
            const uint8_t type = wrong.columns[missing].second.m_Type;
            // An octet-string column gets an integer; every other column gets a text. So every
            // column sees a value of a kind it does not read.
            wrong.columns[missing].second = type == ZelSnmp::kTypeOctetString ? I(1) : T(u"1");
            auto mistyped = c.make();
            ZelSnmp::CSnmpVarbindList wrongList;
            AddRow(wrongList, wrong, u".2");
            EXPECT_EQ(mistyped->DecodeRow(wrongList, 2, -1), E_FAIL) << c.label << " " << missing;
        }

    // Integers are not unsigned numbers and the other way round.
    CTevStampEntry stamp;
    ZelSnmp::CSnmpVarbindList list;
    // Gauge and integer are distinct kinds: an integer in the stamp's gauge index column fails the
    // row even though the number would fit.
    AddObject(list, P + u".1.1.1.1.1", I(1));
    AddObject(list, P + u".1.1.1.2.1", I(1));
    AddObject(list, P + u".1.1.1.3.1", T(u"x"));
    EXPECT_EQ(stamp.DecodeRow(list, 1, -1), E_FAIL);

    // A name column missing: the index is read, then the row fails.
    CTevStampEntry partial;
    // A failed decode does not clear the row: the index and id read before the missing name keep
    // their values.
    ZelSnmp::CSnmpVarbindList noName;
    AddObject(noName, P + u".1.1.1.1.4", G(4));
    AddObject(noName, P + u".1.1.1.2.4", I(40));
    EXPECT_EQ(partial.DecodeRow(noName, 4, -1), E_FAIL);
    EXPECT_EQ(partial.m_Index, 4u);
    EXPECT_EQ(partial.m_Id, 40);
}

TEST(TevAgentDataTypesTest, MediaIdIsLittleEndianOfAtMostEightBytes)
{
    const struct
    {
        std::vector<uint8_t> bytes;
        uint64_t id64;
        int32_t id;
    } cases[] = {
        {{1, 2, 0, 0, 0, 0, 0, 0}, 513, 513},
        {{1, 2}, 513, 513},
        {{}, 0, 0},
        {{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x02}, 0xFEDCBA9876543210ull, 0x76543210},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFull, -1},
    };
    for (const auto& c : cases)
    {
        ZelSnmp::CSnmpVarbindList list;
        AddObject(list, P + u".2.1.1.1.5", G(5));
        // Bytes are read as a little-endian number. {1, 2} gives 1 + 2*256 = 513. An empty string
        // gives 0. Bytes past the eighth are ignored. m_Id is the low 32 bits taken as signed, so
        // four 0xFF bytes give -1.
        AddObject(list, P + u".2.1.1.2.5", B(c.bytes));
        AddObject(list, P + u".2.1.1.3.5", T(u"m"));
        AddObject(list, P + u".2.1.1.4.5", G(1));
        CTevMediaEntry media;
        ASSERT_EQ(media.DecodeRow(list, 5, -1), S_OK);
        EXPECT_EQ(media.m_Id64Bit, c.id64);
        EXPECT_EQ(media.m_Id, c.id);
    }
}

TEST(TevAgentDataTypesTest, InputSizeText)
{
    const struct
    {
        int32_t units;
        int32_t width;
        std::string size;
        std::string inches;
        std::string mm;
    } cases[] = {
        {3, 360000, "36 inches", "36.000", "914.400"},
        {4, 914400, "36 inches", "36.000", "914.400"},
        {3, 85000, "8.5 inches", "8.500", "215.900"},
        {4, 841000, "841 mm", "33.110", "841.000"},
        {4, 420000, "420 mm", "16.535", "420.000"},
        {3, 0, "", "0.000", "0.000"},
        {3, -10000, "", "-1.000", "-25.400"},
        {0, 360000, "", "0.000", "0.000"}, // another unit
        {5, 360000, "", "0.000", "0.000"},
    };
    for (const auto& c : cases)
    {
        // The cases show the scales: under units 3, 360000 gives 36 inches, so 10000 per inch;
        // under units 4, 914400 gives 914.400 mm, so 1000 per mm. A zero or negative width, or any
        // other units, gives no size text.
        CTevPrtInputEntry input;
        input.m_Units = c.units;
        input.m_CrossFeedDimension = c.width;
        EXPECT_EQ(WtoA(input.SizeText()), c.size) << c.units << " " << c.width;
        // Inches and Millimeters are compared after printf's three-decimal rounding: 841 mm prints
        // as 33.110 inches.
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", input.Inches());
        EXPECT_EQ(text, c.inches);
        std::snprintf(text, sizeof text, "%.3f", input.Millimeters());
        EXPECT_EQ(text, c.mm);
    }
}

TEST(TevAgentDataTypesTest, ColorantRowByItsSupplyOidLeavesIndexAndName)
{
    // Only the supply table's columns under this row's suffix are given; the colorant row decodes
    // from these three alone.
    ZelSnmp::CSnmpVarbindList list;
    AddObject(list, u"1.3.6.1.2.1.43.11.1.1.6.1.2", T(u"Cyan ink"));
    AddObject(list, u"1.3.6.1.2.1.43.11.1.1.8.1.2", I(100));
    AddObject(list, u"1.3.6.1.2.1.43.11.1.1.9.1.2", I(55));
    CTevColorantEntry colorant;
    // A new colorant row starts with a maximum capacity of 100 before anything is decoded.
    EXPECT_EQ(colorant.m_MaxCapacity, 100);
    ASSERT_EQ(colorant.DecodeRow(list, 2, -1), S_OK);
    // Decoding fills only the supply name, capacity and level; the base index, id and name keep
    // their starting values.
    EXPECT_EQ(colorant.m_Index, 0u);
    EXPECT_EQ(colorant.m_Id, 0);
    EXPECT_EQ(colorant.m_Name, u"");
    EXPECT_EQ(colorant.m_SupplyName, u"Cyan ink");
}

TEST(TevAgentDataTypesTest, NameListsReadTheirNameColumn)
{
    const struct
    {
        std::function<std::unique_ptr<CTableEntryBase>()> make;
        std::u16string tableName;
        std::u16string base;
    } cases[] = {
        {[] { return std::make_unique<CTevUserNameListEntry>(); }, u"CTevUserNameListEntry", P + u".3.2.4.1.2"},
        {[] { return std::make_unique<CTevProjectNameListEntry>(); }, u"CTevProjectNameListEntry", P + u".3.4.1.2.1"},
        {[] { return std::make_unique<CTevDepartmentNameListEntry>(); }, u"DepartmentNameList", P + u".3.4.1.2.2"},
    };
    for (const auto& c : cases)
    {
        auto entry = c.make();
        EXPECT_EQ(entry->TableName(), c.tableName);
        EXPECT_EQ(entry->BaseOid(), c.base);
        ZelSnmp::CSnmpVarbindList request;
        entry->AppendRowRequestOids(request, u".6");
        ASSERT_EQ(request.GetCount(), 1u);
        EXPECT_EQ(request.GetVarbind(0).m_Name.ToText(), c.base + u".6");

        ZelSnmp::CSnmpVarbindList list;
        AddObject(list, c.base + u".6", T(u"J\u00fcrgen"));
        // Only row 6's name is in the list, so asking for row 7 fails and row 6 succeeds with its
        // index set from the row number.
        EXPECT_EQ(entry->DecodeRow(list, 7, -1), E_FAIL);
        ASSERT_EQ(entry->DecodeRow(list, 6, -1), S_OK);
        EXPECT_EQ(entry->m_Index, 6u);
        EXPECT_EQ(DumpOf(*entry), "\n  Index:6,  Name:J\u00fcrgen, ");
    }
}

} // namespace
