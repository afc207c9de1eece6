// The frame around every filter operation, on the code the library is made of: the wake
// thread's stop request, the ticket-ready event, and the apartment of the operation's thread.
#include "ComApartment.h"
#include "FilterTestObjects.h"
#include "PipelineHost.h"
#include "PrintStreams.h"
#include "XpsPartStore.h"
#include "frame/FilterModule.h"
#include "query/QueryLibrary.h"
#include "server/FilterClassObject.h"
#include "server/FilterClasses.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

CComRef<IPrintPipelineFilter> Make(const CLSID& classId)
{
    void* object = nullptr;
    EXPECT_EQ(GetFilterClassObject(classId, IID_IPrintPipelineFilter, &object), S_OK);
    return CComRef<IPrintPipelineFilter>::Adopt(static_cast<IPrintPipelineFilter*>(object));
}

TEST(FilterFrameTest, InitializeStopsTheWakeThreadEvenWithBadArguments)
{
    for (const CLSID& classId : {CLSID_PreFilter, CLSID_PostFilter, CLSID_TestFilter})
    {
        FilterProcessAttach();
        ASSERT_FALSE(FilterModule().WakeThread().StopRequested());
        ASSERT_FALSE(FilterModule().WakeThread().WakeEvent().IsSet());
        auto filter = Make(classId);
        EXPECT_EQ(filter->InitializeFilter(nullptr, nullptr, nullptr), E_POINTER);
        EXPECT_TRUE(FilterModule().WakeThread().StopRequested());
        EXPECT_TRUE(FilterModule().WakeThread().WakeEvent().IsSet());
    }
    FilterProcessAttach();
    FilterProcessDetach();
    // The unload ended the binding with the file it had recorded: a new one has none to load from.
    EXPECT_EQ(QueryLibrary().Load(), static_cast<uint32_t>(E_FAIL));
}

TEST(FilterFrameTest, APreFilterResetsTheTicketReadyEvent)
{
    FilterModule().TicketReadyEvent().Set();
    auto filter = Make(CLSID_PreFilter);
    auto provider = MakeComObject<CXpsPartProvider>(std::vector<CComRef<IUnknown>>{});
    auto consumer = MakeComObject<CXpsPartConsumer>();
    auto negotiation = MakeComObject<CFilterCommunicator>(provider.Get(), consumer.Get());
    auto bag = MakeComObject<CPipelinePropertyBag>();
    auto control = MakeComObject<CPipelineManagerControl>();
    ASSERT_EQ(filter->InitializeFilter(negotiation.Get(), bag.Get(), control.Get()), S_OK);
    EXPECT_FALSE(FilterModule().TicketReadyEvent().IsSet());
}

struct ApartmentAfter
{
    HRESULT result;
    bool initialised;
    uint32_t kind;
};

// Runs a test filter's operation on a new thread that has joined `kind` first (or none).
ApartmentAfter RunOnThread(std::optional<uint32_t> kind)
{
    auto filter = Make(CLSID_TestFilter);
    auto reader = MakeComObject<CMemoryReadStream>("job");
    const CTempFile out;
    auto writer = MakeComObject<CFileWriteStream>(out.Path());
    auto negotiation = MakeComObject<CFilterCommunicator>(reader.Get(), writer.Get());
    auto bag = MakeComObject<CPipelinePropertyBag>();
    auto control = MakeComObject<CPipelineManagerControl>();
    EXPECT_EQ(filter->InitializeFilter(negotiation.Get(), bag.Get(), control.Get()), S_OK);
    ApartmentAfter after{};
    std::thread pipeline([&] {
        if (kind)
            CoInitializeEx(nullptr, *kind);
        after.result = filter->StartOperation();
        after.initialised = IsComInitialized();
        after.kind = CurrentApartmentKind();
        if (kind)
            CoUninitialize();
    });
    pipeline.join();
    EXPECT_EQ(out.Content(), "job");
    return after;
}

TEST(FilterFrameTest, TheOperationRunsInTheApartmentItFindsOrMakes)
{
    // A fresh thread joins for the operation and leaves afterwards.
    const ApartmentAfter fresh = RunOnThread(std::nullopt);
    EXPECT_EQ(fresh.result, S_OK);
    EXPECT_FALSE(fresh.initialised);
    // A thread of the other kind keeps it (the changed-mode case), and it is not left.
    const ApartmentAfter single = RunOnThread(COINIT_APARTMENTTHREADED);
    EXPECT_EQ(single.result, S_OK);
    EXPECT_TRUE(single.initialised);
    EXPECT_EQ(single.kind, COINIT_APARTMENTTHREADED);
    // A thread of the same kind is counted once more and given back as it was.
    const ApartmentAfter same = RunOnThread(COINIT_MULTITHREADED);
    EXPECT_EQ(same.result, S_OK);
    EXPECT_TRUE(same.initialised);
}

} // namespace
