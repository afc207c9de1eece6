/*
 * Parses the options of a post job, rewrites the print ticket for --set, and runs the library's
 * post-filter as the spooler would. Run registers the job in the queue store, opens its printer
 * handle, and runs the filter through RunPostFilter, going through CCountedWriteStream when
 * progress is shown. It then unregisters the job, closes the output, ends any socket connection,
 * and keeps the result, the report and the output's health. Finish turns these into a message and
 * an exit status, and it names the output with Commit only when nothing failed.
 */
#include "PostStage.h"

#include "Commands.h"
#include "FilterHost.h"
#include "FilterLibrary.h"
#include "FilterStage.h"
#include "PipelineHost.h"
#include "PrintStreams.h"
#include "QueueStoreSpooler.h"
#include "SystemTime.h"
#include "Variant.h"
#include "ZelCStringConversions.h"
#include "server/FilterClasses.h"
#include "settings/PrintTicket.h"
#include "settings/PrintTicketWriter.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsKeyMap.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The output as the post-filter writes it, counting the bytes that went out.
class CCountedWriteStream final : public CComObject<IPrintWriteStream>
{
public:
    // m_Sent is held by reference, so the counter must outlive the stream; in Run it is the
    // stage's own m_Sent, which the progress thread reads.
    CCountedWriteStream(IPrintWriteStream* output, std::atomic<uint64_t>& sent) : m_Output(output), m_Sent(sent) {}

    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override
    {
        const HRESULT result = m_Output->WriteBytes(buffer, count, written);
        // Bytes are counted only when the write succeeds and written is not null, and then only as
        // many as the inner stream reports. Relaxed order is enough because the count is only
        // displayed.
        if (SUCCEEDED(result) && written)
            m_Sent.fetch_add(*written, std::memory_order_relaxed);
        return result;
    }
    void Close() override { m_Output->Close(); }

private:
    CComRef<IPrintWriteStream> m_Output;
    std::atomic<uint64_t>& m_Sent;
};

int PostUsageError(const char* usage, const std::string& problem)
{
    return ::UsageError(problem, usage, kSettingOptionsUsage);
}

std::u16string ComputerName()
{
    char16_t name[256];
    uint32_t size = 256;
    // On success the size left by GetComputerName gives the name's length. On failure the name is
    // empty, so the job's machine becomes just two backslashes.
    return GetComputerName(name, &size) ? std::u16string(name, size) : std::u16string();
}

SYSTEMTIME NowUtc()
{
    // FILETIME counts 100-nanosecond steps from 1601; the system clock seconds from 1970.
    const uint64_t ticks = (static_cast<uint64_t>(std::time(nullptr)) + 11644473600ull) * 10000000ull;
    // The 64-bit tick count is split into the low and high 32-bit halves that FILETIME holds.
    const FILETIME now{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
    SYSTEMTIME time{};
    FileTimeToSystemTime(&now, &time);
    return time;
}

JobRecord JobOf(const CPostOptions& options)
{
    JobRecord job;
    job.id = options.m_Job.JobId();
    job.printer = AtoW(options.m_Job.Queue());
    job.user = AtoW(options.m_Job.UserName());
    // --document comes first. Otherwise a file input gives its base name, so "/tmp/a.ps" gives
    // "a.ps"; when there is no slash, rfind's npos plus one is zero and the name is kept whole.
    // Standard input leaves the document unset.
    if (!options.m_Document.empty())
        job.document = AtoW(options.m_Document);
    else if (options.m_Input != "-")
        job.document = AtoW(options.m_Input.substr(options.m_Input.rfind('/') + 1));
    // The job's machine: this one, unless the job came from another.
    if (!options.m_Machine.empty())
        job.machine = AtoW(options.m_Machine);
    else
        job.machine = options.m_Remote ? u"\\\\remote-client" : u"\\\\" + ComputerName();
    job.submitted = NowUtc();
    return job;
}

// What became of the job's header, for the user; nothing when it went out.
void TellHeader(const CPostFilterReport& report, const std::string& queue, const std::string& libraryFolder)
{
    // Only the three failure outcomes print anything; every other outcome passes silently.
    switch (report.m_Header)
    {
    case HeaderOutcome::NoTicket:
        std::fprintf(stderr, "tev-print: the job has no print ticket (--ticket): it went out without a header\n");
        break;
    case HeaderOutcome::NotConnected:
        std::fprintf(stderr, "tev-print: the printer of queue %s is not reachable (%s): the job went out without a "
                             "header\n",
                     queue.c_str(), QueryCodeWords(libraryFolder, report.m_Code).c_str());
        break;
    case HeaderOutcome::NotMade:
        std::fprintf(stderr, "tev-print: the printer's job header could not be made (%s): the job went out without "
                             "it\n",
                     QueryCodeWords(libraryFolder, report.m_Code).c_str());
        break;
    default:
        break;
    }
}

// Runs the job through the post-filter of the library; fills report and returns the
// operation's result (or the failure that kept it from running, with a message).
HRESULT RunPostFilter(const CFilterLibrary& library, CPipelinePropertyBag& bag, IPrintReadStream* input,
                      IPrintWriteStream* output, CStopSwitch& stop, CPostFilterReport& report)
{
    void* object = nullptr;
    HRESULT result = library.GetClassObject(CLSID_PostFilter, IID_IPrintPipelineFilter, &object);
    if (FAILED(result))
    {
        std::fprintf(stderr, "tev-print: the filter library does not make its post-filter (0x%08x)\n",
                     static_cast<unsigned>(result));
        return result;
    }
    auto filter = CComRef<IPrintPipelineFilter>::Adopt(static_cast<IPrintPipelineFilter*>(object));
    CFilterStage stage(filter.Get());
    result = stage.Initialize(input, output, &bag);
    if (FAILED(result))
    {
        std::fprintf(stderr, "tev-print: the post-filter could not start (0x%08x)\n", static_cast<unsigned>(result));
        return result;
    }
    // The filter is registered with the stop switch only around stage.Run, not during Initialize.
    stop.Watch(filter.Get());
    result = stage.Run();
    stop.Unwatch(filter.Get());
    CVariant text;
    // The report is read back from the bag even when the run failed. When the property is missing
    // or is not a string, report keeps what the caller passed in.
    if (SUCCEEDED(bag.GetProperty(AtoW(kPostFilterReportName).c_str(), text.Get())) && text->vt == VT_BSTR)
        report = CPostFilterReport::Parse(WtoA(text->bstrVal));
    return result;
}

} // namespace

