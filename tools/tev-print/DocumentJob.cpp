#include "DocumentJob.h"

#include "JobProgress.h"
#include "PageLimitChecks.h"
#include "PreStage.h"
#include "PrintStreams.h"
#include "XpsPackage.h"
#include "XpsPartStore.h"
#include "settings/PrintTicket.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Whether the stages before the post-filter handed on a whole document, once they know.
class CFrontVerdict
{
public:
    void Decide(bool whole)
    {
        {
            const std::lock_guard lock(m_Lock);
            if (m_Whole)
                return;
            m_Whole = whole;
        }
        m_Decided.notify_all();
    }
    bool Whole()
    {
        std::unique_lock lock(m_Lock);
        m_Decided.wait(lock, [this] { return m_Whole.has_value(); });
        return *m_Whole;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Decided;
    std::optional<bool> m_Whole;
};

// The render stage's PostScript as the post-filter reads it from the pipe (whose reading end
// stays the caller's): its end is the end of the job only when the stages before it ended
// well, which the end waits to hear. Otherwise reading fails there, so the post-filter never
// passes a cut job on as a whole one.
class CStagePipeReadStream final : public CComObject<IPrintReadStream>
{
public:
    CStagePipeReadStream(int fd, CFrontVerdict& verdict)
        : m_Pipe(MakeComObject<CDescriptorReadStream>(fd, false)), m_Verdict(verdict)
    {
    }

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override
    {
        return m_Pipe->Seek(move, origin, newPosition);
    }

    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override
    {
        const HRESULT result = m_Pipe->ReadBytes(buffer, requested, read, endOfFile);
        if (SUCCEEDED(result) && *endOfFile && !m_Verdict.Whole())
        {
            *read = 0;
            return E_FAIL;
        }
        return result;
    }

private:
    CComRef<CDescriptorReadStream> m_Pipe;
    CFrontVerdict& m_Verdict;
};

// The stages before the post-filter, on a thread of their own, ending in the pipe's writing
// end: for an XPS package the pre-filter and the render stage, for a PDF document the render
// stage alone.
class CFrontStages
{
public:
    // document: the PDF document, or the XPS package's file, read by the checks of the render
    // stage's limits. package: the XPS package, nullptr for a PDF document.
    CFrontStages(CJobContext& context, CRenderStage& render, CXpsPackage* package, int document,
                 IPartPrintTicket* jobTicket, CStopSwitch& stop, CJobProgress& progress, int pipe)
        : m_Context(context), m_Render(render), m_Package(package), m_Document(document), m_JobTicket(jobTicket),
          m_Stop(stop), m_Progress(progress), m_Pipe(pipe)
    {
    }
    ~CFrontStages() { Join(); }
    CFrontStages(const CFrontStages&) = delete;
    CFrontStages& operator=(const CFrontStages&) = delete;

    void Start()
    {
        m_Thread = std::thread([this] {
            // A post-filter that ends early closes the pipe: the stages' writes then fail with
            // EPIPE instead of the signal ending tev-print.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            if (m_Package)
                RunXps();
            else
            {
                // No pre-filter: the post-filter has the job's ticket at once.
                m_Context.SupplyTicketStream();
                Draw(m_Document);
            }
            // Whatever happened, the post-filter is not left waiting at the pipe's end.
            m_Verdict.Decide(false);
        });
    }
    void Join()
    {
        if (m_Thread.joinable())
            m_Thread.join();
    }

