// Connecting the query library to a job's printer: the keys in their order for each state of the
// job context, the MAC address refresh written back to the queue, and the "already connected"
// test. The query library is a stand-in that records the keys; the queue is a fake spooler's.
#include "FakeQueryLibrary.h"
#include "FakeSpooler.h"
#include "postfilter/PrinterConnection.h"
#include "settings/PrinterData.h"
#include "settings/SettingsDocument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using Keys = std::vector<std::string>;

// The fixture gives the fake spooler a queue named Plotter that already stores a MAC address,
// points the query library at the fake's export, and holds the job context and the running flag
// that the connection functions receive.
class PrinterConnectionTest : public ::testing::Test
{
protected:
    // m_Spooler is declared before m_InPlace, so it is already constructed when it is passed here.
    PrinterConnectionTest() : m_InPlace(m_Spooler)
    {
        m_Query.UseExport(&CFakeQueryLibrary::Export);
        auto& queue = m_Spooler.m_Queues[u"Plotter"];
        queue.record.name = u"Plotter";
        // The stored address is in lower case, equal to the job's, so each test can tell from
        // StoredMac whether a connection wrote a new one.
        queue.values[kMacAddressValue] = CFakeSpooler::Text(u"00-1a-2b-3c-4d-5e", REG_SZ, false);
    }

    // The job context of a queue whose port reaches the printer over SNMP.
    void ReachablePrinter()
    {
        m_Job.PrinterName().Set(u"Plotter");
        // SNMP on with an address leads to selection by address. The default-printer test shows
        // that 0 or 1, or an empty address, select the default printer instead.
        m_Job.SnmpIsEnabled().Set(2);
        m_Job.IpAddress().Set(u"10.77.0.5");
        m_Job.SnmpCommunity().Set(u"public");
        m_Job.MacAddress().Set(u"00-1a-2b-3c-4d-5e");
    }

    std::u16string StoredMac()
    {
        const auto& bytes = m_Spooler.m_Queues[u"Plotter"].values[kMacAddressValue].bytes;
        // The value's raw bytes are read as UTF-16 code units, two bytes to a character.
        return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    }

    CFakeSpooler m_Spooler;
    CSpoolerInPlace m_InPlace;
    CFakeQueryLibrary m_Fake;
    CQueryLibrary m_Query;
    JobDataDocument m_Job;
    std::atomic<bool> m_Running{true};
};

TEST_F(PrinterConnectionTest, WithoutSnmpOrAddressTheDefaultPrinterIsSelected)
{
    // Each case clears the recorded keys first, so Keys() holds only the keys of that case's own
    // calls.
    m_Fake.On("Printer.Set.TevDefaultPrinter", 0);
    struct Case
    {
        int snmp;
        const char16_t* address;
    } cases[] = {{1, u"10.77.0.5"}, {2, u""}, {0, u"10.77.0.5"}};
    for (const Case& c : cases)
    {
        m_Fake.ClearKeys();
        m_Job.SnmpIsEnabled().Set(c.snmp);
        m_Job.IpAddress().Set(c.address);
        EXPECT_EQ(ConnectQueryLibrary(m_Query, m_Job, m_Running), 0u);
        EXPECT_EQ(m_Fake.Keys(), Keys{"Printer.Set.TevDefaultPrinter"});
        // The key count staying at 1 shows that IsConnectedToJobPrinter asks the printer nothing
        // when SNMP or the address is missing.
        EXPECT_FALSE(IsConnectedToJobPrinter(m_Query, m_Job));
        EXPECT_EQ(m_Fake.Keys().size(), 1u) << "asked the printer while SNMP is off";
    }
    // The default printer's own failure comes back as it is.
    m_Fake.On("Printer.Set.TevDefaultPrinter", 0x20000002);
    EXPECT_EQ(ConnectQueryLibrary(m_Query, m_Job, m_Running), 0x20000002u);
}

TEST_F(PrinterConnectionTest, AReachablePrinterIsSelectedAndItsBasicDataFetched)
{
    ReachablePrinter();
    m_Fake.SetDefault(0);
    m_Fake.On("Printer.MacAddress", 0, "00-1A-2B-3C-4D-5E");
    m_Fake.On("Tev.Fetch.Basic", 0x2000000b);
    EXPECT_EQ(ConnectQueryLibrary(m_Query, m_Job, m_Running), 0x2000000bu);
    // Keys come in this order: community, stored MAC, selection by address, MAC query, basic
    // fetch. The fetch's code, 0x2000000b, is the result of the whole connection.
    EXPECT_EQ(m_Fake.Keys(), (Keys{"SnmpCommunity.public", "MacAddress.00-1a-2b-3c-4d-5e", "Printer.Set.10.77.0.5",
                                   "Printer.MacAddress", "Tev.Fetch.Basic"}));
    // The same address in other capitals is no new address: nothing is written.
    EXPECT_EQ(m_Job.MacAddress().Get(), "00-1a-2b-3c-4d-5e");
    EXPECT_EQ(StoredMac(), u"00-1a-2b-3c-4d-5e");
    // The address differs only in case, so the queue is never opened for a write.
    for (const std::u16string& name : m_Spooler.m_OpenedNames)
        EXPECT_NE(name, u"Plotter");
}

