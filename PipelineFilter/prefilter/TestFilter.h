// A diagnostic pass-through filter: its input stream goes to its output stream unchanged, and a
// copy of it goes into a numbered file of the margin test folder (MarginTestOutput.h), created
// as the job's submitting user.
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

    // The work of StartOperation: the copy's result; throws when the user cannot be
    // impersonated.
    HRESULT CopyWithTestOutput();

    std::atomic<ULONG> m_RefCount{1};
};