    CFrontVerdict& Verdict() { return m_Verdict; }
    // The failure of a stage, named; empty when none failed, or when one ended only because
    // the job was stopped.
    const std::string& Failure() const { return m_Failure; }

private:
    void RunXps()
    {
        std::string error;
        // The render stage's limits are checked on a thread of its own: the parts the package
        // keeps as they are while the pre-filter works, and each page as it passes it on.
        CPageLimitChecks pageChecks(m_Document, m_Package->PageEntries(), m_Render.Limits());
        const bool filtered = RunPreFilter(m_Context, m_Package->Parts(m_JobTicket.Get()), m_Stop, error,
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
        struct CRendered
        {
            int fd;
            ~CRendered() { close(fd); }
        } closer{rendered};
        // Read by the render stage at once and thrown away: pages stored as they are, and
        // behind the fonts and images they draw from, which libgxps finds again for every page.
        if (!m_Package->Write(rendered, error, CZipPacking::Stored, CXpsEntryOrder::PagesLast))
            return Fail("the pre-filter stage failed: its package cannot be kept in " + TemporaryFolder() + ": " +
                        error);
        if (!pageChecks.Finish(error))
            return Fail("the render stage failed: " + error);
        // libgxps opens the package by its path in /proc, with the rights of the drawing process,
        // which are nobody's when tev-print runs as root. Unnamed, the file is no one else's to
        // open.
        if (fchmod(rendered, 0644) != 0)
            return Fail(std::string("the render stage failed: its package cannot be shared with it: ") +
                        std::strerror(errno));
        Draw(rendered);
    }

    void Draw(int document)
    {
        const int pipe = m_Pipe;
        m_Pipe = -1;
        if (m_Render.Run(document, pipe, m_Stop.Running(), m_Progress))
            m_Verdict.Decide(true);
        else
            Fail("the render stage failed: " + m_Render.Failure());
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
        m_Verdict.Decide(false);
    }

    CJobContext& m_Context;
    CRenderStage& m_Render;
    CXpsPackage* m_Package;
    const int m_Document;
    CComRef<IPartPrintTicket> m_JobTicket;
    CStopSwitch& m_Stop;
    CJobProgress& m_Progress;
    int m_Pipe;
    CFrontVerdict m_Verdict;
    std::string m_Failure;
    std::thread m_Thread;
};

} // namespace

// What a job's input is, from its first bytes: a PDF document has its header within its first
// 1024 bytes, as PDF readers look for it; an XPS package is a zip archive.
std::optional<CDocumentKind> DocumentKindOf(int fd)
{
    char start[1024];
    ssize_t got;
    do
        got = pread(fd, start, sizeof start, 0);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return std::nullopt;
    const std::string_view bytes(start, static_cast<size_t>(got));
    if (bytes.find("%PDF-") != std::string_view::npos)
        return CDocumentKind::Pdf;
    if (bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06"))
        return CDocumentKind::Xps;
    return std::nullopt;
}

int NeitherKind(const std::string& input)
{
    std::fprintf(stderr, "tev-print: %s is neither a PDF document nor an XPS package\n", input.c_str());
    return 2;
}

int RunDocumentJob(CJobContext& context, const CPostOptions& options, const char* usage, CJobOutput& target,
                   CDocumentKind kind, int document, int packageFd, const CRenderSettings& renderSettings,
                   CStopSwitch& stop, const CInterruptWatch& interrupts)
{
    std::string error;
    std::unique_ptr<CXpsPackage> package;
    if (kind == CDocumentKind::Xps)
    {
        bool noDocument = false;
        package = CXpsPackage::Open(packageFd, TemporaryFolder(), error, &noDocument);
        if (noDocument)
            return NeitherKind(options.m_Input);
        if (!package)
        {
            std::fprintf(stderr, "tev-print: %s: %s\n", options.m_Input.c_str(), error.c_str());
            return 1;
        }
    }

    // The job's ticket: FILE's in place of an XPS package's own, with the --set options over it.
    const bool ticketGiven = !options.m_Job.TicketFile().empty();
    if (package && !ticketGiven && !package->JobTicket(context.Ticket(), error))
    {
        std::fprintf(stderr, "tev-print: %s: %s\n", options.m_Input.c_str(), error.c_str());
        return 1;
    }
    if (!options.m_Settings.Empty())
        if (const int status = ApplySettingOptions(options, usage, context.Ticket()))
            return status;
    CComRef<IPartPrintTicket> jobTicket;
    if (ticketGiven || !options.m_Settings.Empty())
        jobTicket = CComRef<IPartPrintTicket>(
            MakeComObject<CPrintTicketPart>(u"/Metadata/Job_PT.xml", context.Ticket()).Get());
    context.HoldTicketStream();
    CPipelinePropertyBag& bag = context.Bag();

    // A PDF page has no pre-filter to place its content within the margins: the render stage
    // does, with the margins of the job's ticket.
    MarginData margins;
    ReadMarginData(context.Ticket(), margins);
    CRenderStage render(kind, renderSettings, &margins);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        std::fprintf(stderr, "tev-print: cannot make the pipe between the stages: %s\n", std::strerror(errno));
        return 1;
    }
    CJobProgress progress;
    CFrontStages front(context, render, package.get(), document, jobTicket.Get(), stop, progress, pipeEnds[1]);
    auto postScript = MakeComObject<CStagePipeReadStream>(pipeEnds[0], front.Verdict());
    front.Start();
    CPostStage post(context, options, target);
    post.Run(postScript.Get(), stop, &progress);
    // Whatever ended the post-filter ends the stages before it; the pipe's reading end goes,
    // so a render stage still writing sees it.
    stop.Stop();
    close(pipeEnds[0]);
    front.Join();
    progress.End();
    ReportPageFailures(bag);
    return post.Finish(interrupts, front.Failure());
}
