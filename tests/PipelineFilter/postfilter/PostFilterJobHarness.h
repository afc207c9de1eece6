// One post-filter job on the code the library is made of, set up as the spooler sets it up: a
// queue "Plotter" whose port reaches 10.77.0.5 in a fake spooler, job 12 of user anna, a bag
// with the printer, job number, printer handle and job print ticket, and the process's query
// library bound to a stand-in that records every key and answers as a reachable printer does.
#pragma once

#include "FakeQueryLibrary.h"
#include "FakeSpooler.h"
#include "FilterStage.h"
#include "FilterTestObjects.h"
#include "PipelineHost.h"
#include "PrintStreams.h"
#include "SystemTime.h"
#include "Variant.h"
#include "frame/FilterModule.h"
#include "postfilter/PostFilterReport.h"
#include "server/FilterClassObject.h"
#include "server/FilterClasses.h"
#include "settings/PrintTicketWriter.h"
#include "settings/PrinterData.h"
#include "settings/SettingsDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Keys = std::vector<std::string>;

inline constexpr char kPostFilterHeader[] = "<?xml version=\"1.0\"?>\r\n<PrintJob>\r\n</PrintJob>\r\n";
inline constexpr char kPostFilterPages[] = "%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n%%EOF\n";

inline std::u16string LocalComputerName()
{
    char16_t name[256];
    uint32_t size = 256;
    EXPECT_TRUE(GetComputerName(name, &size));
    return std::u16string(name, size);
}

// A print ticket carrying these driver settings (and standard values that agree with them).
inline std::string TicketWith(const std::map<std::string, std::string>& values)
{
    setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 0);
    AllSettingsDocument settings;
    settings.SetName("PrintTicket Settings");
    std::string error;
    for (const auto& [key, value] : values)
        EXPECT_TRUE(SetSettingFromText(settings, key, value, error)) << error;
    return WritePrintTicket(TicketValuesOfSettings(settings), settings);
}

inline Keys KeysStarting(const Keys& keys, const std::string& prefix)
{
    Keys found;
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(found),
                 [&](const std::string& key) { return key.starts_with(prefix); });
    return found;
}

class CPostFilterJobHarness
{
public:
    struct Outcome
    {
        HRESULT start = E_FAIL;
        std::string output;
        CPostFilterReport report;
        std::vector<HRESULT> shutdownRequests;
        bool snapshotLeft = false;
    };

    // What a test may do around the operation: change the bag before it, and act on the filter
    // (from another thread) while it runs.
    struct Hooks
    {
        std::function<void(CPipelinePropertyBag&)> m_Prepare;
        std::function<void(IPrintPipelineFilter&)> m_During;
    };

    CPostFilterJobHarness() : m_InPlace(m_Spooler)
    {
        QueryLibrary().UseExport(&CFakeQueryLibrary::Export);
        FilterModule().TicketReadyEvent().Reset();
        auto& queue = m_Spooler.m_Queues[u"Plotter"];
        queue.record.name = u"Plotter";
        queue.record.port = u"IP_10.77.0.5";
        queue.portHost = u"10.77.0.5";
        queue.values[kMacAddressValue] = CFakeSpooler::Text(u"00-1A-2B-3C-4D-5E");
        m_Job = &m_Spooler.m_Jobs[{u"Plotter", 12}];
        m_Job->id = 12;
        m_Job->printer = u"Plotter";
        m_Job->document = u"site plan.pdf";
        m_Job->user = u"anna";
        m_Job->machine = u"\\\\" + LocalComputerName();
        m_Job->submitted = SYSTEMTIME{2024, 3, 0, 14, 9, 26, 53, 0};

        m_Fake.SetDefault(0);
        m_Fake.On("Printer.MacAddress", 0, "00-1A-2B-3C-4D-5E");
        m_Fake.On("Printer.IpAddress", 0, "10.77.0.5");
        m_Fake.On("Printer.Name", 0, "plotter1");
        for (const char* field : {"User", "Project", "Department"})
            m_Fake.On(std::string("Tev.") + field + ".Access", 0, "", 1);
        m_Fake.On("TevHeader.Get", 0, kPostFilterHeader);
    }
    // A job shut down while its ticket reader waited for the ticket stream leaves the reader
    // to let go of the filter once the host ends that wait; neither may outlive the test.
    ~CPostFilterJobHarness()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (CanUnloadFilterLibrary() != S_OK && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(CanUnloadFilterLibrary(), S_OK) << "a filter object or its ticket reader outlived the job";
        QueryLibrary().UseExport(nullptr);
    }
    CPostFilterJobHarness(const CPostFilterJobHarness&) = delete;
    CPostFilterJobHarness& operator=(const CPostFilterJobHarness&) = delete;

    // Runs one job. ticket: the job print ticket stream's text (nullopt: the bag offers no
    // ticket at all).
    Outcome Run(std::optional<std::string> ticket, const std::string& input = kPostFilterPages,
                const Hooks& hooks = {})
    {
        auto bag = MakeComObject<CPipelinePropertyBag>();
        bag->AddString(u"PrinterName", u"Plotter");
        bag->AddNumber(u"PrintJobId", 12);
        HANDLE printer = nullptr;
        EXPECT_TRUE(m_Spooler.OpenPrinter(u"Plotter", &printer, PRINTER_READ, PRINTER_OPTION_NO_CACHE));
        bag->AddPointer(u"PrinterHandle", printer);
        auto factory = MakeComObject<CReadStreamFactory>();
        if (ticket)
        {
            factory->Supply(MakeComObject<CMemoryReadStream>(*ticket).Get());
            bag->AddInterface(u"JobPrintTicket", factory.Get());
        }
        if (hooks.m_Prepare)
            hooks.m_Prepare(*bag.Get());

        void* object = nullptr;
        EXPECT_EQ(GetFilterClassObject(CLSID_PostFilter, IID_IPrintPipelineFilter, &object), S_OK);
        auto filter = CComRef<IPrintPipelineFilter>::Adopt(static_cast<IPrintPipelineFilter*>(object));
        const CTempFile out;
        auto reader = MakeComObject<CMemoryReadStream>(input);
        auto writer = MakeComObject<CFileWriteStream>(out.Path());
        Outcome outcome;
        {
            CFilterStage stage(filter.Get());
            EXPECT_EQ(stage.Initialize(reader.Get(), writer.Get(), bag.Get()), S_OK);
            stage.Start();
            if (hooks.m_During)
                hooks.m_During(*filter.Get());
            outcome.start = stage.Wait();
            outcome.shutdownRequests = stage.Control().ShutdownRequests();
        }
        outcome.output = out.Content();
        CVariant report;
        if (SUCCEEDED(bag->GetProperty(u"PostFilterReport", report.Get())) && report->vt == VT_BSTR)
            outcome.report = CPostFilterReport::Parse(WtoA(report->bstrVal));
        CVariant snapshot;
        outcome.snapshotLeft = SUCCEEDED(bag->GetProperty(u"PreFilterPrintTicket", snapshot.Get()));
        m_Spooler.ClosePrinter(printer);
        return outcome;
    }

    CFakeSpooler m_Spooler;
    CSpoolerInPlace m_InPlace;
    CFakeQueryLibrary m_Fake;
    JobRecord* m_Job = nullptr;
};
