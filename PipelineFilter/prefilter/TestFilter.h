// A diagnostic pass-through filter: its input stream goes to its output stream unchanged.
#pragma once

#include "frame/BaseFilter.h"

#include <atomic>

class TestFilter final : public IPrintPipelineFilter, public BaseFilter
{
public:
    TestFilter();

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT InitializeFilter(IInterFilterCommunicator* negotiation, IPrintPipelinePropertyBag* propertyBag,
                             IPrintPipelineManagerControl* pipelineControl) override;
    HRESULT ShutdownOperation() override;
    HRESULT StartOperation() override;

private:
    ~TestFilter();

    std::atomic<ULONG> m_RefCount{1};
};
