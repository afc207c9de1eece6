// The three filters of the shipped library driven through their lifecycle by the host's
// pieces: file streams, a property bag, a negotiation object and a manager control.
#include "FilterLibraryHarness.h"
#include "FilterTestObjects.h"
#include "PipelineHost.h"
#include "PrintStreams.h"
#include "XpsPartStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Collects a shell command's standard output. If popen fails, the loop never runs and the result
// is empty.
std::string Shell(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

class FilterLifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Library.Loaded()) << m_Library.Error(); }
    // CanUnloadNow returns S_OK only when no object made by the library is still alive.
    void TearDown() override { EXPECT_EQ(m_Library.CanUnloadNow(), S_OK) << "a filter object outlived its test"; }

    // Runs a stream filter over input and returns what reached the output.
    struct StreamRun
    {
        HRESULT initialize;
        HRESULT start;
        std::string output;
        int closed;
        std::vector<HRESULT> shutdownRequests;
    };
    // Drives one filter through Initialize, an optional Shutdown, Start and Wait. It records the
    // output file's content, how often the writer was closed, and any shutdown requests the filter
    // sent to the control.
    StreamRun RunStreamFilter(const CLSID& classId, const std::string& input, bool shutdownFirst = false)
    {
        const CTempFile in(input), out;
        auto reader = MakeComObject<CDescriptorReadStream>(open(in.Path().c_str(), O_RDONLY | O_CLOEXEC), true);
        auto writer = MakeComObject<CFileWriteStream>(out.Path());
        auto filter = MakeFilter(m_Library, classId);
        CFilterStage stage(filter.Get());
        StreamRun run{};
        run.initialize = stage.Initialize(reader.Get(), writer.Get(), m_Bag.Get());
        if (shutdownFirst)
        {
            EXPECT_EQ(stage.Shutdown(), S_OK);
        }
        stage.Start();
        run.start = stage.Wait();
        run.output = out.Content();
        run.closed = writer->CloseCount();
        run.shutdownRequests = stage.Control().ShutdownRequests();
        return run;
    }

    CFilterLibrary m_Library{kFilterLibraryPath};
    // One bag for every run within a test.
    CComRef<CPipelinePropertyBag> m_Bag = MakeComObject<CPipelinePropertyBag>();
};

TEST_F(FilterLifecycleTest, ExportsOnlyItsTwoEntryPoints)
{
    // Names of the defined dynamic symbols, one per line and sorted, so any other export breaks
    // the comparison.
    const std::string symbols = Shell("nm -D --defined-only " + kFilterLibraryPath + " | awk '{print $3}' | sort");
    EXPECT_EQ(symbols, "DllCanUnloadNow\nDllGetClassObject\n");
}

TEST_F(FilterLifecycleTest, StreamFiltersPassTheJobThroughUnchanged)
{
    for (const CLSID& classId : {kPostFilterClass, kTestFilterClass})
        for (const size_t size : {size_t{0}, size_t{1}, size_t{51199}, size_t{51200}, size_t{51201}, size_t{3 * 51200 + 7}})
        {
            const std::string input = PatternBytes(size);
            const StreamRun run = RunStreamFilter(classId, input);
            EXPECT_EQ(run.initialize, S_OK);
            EXPECT_EQ(run.start, S_OK);
            EXPECT_EQ(run.output.size(), input.size());
            EXPECT_TRUE(run.output == input) << FormatGuid(classId) << " " << size;
            // Closed exactly once, including for the empty input.
            EXPECT_EQ(run.closed, 1);
            EXPECT_TRUE(run.shutdownRequests.empty());
        }
}

TEST_F(FilterLifecycleTest, ShutdownBeforeStartWritesNothingButClosesTheOutput)
{
    for (const CLSID& classId : {kPostFilterClass, kTestFilterClass})
    {
        // Shutdown comes between Initialize and Start. Start still succeeds, but not one byte of
        // the 100000 is written.
        const StreamRun run = RunStreamFilter(classId, PatternBytes(100000), true);
        EXPECT_EQ(run.start, S_OK);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.closed, 1);
        EXPECT_TRUE(run.shutdownRequests.empty());
    }
    // A later job of the same library works.
    EXPECT_EQ(RunStreamFilter(kPostFilterClass, PatternBytes(100000)).output, PatternBytes(100000));
}