int ParsePostOptions(int argc, char** argv, const char* usage, CPostOptions& options)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        std::string error;
        // The job options and the setting options get the first chance at each argument; one that
        // takes the argument but sets error makes it a usage error.
        if (options.m_Job.Take(argc, argv, i, error) || options.m_Settings.Take(argc, argv, i, error))
        {
            if (!error.empty())
                return PostUsageError(usage, error);
            continue;
        }
        const std::string option = argv[i];
        if (option == "--remote")
        {
            options.m_Remote = true;
            continue;
        }
        if (option == "--print-to-file")
        {
            options.m_PrintToFile = true;
            continue;
        }
        std::string* text = option == "--document"  ? &options.m_Document
                            : option == "--machine" ? &options.m_Machine
                                                    : nullptr;
        if (text)
        {
            if (i + 1 >= argc)
                return PostUsageError(usage, option + " needs a value");
            *text = argv[++i];
            continue;
        }
        // A lone "-" is not an option: it is kept as a positional, standing for standard input or
        // standard output.
        if (option.size() > 1 && option[0] == '-')
            return PostUsageError(usage, "unknown option '" + option + "'");
        positional.push_back(option);
    }
    if (const std::string missing = options.m_Job.Missing(); !missing.empty())
        return PostUsageError(usage, missing);
    if (positional.size() != 2)
        return PostUsageError(usage, "INPUT and OUTPUT are needed");
    options.m_Input = positional[0];
    options.m_Output = positional[1];
    // Standard input can feed only one of the two, either the job's input or a --set-stdin value.
    if (options.m_Input == "-" && options.m_Settings.ReadsStandardInput())
        return PostUsageError(usage, "--set-stdin needs standard input, which is the job's INPUT here");
    return 0;
}

int ApplySettingOptions(const CPostOptions& options, const char* usage, std::string& ticket)
{
    const PrintTicketTokens tokens;
    AllSettingsDocument settings;
    settings.SetName("PrintTicket Settings");
    SchemaItems items;
    const bool hadTicket = !ticket.empty();
    if (hadTicket)
    {
        // The warning appears only when the driver settings fail to read although the ticket
        // carries the JobData1 driver-parameter marker; without that marker, settings start from
        // the defaults without a word.
        if (!ReadDriverSettings(tokens, ticket, SettingsDocumentNames(), settings) &&
            ticket.find(tokens.Marker(PrintTicketTokens::kDriverParameter, "JobData1")) != std::string::npos)
            std::fprintf(stderr, "tev-print: the ticket's driver settings are damaged; --set starts from the "
                                 "driver's defaults\n");
        ReadTicketValues(tokens, ticket, items);
    }
    std::string error;
    if (!options.m_Settings.Apply(settings, error))
        return UsageError(error, usage, kSettingOptionsUsage);
    // With no ticket to start from, a whole new ticket is written from the settings; the per-key
    // rewriting below applies only to an existing ticket.
    if (!hadTicket)
    {
        ticket = WritePrintTicket(TicketValuesOfSettings(settings), settings);
        return 0;
    }
    // Only the keys named by --set take their values from the edited settings.
    for (const std::string& key : options.m_Settings.Keys())
        TakeTicketValueOfSetting(settings, key, items);
    if (!RewritePrintTicket(ticket, items, settings))
    {
        std::fprintf(stderr, "tev-print: %s is not a print ticket\n", options.m_Job.TicketFile().c_str());
        return 1;
    }
    return 0;
}


