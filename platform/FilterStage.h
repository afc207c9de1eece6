// One filter of a job, driven the way the pipeline drives it: initialised with its reader,
// writer, the job's property bag and a manager control, its operation run on a thread of its
// own, and shut down from any other thread at any time.
#pragma once

#include "PipelineHost.h"
#include "PrintPipeline.h"

#include <thread>

class CFilterStage
{
public:
    explicit CFilterStage(IPrintPipelineFilter* filter);
    // Waits for a running operation.
    ~CFilterStage();
    CFilterStage(const CFilterStage&) = delete;
    CFilterStage& operator=(const CFilterStage&) = delete;

    // reader and writer are the agreed interfaces (a read stream or part provider, a write
    // stream or part consumer), handed to the filter through a negotiation object.
    HRESULT Initialize(IUnknown* reader, IUnknown* writer, IPrintPipelinePropertyBag* propertyBag);

    // StartOperation on a new thread; Wait returns its result.
    void Start();
    HRESULT Wait();
    // StartOperation on the calling thread.
    HRESULT Run();

    HRESULT Shutdown();

    CPipelineManagerControl& Control() { return *m_Control.Get(); }

private:
    CComRef<IPrintPipelineFilter> m_Filter;
    CComRef<CPipelineManagerControl> m_Control;
    std::thread m_Thread;
    HRESULT m_Result = E_FAIL;
};
