// XPS parts held in memory, and the provider and consumer that carry them from one filter to
// the next: the host's side of a filter that works on the document as parts. A part's bytes
// are read through a fresh read stream each time; a page's write stream replaces the page's
// bytes when it is closed.
#pragma once

#include "ComObject.h"
#include "XpsParts.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Where a part's address and bytes come from, and where a page's new bytes go: the bytes in
// memory (CPartContent below), or an entry of a package's archive (XpsPackage.h).
class CPartSource
{
public:
    virtual ~CPartSource() = default;

    // The caller frees the text.
    virtual HRESULT GetUri(BSTR* uri) const = 0;
    // A fresh stream over the part's current bytes.
    virtual HRESULT GetStream(IPrintReadStream** stream) const = 0;
    // A stream whose bytes replace the part's when it is closed.
    virtual HRESULT GetWriteStream(IPrintWriteStream** stream) = 0;
};

// A part's bytes held in memory.
class CPartContent final : public CPartSource, public std::enable_shared_from_this<CPartContent>
{
public:
    CPartContent(std::u16string uri, std::string bytes)
        : m_Uri(std::move(uri)), m_Bytes(std::make_shared<const std::string>(std::move(bytes)))
    {
    }

    HRESULT GetUri(BSTR* uri) const override;
    HRESULT GetStream(IPrintReadStream** stream) const override;
    HRESULT GetWriteStream(IPrintWriteStream** stream) override;
    size_t Size() const;
    std::string Bytes() const;
    void ReplaceBytes(std::string bytes);

private:
    const std::u16string m_Uri;
    mutable std::mutex m_Lock;
    // Never changed in place, so read streams share it: new bytes come as a new block.
    std::shared_ptr<const std::string> m_Bytes;
};

class CPrintTicketPart final : public CComObject<IPartPrintTicket, IPartBase>
{
public:
    CPrintTicketPart(std::u16string uri, std::string bytes)
        : m_Source(std::make_shared<CPartContent>(std::move(uri), std::move(bytes)))
    {
    }
    explicit CPrintTicketPart(std::shared_ptr<CPartSource> source) : m_Source(std::move(source)) {}

    HRESULT GetUri(BSTR* uri) override { return m_Source->GetUri(uri); }
    HRESULT GetStream(IPrintReadStream** stream) override { return m_Source->GetStream(stream); }

private:
    std::shared_ptr<CPartSource> m_Source;
};

class CXpsDocumentPart final : public CComObject<IXpsDocument>
{
};

// A part of no kind the filters look into (fonts, images, relationships ...).
class COtherPart final : public CComObject<IPartBase>
{
public:
    COtherPart(std::u16string uri, std::string bytes) : m_Content(std::move(uri), std::move(bytes)) {}

    HRESULT GetUri(BSTR* uri) override { return m_Content.GetUri(uri); }
    HRESULT GetStream(IPrintReadStream** stream) override { return m_Content.GetStream(stream); }

private:
    CPartContent m_Content;
};

class CFixedDocumentSequencePart final : public CComObject<IFixedDocumentSequence, IPartBase>
{
public:
    // ticket may be null: the part has none.
    CFixedDocumentSequencePart(std::u16string uri, std::string bytes, IPartPrintTicket* ticket)
        : CFixedDocumentSequencePart(std::make_shared<CPartContent>(std::move(uri), std::move(bytes)), ticket)
    {
    }
    CFixedDocumentSequencePart(std::shared_ptr<CPartSource> source, IPartPrintTicket* ticket) : m_Source(std::move(source)), m_Ticket(ticket) {}

    HRESULT GetUri(BSTR* uri) override { return m_Source->GetUri(uri); }
    HRESULT GetStream(IPrintReadStream** stream) override { return m_Source->GetStream(stream); }
    HRESULT GetPrintTicket(IPartPrintTicket** ticket) override;

private:
    std::shared_ptr<CPartSource> m_Source;
    CComRef<IPartPrintTicket> m_Ticket;
};

