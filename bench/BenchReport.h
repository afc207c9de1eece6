// Runs the registered Google Benchmark cases and prints, after their detail, one line per
// comparison: BENCH <name> ours=<n> <unit> peer=<n> <unit> ratio=<n> (ratio > 1: we are
// better). Rates compare items per second; a higher rate is better.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace bench {

struct Comparison
{
    std::string name;
    std::string ours; // benchmark case names
    std::string peer;
    std::string unit; // e.g. "calls/s"
};

// Colour as the library's own reporter would choose it: on a terminal unless
// --benchmark_color=false, never in a pipe or file unless --benchmark_color=true, so that the
// lines that scripts grep for start with their text.
inline benchmark::ConsoleReporter::OutputOptions ConsoleOptions(int argc, char** argv)
{
    bool color = isatty(STDOUT_FILENO);
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view arg = argv[i];
        if (arg == "--benchmark_color=false" || arg == "--benchmark_color=no")
            color = false;
        else if (arg == "--benchmark_color=true" || arg == "--benchmark_color=yes")
            color = true;
    }
    return color ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    explicit CollectingReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end())
                m_Rates[run.benchmark_name()] = items->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Rate(const std::string& name) const
    {
        const auto it = m_Rates.find(name);
        return it == m_Rates.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_Rates;
};

inline int RunAndCompare(int argc, char** argv, const std::vector<Comparison>& comparisons,
                         const std::vector<std::pair<std::string, std::string>>& details = {})
{
    CollectingReporter reporter(ConsoleOptions(argc, argv));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, unit] : details)
        std::printf("DETAIL %s %.0f %s\n", name.c_str(), reporter.Rate(name), unit.c_str());
    for (const auto& c : comparisons)
    {
        const double ours = reporter.Rate(c.ours);
        const double peer = reporter.Rate(c.peer);
        std::printf("BENCH %s ours=%.0f %s peer=%.0f %s ratio=%.3f\n", c.name.c_str(), ours, c.unit.c_str(), peer,
                    c.unit.c_str(), peer > 0 ? ours / peer : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