TEST_F(FilterLifecycleTest, ShutdownDuringTheCopyStopsAfterTheBlockBeingCopied)
{
    for (const CLSID& classId : {kPostFilterClass, kTestFilterClass})
    {
        const std::string input = PatternBytes(10 * 51200);
        // The reader asks the filter to shut down during the copy, and the output must be exactly
        // three blocks, 153600 bytes.
        auto reader = MakeComObject<CShutdownDuringRead>(input, 3);
        const CTempFile out;
        auto writer = MakeComObject<CFileWriteStream>(out.Path());
        auto filter = MakeFilter(m_Library, classId);
        reader->m_Filter = filter.Get();
        CFilterStage stage(filter.Get());
        ASSERT_EQ(stage.Initialize(reader.Get(), writer.Get(), m_Bag.Get()), S_OK);
        EXPECT_EQ(stage.Run(), S_OK);
        EXPECT_EQ(writer->CloseCount(), 1);
        EXPECT_TRUE(out.Content() == input.substr(0, 3 * 51200));
        // Shutting down once more, after the end, changes nothing.
        EXPECT_EQ(stage.Shutdown(), S_OK);
    }
}

// A job that lost bytes is no success: the operation ends with the failure, asks the pipeline
// to stop the job, writes nothing after the failure and still closes its output.
TEST_F(FilterLifecycleTest, LostJobBytesFailTheOperationAndStopThePipeline)
{
    const std::string input = PatternBytes(4 * 51200);
    for (const CLSID& classId : {kPostFilterClass, kTestFilterClass})
    {
        // The input fails: the stream's code.
        {
            auto reader = MakeComObject<CBrokenReadStream>(false);
            auto writer = MakeComObject<CShortWriteStream>(SIZE_MAX);
            auto filter = MakeFilter(m_Library, classId);
            CFilterStage stage(filter.Get());
            ASSERT_EQ(stage.Initialize(reader.Get(), writer.Get(), m_Bag.Get()), S_OK);
            EXPECT_EQ(stage.Run(), CBrokenReadStream::kFailure);
            // The pipeline is asked to stop with the same code the operation returns.
            EXPECT_EQ(stage.Control().ShutdownRequests(), std::vector<HRESULT>{CBrokenReadStream::kFailure});
            EXPECT_EQ(writer->Writes(), 0u);
            EXPECT_EQ(writer->CloseCount(), 1);
        }
        // The output cannot take the bytes (a full disk): the stream's code.
        {
            auto reader = MakeComObject<CMemoryReadStream>(input);
            // Writes to /dev/full fail for lack of space, which the filter reports as
            // ERROR_DISK_FULL.
            auto writer = MakeComObject<CFileWriteStream>("/dev/full");
            ASSERT_TRUE(writer->Opened());
            auto filter = MakeFilter(m_Library, classId);
            CFilterStage stage(filter.Get());
            ASSERT_EQ(stage.Initialize(reader.Get(), writer.Get(), m_Bag.Get()), S_OK);
            EXPECT_EQ(stage.Run(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
            EXPECT_EQ(stage.Control().ShutdownRequests(), std::vector<HRESULT>{HRESULT_FROM_WIN32(ERROR_DISK_FULL)});
            EXPECT_EQ(writer->CloseCount(), 1);
        }
        // The output takes less than it was given and says nothing: E_FAIL, and the writes end.
        {
            auto reader = MakeComObject<CMemoryReadStream>(input);
            auto writer = MakeComObject<CShortWriteStream>(2);
            auto filter = MakeFilter(m_Library, classId);
            CFilterStage stage(filter.Get());
            ASSERT_EQ(stage.Initialize(reader.Get(), writer.Get(), m_Bag.Get()), S_OK);
            EXPECT_EQ(stage.Run(), E_FAIL);
            EXPECT_EQ(stage.Control().ShutdownRequests(), std::vector<HRESULT>{E_FAIL});
            EXPECT_EQ(writer->Writes(), 2u);
            // Expected: two writes and 102399 bytes, one byte short of two full blocks. The short
            // write is reported as E_FAIL and no third write follows.
            EXPECT_TRUE(writer->Bytes() == input.substr(0, 2 * 51200 - 1));
            EXPECT_EQ(writer->CloseCount(), 1);
        }
    }
    // The next job of the library is not touched by it.
    EXPECT_EQ(RunStreamFilter(kTestFilterClass, "later job").output, "later job");
}

TEST_F(FilterLifecycleTest, AThrowingInputEndsTheJobWithTheOutputClosed)
{
    for (const CLSID& classId : {kPostFilterClass, kTestFilterClass})
    {
        auto reader = MakeComObject<CBrokenReadStream>(true);
        const CTempFile out;
        auto writer = MakeComObject<CFileWriteStream>(out.Path());
        auto filter = MakeFilter(m_Library, classId);
        CFilterStage stage(filter.Get());
        ASSERT_EQ(stage.Initialize(reader.Get(), writer.Get(), m_Bag.Get()), S_OK);
        // The exception becomes E_FAIL, and the output is still closed once.
        EXPECT_EQ(stage.Run(), E_FAIL);
        EXPECT_EQ(writer->CloseCount(), 1);
    }
    EXPECT_EQ(RunStreamFilter(kTestFilterClass, "later job").output, "later job");
}

TEST_F(FilterLifecycleTest, InitializeWithAMissingArgument)
{
    auto reader = MakeComObject<CMemoryReadStream>("x");
    const CTempFile out;
    auto writer = MakeComObject<CFileWriteStream>(out.Path());
    auto negotiation = MakeComObject<CFilterCommunicator>(reader.Get(), writer.Get());
    auto control = MakeComObject<CPipelineManagerControl>();
    for (const CLSID& classId : {kPreFilterClass, kPostFilterClass, kTestFilterClass})
    {
        auto filter = MakeFilter(m_Library, classId);
        // Each missing argument alone gives E_POINTER.
        EXPECT_EQ(filter->InitializeFilter(nullptr, m_Bag.Get(), control.Get()), E_POINTER);
        EXPECT_EQ(filter->InitializeFilter(negotiation.Get(), nullptr, control.Get()), E_POINTER);
        EXPECT_EQ(filter->InitializeFilter(negotiation.Get(), m_Bag.Get(), nullptr), E_POINTER);
        // Not initialised: the operation has nothing to work on and touches nothing.
        EXPECT_EQ(filter->StartOperation(), S_OK);
        EXPECT_EQ(control->FinishedCount(), 0);
    }
    // The writer was never handed to a started operation, so nothing closed it.
    EXPECT_EQ(writer->CloseCount(), 0);
}

TEST_F(FilterLifecycleTest, NegotiationResultsComeBackUnchanged)
{
    // Any refusal from the negotiation object is returned as it is.
    constexpr HRESULT kRefused = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    auto reader = MakeComObject<CMemoryReadStream>("x");
    const CTempFile out;
    auto writer = MakeComObject<CFileWriteStream>(out.Path());
    auto control = MakeComObject<CPipelineManagerControl>();
    for (const CLSID& classId : {kPreFilterClass, kPostFilterClass, kTestFilterClass})
    {
        auto filter = MakeFilter(m_Library, classId);
        auto noReader = MakeComObject<CScriptedNegotiation>(kRefused, nullptr, S_OK, writer.Get());
        EXPECT_EQ(filter->InitializeFilter(noReader.Get(), m_Bag.Get(), control.Get()), kRefused);
        auto noWriter = MakeComObject<CScriptedNegotiation>(S_OK, reader.Get(), E_NOINTERFACE, nullptr);
        EXPECT_EQ(filter->InitializeFilter(noWriter.Get(), m_Bag.Get(), control.Get()), E_NOINTERFACE);
    }
    // The writer's own success code is the result of the pre- and test filters.
    for (const CLSID& classId : {kPreFilterClass, kTestFilterClass})
    {
        auto filter = MakeFilter(m_Library, classId);
        auto partial = MakeComObject<CScriptedNegotiation>(S_OK, reader.Get(), S_FALSE, writer.Get());
        EXPECT_EQ(filter->InitializeFilter(partial.Get(), m_Bag.Get(), control.Get()), S_FALSE);
    }
}

class PreFilterLifecycleTest : public FilterLifecycleTest
{
protected:
    struct PartRun
    {
        HRESULT start;
        std::vector<CXpsPartConsumer::Kind> sent;
        int closed;
        int finished;
        std::vector<HRESULT> shutdownRequests;
    };
    // Runs the pre-filter over a part provider and records the kind of each part the consumer
    // received, plus its close count and the control's finished count and shutdown requests.
    PartRun RunParts(IXpsDocumentProvider* provider, bool shutdownFirst = false)
    {
        auto consumer = MakeComObject<CXpsPartConsumer>();
        auto filter = MakeFilter(m_Library, kPreFilterClass);
        CFilterStage stage(filter.Get());
        EXPECT_EQ(stage.Initialize(provider, consumer.Get(), m_Bag.Get()), S_OK);
        if (shutdownFirst)
            stage.Shutdown();
        stage.Start();
        PartRun run{};
        run.start = stage.Wait();
        for (const auto& sent : consumer->Parts())
            run.sent.push_back(sent.kind);
        run.closed = consumer->CloseCount();
        run.finished = stage.Control().FinishedCount();
        run.shutdownRequests = stage.Control().ShutdownRequests();
        return run;
    }

    // Six parts in order. Only the sequence carries a print ticket, and the font is a part of no
    // XPS kind.
    static std::vector<CComRef<IUnknown>> Document()
    {
        auto ticket = MakeComObject<CPrintTicketPart>(u"/ticket.xml", "<psf:PrintTicket/>");
        return {
            CComRef<IUnknown>(MakeComObject<CXpsDocumentPart>().Get()),
            CComRef<IUnknown>(MakeComObject<CFixedDocumentSequencePart>(u"/seq.fdseq", "<seq/>", ticket.Get()).Get()),
            CComRef<IUnknown>(MakeComObject<CFixedDocumentPart>(u"/doc.fdoc", "<doc/>", nullptr).Get()),
            CComRef<IUnknown>(MakeComObject<CFixedPagePart>(u"/1.fpage", "<FixedPage/>", nullptr).Get()),
            CComRef<IUnknown>(MakeComObject<COtherPart>(u"/font.odttf", "font").Get()),
            CComRef<IUnknown>(MakeComObject<CFixedPagePart>(u"/2.fpage", "<FixedPage/>", nullptr).Get()),
        };
    }
};

using Kind = CXpsPartConsumer::Kind;

TEST_F(PreFilterLifecycleTest, EveryPartGoesOnByItsKind)
{
    auto provider = MakeComObject<CXpsPartProvider>(Document());
    const PartRun run = RunParts(provider.Get());
    EXPECT_EQ(run.start, S_OK);
    // Order is kept, and the font part goes on as Unknown.
    EXPECT_EQ(run.sent, (std::vector<Kind>{Kind::Document, Kind::Sequence, Kind::FixedDocument, Kind::Page,
                                           Kind::Unknown, Kind::Page}));
    EXPECT_EQ(run.closed, 1);
    EXPECT_EQ(run.finished, 1);
    EXPECT_TRUE(run.shutdownRequests.empty());
}

TEST_F(PreFilterLifecycleTest, AFirstPartThatFailsEndsTheJobWell)
{
    // The provider fails on the first part; that ends the job with S_OK, nothing sent, and the
    // consumer still closed and the pipeline told it finished once.
    auto provider = MakeComObject<CScriptedProvider>(Document(), 0);
    const PartRun run = RunParts(provider.Get());
    EXPECT_EQ(run.start, S_OK);
    EXPECT_TRUE(run.sent.empty());
    EXPECT_EQ(run.closed, 1);
    EXPECT_EQ(run.finished, 1);
}

TEST_F(PreFilterLifecycleTest, ShutdownBeforeStartProcessesNoPart)
{
    auto provider = MakeComObject<CScriptedProvider>(Document());
    const PartRun run = RunParts(provider.Get(), true);
    EXPECT_EQ(run.start, S_OK);
    // With the shutdown already requested, the provider is never asked for a part.
    EXPECT_EQ(provider->Asked(), 0u);
    EXPECT_EQ(run.closed, 1);
    EXPECT_EQ(run.finished, 1);
}

TEST_F(PreFilterLifecycleTest, AnExceptionAsksThePipelineToShutDown)
{
    auto provider = MakeComObject<CScriptedProvider>(Document(), 2, true);
    const PartRun run = RunParts(provider.Get());
    EXPECT_EQ(run.start, E_FAIL);
    // The two parts before the exception were already sent.
    EXPECT_EQ(run.sent, (std::vector<Kind>{Kind::Document, Kind::Sequence}));
    // The plain code of a cancelled operation, not its HRESULT form.
    EXPECT_EQ(run.shutdownRequests, std::vector<HRESULT>{1223});
    EXPECT_EQ(run.closed, 1);
    EXPECT_EQ(run.finished, 1);
    // The next job is not touched by it.
    auto next = MakeComObject<CXpsPartProvider>(Document());
    // All six parts of a fresh document go through.
    EXPECT_EQ(RunParts(next.Get()).sent.size(), 6u);
}

TEST_F(FilterLifecycleTest, TheLibraryStaysWhileAnObjectLives)
{
    // A second library object, so the fixture's own library is not affected by the unload
    // attempts.
    CFilterLibrary library(kFilterLibraryPath);
    ASSERT_TRUE(library.Loaded());
    auto filter = MakeFilter(library, kTestFilterClass);
    // While the filter is alive, CanUnloadNow says S_FALSE and Unload refuses. Releasing the last
    // reference lets the unload go ahead.
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
    EXPECT_FALSE(library.Unload());
    filter = nullptr;
    EXPECT_TRUE(library.Unload());
}

} // namespace
