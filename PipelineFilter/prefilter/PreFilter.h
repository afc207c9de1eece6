// The filter that sees the job as an XPS document before it is rendered: it takes every part
// from its document provider and sends it on to its document consumer by the part's kind.
#pragma once

#include "XpsParts.h"
#include "frame/BaseFilter.h"

#include <atomic>

class PreFilter final : public IPrintPipelineFilter, public BaseFilter
{
public:
    PreFilter();

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT InitializeFilter(IInterFilterCommunicator* negotiation, IPrintPipelinePropertyBag* propertyBag,
                             IPrintPipelineManagerControl* pipelineControl) override;
    HRESULT ShutdownOperation() override;
    HRESULT StartOperation() override;

    // Sends one part on according to the first of its interfaces that the consumer has a
    // send operation for, else as a part of unknown kind; returns the send's result (or the
    // part's failure to answer other than E_NOINTERFACE).
    HRESULT DispatchPart(IUnknown* part);

private:
    ~PreFilter();

    // The handlers of the part kinds; each owns its part reference.
    HRESULT HandleDocument(CComRef<IXpsDocument> document);
    HRESULT HandleSequence(CComRef<IFixedDocumentSequence> sequence);
    HRESULT HandleFixedDocument(CComRef<IFixedDocument> document);
    HRESULT HandlePage(CComRef<IFixedPage> page);

    void ProcessParts();

    CComRef<IXpsDocumentProvider> m_DocumentProvider;
    CComRef<IXpsDocumentConsumer> m_DocumentConsumer;
    std::atomic<ULONG> m_RefCount{1};
};
