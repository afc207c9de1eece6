/*
 * Tests the queue file text format and its helpers. CQueueFile::Parse reads "key=value" lines into
 * fields and "data." typed values, and Format writes every line back byte for byte. SetField and
 * SetValue rewrite the first readable line of a key, or append a new line when there is none.
 * Lines that cannot be read stay in the text but are invisible to Field and Value. The tests also
 * cover how QueueFileName and QueueNameOfFile map queue names to escaped file names and back, and
 * the strict UTF-8 helpers DecodeUtf8 and EncodeUtf8.
 */
#include "QueueFile.h"
#include "Spooler.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Holds a comment line, plain fields, a doubled backslash inside a field, one value of each of
// three types, and a key the parser treats as neither a field nor a value but must still keep.
const char kSample[] =
    "# queue of the plotter room\n"
    "driver=TEV Driver\n"
    "port=IP_10.0.0.5\n"
    "port.host=10.0.0.5\n"
    "comment=second floor \\\\ east\n"
    "data.TevV4DriverSnmpCommunity=REG_SZ:private\n"
    "data.TevV4DriverSnmpEnabled=REG_DWORD:1\n"
    "data.Path=REG_EXPAND_SZ:%HOME%\\x3Dx\n"
    "owner.tool=kept as it is\n";

TEST(QueueFileTest, ReadsFieldsAndTypedValues)
{
    // Field looks a field up by its constant. Value matches names without regard to case, so the
    // lowercase lookup still finds the DWORD. The escapes "\\\\" and "\\x3D" come back as a
    // backslash and "=".
    const CQueueFile file = CQueueFile::Parse(kSample);
    EXPECT_EQ(file.Field(CQueueFile::kDriver), u"TEV Driver");
    EXPECT_EQ(file.Field(CQueueFile::kPort), u"IP_10.0.0.5");
    EXPECT_EQ(file.Field(CQueueFile::kPortHost), u"10.0.0.5");
    EXPECT_EQ(file.Field(CQueueFile::kComment), u"second floor \\ east");
    // CPrinterDataValue is built as type, text, number. A DWORD carries its number in the third
    // member and an empty text.
    EXPECT_EQ(file.Value(u"TevV4DriverSnmpCommunity"), (CPrinterDataValue{REG_SZ, u"private", 0}));
    EXPECT_EQ(file.Value(u"tevv4driversnmpenabled"), (CPrinterDataValue{REG_DWORD, u"", 1}));
    EXPECT_EQ(file.Value(u"Path"), (CPrinterDataValue{REG_EXPAND_SZ, u"%HOME%=x", 0}));
    EXPECT_FALSE(file.Value(u"TevV4DriverMacAddress"));
    // ValueNames lists names in file order and in the spelling the file uses.
    EXPECT_EQ(file.ValueNames(), (std::vector<std::u16string>{u"TevV4DriverSnmpCommunity", u"TevV4DriverSnmpEnabled", u"Path"}));
}

// Whatever the bytes, writing back what was read gives the same bytes.
TEST(QueueFileTest, EveryLineIsKeptAsItStands)
{
    // The inputs are: empty input, a last line with no end, CRLF ends, empty keys, a zero byte
    // (the explicit length 18 stops the literal from being cut at the zero), a DWORD out of range,
    // a bad escape, an empty value name and invalid UTF-8. Format must return each one unchanged.
    const std::string texts[] = {
        "",
        kSample,
        "no line end at the end",
        "driver=a\r\nport=b\r\n",
        "\n\n\n",
        "=\n==\nkey=\n",
        std::string("data.X=REG_SZ:a\0b\n", 18),
        "data.X=REG_DWORD:99999999999\ndata.Y=REG_SZ:\\q\ndata.=REG_SZ:x\n",
        "comment=\xC3\x28\n",
    };
    for (const auto& text : texts)
        EXPECT_EQ(CQueueFile::Parse(text).Format(), text);
}

