// tev-print post --queue NAME [--ticket FILE] [--user NAME] [--job-id N] [--document TEXT]
//                [--machine NAME] [--remote] [--print-to-file] [--set KEY=VALUE]...
//                [--set-stdin KEY] INPUT OUTPUT
//
// Runs one PostScript job through the post-filter as the spooler would: the filter library is
// loaded from the library folder, the job is announced to the queue store for the queue NAME,
// and the filter gets the job's property bag (printer, job number, printer handle, the user's
// identity, the job print ticket from FILE, the output file when printing to a file), the input
// and the output. The filter writes the printer's job header ahead of the pages when the ticket
// and the printer allow; this command says on standard error what became of the header. When
// the job asks for the print-time dialog, the filter starts it as the invoking user; it asks on
// the terminal of standard input (TEV_DIALOG_TERMINAL) or from TEV_DIALOG_ANSWERS.
//
// Exit status: 0 when the job was written, 1 when it failed, 2 for a usage error, 3 when the
// user cancelled it in the print-time dialog.
#include "Commands.h"
#include "DialogTerminal.h"
#include "FilterHost.h"
#include "FilterLibrary.h"
#include "FilterStage.h"
#include "Interrupts.h"
#include "JobContext.h"
#include "JobOutput.h"
#include "PipelineHost.h"
#include "PrintStreams.h"
#include "QueueStoreSpooler.h"
#include "SettingOptions.h"
#include "SystemTime.h"
#include "Variant.h"
#include "ZelCStringConversions.h"
#include "postfilter/PostFilterReport.h"
#include "server/FilterClasses.h"
#include "settings/PrintTicket.h"
#include "settings/PrintTicketWriter.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsKeyMap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

const char* const kPostUsage =
    "  tev-print post --queue NAME [--ticket FILE] [--user NAME] [--job-id N] [--document TEXT]\n"
    "                 [--machine NAME] [--remote] [--print-to-file] [--set KEY=VALUE]...\n"
    "                 [--set-stdin KEY] INPUT OUTPUT\n"
    "      (INPUT PostScript or \"-\"; OUTPUT a file, \"-\" or socket://HOST[:PORT])\n";

namespace {

struct PostOptions
{
    CJobOptions m_Job;
    std::string m_Document;
    std::string m_Machine;
    bool m_Remote = false;
    bool m_PrintToFile = false;
    CSettingOptions m_Settings;
    std::string m_Input;
    std::string m_Output;
};

int UsageError(const std::string& problem)
{
    return ::UsageError(problem, kPostUsage, kSettingOptionsUsage);
}

// 0 when the options are whole, else the exit status of the usage error.
int ParseOptions(int argc, char** argv, PostOptions& options)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        std::string error;
        if (options.m_Job.Take(argc, argv, i, error) || options.m_Settings.Take(argc, argv, i, error))
        {
            if (!error.empty())
                return UsageError(error);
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
                return UsageError(option + " needs a value");
            *text = argv[++i];
            continue;
        }
        if (option.size() > 1 && option[0] == '-')
            return UsageError("unknown option '" + option + "'");
        positional.push_back(option);
    }
    if (const std::string missing = options.m_Job.Missing(); !missing.empty())
        return UsageError(missing);
    if (positional.size() != 2)
        return UsageError("INPUT and OUTPUT are needed");
    options.m_Input = positional[0];
    options.m_Output = positional[1];
    if (options.m_Input == "-" && options.m_Settings.ReadsStandardInput())
        return UsageError("--set-stdin needs standard input, which is the job's INPUT here");
    return 0;
}

// The job's ticket with the --set options applied over its driver settings (over the driver's
// defaults when it has none); a new ticket when there was none. 0, or the exit status.
int ApplySettingOptions(const PostOptions& options, std::string& ticket)
{
    const PrintTicketTokens tokens;
    AllSettingsDocument settings;
    settings.SetName("PrintTicket Settings");
    SchemaItems items;
    const bool hadTicket = !ticket.empty();
    if (hadTicket)
    {
        if (!ReadDriverSettings(tokens, ticket, SettingsDocumentNames(), settings) &&
            ticket.find(tokens.Marker(PrintTicketTokens::kDriverParameter, "JobData1")) != std::string::npos)
            std::fprintf(stderr, "tev-print: the ticket's driver settings are damaged; --set starts from the "
                                 "driver's defaults\n");
        ReadTicketValues(tokens, ticket, items);
    }
    std::string error;
    if (!options.m_Settings.Apply(settings, error))
        return UsageError(error);
    if (!hadTicket)
    {
        ticket = WritePrintTicket(TicketValuesOfSettings(settings), settings);
        return 0;
    }
    for (const std::string& key : options.m_Settings.Keys())
        TakeTicketValueOfSetting(settings, key, items);
    if (!RewritePrintTicket(ticket, items, settings))
    {
        std::fprintf(stderr, "tev-print: %s is not a print ticket\n", options.m_Job.TicketFile().c_str());
        return 1;
    }
    return 0;
}

