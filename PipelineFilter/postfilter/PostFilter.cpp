#include "postfilter/PostFilter.h"

#include "frame/FilterModule.h"

PostFilter::PostFilter() : BaseFilter(u"PostFilter", true)
{
}

PostFilter::~PostFilter() = default;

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
        // The query library is bound here; its failure would be returned as it came.
        StartRunning();
        if (!m_TicketStreamReadyEvent.Valid() || !m_TicketStreamReadyEvent.Reset())
            return E_FAIL;
        return S_OK;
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
    // Once the query library is bound, it is told to shut down here as well.
    return S_OK;
}

HRESULT PostFilter::StartOperation()
{
    return RunOperation([this] { return RunPostFilterJob(); }, [] {},
                        [this] {
                            if (m_OutputStream)
                                m_OutputStream->Close();
                        },
                        [] {});
}

// The job's page data, unchanged. The job ticket that goes ahead of it, and the settings it is
// made from, are not part of the library yet: until they are, the printer receives the
// rendered job as it came.
HRESULT PostFilter::RunPostFilterJob()
{
    if (!m_Running.load())
        return S_OK;
    return CopyInputToOutput();
}
