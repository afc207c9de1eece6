#include "prefilter/TestFilter.h"

#include "frame/FilterModule.h"

TestFilter::TestFilter() : BaseFilter(u"TestFilter", true)
{
}

TestFilter::~TestFilter() = default;

HRESULT TestFilter::QueryInterface(REFIID riid, void** out)
{
    return QueryFilterInterface(this, riid, out);
}

ULONG TestFilter::AddRef()
{
    return m_RefCount.fetch_add(1) + 1;
}

ULONG TestFilter::Release()
{
    const ULONG count = m_RefCount.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

HRESULT TestFilter::InitializeFilter(IInterFilterCommunicator* negotiation, IPrintPipelinePropertyBag* propertyBag,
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
        StartRunning();
        return writerResult;
    }
    catch (...)
    {
        return E_FAIL;
    }
}

HRESULT TestFilter::ShutdownOperation()
{
    SignalShutdown();
    FilterModule().WakeThread().RequestStop();
    return S_OK;
}

// The copy kept on disk for inspection is not part of the library yet; the pass-through is.
HRESULT TestFilter::StartOperation()
{
    return RunOperation([this] { return CopyInputToOutput(); }, [] {},
                        [this] {
                            if (m_OutputStream)
                                m_OutputStream->Close();
                        },
                        [] {});
}
