// tev-print job --queue NAME [--ticket FILE] [--user NAME] [--job-id N] [--document TEXT]
//               [--machine NAME] [--remote] [--print-to-file] [--set KEY=VALUE]...
//               [--set-stdin KEY] INPUT.xps OUTPUT
//
// Runs a whole job through the driver's pipeline as the spooler would: the pre-filter over the
// package's parts, the render stage that draws the package it passed on as PostScript, and the
// post-filter over that PostScript to the output. The filters get the job's property bag: the
// pre-filter leaves its snapshot of the job's print ticket there for the post-filter, and the
// job's ticket stream (FILE's ticket, else the package's own job ticket) is given only once
// the pre-filter is done. The stages run at once: the post-filter connects to the printer and
// sends the job header while the pages are still being drawn, and reads the PostScript through a
// pipe as the render stage writes it. Nothing in between has a name: the rewritten pages and the
// package the renderer reads are unnamed files in TMPDIR.
//
// A stage that fails ends the job: the message names the stage, the output gets nothing it could
// take for a whole job (a printer's connection is reset, a file output keeps no name), exit 1.
// Otherwise the exit status is that of tev-print post.
#include "Commands.h"
#include "DialogTerminal.h"
#include "Interrupts.h"
#include "JobContext.h"
#include "JobOutput.h"
#include "PageLimitChecks.h"
#include "PostStage.h"
#include "PreStage.h"
#include "PrintStreams.h"
#include "XpsPackage.h"
#include "XpsPartStore.h"
#include "XpsRender.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>

const char* const kJobUsage =
    "  tev-print job --queue NAME [--ticket FILE] [--user NAME] [--job-id N] [--document TEXT]\n"
    "                [--machine NAME] [--remote] [--print-to-file] [--set KEY=VALUE]...\n"
    "                [--set-stdin KEY] INPUT.xps OUTPUT\n"
    "      (OUTPUT a file, \"-\" or socket://HOST[:PORT])\n";

namespace {

// The render stage's PostScript as the post-filter reads it from the pipe (whose reading end
// stays the caller's): its end is the end of the job only when the stages before it ended
// well. Otherwise reading fails there, so the post-filter never passes a cut job on as a whole
// one.
class CStagePipeReadStream final : public CComObject<IPrintReadStream>
{
public:
    CStagePipeReadStream(int fd, const std::atomic<bool>& whole)
        : m_Pipe(MakeComObject<CDescriptorReadStream>(fd, false)), m_Whole(whole)
    {
    }

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override
    {
        return m_Pipe->Seek(move, origin, newPosition);
    }

    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override
    {
        const HRESULT result = m_Pipe->ReadBytes(buffer, requested, read, endOfFile);
        if (SUCCEEDED(result) && *endOfFile && !m_Whole.load(std::memory_order_acquire))
        {
            *read = 0;
            return E_FAIL;
        }
        return result;
    }

private:
    CComRef<CDescriptorReadStream> m_Pipe;
    const std::atomic<bool>& m_Whole;
};

// The pre-filter and the render stage, on a thread of their own, ending in the pipe's writing
// end.
class CFrontStages
{
public:
    // packageFd: the package's file, read by the checks of the render stage's limits.
    CFrontStages(CJobContext& context, CXpsPackage& package, int packageFd, IPartPrintTicket* jobTicket,
                 CStopSwitch& stop, int pipe)
        : m_Context(context), m_Package(package), m_PackageFd(packageFd), m_JobTicket(jobTicket), m_Stop(stop),
          m_Pipe(pipe)
    {
    }
    ~CFrontStages() { Join(); }
    CFrontStages(const CFrontStages&) = delete;
    CFrontStages& operator=(const CFrontStages&) = delete;

    void Start()
    {
        m_Thread = std::thread([this] {
            // A post-filter that ends early closes the pipe: the render stage's write then
            // fails with EPIPE instead of the signal ending tev-print.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            Run();
        });
    }
    void Join()
    {
        if (m_Thread.joinable())
            m_Thread.join();
    }

