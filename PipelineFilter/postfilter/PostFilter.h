// The last filter of the pipeline: it receives the job rendered to PostScript and writes the
// stream that goes to the printer: the printer's XML job ticket (when the job is meant for the
// printer and the printer is reachable), one line feed, then the page data, copied unchanged or
// with its page setup rewritten for the margin method that expands the page. Before that it
// gathers the job's final settings: the job context, the driver settings and standard values of
// the print ticket and, when asked for or when the accounting cannot be confirmed with the
// printer, the answers of the print-time dialog.
//
// The running flag is tested after every step that may block or talk to the printer; once it
// is clear, the job stops and writes nothing more. What became of the header and the dialog is
// left in the property bag for the host (PostFilterReport.h).
#pragma once

#include "dialog/PrintTimeSession.h"
#include "frame/BaseFilter.h"
#include "postfilter/PostFilterReport.h"

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

class AllSettingsDocument;
class JobDataDocument;
struct SchemaItems;

class PostFilter final : public IPrintPipelineFilter, public BaseFilter
{
public:
    PostFilter();

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT InitializeFilter(IInterFilterCommunicator* negotiation, IPrintPipelinePropertyBag* propertyBag,
                             IPrintPipelineManagerControl* pipelineControl) override;
    HRESULT ShutdownOperation() override;
    HRESULT StartOperation() override;

private:
    // Joins the ticket reader, or hands it to the module state when it is the thread that
    // released the filter last.
    ~PostFilter();

    // The job flow; S_OK also for a job the shutdown or the user's cancellation stopped, the
    // failure that ended the job otherwise. The report goes into the bag on every way out.
    HRESULT RunPostFilterJob();
    HRESULT RunJob(CPostFilterReport& report);

    // Starts the thread that waits for the job print ticket stream and then signals
    // m_TicketStreamReadyEvent. The thread holds a reference to the filter while it runs.
    void StartTicketReader();
    // At the end of the operation: joins the ticket reader once it can no longer block, that is
    // when it is past the wait for the ticket stream or the job has no ticket stream factory, so
    // that it seldom has to outlive the operation.
    void JoinEndedTicketReader();
    // The job's print ticket: from the job print ticket stream, or the pre-filter's snapshot of
    // this job when that comes first; empty without either. False when the job is to stop.
    bool AwaitTicket(std::string& ticket, SchemaItems& items);
    // Whether the user must be asked: the job asks for the dialog, or its accounting values are
    // not acceptable to the printer.
    bool DialogWanted(JobDataDocument& context, AllSettingsDocument& settings, bool headerWanted,
                      bool connected);
    // The print-time dialog as the job's user: Accepted leaves the answer in settings.
    PrintTimeOutcome AskUser(std::string_view ticket, AllSettingsDocument& settings);
    // Writes the header text with exactly one line feed at its end, in one write.
    HRESULT WriteHeader(std::string header);
    // The page data, copied, or rewritten for the margin method that expands the page.
    HRESULT WritePageData(AllSettingsDocument& settings, CPostFilterReport& report);
    // Records why the job failed, asks the pipeline to stop it and returns the failure as the
    // job's result.
    HRESULT JobFailed(HRESULT failure, CPostFilterReport& report, std::string reason);

    // Manual-reset: signalled once the job print ticket stream is available (or cannot be had).
    CEvent m_TicketStreamReadyEvent;
    std::thread m_TicketReader;
    bool m_TicketReaderStarted = false;
    // Set by the ticket reader before it signals the event: the kept stream may be read.
    std::atomic<bool> m_TicketReaderDone{false};
    std::atomic<ULONG> m_RefCount{1};
};
