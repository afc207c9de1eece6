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

#include <chrono>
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

// A post-filter's ticket reader may let go of its filter a moment after the job ended, so the
// library may be unloadable only a little later, as a host that asks again finds it; a reference
// that is never given back keeps it loaded for good.
bool UnloadableWithinSeconds(const CFilterLibrary& library, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (library.CanUnloadNow() != S_OK)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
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
        ASSERT_TRUE(UnloadableWithinSeconds(library, 10));
    }
    EXPECT_TRUE(library.Unload());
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
    EXPECT_TRUE(UnloadableWithinSeconds(library, 10));
}

} // namespace
