/*
 * Runs the pre-filter stage: it takes each part from the pipeline's provider and sends it on to
 * the consumer, keeping the margin data of the sequence, the current document and the current page
 * along the way. A sequence's print ticket is also written as a property, and the ticket-ready
 * event, which InitializeFilter resets, is set once that write succeeds. Each page whose chosen
 * margin data shrinks or clips its image is rewritten in place before it is sent. A page that
 * fails is sent unchanged, and a line is added to the page-failures property.
 */
#include "prefilter/PreFilter.h"

#include "ZelCStringConversions.h"
#include "base/PrintStreamText.h"
#include "frame/FilterModule.h"
#include "prefilter/MarginGeometry.h"
#include "prefilter/MarginPageRewrite.h"

#include <optional>

PreFilter::PreFilter() : BaseFilter(u"PreFilter", false)
{
}

// Consumer, then provider, then the shared members.
PreFilter::~PreFilter()
{
    m_DocumentConsumer = nullptr;
    m_DocumentProvider = nullptr;
}

HRESULT PreFilter::QueryInterface(REFIID riid, void** out)
{
    return QueryFilterInterface(this, riid, out);
}

ULONG PreFilter::AddRef()
{
    // fetch_add returns the count from before the increment, so one is added to return the new
    // count.
    return m_RefCount.fetch_add(1) + 1;
}

