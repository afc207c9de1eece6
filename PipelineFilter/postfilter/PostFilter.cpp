#include "postfilter/PostFilter.h"

#include "ZelCStringConversions.h"
#include "frame/FilterModule.h"
#include "frame/JobContextReader.h"
#include "frame/UserImpersonation.h"
#include "postfilter/AccountingResolution.h"
#include "postfilter/JobHeaderValues.h"
#include "postfilter/PostScriptPageSetup.h"
#include "postfilter/PrinterConnection.h"
#include "query/QueryLibrary.h"
#include "settings/PrintTicket.h"
#include "settings/SettingsDocument.h"

#include <span>

namespace {

// The bag property in which a pre-filter leaves its snapshot of the job's print ticket.
constexpr char16_t kPreFilterTicketProperty[] = u"PreFilterPrintTicket";

} // namespace

PostFilter::PostFilter() : BaseFilter(u"PostFilter", true)
{
}

PostFilter::~PostFilter()
{
    if (!m_TicketReader.joinable())
        return;
    if (m_TicketReader.get_id() != std::this_thread::get_id())
    {
        m_TicketReader.join();
        return;
    }
    // The reader released the filter last and goes on running the library's code until its
    // thread ends: the library may not be unloaded before that.
    try
    {
        FilterModule().AdoptEndingThread(std::move(m_TicketReader));
    }
    catch (...)
    {
        m_TicketReader.detach();
    }
}

HRESULT PostFilter::QueryInterface(REFIID riid, void** out)
{
    return QueryFilterInterface(this, riid, out);
}

ULONG PostFilter::AddRef()
{
    return m_RefCount.fetch_add(1) + 1;
}