TEST(QueueFileTest, UnreadableLinesAreIgnoredButKept)
{
    struct Case
    {
        const char* line;
        const char16_t* name;
    };
    // The DWORD cases are not a number, 4294967296 (2^32, one past the 32-bit range), empty and
    // negative. The REG_SZ cases have an unknown or cut-off escape, or bytes that are not UTF-8.
    // Then come a REG_BINARY type, a value with no type prefix, and an escape inside the name.
    const Case cases[] = {
        {"data.A=REG_DWORD:abc", u"A"},
        {"data.A=REG_DWORD:4294967296", u"A"},
        {"data.A=REG_DWORD:", u"A"},
        {"data.A=REG_DWORD:-1", u"A"},
        {"data.A=REG_SZ:bad \\escape", u"A"},
        {"data.A=REG_SZ:cut \\x4", u"A"},
        {"data.A=REG_SZ:\xFF not UTF-8", u"A"},
        {"data.A=REG_BINARY:00ff", u"A"},
        {"data.A=text without a type", u"A"},
        {"data.A\\=REG_SZ:bad name escape", u"A"},
    };
    for (const auto& c : cases)
    {
        CQueueFile file = CQueueFile::Parse(std::string(c.line) + "\n");
        EXPECT_FALSE(file.Value(c.name)) << c.line;
        // B is new, so it is appended after the unreadable line, which stays first and unchanged.
        ASSERT_TRUE(file.SetValue(u"B", {REG_DWORD, u"", 2}));
        EXPECT_EQ(file.Format(), std::string(c.line) + "\ndata.B=REG_DWORD:2\n");
    }
}

TEST(QueueFileTest, TheFirstReadableLineOfAKeyCounts)
{
    // The first A line cannot be read, so the second one counts. "data.a" matches A without regard
    // to case, so it is neither listed nor changed. SetValue and SetField each rewrite only the
    // line they read from: the second A line and the first port line.
    CQueueFile file = CQueueFile::Parse("data.A=REG_DWORD:x\ndata.A=REG_DWORD:1\ndata.a=REG_DWORD:2\nport=p1\nport=p2\n");
    EXPECT_EQ(file.Value(u"A")->number, 1u);
    EXPECT_EQ(file.Field(CQueueFile::kPort), u"p1");
    EXPECT_EQ(file.ValueNames(), std::vector<std::u16string>{u"A"});
    ASSERT_TRUE(file.SetValue(u"A", {REG_DWORD, u"", 7}));
    ASSERT_TRUE(file.SetField(CQueueFile::kPort, u"p3"));
    EXPECT_EQ(file.Format(), "data.A=REG_DWORD:x\ndata.A=REG_DWORD:7\ndata.a=REG_DWORD:2\nport=p3\nport=p2\n");
}

TEST(QueueFileTest, ChangesKeepTheRestAndTheLineEnds)
{
    // The changed driver line keeps its CRLF end. The last line has no end, so a "\n" is added
    // before the appended value, and the appended value ends in "\n".
    CQueueFile file = CQueueFile::Parse("# head\r\ndriver=old\r\nother=1");
    ASSERT_TRUE(file.SetField(CQueueFile::kDriver, u"new"));
    ASSERT_TRUE(file.SetValue(u"TevV4DriverMacAddress", {REG_SZ, u"00-11-22-33-44-55", 0}));
    EXPECT_EQ(file.Format(), "# head\r\ndriver=new\r\nother=1\ndata.TevV4DriverMacAddress=REG_SZ:00-11-22-33-44-55\n");
}

