// The wake thread: which queues' printers it wakes and in what order, that a filter coming in
// time (or the unload) keeps it quiet, and that it stops between wake commands. The query
// library is a stand-in that records the keys, so nothing is sent anywhere.
#include "FakeQueryLibrary.h"
#include "FakeSpooler.h"
#include "frame/WakeThread.h"
#include "settings/PrinterData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Keys = std::vector<std::string>;

// Five queues show how printers are picked: Atlas and Borealis match by driver name even though
// Borealis spells it in lower case. Copier has another driver, Delta has no MAC value, and Echo's
// driver name only starts with the same text, so none of those three is woken.
class WakeThreadTest : public ::testing::Test
{
protected:
    // m_InPlace is built from m_Spooler, so m_Spooler must stay declared above it; members are
    // initialised in declaration order.
    WakeThreadTest() : m_InPlace(m_Spooler)
    {
        // Queries are routed to the fake's export, so every key the code under test asks for is
        // recorded in m_Fake in call order.
        m_Query.UseExport(&CFakeQueryLibrary::Export);
        m_Fake.SetDefault(0);
        AddQueue(u"Atlas", u"TEV Orlo V4", u"00-1A-2B-3C-4D-01");
        AddQueue(u"Borealis", u"tev orlo v4", u"00-1A-2B-3C-4D-02");
        AddQueue(u"Copier", u"Other Driver", u"00-1A-2B-3C-4D-03");
        AddQueue(u"Delta", u"TEV Orlo V4", u"");
        AddQueue(u"Echo", u"TEV Orlo V4 Plus", u"00-1A-2B-3C-4D-05");
    }

    void AddQueue(const char16_t* name, const char16_t* driver, const char16_t* mac)
    {
        auto& queue = m_Spooler.m_Queues[name];
        queue.record.name = name;
        queue.record.driver = driver;
        // An empty MAC leaves the value out entirely, as for Delta; such a queue has no address to
        // wake and gives no key.
        if (*mac)
            queue.values[kMacAddressValue] = CFakeSpooler::Text(mac);
    }

    CFakeSpooler m_Spooler;
    CSpoolerInPlace m_InPlace;
    CFakeQueryLibrary m_Fake;
    CQueryLibrary m_Query;
    CEvent m_WakeEvent;
    std::atomic<bool> m_Stop{false};
};

TEST_F(WakeThreadTest, WakesThePrintersOfTheDriverInTheSpoolersOrder)
{
    EXPECT_EQ(DriverPrinterMacAddresses(), (std::vector<std::u16string>{u"00-1A-2B-3C-4D-01", u"00-1A-2B-3C-4D-02"}));
    // The event is never set, so the wait of 20 runs out and one wake key is sent per matching
    // queue, in the order DriverPrinterMacAddresses returned them.
    WakeDriverPrinters(m_WakeEvent, m_Stop, m_Query, 20);
    EXPECT_EQ(m_Fake.Keys(), (Keys{"Wake.00-1A-2B-3C-4D-01", "Wake.00-1A-2B-3C-4D-02"}));
    // Every spooler handle opened while the queues were listed must be closed again.
    EXPECT_EQ(m_Spooler.OpenHandles(), 0u);
}

TEST_F(WakeThreadTest, AFilterWithinTheWaitKeepsItQuiet)
{
    // Setting the event before the call makes the wait end at once, as when a filter arrives, so
    // no wake key is sent.
    m_WakeEvent.Set();
    WakeDriverPrinters(m_WakeEvent, m_Stop, m_Query, 20);
    EXPECT_EQ(m_Fake.Keys(), Keys{});
}

TEST_F(WakeThreadTest, StopsBetweenWakeCommands)
{
    // The stop flag is raised as soon as the first key is recorded; only one key is expected, so
    // the flag must be checked before each later wake command.
    m_Fake.OnEveryKey([this](const std::string&) { m_Stop.store(true); });
    WakeDriverPrinters(m_WakeEvent, m_Stop, m_Query, 20);
    EXPECT_EQ(m_Fake.Keys(), Keys{"Wake.00-1A-2B-3C-4D-01"});
}

TEST_F(WakeThreadTest, AFilterInitialisedAfterATenthOfASecondStopsTheThread)
{
    CWakeThread thread;
    thread.Start(m_Query);
    // 100 ms is below kWakeDelayMilliseconds, whose length the next test checks, so RequestStop
    // reaches the thread while it is still waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    thread.RequestStop();
    thread.Join();
    EXPECT_EQ(m_Fake.Keys(), Keys{});
}

TEST_F(WakeThreadTest, WithoutAFilterTheThreadWakesThePrintersAfterHalfASecond)
{
    CWakeThread thread;
    const auto started = std::chrono::steady_clock::now();
    thread.Start(m_Query);
    // Poll in 10 ms steps until both keys appear; the 10 second cap makes a thread that never
    // wakes fail the test instead of hanging it.
    while (m_Fake.Keys().size() < 2 && std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kWakeDelayMilliseconds));
    thread.Join();
    EXPECT_EQ(m_Fake.Keys(), (Keys{"Wake.00-1A-2B-3C-4D-01", "Wake.00-1A-2B-3C-4D-02"}));
    // After waking the printers, the thread marks itself stopped, so Join returns without a
    // RequestStop call.
    EXPECT_TRUE(thread.StopRequested());
}

} // namespace