    // Set once the render stage's document went whole into the pipe.
    const std::atomic<bool>& Whole() const { return m_Whole; }
    // The failure of a stage, named; empty when none failed, or when one ended only because
    // the job was stopped.
    const std::string& Failure() const { return m_Failure; }

private:
    void Run()
    {
        std::string error;
        // The render stage's limits are checked on a thread of its own: the parts the package
        // keeps as they are while the pre-filter works, and each page as it passes it on.
        CPageLimitChecks pageChecks(m_PackageFd, m_Package.PageEntries());
        const bool filtered = RunPreFilter(m_Context, m_Package.Parts(m_JobTicket.Get()), m_Stop, error,
                                           [&pageChecks](IFixedPage* page) { pageChecks.Add(page); });
        // The post-filter takes the snapshot of the job's ticket that the pre-filter left in the
        // bag; it writes nothing before it also has the ticket stream, which it reads when there
        // was no snapshot (a job without a ticket).
        m_Context.SupplyTicketStream();
        if (!filtered)
            return Fail("the pre-filter stage failed: " + error);

        const int rendered = open(TemporaryFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (rendered < 0)
            return Fail("the pre-filter stage failed: its package cannot be kept in " + TemporaryFolder() + ": " +
                        std::strerror(errno));
        // Read by the render stage at once and thrown away: pages stored as they are, and
        // behind the fonts and images they draw from, which libgxps finds again for every page.
        const bool kept = m_Package.Write(rendered, error, CZipPacking::Stored, CXpsEntryOrder::PagesLast);
        if (!kept)
        {
            close(rendered);
            return Fail("the pre-filter stage failed: its package cannot be kept in " + TemporaryFolder() + ": " +
                        error);
        }

        if (!pageChecks.Finish(error))
        {
            close(rendered);
            return Fail("the render stage failed: " + error);
        }

        const auto postScript = MakeComObject<CDescriptorWriteStream>(m_Pipe, true);
        m_Pipe = -1;
        CXpsRenderStage render;
        const bool drawn = render.Render(rendered, postScript.Get(), m_Stop.Running(), true);
        close(rendered);
        if (drawn)
        {
            // Handed on before the end: what the post-filter reads up to the end is all of it.
            m_Whole.store(true, std::memory_order_release);
            postScript->Close();
            return;
        }
        Fail("the render stage failed: " + render.Error());
        postScript->Close();
    }

    void Fail(std::string failure)
    {
        if (m_Stop.Running().load())
            m_Failure = std::move(failure);
        // The post-filter stops too; the job has nothing whole to send.
        m_Stop.Stop();
        if (m_Pipe >= 0)
            close(m_Pipe);
        m_Pipe = -1;
    }

    CJobContext& m_Context;
    CXpsPackage& m_Package;
    const int m_PackageFd;
    CComRef<IPartPrintTicket> m_JobTicket;
    CStopSwitch& m_Stop;
    int m_Pipe;
    std::atomic<bool> m_Whole{false};
    std::string m_Failure;
    std::thread m_Thread;
};

} // namespace

int JobCommand(int argc, char** argv)
{
    CPostOptions options;
    if (const int usage = ParsePostOptions(argc, argv, kJobUsage, options))
        return usage;
    // A package is read with seeks.
    if (options.m_Input == "-")
        return UsageError("INPUT.xps must be a file, not standard input", kJobUsage);

    CJobContext context;
    if (!context.Prepare(options.m_Job))
        return 1;

    // The print-time dialog asks on the invoking user's terminal (set before any thread is made).
    OfferTerminalToDialog();

    // Before any thread of the filter library is made.
    CStopSwitch stop;
    CInterruptWatch interrupts(stop);
    if (!context.LoadFilterLibrary())
        return 1;

    const int inputFd = open(options.m_Input.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0)
    {
        std::fprintf(stderr, "tev-print: cannot open %s: %s\n", options.m_Input.c_str(), std::strerror(errno));
        return 1;
    }
    // The render stage's limits are checked on the input package through a descriptor of its own:
    // libzip moves the package to a descriptor of its own and closes inputFd.
    const struct CCheckDescriptor
    {
        int fd;
        ~CCheckDescriptor()
        {
            if (fd >= 0)
                close(fd);
        }
    } checkFd{fcntl(inputFd, F_DUPFD_CLOEXEC, 0)};
    if (checkFd.fd < 0)
    {
        std::fprintf(stderr, "tev-print: cannot open %s: %s\n", options.m_Input.c_str(), std::strerror(errno));
        close(inputFd);
        return 1;
    }
    CJobOutput target;
    if (!target.Open(options.m_Output, inputFd))
    {
        close(inputFd);
        return 1;
    }
    std::string error;
    const std::unique_ptr<CXpsPackage> package = CXpsPackage::Open(inputFd, TemporaryFolder(), error);
    if (!package)
    {
        std::fprintf(stderr, "tev-print: %s: %s\n", options.m_Input.c_str(), error.c_str());
        return 1;
    }

    // The job's ticket: FILE's in place of the package's own, with the --set options over it.
    const bool ticketGiven = !options.m_Job.TicketFile().empty();
    if (!ticketGiven && !package->JobTicket(context.Ticket(), error))
    {
        std::fprintf(stderr, "tev-print: %s: %s\n", options.m_Input.c_str(), error.c_str());
        return 1;
    }
    if (!options.m_Settings.Empty())
        if (const int status = ApplySettingOptions(options, kJobUsage, context.Ticket()))
            return status;
    CComRef<IPartPrintTicket> jobTicket;
    if (ticketGiven || !options.m_Settings.Empty())
        jobTicket = CComRef<IPartPrintTicket>(
            MakeComObject<CPrintTicketPart>(u"/Metadata/Job_PT.xml", context.Ticket()).Get());
    context.HoldTicketStream();
    CPipelinePropertyBag& bag = context.Bag();

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        std::fprintf(stderr, "tev-print: cannot make the pipe between the stages: %s\n", std::strerror(errno));
        return 1;
    }
    CFrontStages front(context, *package, checkFd.fd, jobTicket.Get(), stop, pipeEnds[1]);
    auto postScript = MakeComObject<CStagePipeReadStream>(pipeEnds[0], front.Whole());
    front.Start();
    CPostStage post(context, options, target);
    post.Run(postScript.Get(), stop);
    // Whatever ended the post-filter ends the stages before it; the pipe's reading end goes,
    // so a render stage still writing sees it.
    stop.Stop();
    close(pipeEnds[0]);
    front.Join();
    ReportPageFailures(bag);
    return post.Finish(interrupts, front.Failure());
}
