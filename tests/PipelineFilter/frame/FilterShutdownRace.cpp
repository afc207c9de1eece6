// ShutdownOperation arriving from another thread at any moment of StartOperation, for jobs of
// all three filters running at once in one process. Whatever the moment, the operation
// succeeds, the output is closed exactly once, and what reached it is an intact beginning of
// the job; no object outlives its job.
#include "FilterLibraryHarness.h"
#include "FilterTestObjects.h"
#include "PipelineHost.h"
#include "PrintStreams.h"
#include "XpsPartStore.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

namespace {

// Keeps what is written, for a check after the job.
class CMemoryWriteStream final : public CComObject<IPrintWriteStream>
{
public:
    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override
    {
        std::lock_guard lock(m_Lock);
        *written = 0;
        if (m_Closed)
            return E_FAIL;
        m_Bytes.append(static_cast<const char*>(buffer), count);
        *written = count;
        return S_OK;
    }
    void Close() override
    {
        std::lock_guard lock(m_Lock);
        ++m_Closed;
    }
    std::string Bytes() const
    {
        std::lock_guard lock(m_Lock);
        return m_Bytes;
    }
    int Closed() const
    {
        std::lock_guard lock(m_Lock);
        return m_Closed;
    }

private:
    mutable std::mutex m_Lock;
    std::string m_Bytes;
    int m_Closed = 0;
};

// Marks, from a destructor of the host's own, that the thread which touched it has ended: such
// destructors run only once the thread's start routine, the library's code, has returned.
struct CThreadEndMark
{
    std::shared_ptr<std::atomic<bool>> m_Ended;
    ~CThreadEndMark()
    {
        if (m_Ended)
            m_Ended->store(true);
    }
};
thread_local CThreadEndMark t_ThreadEndMark;

// The spooler's job print ticket factory, whose GetStream waits until the test ends the wait;
// it notes when the thread that waited in it (the post-filter's ticket reader) has ended.
class CWatchedTicketFactory final : public CComObject<IPrintReadStreamFactory>
{
public:
    HRESULT GetStream(IPrintReadStream** stream) override
    {
        t_ThreadEndMark.m_Ended = m_ReaderEnded;
        m_Awaited.Set();
        return m_Factory->GetStream(stream);
    }
    void WaitUntilAwaited() { m_Awaited.Wait(); }
    void Cancel() { m_Factory->Cancel(); }
    bool ReaderEnded() const { return m_ReaderEnded->load(); }

private:
    CComRef<CReadStreamFactory> m_Factory = MakeComObject<CReadStreamFactory>();
    CEvent m_Awaited;
    std::shared_ptr<std::atomic<bool>> m_ReaderEnded = std::make_shared<std::atomic<bool>>(false);
};

void RaceStreamJob(const CFilterLibrary& library, const CLSID& classId, const std::string& input, unsigned delayMicroseconds)
{
    auto reader = MakeComObject<CMemoryReadStream>(input);
    auto writer = MakeComObject<CMemoryWriteStream>();
    auto bag = MakeComObject<CPipelinePropertyBag>();
    auto filter = MakeFilter(library, classId);
    ASSERT_TRUE(filter);
    CFilterStage stage(filter.Get());
    ASSERT_EQ(stage.Initialize(reader.Get(), writer.Get(), bag.Get()), S_OK);
    stage.Start();
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
    EXPECT_EQ(stage.Shutdown(), S_OK);
    EXPECT_EQ(stage.Wait(), S_OK);
    EXPECT_EQ(writer->Closed(), 1);
    const std::string output = writer->Bytes();
    ASSERT_LE(output.size(), input.size());
    EXPECT_TRUE(output.size() == input.size() || output.size() % 51200 == 0) << output.size();
    EXPECT_TRUE(input.compare(0, output.size(), output) == 0);
}

void RacePartJob(const CFilterLibrary& library, unsigned delayMicroseconds)
{
    std::vector<CComRef<IUnknown>> parts;
    for (int i = 0; i < 200; ++i)
        parts.emplace_back(MakeComObject<CFixedPagePart>(u"/page.fpage", "<FixedPage/>", nullptr).Get());
    auto provider = MakeComObject<CXpsPartProvider>(parts);
    auto consumer = MakeComObject<CXpsPartConsumer>();
    auto bag = MakeComObject<CPipelinePropertyBag>();
    auto filter = MakeFilter(library, kPreFilterClass);
    ASSERT_TRUE(filter);
    CFilterStage stage(filter.Get());
    ASSERT_EQ(stage.Initialize(provider.Get(), consumer.Get(), bag.Get()), S_OK);
    stage.Start();
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
    EXPECT_EQ(stage.Shutdown(), S_OK);
    EXPECT_EQ(stage.Wait(), S_OK);
    EXPECT_EQ(consumer->CloseCount(), 1);
    EXPECT_EQ(stage.Control().FinishedCount(), 1);
    const auto sent = consumer->Parts();
    ASSERT_LE(sent.size(), parts.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].part.Get(), parts[i].Get());
}

