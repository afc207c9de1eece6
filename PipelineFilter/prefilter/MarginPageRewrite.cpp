#include "prefilter/MarginPageRewrite.h"

#include "ComCreate.h"
#include "SaxReader.h"
#include "prefilter/MarginSaxHandler.h"
#include "prefilter/PrintReadStreamToSeqStream.h"

#include <algorithm>
#include <cstdio>

namespace {

// Holds the rewritten markup until the whole page has been rewritten.
class CCollectedPage final : public CComObject<IPrintWriteStream>
{
public:
    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override
    {
        if (!written || (!buffer && count))
            return E_POINTER;
        *written = 0;
        if (count > kMaxRewrittenPageBytes - m_Bytes.size())
            return XD_E_PAGE_TOO_LARGE;
        m_Bytes.append(static_cast<const char*>(buffer), count);
        *written = count;
        return S_OK;
    }
    void Close() override {}

    const std::string& Bytes() const { return m_Bytes; }

private:
    std::string m_Bytes;
};

HRESULT ParseInto(IFixedPage* page, ISAXContentHandler* handler)
{
    CComRef<ISAXXMLReader> reader;
    HRESULT result = CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, ISAXXMLReader::kIid, reader.PutVoid());
    if (FAILED(result))
        return result;
    if (result = reader->putContentHandler(handler); FAILED(result))
        return result;
    CComRef<IPrintReadStream> content;
    if (result = page->GetStream(content.Put()); FAILED(result))
        return result;
    if (!content)
        return E_POINTER;
    const auto adapter = MakeComObject<pfp::PrintReadStreamToSeqStream>(content.Get());
    VARIANT input;
    VariantInit(&input);
    input.vt = VT_UNKNOWN;
    input.punkVal = adapter.Get();
    return reader->parse(input);
}

// Hands the whole markup to the page's write stream, which replaces the page when closed. A
// stream that does not take everything is not closed, so the page keeps its old markup.
HRESULT ReplaceMarkup(IFixedPage* page, const std::string& markup)
{
    CComRef<IPrintWriteStream> stream;
    HRESULT result = page->GetWriteStream(stream.Put());
    if (FAILED(result))
        return result;
    if (!stream)
        return E_POINTER;
    for (size_t done = 0; done < markup.size();)
    {
        const auto piece = static_cast<ULONG>(std::min<size_t>(markup.size() - done, size_t{1} << 30));
        ULONG written = 0;
        if (result = stream->WriteBytes(markup.data() + done, piece, &written); FAILED(result))
            return result;
        if (written == 0 || written > piece)
            return E_FAIL;
        done += written;
    }
    stream->Close();
    return S_OK;
}

} // namespace

HRESULT RewritePage(IFixedPage* page, const MarginData& margins)
{
    if (!page)
        return E_POINTER;
    try
    {
        const auto collected = MakeComObject<CCollectedPage>();
        const auto handler = MakeComObject<CMarginSaxHandler>(collected.Get(), margins);
        if (const HRESULT result = ParseInto(page, handler.Get()); FAILED(result))
            return result;
        return ReplaceMarkup(page, collected->Bytes());
    }
    catch (const CXDException& e)
    {
        return e.Result();
    }
    catch (...)
    {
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
    char text[64];
    std::snprintf(text, sizeof text, "the rewrite failed with 0x%08X", static_cast<unsigned>(result));
    return text;
}