TEST_F(PrinterConnectionTest, AFailedSelectionIsReturnedWithoutFallingBack)
{
    ReachablePrinter();
    m_Fake.SetDefault(0);
    m_Fake.On("Printer.Set.10.77.0.5", 0x20000003);
    EXPECT_EQ(ConnectQueryLibrary(m_Query, m_Job, m_Running), 0x20000003u);
    // A failed selection ends the connection with its code: no MAC query follows, and there is no
    // fallback to the default printer.
    EXPECT_EQ(m_Fake.Keys(), (Keys{"SnmpCommunity.public", "MacAddress.00-1a-2b-3c-4d-5e", "Printer.Set.10.77.0.5"}));
}

TEST_F(PrinterConnectionTest, AShutdownDuringTheSelectionEndsTheConnectionThere)
{
    ReachablePrinter();
    m_Fake.SetDefault(0);
    // Clearing m_Running when a selection key is seen makes the connection stop right after it and
    // return 0.
    m_Fake.OnEveryKey([this](const std::string& key) {
        if (key.starts_with("Printer.Set."))
            m_Running.store(false);
    });
    EXPECT_EQ(ConnectQueryLibrary(m_Query, m_Job, m_Running), 0u);
    EXPECT_EQ(m_Fake.Keys().back(), "Printer.Set.10.77.0.5");
}

TEST_F(PrinterConnectionTest, ANewMacAddressIsStoredInTheJobAndTheQueue)
{
    ReachablePrinter();
    m_Fake.SetDefault(0);
    m_Fake.On("Printer.MacAddress", 0, "00-1A-2B-3C-4D-99");
    EXPECT_EQ(ConnectQueryLibrary(m_Query, m_Job, m_Running), 0u);
    EXPECT_EQ(m_Job.MacAddress().Get(), "00-1A-2B-3C-4D-99");
    EXPECT_EQ(StoredMac(), u"00-1A-2B-3C-4D-99");
    EXPECT_EQ(m_Spooler.m_Queues[u"Plotter"].values[kMacAddressValue].type, REG_SZ);
    // The queue value is written back as REG_SZ, and every handle opened for the write is closed
    // again.
    EXPECT_EQ(m_Spooler.OpenHandles(), 0u);
}

TEST_F(PrinterConnectionTest, AnUnknownOrMissingAnswerKeepsTheStoredAddress)
{
    ReachablePrinter();
    m_Fake.SetDefault(0);
    // Both a successful empty answer and a failure code leave the job and the queue with the
    // address they already had.
    for (const uint32_t code : {0u, 0x20000002u})
    {
        // An empty answer, or none.
        m_Fake.On("Printer.MacAddress", code, "");
        EXPECT_EQ(ConnectQueryLibrary(m_Query, m_Job, m_Running), 0u);
        EXPECT_EQ(m_Job.MacAddress().Get(), "00-1a-2b-3c-4d-5e");
        EXPECT_EQ(StoredMac(), u"00-1a-2b-3c-4d-5e");
    }
}

TEST_F(PrinterConnectionTest, ConnectedWhenTheSelectedPrinterHasTheJobsAddressOrName)
{
    ReachablePrinter();
    struct Case
    {
        const char16_t* setting;
        uint32_t addressCode;
        const char* address;
        uint32_t nameCode;
        const char* name;
        // Connected needs both queries to succeed, and then either the address answer equals the
        // setting or the name answer equals it ignoring case. The fourth and fifth cases show that
        // a failed query means not connected even when the other answer matches.
        bool connected;
    } cases[] = {
        {u"10.77.0.5", 0, "10.77.0.5", 0, "plotter1", true},
        {u"Plotter1.Example", 0, "10.77.0.5", 0, "PLOTTER1.example", true},
        {u"10.77.0.5", 0, "10.77.0.6", 0, "plotter1", false},
        {u"10.77.0.5", 0, "10.77.0.5", 0x2000000a, "", false},
        {u"10.77.0.5", 0x2000000a, "", 0, "10.77.0.5", false},
    };
    for (const Case& c : cases)
    {
        m_Job.IpAddress().Set(c.setting);
        m_Fake.On("Printer.IpAddress", c.addressCode, c.address);
        m_Fake.On("Printer.Name", c.nameCode, c.name);
        EXPECT_EQ(IsConnectedToJobPrinter(m_Query, m_Job), c.connected) << c.address << " " << c.name;
    }
}

} // namespace