std::u16string ComputerName()
{
    char16_t name[256];
    uint32_t size = 256;
    return GetComputerName(name, &size) ? std::u16string(name, size) : std::u16string();
}

SYSTEMTIME NowUtc()
{
    // FILETIME counts 100-nanosecond steps from 1601; the system clock seconds from 1970.
    const uint64_t ticks = (static_cast<uint64_t>(std::time(nullptr)) + 11644473600ull) * 10000000ull;
    const FILETIME now{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
    SYSTEMTIME time{};
    FileTimeToSystemTime(&now, &time);
    return time;
}

JobRecord JobOf(const PostOptions& options)
{
    JobRecord job;
    job.id = options.m_Job.JobId();
    job.printer = AtoW(options.m_Job.Queue());
    job.user = AtoW(options.m_Job.UserName());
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
                      IPrintWriteStream* output, CInterruptWatch& interrupts, CPostFilterReport& report)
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
    interrupts.Watch(filter.Get());
    result = stage.Run();
    interrupts.Watch(nullptr);
    CVariant text;
    if (SUCCEEDED(bag.GetProperty(AtoW(kPostFilterReportName).c_str(), text.Get())) && text->vt == VT_BSTR)
        report = CPostFilterReport::Parse(WtoA(text->bstrVal));
    return result;
}

} // namespace

int PostCommand(int argc, char** argv)
{
    PostOptions options;
    if (const int usage = ParseOptions(argc, argv, options))
        return usage;

    CJobContext context;
    if (!context.Prepare(options.m_Job))
        return 1;

    // The print-time dialog asks on the invoking user's terminal (set before any thread is made).
    OfferTerminalToDialog();

    if (!options.m_Settings.Empty())
        if (const int status = ApplySettingOptions(options, context.Ticket()))
            return status;

    const int inputFd = options.m_Input == "-" ? STDIN_FILENO : open(options.m_Input.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0)
    {
        std::fprintf(stderr, "tev-print: cannot open %s: %s\n", options.m_Input.c_str(), std::strerror(errno));
        return 1;
    }
    const auto input = MakeComObject<CDescriptorReadStream>(inputFd, options.m_Input != "-");

    // Before any thread of the filter library is made.
    CInterruptWatch interrupts;
    if (!context.LoadFilterLibrary())
        return 1;

    CJobOutput target;
    if (!target.Open(options.m_Output, inputFd))
        return 1;
    const auto output = MakeComObject<CDescriptorWriteStream>(target.Descriptor(),
                                                              !target.IsStandardOutput() && !target.IsSocket());

    // The job as the spooler knows it, and the bag the filter gets: the job's, with the printer
    // handle and the output file that the post-filter reads.
    CQueueStoreSpooler& store = QueueStore();
    const std::u16string queue = AtoW(options.m_Job.Queue());
    const JobRecord job = JobOf(options);
    store.AddJob(job);
    HANDLE printer = nullptr;
    store.OpenPrinter(queue.c_str(), &printer, PRINTER_READ, PRINTER_OPTION_NO_CACHE);
    CPipelinePropertyBag& bag = context.Bag();
    if (printer)
        bag.AddPointer(u"PrinterHandle", printer);
    if (options.m_PrintToFile)
        bag.AddString(u"PrintOutputFileName", AtoW(options.m_Output));

    CPostFilterReport report;
    const HRESULT result =
        RunPostFilter(context.Library(), bag, input.Get(), output.Get(), interrupts, report);
    if (printer)
        store.ClosePrinter(printer);
    store.RemoveJob(queue, job.id);
    // The filter closed its output when its operation ran; not when it could not start.
    output->Close();
    target.CloseSocket(SUCCEEDED(result) && !interrupts.Interrupted() && report.m_Dialog != DialogOutcome::Cancelled &&
                       output->Healthy());

    if (interrupts.Interrupted())
    {
        std::fprintf(stderr, "tev-print: interrupted; nothing complete was sent\n");
        return 1;
    }
    if (report.m_Dialog == DialogOutcome::Cancelled)
    {
        std::fprintf(stderr, "tev-print: the job was cancelled in the print-time dialog; nothing was sent\n");
        return 3;
    }
    if (FAILED(result))
    {
        if (!report.m_Reason.empty())
            std::fprintf(stderr, "tev-print: the job failed: %s; nothing complete was sent\n", report.m_Reason.c_str());
        else
            std::fprintf(stderr, "tev-print: the job failed (0x%08x); nothing complete was sent\n",
                         static_cast<unsigned>(result));
        return 1;
    }
    if (!output->Healthy())
    {
        std::fprintf(stderr, "tev-print: the job could not be written to %s\n", options.m_Output.c_str());
        return 1;
    }
    TellHeader(report, options.m_Job.Queue(), context.LibraryFolder());
    if (!target.Commit())
        return 1;
    if (report.m_PageSetup == PageSetupOutcome::NoneFound)
        TellPagesNotExpanded();
    return 0;
}