TEST(FilterShutdownRaceTest, ShutdownAtAnyMomentOfTheOperation)
{
    CFilterLibrary library(kFilterLibraryPath);
    ASSERT_TRUE(library.Loaded()) << library.Error();
    const std::string input = PatternBytes(40 * 51200 + 123);
    std::mt19937 random(20240611);
    std::uniform_int_distribution<unsigned> delay(0, 3000);
    for (int round = 0; round < 40; ++round)
    {
        // Three jobs at once, one of each filter, each shut down at its own moment.
        std::thread post([&, d = delay(random)] { RaceStreamJob(library, kPostFilterClass, input, d); });
        std::thread test([&, d = delay(random)] { RaceStreamJob(library, kTestFilterClass, input, d); });
        std::thread pre([&, d = delay(random)] { RacePartJob(library, d); });
        post.join();
        test.join();
        pre.join();
        // Without a ticket stream to wait for, the post-filter's ticket reader ended with its job.
        ASSERT_EQ(library.CanUnloadNow(), S_OK);
    }
    EXPECT_TRUE(library.Unload());
}

// A job shut down while its ticket reader still waits for the job's ticket stream: the reader
// lets go of the filter last, when the host ends that wait, and runs the library's code a little
// longer. The library must not say it can be unloaded before that thread has ended, and a host
// that unloads it at the first chance must find it whole and then gone.
TEST(FilterShutdownRaceTest, TicketReaderThatLetsGoOfItsFilterLast)
{
    for (int round = 0; round < 40; ++round)
    {
        CFilterLibrary library(kFilterLibraryPath);
        ASSERT_TRUE(library.Loaded()) << library.Error();
        auto factory = MakeComObject<CWatchedTicketFactory>();
        {
            auto reader = MakeComObject<CMemoryReadStream>(PatternBytes(51200));
            auto writer = MakeComObject<CMemoryWriteStream>();
            auto bag = MakeComObject<CPipelinePropertyBag>();
            bag->AddInterface(u"JobPrintTicket", factory.Get());
            auto filter = MakeFilter(library, kPostFilterClass);
            ASSERT_TRUE(filter);
            CFilterStage stage(filter.Get());
            ASSERT_EQ(stage.Initialize(reader.Get(), writer.Get(), bag.Get()), S_OK);
            stage.Start();
            factory->WaitUntilAwaited();
            EXPECT_EQ(stage.Shutdown(), S_OK);
            EXPECT_EQ(stage.Wait(), S_OK);
            EXPECT_EQ(writer->Bytes(), "");
        }
        EXPECT_EQ(library.CanUnloadNow(), S_FALSE) << "the waiting reader holds the filter";
        factory->Cancel();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (library.CanUnloadNow() != S_OK)
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the reader never let go of the filter";
        EXPECT_TRUE(factory->ReaderEnded()) << "unloadable while the reader still ran the library's code";
        ASSERT_TRUE(library.Unload());
        EXPECT_EQ(dlopen(kFilterLibraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    }
}

// The same filter object shut down from several threads at once, before, while and after it runs.
TEST(FilterShutdownRaceTest, ManyShutdownsOfOneObject)
{
    CFilterLibrary library(kFilterLibraryPath);
    ASSERT_TRUE(library.Loaded()) << library.Error();
    const std::string input = PatternBytes(8 * 51200);
    for (int round = 0; round < 20; ++round)
    {
        auto reader = MakeComObject<CMemoryReadStream>(input);
        auto writer = MakeComObject<CMemoryWriteStream>();
        auto bag = MakeComObject<CPipelinePropertyBag>();
        auto filter = MakeFilter(library, kPostFilterClass);
        CFilterStage stage(filter.Get());
        ASSERT_EQ(stage.Initialize(reader.Get(), writer.Get(), bag.Get()), S_OK);
        std::vector<std::thread> stoppers;
        for (int i = 0; i < 3; ++i)
            stoppers.emplace_back([&] { EXPECT_EQ(stage.Shutdown(), S_OK); });
        stage.Start();
        stoppers.emplace_back([&] { EXPECT_EQ(stage.Shutdown(), S_OK); });
        EXPECT_EQ(stage.Wait(), S_OK);
        for (auto& stopper : stoppers)
            stopper.join();
        EXPECT_EQ(writer->Closed(), 1);
        EXPECT_TRUE(input.compare(0, writer->Bytes().size(), writer->Bytes()) == 0);
    }
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

} // namespace
