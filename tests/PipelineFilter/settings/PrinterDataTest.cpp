/*
 * Exercises the printer-data helpers against CFakeSpooler. The fake holds queues with a record, a
 * port host and named typed values, and it records the names opened, the data sizes asked for and
 * the handles still open. The fixture builds the fake first and then builds CSpoolerInPlace from
 * it. Each test adds queues with AddQueue, opens one with OpenPrinterForUse, reads or writes
 * values, and closes the handle through the fake. The checks cover the cached fallback on open,
 * the type rules for text and numbers, the two-step read of long texts, and which queue and port
 * ReadPortInformation reads.
 */
#include "FakeSpooler.h"
#include "settings/PrinterData.h"

#include <gtest/gtest.h>

namespace {

class PrinterDataTest : public ::testing::Test
{
protected:
    // m_InPlace is built from m_Spooler. Members initialise in declaration order, so m_Spooler
    // must stay declared above m_InPlace, and it is destroyed after it.
    PrinterDataTest() : m_InPlace(m_Spooler) {}

    // Indexing by name creates the queue when it is new; a second call with the same name reuses
    // it and overwrites its name and port. The reference returned lets tests add values and record
    // fields.
    CFakeSpooler::Queue& AddQueue(const std::u16string& name, const std::u16string& port = u"IP_10.0.0.5")
    {
        auto& queue = m_Spooler.m_Queues[name];
        queue.record.name = name;
        queue.record.port = port;
        return queue;
    }

