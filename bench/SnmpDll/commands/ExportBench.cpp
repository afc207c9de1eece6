// Export calls per second for a key echo and for the help listing, one thread.
#include "BenchReport.h"
#include "Bstr.h"
#include "commands/TevkSnmpDllMain.h"

namespace {

void CallKey(benchmark::State& state, const char16_t* key)
{
    for (auto _ : state)
    {
        char16_t* text = nullptr;
        uint32_t value = 0;
        benchmark::DoNotOptimize(TevkSnmpDllMain(key, &text, &value));
        SysFreeString(text);
    }
    state.SetItemsProcessed(state.iterations());
}

void ExportKeyEcho(benchmark::State& state) { CallKey(state, u"k.a.b"); }
BENCHMARK(ExportKeyEcho);
void ExportHelp(benchmark::State& state) { CallKey(state, u"?"); }
BENCHMARK(ExportHelp);

} // namespace

int main(int argc, char** argv)
{
    return bench::RunAndCompare(argc, argv, {}, {{"ExportKeyEcho", "calls/s"}, {"ExportHelp", "calls/s"}});
}
