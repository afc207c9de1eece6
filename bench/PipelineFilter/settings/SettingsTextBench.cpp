// Write and read back of a full 51-key settings document in its text form, beside a plain copy
// of the same text (the floor: what moving the bytes alone costs).
#include "BenchReport.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsText.h"

#include <cstdlib>
#include <string>

namespace {

AllSettingsDocument FullDocument()
{
    AllSettingsDocument doc;
    doc.SetName("PrintTicket Settings");
    const char* values[] = {
        nullptr, "192.168.7.40", "public", "00-80-91-AA-BB-CC", "IP_192.168.7.40", "\\\\print-srv", "2;0;0;0",
        "0;1;0;1", "de-DE", "10,20,300,400", "Anna", "user password", "3", "Bridge North", "project password", "1",
        "Design", "department password", "-1", "ISOA0", "841000;1189000", "", "0", "Left", "On", "0;0;0",
        "BlackWhite", "2", "Rear", "No Folder", "Roll", "Bond 80g", "false", "Landscape", "7", "Photo", "None",
        "100", "", "Job", "Confidential", "Plotter 1", "", "Site plan", "\\\\WS-12", "anna", "2024-01-01T00:30:00",
        "4711", "", "ExpandPage", "5000;10000",
    };
    for (int id = 1; id <= 50; ++id)
        doc.SetValue(id, values[id]);
    return doc;
}

void SettingsTextRoundTrip(benchmark::State& state)
{
    AllSettingsDocument doc = FullDocument();
    AllSettingsDocument back;
    for (auto _ : state)
    {
        const std::string text = WriteSettingsText(doc);
        if (!ReadSettingsText(text, back))
            state.SkipWithError("text not valid");
        benchmark::DoNotOptimize(back.StoredValues().size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SettingsTextRoundTrip);

void PlainTextCopy(benchmark::State& state)
{
    AllSettingsDocument doc = FullDocument();
    const std::string text = WriteSettingsText(doc);
    for (auto _ : state)
    {
        std::string copy = text;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlainTextCopy);

} // namespace

int main(int argc, char** argv)
{
    // Made-up key material, so the benchmark never touches the machine's key file.
    setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 0);
    return bench::RunAndCompare(argc, argv,
                                {{"settings_text_roundtrip", "SettingsTextRoundTrip", "PlainTextCopy", "doc/s"}});
}