TEST(QueueFileTest, TextsSurviveWritingAndReading)
{
    // Each text is escaped so that newlines, '=', backslashes, zero characters, characters outside
    // the BMP and control characters survive the round trip. The name uses the same escaping.
    const std::u16string texts[] = {
        u"", u"plain", u"line\nbreak\r\tand\\slash", u"a=b", std::u16string(u"zero\0inside", 11),
        u"\u00e9\u4e2d\U0001F600", u"\x7f\x01",
    };
    for (const auto& text : texts)
    {
        CQueueFile file;
        ASSERT_TRUE(file.SetValue(u"name=with\nodd\\chars", {REG_SZ, text, 0}));
        ASSERT_TRUE(file.SetField(CQueueFile::kComment, text));
        const CQueueFile back = CQueueFile::Parse(file.Format());
        EXPECT_EQ(back.Value(u"name=with\nodd\\chars"), (CPrinterDataValue{REG_SZ, text, 0}));
        EXPECT_EQ(back.Field(CQueueFile::kComment), text);
        // One value, one line.
        const std::string written = file.Format();
        // One field line and one value line give exactly two '\n' in the file.
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2);
    }
}

TEST(QueueFileTest, RefusesWhatCannotBeStored)
{
    CQueueFile file;
    // An empty name, the REG_BINARY type and lone surrogates, which have no UTF-8 form, are
    // refused. The file stays empty.
    EXPECT_FALSE(file.SetValue(u"", {REG_SZ, u"x", 0}));
    EXPECT_FALSE(file.SetValue(u"A", {REG_BINARY, u"", 0}));
    EXPECT_FALSE(file.SetValue(u"A", {REG_SZ, u"\xD800", 0}));
    EXPECT_FALSE(file.SetField(CQueueFile::kComment, u"\xDC00"));
    EXPECT_EQ(file.Format(), "");
}

TEST(QueueFileTest, QueueNamesMapToOneSafeFileName)
{
    struct Case
    {
        std::u16string name;
        std::string file;
    };
    // A queue name becomes "<escaped>.queue". Characters outside the plain set become %XX of their
    // UTF-8 bytes, and '%' itself is escaped. A leading '.' is escaped, so ".." and "../" never
    // name a parent folder.
    const Case cases[] = {
        {u"Plotter", "Plotter.queue"},
        {u"TEV 7100 (A0)", "TEV 7100 %28A0%29.queue"},
        {u"..", "%2E..queue"},
        {u"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd.queue"},
        {u"\\\\server\\CSR|queue", "%5C%5Cserver%5CCSR%7Cqueue.queue"},
        {u"50%", "50%25.queue"},
        {u"\u00e9", "%C3%A9.queue"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(QueueFileName(c.name), c.file);
        EXPECT_EQ(QueueNameOfFile(c.file), c.name);
        EXPECT_EQ(c.file.find('/'), std::string::npos);
    }
    // An empty name, a lone surrogate, or a name whose file name would be too long all give "".
    // For example, 250 'a' plus ".queue" is 256 bytes, one past the 255-byte maximum.
    EXPECT_EQ(QueueFileName(u""), "");
    EXPECT_EQ(QueueFileName(u"\xD800"), "");
    EXPECT_EQ(QueueFileName(std::u16string(250, u'a')), "");
    // Other spellings of a name are not its file.
    for (const char* other : {"plotter", "%50lotter.queue", "Plotter.queue.tmp", "%2e..queue", "%zz.queue", ".lock"})
        EXPECT_FALSE(QueueNameOfFile(other)) << other;
}

TEST(QueueFileTest, StrictUtf8)
{
    std::u16string text;
    // A four-byte sequence decodes to a surrogate pair. Every malformed input in the list must be
    // refused.
    EXPECT_TRUE(DecodeUtf8("\xF0\x9F\x98\x80", text));
    EXPECT_EQ(text, u"\U0001F600");
    for (const char* bad : {"\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\x80", "\xF8"})
        EXPECT_FALSE(DecodeUtf8(bad, text)) << bad;
    std::string bytes;
    // EncodeUtf8 refuses an unpaired high surrogate and writes a pair as four bytes.
    EXPECT_FALSE(EncodeUtf8(u"\xD83D", bytes));
    EXPECT_TRUE(EncodeUtf8(u"\U0001F600", bytes));
    EXPECT_EQ(bytes, "\xF0\x9F\x98\x80");
}

} // namespace