    CFakeSpooler m_Spooler;
    CSpoolerInPlace m_InPlace;
};

TEST_F(PrinterDataTest, OpensForReadingThroughTheCacheWhenTheUncachedOpenIsRefused)
{
    AddQueue(u"Plotter");
    // With the uncached open refused, a read open makes a second attempt, so one call logs two
    // names.
    m_Spooler.m_RefuseUncachedOpen = true;
    HANDLE printer = OpenPrinterForUse(u"Plotter", false);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(m_Spooler.m_OpenedNames.size(), 2u);
    m_Spooler.ClosePrinter(printer);
    // Writing gets one attempt only.
    EXPECT_EQ(OpenPrinterForUse(u"Plotter", true), nullptr);
    // The refused write adds only one more logged open, three in all.
    EXPECT_EQ(m_Spooler.m_OpenedNames.size(), 3u);
    // A null name and an unknown queue both give a null handle.
    EXPECT_EQ(OpenPrinterForUse(nullptr, false), nullptr);
    EXPECT_EQ(OpenPrinterForUse(u"Missing", false), nullptr);
}

TEST_F(PrinterDataTest, StringValuesCountOnlyAsNonEmptyText)
{
    auto& queue = AddQueue(u"Plotter");
    // Only REG_SZ text with at least one character before its first NUL counts. An expandable
    // string, an empty text and a number are refused. A value stored without a terminator still
    // reads whole, and the embedded NUL cuts "ab\0cd" to "ab".
    queue.values[kSnmpCommunityValue] = CFakeSpooler::Text(u"private");
    queue.values[u"Expand"] = CFakeSpooler::Text(u"private", REG_EXPAND_SZ);
    queue.values[u"Empty"] = CFakeSpooler::Text(u"");
    queue.values[u"Number"] = CFakeSpooler::Number(1);
    queue.values[u"Unterminated"] = CFakeSpooler::Text(u"no end", REG_SZ, false);
    queue.values[u"Inner"] = CFakeSpooler::Text(std::u16string(u"ab\0cd", 5));
    HANDLE printer = OpenPrinterForUse(u"Plotter", false);
    ASSERT_NE(printer, nullptr);

    struct Case
    {
        const char16_t* name;
        bool found;
        std::u16string text;
    };
    const Case cases[] = {
        {kSnmpCommunityValue, true, u"private"}, {u"Expand", false, u""},         {u"Empty", false, u""},
        {u"Number", false, u""},                 {u"Unterminated", true, u"no end"}, {u"Inner", true, u"ab"},
        {u"Missing", false, u""},
    };
    for (const auto& c : cases)
    {
        std::u16string text = u"stale";
        // The failure label uses the name's first four code units, narrowed to char.
        EXPECT_EQ(ReadPrinterDataString(printer, c.name, text), c.found) << std::string(c.name, c.name + 4);
        // On a miss the output is cleared rather than left as "stale".
        EXPECT_EQ(text, c.text);
    }
    std::u16string text = u"stale";
    // A null handle, INVALID_HANDLE_VALUE and a null value name are all refused.
    EXPECT_FALSE(ReadPrinterDataString(nullptr, kSnmpCommunityValue, text));
    EXPECT_EQ(text, u"");
    EXPECT_FALSE(ReadPrinterDataString(INVALID_HANDLE_VALUE, kSnmpCommunityValue, text));
    EXPECT_FALSE(ReadPrinterDataString(printer, nullptr, text));
    m_Spooler.ClosePrinter(printer);
}

TEST_F(PrinterDataTest, LongTextsAreReadInTwoStepsAndWhole)
{
    // 64 UTF-16 characters fill the whole first buffer, so the terminator does not fit and a
    // second call is needed.
    const std::u16string longText(64, u'x');
    AddQueue(u"Plotter").values[kMacAddressValue] = CFakeSpooler::Text(longText);
    HANDLE printer = OpenPrinterForUse(u"Plotter", false);
    std::u16string text;
    ASSERT_TRUE(ReadPrinterDataString(printer, kMacAddressValue, text));
    EXPECT_EQ(text, longText);
    // 128 bytes first; then the 130 bytes needed, plus 128.
    EXPECT_EQ(m_Spooler.m_DataSizesAsked, (std::vector<uint32_t>{128, 258}));
    m_Spooler.ClosePrinter(printer);
}

TEST_F(PrinterDataTest, NumbersCountOnlyWithTheNumberType)
{
    auto& queue = AddQueue(u"Plotter");
    // Only the number type counts, and a refused read sets the output to 0, as the text "1" shows
    // after the earlier 99.
    queue.values[kSnmpEnabledValue] = CFakeSpooler::Number(1);
    queue.values[u"AsText"] = CFakeSpooler::Text(u"1");
    // The stored value holds a single byte, 7.
    queue.values[u"Short"] = CFakeSpooler::Value{REG_DWORD, {7}};
    HANDLE printer = OpenPrinterForUse(u"Plotter", false);
    uint32_t number = 99;
    EXPECT_TRUE(ReadPrinterDataNumber(printer, kSnmpEnabledValue, number));
    EXPECT_EQ(number, 1u);
    EXPECT_FALSE(ReadPrinterDataNumber(printer, u"AsText", number));
    EXPECT_EQ(number, 0u);
    // A number value shorter than a number reads from the zeroed buffer, never past it.
    EXPECT_TRUE(ReadPrinterDataNumber(printer, u"Short", number));
    EXPECT_EQ(number, 7u);
    EXPECT_FALSE(ReadPrinterDataNumber(printer, u"Missing", number));
    m_Spooler.ClosePrinter(printer);
}

TEST_F(PrinterDataTest, WritesTextWithoutItsTerminatingZero)
{
    AddQueue(u"Plotter");
    HANDLE reader = OpenPrinterForUse(u"Plotter", false);
    // A handle opened for reading cannot write. The same write through a handle opened for writing
    // succeeds.
    EXPECT_FALSE(WritePrinterDataString(reader, kMacAddressValue, u"00-11-22-33-44-55"));
    HANDLE writer = OpenPrinterForUse(u"Plotter", true);
    ASSERT_TRUE(WritePrinterDataString(writer, kMacAddressValue, u"00-11-22-33-44-55"));
    const auto& stored = m_Spooler.m_Queues[u"Plotter"].values[kMacAddressValue];
    EXPECT_EQ(stored.type, REG_SZ);
    // 17 characters at 2 bytes each make 34 bytes, so no terminator is stored, yet the reading
    // handle still gets the full text back.
    EXPECT_EQ(stored.bytes.size(), 34u);
    std::u16string text;
    ASSERT_TRUE(ReadPrinterDataString(reader, kMacAddressValue, text));
    EXPECT_EQ(text, u"00-11-22-33-44-55");
    EXPECT_FALSE(WritePrinterDataString(nullptr, kMacAddressValue, u"x"));
    EXPECT_FALSE(WritePrinterDataString(INVALID_HANDLE_VALUE, kMacAddressValue, u"x"));
    m_Spooler.ClosePrinter(reader);
    m_Spooler.ClosePrinter(writer);
}

TEST_F(PrinterDataTest, EnumeratesAndReadsRecords)
{
    AddQueue(u"A", u"P1").record.comment = u"first";
    AddQueue(u"B", u"P2");
    // Each enumerated record carries its comment and port name, and A comes first here.
    const auto printers = EnumerateLocalPrinters();
    ASSERT_TRUE(printers);
    ASSERT_EQ(printers->Count(), 2u);
    EXPECT_EQ(std::u16string((*printers)[0].pComment), u"first");
    EXPECT_EQ(std::u16string((*printers)[1].pPortName), u"P2");
    HANDLE printer = OpenPrinterForUse(u"B", false);
    // GetPrinterRecord gives a record indexed like the enumeration. A closed or null handle gives
    // none.
    const auto record = GetPrinterRecord(printer);
    ASSERT_TRUE(record);
    EXPECT_EQ(std::u16string((*record)[0].pPrinterName), u"B");
    m_Spooler.ClosePrinter(printer);
    EXPECT_FALSE(GetPrinterRecord(printer));
    EXPECT_FALSE(GetPrinterRecord(nullptr));
}

TEST_F(PrinterDataTest, PortInformationOfANetworkQueue)
{
    auto& queue = AddQueue(u"Plotter", u"IP_10.0.0.5");
    // portHost is what the fake reports for the port through the monitor handle that
    // ReadPortInformation opens.
    queue.portHost = u"10.0.0.5";
    queue.values[kSnmpCommunityValue] = CFakeSpooler::Text(u"private");
    queue.values[kSnmpEnabledValue] = CFakeSpooler::Number(1);
    queue.values[kMacAddressValue] = CFakeSpooler::Text(u"00-11-22-33-44-55");
    HANDLE printer = OpenPrinterForUse(u"Plotter", false);
    const PortInformation info = ReadPortInformation(printer);
    EXPECT_EQ(info.PrinterName, u"Plotter");
    EXPECT_EQ(info.ServerName, u"");
    EXPECT_EQ(info.PortName, u"IP_10.0.0.5");
    EXPECT_FALSE(info.ClientSideRendering);
    EXPECT_TRUE(info.PortDataFound);
    EXPECT_EQ(info.HostAddress, u"10.0.0.5");
    EXPECT_EQ(info.SnmpCommunity, u"private");
    EXPECT_EQ(info.SnmpSwitch, 1u);
    EXPECT_EQ(info.MacAddress, u"00-11-22-33-44-55");
    // The monitor name is built from the server followed by a backslash when there is one, then ",
    // XcvPort ", then the port. With no server the name starts with the comma.
    EXPECT_EQ(m_Spooler.m_OpenedNames.back(), u", XcvPort IP_10.0.0.5");
    m_Spooler.ClosePrinter(printer);
    // Every handle it opened, it closed.
    EXPECT_EQ(m_Spooler.OpenHandles(), 0u);
}

TEST_F(PrinterDataTest, PortWithoutANetworkMonitor)
{
    // The server name is carried into the result and leads the monitor name, but this port yields
    // no port data, so the host stays empty.
    AddQueue(u"Local", u"LPT1:").record.server = u"\\\\SERVER";
    HANDLE printer = OpenPrinterForUse(u"Local", false);
    const PortInformation info = ReadPortInformation(printer);
    EXPECT_EQ(info.PortName, u"LPT1:");
    EXPECT_EQ(info.ServerName, u"\\\\SERVER");
    EXPECT_FALSE(info.PortDataFound);
    EXPECT_EQ(info.HostAddress, u"");
    EXPECT_EQ(m_Spooler.m_OpenedNames.back(), u"\\\\SERVER\\, XcvPort LPT1:");
    m_Spooler.ClosePrinter(printer);
}

TEST_F(PrinterDataTest, ClientSideRenderingQueueTakesTheQueueItsCommentNames)
{
    // The client-side-rendering queue names the real queue in its comment. Name, port, host and
    // MAC then come from "Real", while the community set only on the CSR queue is not taken.
    auto& csr = AddQueue(u"\\\\SERVER\\CSR|Plotter", u"CSRPort");
    csr.record.comment = u"Real";
    csr.values[kSnmpCommunityValue] = CFakeSpooler::Text(u"csr-community");
    auto& real = AddQueue(u"Real", u"IP_10.0.0.9");
    real.portHost = u"10.0.0.9";
    real.values[kMacAddressValue] = CFakeSpooler::Text(u"AA-BB-CC-DD-EE-FF");
    HANDLE printer = OpenPrinterForUse(u"\\\\SERVER\\CSR|Plotter", false);
    const PortInformation info = ReadPortInformation(printer);
    EXPECT_TRUE(info.ClientSideRendering);
    EXPECT_TRUE(info.PortDataFound);
    EXPECT_EQ(info.PrinterName, u"Real");
    EXPECT_EQ(info.PortName, u"IP_10.0.0.9");
    EXPECT_EQ(info.HostAddress, u"10.0.0.9");
    EXPECT_EQ(info.SnmpCommunity, u"");
    EXPECT_EQ(info.MacAddress, u"AA-BB-CC-DD-EE-FF");
    m_Spooler.ClosePrinter(printer);
    // The handle opened on the real queue is closed as well.
    EXPECT_EQ(m_Spooler.OpenHandles(), 0u);
}

TEST_F(PrinterDataTest, AFailedRecordLeavesEverythingEmpty)
{
    // A handle that no open call returned makes the record read fail, so the fields stay empty or
    // zero.
    const PortInformation info = ReadPortInformation(reinterpret_cast<HANDLE>(0x1234));
    EXPECT_EQ(info.PrinterName, u"");
    EXPECT_FALSE(info.PortDataFound);
    EXPECT_EQ(info.SnmpSwitch, 0u);
}

} // namespace
