/*
 * Rewrites one fixed page's markup for its margins by running the XML reader over the page's
 * content with the margin page rewriter as its handler, which writes through a buffering stream
 * into the page's write stream. RewritePage opens both streams, parses, flushes what is still
 * buffered, and only then closes the write stream; every failure returns before that close.
 * PageRewriteFailureText turns the failure results into the words the pre-filter reports.
 */
#include "prefilter/MarginPageRewrite.h"

#include "ComCreate.h"
#include "SaxReader.h"
#include "prefilter/MarginSaxHandler.h"
#include "prefilter/PrintReadStreamToSeqStream.h"

#include <algorithm>
#include <cstdio>

namespace {

// Passes the rewritten markup on to the page's write stream in large pieces: the rewriter
// writes once per element, and the page's stream may be a file that costs a system call per
// write.
class CPageOutput final : public CComObject<IPrintWriteStream>
{
public:
    explicit CPageOutput(IPrintWriteStream* page) : m_Page(page) { m_Held.reserve(kPieceBytes); }

    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override
    {
        // A null buffer is accepted only together with a count of zero.
        if (!written || (!buffer && count))
            return E_POINTER;
        *written = 0;
        // Written as a subtraction so the sum cannot overflow; m_Total never passes
        // kMaxRewrittenPageBytes, so the subtraction never wraps. With 256 MiB less 10 bytes
        // already taken, an 11-byte write fails and none of it is kept.
        if (count > kMaxRewrittenPageBytes - m_Total)
            return XD_E_PAGE_TOO_LARGE;
        // Held bytes go out first so the page keeps its order: with 1000000 bytes held, a
        // 100000-byte write first flushes them and is then held itself.
        if (m_Held.size() + count > kPieceBytes)
            if (const HRESULT result = Flush(); FAILED(result))
                return result;
        // A piece at least as large as the buffer is passed on at once instead of being copied.
        if (count >= kPieceBytes)
        {
            if (const HRESULT result = PassOn(buffer, count); FAILED(result))
                return result;
        }
        else
            m_Held.append(static_cast<const char*>(buffer), count);
        m_Total += count;
        *written = count;
        return S_OK;
    }
    // The page's own stream is closed by the rewrite once the page is whole.
    void Close() override {}

    // Passes on what is still held.
    HRESULT Flush()
    {
        const HRESULT result = PassOn(m_Held.data(), m_Held.size());
        m_Held.clear();
        return result;
    }

private:
    static constexpr size_t kPieceBytes = 1 << 20;

    HRESULT PassOn(const void* bytes, size_t count)
    {
        // Loops because the page's stream may take less than it was asked; each call is capped at
        // 1 GiB so its count fits a ULONG.
        for (size_t done = 0; done < count;)
        {
            const auto piece = static_cast<ULONG>(std::min<size_t>(count - done, size_t{1} << 30));
            ULONG written = 0;
            if (const HRESULT result = m_Page->WriteBytes(static_cast<const char*>(bytes) + done, piece, &written);
                FAILED(result))
                return result;
            // A write that makes no progress would loop forever, and more than was asked cannot be
            // counted; either one ends the write.
            if (written == 0 || written > piece)
                return E_FAIL;
            done += written;
        }
        return S_OK;
    }

    IPrintWriteStream* m_Page;
    std::string m_Held;
    size_t m_Total = 0;
};

// Creates the reader, hands it the handler, and gives it the content as an unknown wrapped in the
// sequential-stream adapter. The variant borrows the adapter without taking a reference of its
// own, so it is not cleared, and adapter keeps the object alive until parse returns.
HRESULT Parse(IPrintReadStream* content, ISAXContentHandler* handler)
{
    CComRef<ISAXXMLReader> reader;
    HRESULT result = CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, ISAXXMLReader::kIid, reader.PutVoid());
    if (FAILED(result))
        return result;
    if (result = reader->putContentHandler(handler); FAILED(result))
        return result;
    const auto adapter = MakeComObject<pfp::PrintReadStreamToSeqStream>(content);
    VARIANT input;
    VariantInit(&input);
    input.vt = VT_UNKNOWN;
    input.punkVal = adapter.Get();
    return reader->parse(input);
}

} // namespace

HRESULT RewritePage(IFixedPage* page, const MarginData& margins)
{
    if (!page)
        return E_POINTER;
    try
    {
        CComRef<IPrintWriteStream> stream;
        HRESULT result = page->GetWriteStream(stream.Put());
        if (FAILED(result))
            return result;
        CComRef<IPrintReadStream> content;
        if (result = page->GetStream(content.Put()); FAILED(result))
            return result;
        if (!stream || !content)
            return E_POINTER;
        // A stream released without being closed leaves the page as it was.
        const auto output = MakeComObject<CPageOutput>(stream.Get());
        const auto handler = MakeComObject<CMarginSaxHandler>(output.Get(), margins);
        if (result = Parse(content.Get(), handler.Get()); FAILED(result))
            return result;
        // The held tail must reach the page before the close, or the last pieces of markup would
        // be lost.
        if (result = output->Flush(); FAILED(result))
            return result;
        stream->Close();
        return S_OK;
    }
    catch (const CXDException& e)
    {
        return e.Result();
    }
    catch (...)
    {
        // Throws from the rewriter's own exception become its result; any other throw, such as a
        // failed allocation, is reported as out of memory, so nothing propagates to the caller.
        return E_OUTOFMEMORY;
    }
}

std::string PageRewriteFailureText(HRESULT result)
{
    switch (result)
    {
    case SAX_E_NOT_WELL_FORMED:
        return "its markup is not well-formed XML";
    case SAX_E_DTD_REFUSED:
        return "its markup has a document type declaration, which a page may not have";
    case XD_E_PAGE_GEOMETRY:
        return "its Width or Height is missing or not a positive number, or the margins leave no room for its content";
    case XD_E_PAGE_TOO_LARGE:
        return "its rewritten markup would be larger than 256 MiB";
    default:
        break;
    }
    // Any other result is given in hex: E_FAIL gives "the rewrite failed with 0x80004005", which
    // fits in the 64 bytes with room to spare.
    char text[64];
    std::snprintf(text, sizeof text, "the rewrite failed with 0x%08X", static_cast<unsigned>(result));
    return text;
}
