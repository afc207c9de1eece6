// The last filter of the pipeline: it receives the rendered job stream and writes the stream
// that goes to the printer.
#pragma once

#include "frame/BaseFilter.h"

#include <atomic>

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
    ~PostFilter();

    // S_OK, or the failure that lost job bytes.
    HRESULT RunPostFilterJob();

    // Manual-reset: signalled once the job print ticket stream is available.
    CEvent m_TicketStreamReadyEvent;
    std::atomic<ULONG> m_RefCount{1};
};