ULONG PostFilter::Release()
{
    const ULONG count = m_RefCount.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

HRESULT PostFilter::InitializeFilter(IInterFilterCommunicator* negotiation, IPrintPipelinePropertyBag* propertyBag,
                                     IPrintPipelineManagerControl* pipelineControl)
{
    FilterModule().WakeThread().RequestStop();
    try
    {
        HRESULT writerResult = S_OK;
        const HRESULT result =
            TakePipeline(negotiation, propertyBag, pipelineControl, m_InputStream, m_OutputStream, writerResult);
        if (FAILED(result))
            return result;
        // Only a failure stops the filter: without a usable query library (a positive code) it
        // still processes jobs, without printer data.
        const auto bound = static_cast<HRESULT>(QueryLibrary().Load());
        if (FAILED(bound))
            return bound;
        StartRunning();
        if (!m_TicketStreamReadyEvent.Valid() || !m_TicketStreamReadyEvent.Reset())
            return E_FAIL;
        return bound;
    }
    catch (...)
    {
        return E_FAIL;
    }
}

HRESULT PostFilter::ShutdownOperation()
{
    SignalShutdown();
    FilterModule().WakeThread().RequestStop();
    // Ends a printer conversation the job thread may be waiting in.
    QueryLibrary().SendQueryCommand(u"Shutdown");
    return S_OK;
}

HRESULT PostFilter::StartOperation()
{
    return RunOperation([this] { return RunPostFilterJob(); }, [] {},
                        [this] {
                            if (m_OutputStream)
                                m_OutputStream->Close();
                        },
                        [this] { JoinEndedTicketReader(); });
}

HRESULT PostFilter::RunPostFilterJob()
{
    CPostFilterReport report;
    const auto leaveReport = [this, &report] { WriteStringProperty(kPostFilterReportName, report.Format()); };
    try
    {
        const HRESULT result = RunJob(report);
        leaveReport();
        return result;
    }
    catch (const CImpersonationError& error)
    {
        report.m_Reason = "the job could not be read as its user: " + WtoA(error.Text());
        leaveReport();
        throw;
    }
    catch (...)
    {
        if (report.m_Reason.empty())
            report.m_Reason = "the post-filter failed";
        leaveReport();
        throw;
    }
}

HRESULT PostFilter::RunJob(CPostFilterReport& report)
{
    CQueryLibrary& query = QueryLibrary();

    JobDataDocument context;
    ReadJobContext(CComRef<IPrintPipelinePropertyBag>(m_PropertyBag), context);
    const bool toFile = context.IsPrintToFile().Get() == 1;

    AllSettingsDocument settings;
    settings.SetName("PrintTicket Settings");
    SchemaItems items;
    std::string header;
    GetJobTicketFactory();

    // Connecting early lets the printer's answers arrive while the ticket is awaited.
    bool connected = false;
    uint32_t connectCode = 0;
    if (m_Running.load() && !toFile)
    {
        connectCode = ConnectQueryLibrary(query, context, m_Running);
        connected = connectCode == 0;
    }
    if (!m_Running.load())
        return S_OK;

    std::string ticket;
    if (!AwaitTicket(ticket, items))
        return S_OK;
    DeleteProperty(kPreFilterTicketProperty);

    bool headerFlag = false;
    if (ticket.empty())
    {
        report.m_Header = HeaderOutcome::NoTicket;
    }
    else
    {
        const PrintTicketTokens tokens;
        // A settings text that does not read as valid leaves the driver's defaults.
        ReadDriverSettings(tokens, ticket, m_DocumentNames, settings);
        ReadTicketValues(tokens, ticket, items);
        ApplyTicketValues(items, settings);

        bool headerWanted = !toFile || settings.IncludePrinterXmlInFileOutput().Get() != 0;
        if (toFile && headerWanted)
        {
            connectCode = ConnectQueryLibrary(query, context, m_Running);
            connected = connectCode == 0;
        }
        if (!m_Running.load())
            return S_OK;

        if (m_Running.load() && DialogWanted(context, settings, headerWanted, connected))
        {
            CopyJobContext(context, settings);
            const PrintTimeOutcome dialog = AskUser(ticket, settings);
            report.m_Dialog = dialog.m_Result == PrintTimeResult::Accepted    ? DialogOutcome::Accepted
                              : dialog.m_Result == PrintTimeResult::Cancelled ? DialogOutcome::Cancelled
                                                                              : DialogOutcome::Failed;
            report.m_Reason = dialog.m_Reason;
            // A shutdown ends the dialog's waits too; the job stops as at any other step.
            if (!m_Running.load())
                return S_OK;
            // Nothing of a cancelled job is written; a failed exchange fails the job rather
            // than pass for a cancellation.
            if (dialog.m_Result == PrintTimeResult::Cancelled)
                return S_OK;
            if (dialog.m_Result == PrintTimeResult::Failed)
                return JobFailed(E_FAIL, report, dialog.m_Reason);
            // The answer may have changed whether a job printed to a file carries the header.
            if (toFile)
                headerWanted = settings.IncludePrinterXmlInFileOutput().Get() != 0;
        }
        if (!m_Running.load())
            return S_OK;

        if (headerWanted)
        {
            if (IsConnectedToJobPrinter(query, context))
            {
                connected = true;
            }
            else
            {
                connectCode = ConnectQueryLibrary(query, context, m_Running);
                connected = connectCode == 0;
            }
        }
        headerFlag = headerWanted && connected;
        if (!headerWanted)
        {
            report.m_Header = HeaderOutcome::NotWanted;
        }
        else if (!connected)
        {
            report.m_Header = HeaderOutcome::NotConnected;
            report.m_Code = connectCode;
        }
        if (!m_Running.load())
            return S_OK;

        if (headerFlag)
        {
            CopyJobContext(context, settings);
            settings.SetName("Final settings for XML Header");
            // Brings the query library's accounting data up to date for the header's tokens.
            if (ContactsPrinter(context))
                ResolveAccounting(query, settings);
            if (!m_Running.load())
                return S_OK;
            SendJobHeaderValues(query, settings);
            std::u16string document;
            const uint32_t made = query.GetJobHeader(document);
            header = WtoA(document);
            if (header.empty())
            {
                report.m_Header = HeaderOutcome::NotMade;
                report.m_Code = made;
            }
            if (!m_Running.load())
                return S_OK;
        }
    }

    // Nothing is written before the ticket reader is done with the job's ticket stream.
    if (m_Running.load())
    {
        const CEvent* const handles[] = {m_ShutdownEvent.get(), &m_TicketStreamReadyEvent};
        if (WaitForAnyEvent(handles) == WAIT_FAILED)
            return JobFailed(E_FAIL, report, "waiting for the job's print ticket failed");
    }
    if (!m_Running.load())
        return S_OK;

    // The job's data: a failure has already asked the pipeline to stop the job.
    if (headerFlag && !header.empty())
    {
        if (const HRESULT written = WriteHeader(std::move(header)); FAILED(written))
        {
            report.m_Reason = "the job header could not be written";
            return written;
        }
        report.m_Header = HeaderOutcome::Written;
    }
    if (!m_Running.load())
        return S_OK;
    if (const HRESULT copied = WritePageData(settings, report); FAILED(copied))
    {
        report.m_Reason = "the page data could not be copied";
        return copied;
    }
    return S_OK;
}

void PostFilter::StartTicketReader()
{
    // One reader per filter object: its ticket stream is had at most once.
    if (m_TicketReaderStarted)
        return;
    m_TicketReaderStarted = true;
    m_TicketStreamReadyEvent.Reset();
    AddRef();
    try
    {
        m_TicketReader = std::thread([this] {
            WaitForJobTicketStream();
            m_TicketReaderDone.store(true, std::memory_order_release);
            m_TicketStreamReadyEvent.Set();
            Release();
        });
    }
    catch (...)
    {
        Release();
        throw;
    }
}

void PostFilter::JoinEndedTicketReader()
{
    // A reader still in the host's wait for the ticket stream may stay there for long; it
    // releases the filter when the wait ends.
    if (m_TicketReader.joinable() && (m_TicketReaderDone.load(std::memory_order_acquire) || !m_JobTicketFactory))
        m_TicketReader.join();
}

bool PostFilter::AwaitTicket(std::string& ticket, SchemaItems& items)
{
    ticket.clear();
    StartTicketReader();
    const CEvent* const all[] = {m_ShutdownEvent.get(), &m_TicketStreamReadyEvent, &FilterModule().TicketReadyEvent()};
    std::span<const CEvent* const> handles(all);
    while (true)
    {
        switch (WaitForAnyEvent(handles))
        {
        case WAIT_OBJECT_0:
            // A shutdown that left the running flag set goes on without a ticket.
            return m_Running.load();
        case WAIT_OBJECT_0 + 1:
            if (m_TicketReaderDone.load(std::memory_order_acquire) && SUCCEEDED(ReadJobTicketText(ticket)))
            {
                items.m_Source = "From JobTicketReadStream";
                BlankDevmodeSnapshot(PrintTicketTokens(), ticket);
            }
            return true;
        case WAIT_OBJECT_0 + 2:
        {
            std::u16string snapshot;
            if (SUCCEEDED(ReadStringProperty(kPreFilterTicketProperty, snapshot)) && !snapshot.empty())
            {
                ticket = WtoA(snapshot);
                items.m_Source = "From PreFilter";
                return true;
            }
            // The event is shared by every job of the process and stays set: this was another
            // job's snapshot. This job waits for its own ticket stream.
            handles = handles.first(2);
            break;
        }
        default:
            return true;
        }
    }
}

bool PostFilter::DialogWanted(JobDataDocument& context, AllSettingsDocument& settings, bool headerWanted,
                              bool connected)
{
    if (context.JobMachineIsRemote().Get() == 1)
        return false;
    if (settings.DoPrintTimePreview().Get() != 0)
        return true;
    if (!headerWanted || !connected || !ContactsPrinter(context))
        return false;
    CQueryLibrary& query = QueryLibrary();
    uint32_t clearedAfterEachPrint = 0;
    query.QueryInteger("Tev.ClearAccountingInfo", clearedAfterEachPrint);
    if (clearedAfterEachPrint != 0)
        ClearAccountingValues(settings);
    // The job's own user stands for a saved "%USERNAME%".
    CopyJobContext(context, settings);
    return !ResolveAccounting(query, settings);
}

PrintTimeOutcome PostFilter::AskUser(std::string_view ticket, AllSettingsDocument& settings)
{
    void* token = nullptr;
    GetUserToken(token);
    try
    {
        return RunPrintTimeSession({token, m_ShutdownEvent.get(), DialogProgramPath()}, ticket, settings);
    }
    catch (const CImpersonationError& error)
    {
        return {PrintTimeResult::Failed,
                "the print-time dialog cannot be shown as the job's user: " + WtoA(error.Text())};
    }
}

HRESULT PostFilter::WriteHeader(std::string header)
{
    while (!header.empty() && header.back() == '\n')
        header.pop_back();
    header.push_back('\n');
    if (header.size() > ULONG(-1))
        return JobDataFailed(E_FAIL);
    return WriteOutput(header.data(), static_cast<ULONG>(header.size()));
}

HRESULT PostFilter::WritePageData(AllSettingsDocument& settings, CPostFilterReport& report)
{
    const int32_t margin0 = settings.GetListElement("MarginSize", 0);
    const int32_t margin1 = settings.GetListElement("MarginSize", 1);
    if (settings.GetByName("MarginMethod").find("Expand") == std::string::npos || (margin0 <= 0 && margin1 <= 0))
        return CopyInputToOutput();
    CPostScriptPageSetup rewriter(margin0, margin1, m_Running);
    const bool copied = rewriter.Run(m_InputStream.Get(), m_OutputStream.Get());
    report.m_PageSetup = rewriter.SectionsRewritten() > 0 ? PageSetupOutcome::Expanded : PageSetupOutcome::NoneFound;
    // A shutdown ends the copy without failing the job.
    if (copied || !m_Running.load())
        return S_OK;
    return JobDataFailed(E_FAIL);
}

HRESULT PostFilter::JobFailed(HRESULT failure, CPostFilterReport& report, std::string reason)
{
    report.m_Reason = std::move(reason);
    return JobDataFailed(failure);
}