class CFixedDocumentPart final : public CComObject<IFixedDocument, IPartBase>
{
public:
    // ticket may be null: the part has none.
    CFixedDocumentPart(std::u16string uri, std::string bytes, IPartPrintTicket* ticket)
        : CFixedDocumentPart(std::make_shared<CPartContent>(std::move(uri), std::move(bytes)), ticket)
    {
    }
    CFixedDocumentPart(std::shared_ptr<CPartSource> source, IPartPrintTicket* ticket) : m_Source(std::move(source)), m_Ticket(ticket) {}

    HRESULT GetUri(BSTR* uri) override { return m_Source->GetUri(uri); }
    HRESULT GetStream(IPrintReadStream** stream) override { return m_Source->GetStream(stream); }
    HRESULT GetPrintTicket(IPartPrintTicket** ticket) override;

private:
    std::shared_ptr<CPartSource> m_Source;
    CComRef<IPartPrintTicket> m_Ticket;
};

class CFixedPagePart final : public CComObject<IFixedPage, IPartBase>
{
public:
    CFixedPagePart(std::u16string uri, std::string bytes, IPartPrintTicket* ticket)
        : CFixedPagePart(std::make_shared<CPartContent>(std::move(uri), std::move(bytes)), ticket)
    {
    }
    CFixedPagePart(std::shared_ptr<CPartSource> source, IPartPrintTicket* ticket)
        : m_Source(std::move(source)), m_Ticket(ticket)
    {
    }

    HRESULT GetUri(BSTR* uri) override { return m_Source->GetUri(uri); }
    HRESULT GetStream(IPrintReadStream** stream) override { return m_Source->GetStream(stream); }
    HRESULT GetPrintTicket(IPartPrintTicket** ticket) override;
    HRESULT GetWriteStream(IPrintWriteStream** stream) override { return m_Source->GetWriteStream(stream); }

    // The page's current markup, read whole from its stream (empty when that fails).
    std::string Bytes() const;

private:
    std::shared_ptr<CPartSource> m_Source;
    CComRef<IPartPrintTicket> m_Ticket;
};

// Hands out the given parts in order, then S_OK with no part.
class CXpsPartProvider final : public CComObject<IXpsDocumentProvider>
{
public:
    explicit CXpsPartProvider(std::vector<CComRef<IUnknown>> parts) : m_Parts(std::move(parts)) {}

    HRESULT GetXpsPart(IUnknown** part) override;

private:
    std::mutex m_Lock;
    std::vector<CComRef<IUnknown>> m_Parts;
    size_t m_Next = 0;
};

// Keeps every part it is sent, in order, with the operation that sent it.
class CXpsPartConsumer final : public CComObject<IXpsDocumentConsumer>
{
public:
    enum class Kind
    {
        Unknown,
        Document,
        Sequence,
        FixedDocument,
        Page
    };
    struct Sent
    {
        Kind kind;
        CComRef<IUnknown> part;
    };

    // onPage, when given, is called with each page as it is sent, on the sender's thread.
    explicit CXpsPartConsumer(std::function<void(IFixedPage*)> onPage = {}) : m_OnPage(std::move(onPage)) {}

    HRESULT SendXpsUnknown(IUnknown* part) override;
    HRESULT SendXpsDocument(IXpsDocument* document) override;
    HRESULT SendFixedDocumentSequence(IFixedDocumentSequence* sequence) override;
    HRESULT SendFixedDocument(IFixedDocument* document) override;
    HRESULT SendFixedPage(IFixedPage* page) override;
    HRESULT CloseSender() override;

    std::vector<Sent> Parts() const;
    int CloseCount() const;

private:
    HRESULT Keep(Kind kind, IUnknown* part);

    const std::function<void(IFixedPage*)> m_OnPage;
    mutable std::mutex m_Lock;
    std::vector<Sent> m_Parts;
    int m_CloseCount = 0;
};
