// A shutdown of the post-filter during each wait of its job flow (a printer conversation, the
// wait for the job's ticket, the header being made, the wait for the ticket reader) ends the job
// there: nothing of it is written. Also run under ThreadSanitizer.
#include "PostFilterJobHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Lets the job thread wait inside a query key until the shutdown reaches the query library,
// as the real library's network waits do.
class CBlockingKey
{
public:
    // Called for every key: blocks the key that starts with `prefix` until "Shutdown" came.
    void OnKey(const std::string& key, const std::string& prefix)
    {
        std::unique_lock lock(m_Lock);
        if (key == "Shutdown")
        {
            m_ShutDown = true;
            m_Changed.notify_all();
            return;
        }
        if (!key.starts_with(prefix))
            return;
        m_Entered = true;
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return m_ShutDown; });
    }
    void WaitUntilEntered()
    {
        std::unique_lock lock(m_Lock);
        m_Changed.wait(lock, [this] { return m_Entered; });
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Entered = false;
    bool m_ShutDown = false;
};

class PostFilterShutdownTest : public ::testing::Test, public CPostFilterJobHarness
{
protected:
    // Runs a job whose flow waits in the key that starts with prefix, and shuts it down there.
    Outcome ShutDownInKey(const std::string& prefix, std::optional<std::string> ticket = TicketWith({}))
    {
        CBlockingKey blocking;
        m_Fake.OnEveryKey([&](const std::string& key) { blocking.OnKey(key, prefix); });
        Hooks hooks;
        hooks.m_During = [&](IPrintPipelineFilter& filter) {
            blocking.WaitUntilEntered();
            filter.ShutdownOperation();
        };
        Outcome outcome = CPostFilterJobHarness::Run(std::move(ticket), kPostFilterPages, hooks);
        m_Fake.OnEveryKey({});
        return outcome;
    }

    // Runs a job whose own ticket stream never comes (the bag's further values from prepare),
    // and shuts it down a little after the key that starts with prefix was sent; the host then
    // ends the ticket stream's wait, as the pipeline does for a job it stops.
    Outcome ShutDownAfterKey(const std::string& prefix, const std::function<void(CPipelinePropertyBag&)>& prepare)
    {
        auto factory = MakeComObject<CReadStreamFactory>();
        Hooks hooks;
        hooks.m_Prepare = [&](CPipelinePropertyBag& bag) {
            bag.AddInterface(u"JobPrintTicket", factory.Get());
            if (prepare)
                prepare(bag);
        };
        hooks.m_During = [&](IPrintPipelineFilter& filter) {
            while (KeysStarting(m_Fake.Keys(), prefix).empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            filter.ShutdownOperation();
        };
        Outcome outcome = CPostFilterJobHarness::Run(std::nullopt, kPostFilterPages, hooks);
        factory->Cancel();
        return outcome;
    }
};

TEST_F(PostFilterShutdownTest, DuringThePrinterConnection)
{
    const Outcome outcome = ShutDownInKey("Printer.Set.");
    EXPECT_EQ(outcome.start, S_OK);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(KeysStarting(m_Fake.Keys(), "TevHeader.").size(), 0u);
}

TEST_F(PostFilterShutdownTest, WhileTheHeaderIsMade)
{
    const Outcome outcome = ShutDownInKey("TevHeader.Get");
    EXPECT_EQ(outcome.start, S_OK);
    EXPECT_EQ(outcome.output, "");
}

TEST_F(PostFilterShutdownTest, WhileTheJobWaitsForItsTicket)
{
    // The printer is connected before the ticket is awaited.
    const Outcome outcome = ShutDownAfterKey("Tev.Fetch.Basic", {});
    EXPECT_EQ(outcome.start, S_OK);
    EXPECT_EQ(outcome.output, "");
}

TEST_F(PostFilterShutdownTest, WhileTheJobWaitsForTheTicketReader)
{
    // The pre-filter's snapshot lets the header be made before the job's own stream comes.
    const Outcome outcome = ShutDownAfterKey("TevHeader.Get", [](CPipelinePropertyBag& bag) {
        bag.AddString(u"PreFilterPrintTicket", AtoW(TicketWith({})));
        FilterModule().TicketReadyEvent().Set();
    });
    EXPECT_EQ(outcome.start, S_OK);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.report.m_Header, HeaderOutcome::Stopped);
}

} // namespace
