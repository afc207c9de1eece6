/*
 * Implements the in-memory parts and the provider and consumer that pass them along. A part's
 * bytes live in a shared block that is never modified: each read stream takes the block that is
 * current when it is made, and a page's write stream collects new markup and swaps in a new block
 * on Close, so open readers keep the old bytes. The provider hands out its fixed list once, front
 * to back; the consumer records what is sent until CloseSender and refuses parts after that.
 */
#include "XpsPartStore.h"

#include "PrintStreams.h"

#include <algorithm>

namespace {

// Collects a page's new markup and puts it in place when closed.
class CPageWriteStream final : public CComObject<IPrintWriteStream>
{
public:
    // Holding the content by shared pointer keeps it alive while the stream is open, even after
    // the page part is released.
    explicit CPageWriteStream(std::shared_ptr<CPartContent> page) : m_Page(std::move(page)) {}

    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override
    {
        if (!written || (!buffer && count))
            return E_POINTER;
        *written = 0;
        std::lock_guard lock(m_Lock);
        // Writes after Close fail, so bytes already handed to the page cannot change.
        if (m_Closed)
            return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
        // New markup is mostly about as long as the old: room for that at once spares copying
        // a buffer that grows piece by piece.
        if (m_Bytes.empty())
            m_Bytes.reserve(std::max(m_Page->Size(), static_cast<size_t>(count)));
        m_Bytes.append(static_cast<const char*>(buffer), count);
        *written = count;
        return S_OK;
    }

    void Close() override
    {
        std::lock_guard lock(m_Lock);
        // Only the first Close hands the bytes over; later ones do nothing.
        if (m_Closed)
            return;
        m_Closed = true;
        m_Page->ReplaceBytes(std::move(m_Bytes));
    }

private:
    std::shared_ptr<CPartContent> m_Page;
    std::mutex m_Lock;
    std::string m_Bytes;
    bool m_Closed = false;
};

// A missing ticket gives ERROR_NOT_FOUND with a null out pointer; otherwise the caller gets its
// own reference and the part keeps its own.
HRESULT GiveTicket(const CComRef<IPartPrintTicket>& kept, IPartPrintTicket** ticket)
{
    if (!ticket)
        return E_POINTER;
    *ticket = nullptr;
    if (!kept)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *ticket = CComRef<IPartPrintTicket>(kept).Detach();
    return S_OK;
}

} // namespace

HRESULT CPartContent::GetUri(BSTR* uri) const
{
    if (!uri)
        return E_POINTER;
    *uri = SysAllocStringLen(m_Uri.data(), static_cast<uint32_t>(m_Uri.size()));
    return *uri ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPartContent::GetStream(IPrintReadStream** stream) const
{
    if (!stream)
        return E_POINTER;
    std::shared_ptr<const std::string> bytes;
    {
        std::lock_guard lock(m_Lock);
        // Copying the pointer under the lock gives the stream a snapshot: a later ReplaceBytes
        // does not change what it reads.
        bytes = m_Bytes;
    }
    *stream = MakeComObject<CMemoryReadStream>(std::move(bytes)).Detach();
    return S_OK;
}

HRESULT CPartContent::GetWriteStream(IPrintWriteStream** stream)
{
    if (!stream)
        return E_POINTER;
    *stream = MakeComObject<CPageWriteStream>(shared_from_this()).Detach();
    return S_OK;
}

size_t CPartContent::Size() const
{
    std::lock_guard lock(m_Lock);
    return m_Bytes->size();
}

std::string CPartContent::Bytes() const
{
    std::lock_guard lock(m_Lock);
    return *m_Bytes;
}

void CPartContent::ReplaceBytes(std::string bytes)
{
    // The new block is made before locking, so the lock covers only the pointer swap.
    auto replacement = std::make_shared<const std::string>(std::move(bytes));
    std::lock_guard lock(m_Lock);
    m_Bytes = std::move(replacement);
}

HRESULT CFixedDocumentSequencePart::GetPrintTicket(IPartPrintTicket** ticket)
{
    return GiveTicket(m_Ticket, ticket);
}

HRESULT CFixedDocumentPart::GetPrintTicket(IPartPrintTicket** ticket)
{
    return GiveTicket(m_Ticket, ticket);
}

HRESULT CFixedPagePart::GetPrintTicket(IPartPrintTicket** ticket)
{
    return GiveTicket(m_Ticket, ticket);
}

std::string CFixedPagePart::Bytes() const
{
    CComRef<IPrintReadStream> stream;
    std::string bytes;
    if (FAILED(m_Source->GetStream(stream.Put())) || !stream)
        return bytes;
    char block[65536];
    for (BOOL end = FALSE; !end;)
    {
        ULONG read = 0;
        // A failed or empty read ends the loop, keeping the bytes read before it.
        if (FAILED(stream->ReadBytes(block, sizeof block, &read, &end)) || read == 0)
            break;
        bytes.append(block, read);
    }
    return bytes;
}

HRESULT CXpsPartProvider::GetXpsPart(IUnknown** part)
{
    if (!part)
        return E_POINTER;
    *part = nullptr;
    std::lock_guard lock(m_Lock);
    // The index moves under the lock, so concurrent callers never get the same part; past the end
    // the part stays null and the call still succeeds.
    if (m_Next < m_Parts.size())
        *part = CComRef<IUnknown>(m_Parts[m_Next++]).Detach();
    return S_OK;
}

HRESULT CXpsPartConsumer::Keep(Kind kind, IUnknown* part)
{
    if (!part)
        return E_POINTER;
    std::lock_guard lock(m_Lock);
    // Once CloseSender has been called, every send fails with E_FAIL and nothing more is kept.
    if (m_CloseCount)
        return E_FAIL;
    m_Parts.push_back({kind, CComRef<IUnknown>(part)});
    return S_OK;
}

HRESULT CXpsPartConsumer::SendXpsUnknown(IUnknown* part)
{
    return Keep(Kind::Unknown, part);
}

HRESULT CXpsPartConsumer::SendXpsDocument(IXpsDocument* document)
{
    return Keep(Kind::Document, document);
}

HRESULT CXpsPartConsumer::SendFixedDocumentSequence(IFixedDocumentSequence* sequence)
{
    return Keep(Kind::Sequence, sequence);
}

HRESULT CXpsPartConsumer::SendFixedDocument(IFixedDocument* document)
{
    return Keep(Kind::FixedDocument, document);
}

HRESULT CXpsPartConsumer::SendFixedPage(IFixedPage* page)
{
    const HRESULT kept = Keep(Kind::Page, page);
    // The callback runs after Keep has released the lock, and only for a page that was kept.
    if (SUCCEEDED(kept) && m_OnPage)
        m_OnPage(page);
    return kept;
}

HRESULT CXpsPartConsumer::CloseSender()
{
    std::lock_guard lock(m_Lock);
    // A count rather than a flag lets the caller see whether CloseSender came more than once.
    ++m_CloseCount;
    return S_OK;
}

std::vector<CXpsPartConsumer::Sent> CXpsPartConsumer::Parts() const
{
    std::lock_guard lock(m_Lock);
    return m_Parts;
}

int CXpsPartConsumer::CloseCount() const
{
    std::lock_guard lock(m_Lock);
    return m_CloseCount;
}