ULONG PreFilter::Release()
{
    // The new count is taken from the atomic's result, so no member is read after delete this.
    const ULONG count = m_RefCount.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

HRESULT PreFilter::InitializeFilter(IInterFilterCommunicator* negotiation, IPrintPipelinePropertyBag* propertyBag,
                                    IPrintPipelineManagerControl* pipelineControl)
{
    FilterModule().WakeThread().RequestStop();
    try
    {
        HRESULT writerResult = S_OK;
        // TakePipeline fills in the provider and consumer and reports the writer's own result
        // separately, so a writer failure still lets the filter start running and is only
        // returned.
        HRESULT result = TakePipeline(negotiation, propertyBag, pipelineControl, m_DocumentProvider,
                                      m_DocumentConsumer, writerResult);
        if (FAILED(result))
            return result;
        // A new job's snapshot is not there yet; post-filters wait until it is.
        if (!FilterModule().TicketReadyEvent().Reset())
            result = E_FAIL;
        else
        {
            // Running starts only after the ticket event has been reset, so the previous job's
            // ready signal is gone first; if the reset fails, the filter does not run.
            StartRunning();
            result = writerResult;
        }
        // The margin records are named even when the reset failed or the writer reported a
        // failure.
        NameMarginRecords();
        return result;
    }
    catch (...)
    {
        return E_FAIL;
    }
}

void PreFilter::NameMarginRecords()
{
    m_SequenceMargins.m_Name = "FixedDocumentSequenceMarginData";
    m_DocumentMargins.m_Name = "FixedDocumentMarginData";
    m_PageMargins.m_Name = "FixedPageMarginData";
}

HRESULT PreFilter::ShutdownOperation()
{
    SignalShutdown();
    FilterModule().WakeThread().RequestStop();
    return S_OK;
}

HRESULT PreFilter::StartOperation()
{
    // Hands RunOperation the work, ProcessParts, and three callbacks: one asks the pipeline to
    // shut down as cancelled, one closes the consumer's sender, and one reports the filter
    // finished. When each of them runs is up to RunOperation.
    return RunOperation([this] { ProcessParts(); },
                        [this] {
                            // 1223: the plain code of a cancelled operation, as the pipeline expects.
                            if (m_PipelineControl)
                                m_PipelineControl->RequestShutdown(static_cast<HRESULT>(ERROR_CANCELLED), nullptr);
                        },
                        [this] {
                            if (m_DocumentConsumer)
                                m_DocumentConsumer->CloseSender();
                        },
                        [this] {
                            if (m_PipelineControl)
                                m_PipelineControl->FilterFinished();
                        });
}

void PreFilter::ProcessParts()
{
    if (!m_DocumentProvider)
        return;
    HRESULT previous = S_OK;
    // A failure of a part's handling ends the loop; it is not the operation's failure.
    while (m_Running.load() && SUCCEEDED(previous))
    {
        CComRef<IUnknown> part;
        // A failed fetch or a null part ends the loop, just as a handling failure does.
        const HRESULT result = m_DocumentProvider->GetXpsPart(part.Put());
        if (FAILED(result) || !part)
            break;
        previous = DispatchPart(part.Get());
    }
}

namespace {

// One row of the part dispatch table. nullopt: the part is not of the row's kind, so the next
// row is tried. Otherwise the row's answer: the part's failure to answer, or the handler's
// result.
template <typename Interface, typename Handler>
std::optional<HRESULT> TryRow(IUnknown* part, Handler&& handler)
{
    CComRef<Interface> typed;
    // QueryInterface alone decides the row. Only E_NOINTERFACE moves on to the next row; any other
    // failure becomes the part's answer, so the part is neither handled nor forwarded.
    const HRESULT asked = part->QueryInterface(Interface::kIid, typed.PutVoid());
    if (asked == E_NOINTERFACE)
        return std::nullopt;
    if (FAILED(asked))
        return asked;
    return handler(std::move(typed));
}

} // namespace

HRESULT PreFilter::DispatchPart(IUnknown* part)
{
    if (!part)
        return E_POINTER;
    // Rows are tried in this order, and a part that has more than one of these interfaces is
    // handled by the first row that matches.
    std::optional<HRESULT> answer =
        TryRow<IXpsDocument>(part, [this](auto typed) { return HandleDocument(std::move(typed)); });
    if (!answer)
        answer = TryRow<IFixedDocumentSequence>(part, [this](auto typed) { return HandleSequence(std::move(typed)); });
    if (!answer)
        answer = TryRow<IFixedDocument>(part, [this](auto typed) { return HandleFixedDocument(std::move(typed)); });
    if (!answer)
        answer = TryRow<IFixedPage>(part, [this](auto typed) { return HandlePage(std::move(typed)); });
    // A handler that itself returns E_NOINTERFACE is treated like no match, so the part is
    // forwarded as unknown; a part of none of these kinds is forwarded the same way.
    if (answer && *answer != E_NOINTERFACE)
        return *answer;
    if (!m_DocumentConsumer)
        return E_POINTER;
    return m_DocumentConsumer->SendXpsUnknown(part);
}

HRESULT PreFilter::HandleDocument(CComRef<IXpsDocument> document)
{
    if (!m_DocumentConsumer)
        return E_POINTER;
    return m_DocumentConsumer->SendXpsDocument(document.Get());
}

template <typename Part>
void PreFilter::ReadPartMargins(Part* part, MarginData& margins)
{
    CComRef<IPartPrintTicket> ticket;
    // No ticket, or a ticket that cannot be read, leaves the record as its caller reset it.
    if (SUCCEEDED(part->GetPrintTicket(ticket.Put())) && ticket)
        ReadMarginData(ticket.Get(), margins);
}

HRESULT PreFilter::HandleSequence(CComRef<IFixedDocumentSequence> sequence)
{
    // The snapshot is taken first; each new sequence then resets all three levels, so none of the
    // previous sequence's settings carry over.
    MakeTicketSnapshot(sequence.Get());
    m_SequenceMargins.Reset();
    m_DocumentMargins.Reset();
    m_PageMargins.Reset();
    ReadPartMargins(sequence.Get(), m_SequenceMargins);
    if (!m_DocumentConsumer)
        return E_POINTER;
    return m_DocumentConsumer->SendFixedDocumentSequence(sequence.Get());
}

HRESULT PreFilter::HandleFixedDocument(CComRef<IFixedDocument> document)
{
    // A new document keeps the sequence's settings and drops the previous document's and page's.
    m_DocumentMargins.Reset();
    m_PageMargins.Reset();
    ReadPartMargins(document.Get(), m_DocumentMargins);
    if (!m_DocumentConsumer)
        return E_POINTER;
    return m_DocumentConsumer->SendFixedDocument(document.Get());
}

HRESULT PreFilter::HandlePage(CComRef<IFixedPage> page)
{
    // Reset before reading so a page without a ticket does not inherit the previous page's
    // settings. For example, a page with no valid settings of its own, under a document with valid
    // ones, uses the document's settings.
    m_PageMargins.Reset();
    ReadPartMargins(page.Get(), m_PageMargins);
    // The nearest level with valid settings of its own; the sequence's in any case.
    const MarginData margins = m_PageMargins.m_IsValid       ? m_PageMargins
                               : m_DocumentMargins.m_IsValid ? m_DocumentMargins
                                                             : m_SequenceMargins;
    // Expanding the page is the post-filter's work.
    if (ActsOnPageImage(margins))
    {
        // A page that cannot be rewritten goes on as it came; the host learns why.
        if (const HRESULT result = RewritePage(page.Get(), margins); FAILED(result))
            NotePageFailure(page.Get(), result);
    }
    // Every page is sent on, whether or not it was rewritten.
    if (!m_DocumentConsumer)
        return E_POINTER;
    return m_DocumentConsumer->SendFixedPage(page.Get());
}

void PreFilter::MakeTicketSnapshot(IFixedDocumentSequence* sequence)
{
    CComRef<IPartPrintTicket> ticket;
    // A missing ticket, stream or text leaves no snapshot and the ready event unset.
    if (FAILED(sequence->GetPrintTicket(ticket.Put())) || !ticket)
        return;
    CComRef<IPrintReadStream> stream;
    if (FAILED(ticket->GetStream(stream.Put())) || !stream)
        return;
    std::string text;
    // Only S_OK counts; any other success code also ends here.
    if (ReadWholeStream(stream.Get(), text) != S_OK || text.empty())
        return;
    // The text is passed through BlankDevmodeSnapshot with m_TicketTokens before it is written.
    BlankDevmodeSnapshot(m_TicketTokens, text);
    if (WriteStringProperty("PreFilterPrintTicket", text) == S_OK)
        FilterModule().TicketReadyEvent().Set();
}

void PreFilter::NotePageFailure(IFixedPage* page, HRESULT result)
{
    // The page's URI names it in the report, or "(unnamed)" when none is given; SysFreeString does
    // nothing with a null name.
    std::u16string uri = u"(unnamed)";
    BSTR name = nullptr;
    if (SUCCEEDED(page->GetUri(&name)) && name)
        uri.assign(name, SysStringLen(name));
    SysFreeString(name);
    std::u16string lines;
    // The new line is added to the property's earlier text, so failures pile up one line each, for
    // example: page X was not rewritten (its markup is not well-formed XML); it goes on unchanged.
    ReadStringProperty(kPageFailuresProperty, lines);
    std::string text = WtoA(lines);
    text += "page " + WtoA(uri) + " was not rewritten (" + PageRewriteFailureText(result) + "); it goes on unchanged\n";
    WriteStringProperty(WtoA(kPageFailuresProperty), text);
}
