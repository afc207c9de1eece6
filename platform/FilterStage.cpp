/*
 * Drives one filter. Initialize hands it a negotiation object over reader and writer. Then either
 * Start runs StartOperation on a thread and Wait joins it for the result, or Run calls it
 * directly.
 */
#include "FilterStage.h"

CFilterStage::CFilterStage(IPrintPipelineFilter* filter)
    : m_Filter(filter), m_Control(MakeComObject<CPipelineManagerControl>())
{
}

CFilterStage::~CFilterStage()
{
    // A std::thread that is still joinable at destruction terminates the program, and its lambda
    // uses this.
    if (m_Thread.joinable())
        m_Thread.join();
}

HRESULT CFilterStage::Initialize(IUnknown* reader, IUnknown* writer, IPrintPipelinePropertyBag* propertyBag)
{
    const auto negotiation = MakeComObject<CFilterCommunicator>(reader, writer);
    return m_Filter->InitializeFilter(negotiation.Get(), propertyBag, m_Control.Get());
}

void CFilterStage::Start()
{
    m_Thread = std::thread([this] { m_Result = m_Filter->StartOperation(); });
}

HRESULT CFilterStage::Wait()
{
    if (m_Thread.joinable())
        m_Thread.join();
    // E_FAIL when Start was never called.
    return m_Result;
}

HRESULT CFilterStage::Run()
{
    return m_Filter->StartOperation();
}

HRESULT CFilterStage::Shutdown()
{
    return m_Filter->ShutdownOperation();
}
