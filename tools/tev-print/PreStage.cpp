/*
 * Gets the pre-filter from the context's filter library and runs it through a filter stage. A
 * provider feeds it the given parts and a consumer collects and counts what comes out. The run
 * counts as a success only when every part came out and the consumer was closed exactly once. The
 * stop switch watches the filter only while the stage runs. ReportPageFailures then turns the
 * bag's page-failure text into one standard-error line per entry.
 */
#include "PreStage.h"

#include "FilterStage.h"
#include "Variant.h"
#include "XpsPartStore.h"
#include "ZelCStringConversions.h"
#include "prefilter/PreFilter.h"
#include "server/FilterClasses.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so the result is never an empty path.
    return folder && *folder ? folder : "/tmp";
}

bool RunPreFilter(CJobContext& context, const std::vector<CComRef<IUnknown>>& parts, CStopSwitch& stop,
                  std::string& error, std::function<void(IFixedPage*)> onPage)
{
    void* object = nullptr;
    const HRESULT made = context.Library().GetClassObject(CLSID_PreFilter, IID_IPrintPipelineFilter, &object);
    if (FAILED(made))
    {
        char text[80];
        std::snprintf(text, sizeof text, "the filter library made no pre-filter (0x%08X)", static_cast<unsigned>(made));
        return error = text, false;
    }
    auto filter = CComRef<IPrintPipelineFilter>::Adopt(static_cast<IPrintPipelineFilter*>(object));
    auto provider = MakeComObject<CXpsPartProvider>(parts);
    auto consumer = MakeComObject<CXpsPartConsumer>(std::move(onPage));
    CFilterStage stage(filter.Get());
    HRESULT result = stage.Initialize(provider.Get(), consumer.Get(), &context.Bag());
    if (SUCCEEDED(result))
    {
        // The filter is watched only between a successful Initialize and the end of Run, so a stop
        // request reaches it only while it is running.
        stop.Watch(filter.Get());
        result = stage.Run();
        stop.Unwatch(filter.Get());
    }
    if (FAILED(result))
    {
        char text[80];
        std::snprintf(text, sizeof text, "the pre-filter failed (0x%08X)", static_cast<unsigned>(result));
        return error = text, false;
    }
    // A filter that stopped early has not passed the whole document on.
    if (consumer->Parts().size() != parts.size() || consumer->CloseCount() != 1)
        return error = "the pre-filter stopped before the end of the document", false;
    return true;
}

void ReportPageFailures(CPipelinePropertyBag& bag)
{
    CVariant value;
    if (FAILED(bag.GetProperty(PreFilter::kPageFailuresProperty, value.Get())) || value->vt != VT_BSTR || !value->bstrVal)
        return;
    const std::string lines = WtoA(std::u16string_view(value->bstrVal, SysStringLen(value->bstrVal)));
    for (size_t start = 0; start < lines.size();)
    {
        // find gives npos for the last line, and min clamps it to the size, so start passes the
        // end and the loop stops. For "a\n" only "a" is printed, but two newlines in a row print
        // an empty entry.
        const size_t end = std::min(lines.find('\n', start), lines.size());
        std::fprintf(stderr, "tev-print: %s\n", lines.substr(start, end - start).c_str());
        start = end + 1;
    }
}
