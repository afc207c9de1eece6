#include "prefilter/PreFilter.h"

#include "frame/FilterModule.h"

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
    return m_RefCount.fetch_add(1) + 1;
}

ULONG PreFilter::Release()
{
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
        const HRESULT result = TakePipeline(negotiation, propertyBag, pipelineControl, m_DocumentProvider,
                                            m_DocumentConsumer, writerResult);
        if (FAILED(result))
            return result;
        // A new job's snapshot is not there yet; post-filters wait until it is.
        if (!FilterModule().TicketReadyEvent().Reset())
            return E_FAIL;
        StartRunning();
        return writerResult;
    }
    catch (...)
    {
        return E_FAIL;
    }
}

HRESULT PreFilter::ShutdownOperation()
{
    SignalShutdown();
    FilterModule().WakeThread().RequestStop();
    return S_OK;
}

HRESULT PreFilter::StartOperation()
{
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
    std::optional<HRESULT> answer =
        TryRow<IXpsDocument>(part, [this](auto typed) { return HandleDocument(std::move(typed)); });
    if (!answer)
        answer = TryRow<IFixedDocumentSequence>(part, [this](auto typed) { return HandleSequence(std::move(typed)); });
    if (!answer)
        answer = TryRow<IFixedDocument>(part, [this](auto typed) { return HandleFixedDocument(std::move(typed)); });
    if (!answer)
        answer = TryRow<IFixedPage>(part, [this](auto typed) { return HandlePage(std::move(typed)); });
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

// The post-filter's print ticket snapshot and the sequence's margin settings belong ahead of
// this send.
HRESULT PreFilter::HandleSequence(CComRef<IFixedDocumentSequence> sequence)
{
    if (!m_DocumentConsumer)
        return E_POINTER;
    return m_DocumentConsumer->SendFixedDocumentSequence(sequence.Get());
}

// The document's own margin settings belong ahead of this send.
HRESULT PreFilter::HandleFixedDocument(CComRef<IFixedDocument> document)
{
    if (!m_DocumentConsumer)
        return E_POINTER;
    return m_DocumentConsumer->SendFixedDocument(document.Get());
}

// The rewriting of a page whose margin settings ask for it belongs ahead of this send.
HRESULT PreFilter::HandlePage(CComRef<IFixedPage> page)
{
    if (!m_DocumentConsumer)
        return E_POINTER;
    return m_DocumentConsumer->SendFixedPage(page.Get());
}
