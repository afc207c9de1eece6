// The filter that sees the job as an XPS document before it is rendered: it takes every part
// from its document provider and sends it on to its document consumer by the part's kind. On
// the way it hands the print ticket of the document sequence to the post-filter (the property
// bag's "PreFilterPrintTicket" and the process-wide ticket-ready event), and rewrites each fixed
// page whose margin settings ask for the image to be shrunk into the margins or clipped at them.
//
// The margin settings come from the print tickets of the sequence, the document and the page;
// a level without valid settings of its own inherits those of the nearest level around it.
#pragma once

#include "XpsParts.h"
#include "frame/BaseFilter.h"
#include "settings/PrintTicket.h"

#include <atomic>
#include <string_view>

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

    // Where the pre-filter notes pages it did not rewrite although their margin settings asked
    // for it: one line per page, "page URI was not rewritten (WHY); it goes on unchanged".
    static constexpr const char16_t* kPageFailuresProperty = u"PreFilterPageFailures";

private:
    ~PreFilter();

    // The handlers of the part kinds; each owns its part reference.
    HRESULT HandleDocument(CComRef<IXpsDocument> document);
    HRESULT HandleSequence(CComRef<IFixedDocumentSequence> sequence);
    HRESULT HandleFixedDocument(CComRef<IFixedDocument> document);
    HRESULT HandlePage(CComRef<IFixedPage> page);

    void ProcessParts();
    // Each margin record is named after the level it describes.
    void NameMarginRecords();

    // The sequence's print ticket, without its DEVMODE snapshot, into the property bag; then the
    // ticket-ready event. Silent when the ticket is missing, empty or unreadable.
    void MakeTicketSnapshot(IFixedDocumentSequence* sequence);
    // The margin settings of the part's print ticket, if it has one.
    template <typename Part>
    void ReadPartMargins(Part* part, MarginData& margins);
    // Adds a line for a page that was not rewritten to the property bag.
    void NotePageFailure(IFixedPage* page, HRESULT result);

    CComRef<IXpsDocumentProvider> m_DocumentProvider;
    CComRef<IXpsDocumentConsumer> m_DocumentConsumer;
    MarginData m_SequenceMargins;
    MarginData m_DocumentMargins;
    MarginData m_PageMargins;
    std::atomic<ULONG> m_RefCount{1};
};