// The descriptor's flag is true only for a file output, since standard output and a socket stay
// open here and a socket is ended later by CloseSocket. A socket passes each write straight
// through, while the other outputs gather theirs.
void CPostStage::Run(IPrintReadStream* input, CStopSwitch& stop, CJobProgress* progress)
{
    // A printer's port gets what the filter writes at once: the header need not wait for pages.
    const auto output = MakeComObject<CDescriptorWriteStream>(
        m_Target.Descriptor(), !m_Target.IsStandardOutput() && !m_Target.IsSocket(),
        m_Target.IsSocket() ? CDescriptorWriteStream::Gathering::PassThrough : CDescriptorWriteStream::Gathering::Gather);

    // The job as the spooler knows it, and the bag the filter gets: the job's, with the printer
    // handle and the output file that the post-filter reads.
    CQueueStoreSpooler& store = QueueStore();
    const std::u16string queue = AtoW(m_Options.m_Job.Queue());
    const JobRecord job = JobOf(m_Options);
    // The job is added before the printer is opened and removed only after the filter is done, so
    // the queue store lists it for the whole run.
    store.AddJob(job);
    HANDLE printer = nullptr;
    store.OpenPrinter(queue.c_str(), &printer, PRINTER_READ, PRINTER_OPTION_NO_CACHE);
    CPipelinePropertyBag& bag = m_Context.Bag();
    // When the queue store gives no handle, the bag goes without PrinterHandle and the run still
    // goes ahead.
    if (printer)
        bag.AddPointer(u"PrinterHandle", printer);
    if (m_Options.m_PrintToFile)
        bag.AddString(u"PrintOutputFileName", AtoW(m_Options.m_Output));

    if (progress)
    {
        progress->Sent(&m_Sent);
        const auto counted = MakeComObject<CCountedWriteStream>(output.Get(), m_Sent);
        m_Result = RunPostFilter(m_Context.Library(), bag, input, counted.Get(), stop, m_Report);
    }
    else
        m_Result = RunPostFilter(m_Context.Library(), bag, input, output.Get(), stop, m_Report);
    if (printer)
        store.ClosePrinter(printer);
    store.RemoveJob(queue, job.id);
    // The filter closed its output when its operation ran; not when it could not start.
    output->Close();
    // Health is taken after Close, so whatever Close ran into is included.
    m_OutputHealthy = output->Healthy();
    // The connection ends cleanly only when the filter succeeded, the stop switch still reads
    // running, the dialog was not cancelled and the output stayed healthy; in every other case it
    // ends with a reset.
    m_Target.CloseSocket(SUCCEEDED(m_Result) && stop.Running().load() && m_Report.m_Dialog != DialogOutcome::Cancelled &&
                         m_OutputHealthy);
}

int CPostStage::Finish(const CInterruptWatch& interrupts, const std::string& earlierStageFailure)
{
    // The checks run in order of precedence: an interrupt, then a dialog cancel, then an earlier
    // stage's failure, then the filter's result, then the output's health. The first one that
    // applies sets the message and the status.
    if (interrupts.Interrupted())
    {
        std::fprintf(stderr, "tev-print: interrupted; nothing complete was sent\n");
        return 1;
    }
    if (m_Report.m_Dialog == DialogOutcome::Cancelled)
    {
        std::fprintf(stderr, "tev-print: the job was cancelled in the print-time dialog; nothing was sent\n");
        return 3;
    }
    if (!earlierStageFailure.empty())
    {
        std::fprintf(stderr, "tev-print: the job failed: %s; nothing complete was sent\n", earlierStageFailure.c_str());
        return 1;
    }
    if (FAILED(m_Result))
    {
        // The filter's own reason from its report is preferred over the bare HRESULT code.
        if (!m_Report.m_Reason.empty())
            std::fprintf(stderr, "tev-print: the job failed: %s; nothing complete was sent\n",
                         m_Report.m_Reason.c_str());
        else
            std::fprintf(stderr, "tev-print: the job failed (0x%08x); nothing complete was sent\n",
                         static_cast<unsigned>(m_Result));
        return 1;
    }
    if (!m_OutputHealthy)
    {
        std::fprintf(stderr, "tev-print: the job could not be written to %s\n", m_Options.m_Output.c_str());
        return 1;
    }
    // The note on the header is given only for a job that went out whole, and before the output
    // gets its name.
    TellHeader(m_Report, m_Options.m_Job.Queue(), m_Context.LibraryFolder());
    // Commit prints its own message when it fails, so none is added here.
    if (!m_Target.Commit())
        return 1;
    if (m_Report.m_PageSetup == PageSetupOutcome::NoneFound)
        TellPagesNotExpanded();
    return 0;
}
