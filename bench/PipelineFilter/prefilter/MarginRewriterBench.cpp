// The margin page rewriter over a large page (about 20 MB of Glyphs and Path markup, as a
// vector drawing has), beside a bare expat parse of the same page with empty handlers: the
// floor that reading the markup costs. Rates are bytes of page markup per second.
#include "BenchReport.h"
#include "ComApartment.h"
#include "XpsPartStore.h"
#include "XpsTestPackage.h"
#include "prefilter/MarginPageRewrite.h"
#include "settings/PrintTicket.h"

#include <expat.h>
#include <malloc.h>

#include <string>

namespace {

const std::string& LargePage()
{
    static const std::string page = [] {
        XpsTest::PagePlan plan;
        plan.extraMarkupBytes = 20u << 20;
        return XpsTest::PageMarkup(plan, 1, 1);
    }();
    return page;
}

void MarginRewriter(benchmark::State& state)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    MarginData margins;
    margins.m_IsValid = true;
    margins.m_MarginMethod = 1;
    margins.m_MarginSize = {12700, 6350};
    for (auto _ : state)
    {
        state.PauseTiming();
        auto page = MakeComObject<CFixedPagePart>(u"/Documents/1/Pages/1.fpage", LargePage(), nullptr);
        state.ResumeTiming();
        if (RewritePage(page.Get(), margins) != S_OK)
            state.SkipWithError("the page was not rewritten");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(LargePage().size()));
    CoUninitialize();
}
BENCHMARK(MarginRewriter)->Unit(benchmark::kMillisecond);

void BareExpatParse(benchmark::State& state)
{
    for (auto _ : state)
    {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
        if (XML_Parse(parser, LargePage().data(), static_cast<int>(LargePage().size()), XML_TRUE) != XML_STATUS_OK)
            state.SkipWithError("expat refused the page");
        XML_ParserFree(parser);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(LargePage().size()));
}
BENCHMARK(BareExpatParse)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Both sides get their large buffers from memory the process keeps, as a host does once it
    // has handled a few pages. Left alone, glibc raises its threshold for mapping large blocks
    // afresh with each large block freed, so whether the side measured second pays page faults
    // for its 20 MB buffer would depend on what the first side happened to free.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return bench::RunAndCompare(argc, argv, {{"margin_rewriter", "MarginRewriter", "BareExpatParse", "bytes/s"}});
}
