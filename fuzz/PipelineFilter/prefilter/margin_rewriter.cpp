// The margin page rewriter fed by the XML reader on arbitrary page markup. The first two bytes
// choose the margin method and sizes. A page the reader takes whole is rewritten (unless its
// size leaves no room), and the rewritten page reads whole again; a page that is not rewritten
// keeps its bytes.
#include "ComApartment.h"
#include "ComCreate.h"
#include "PrintStreams.h"
#include "SaxReader.h"
#include "XpsPartStore.h"
#include "prefilter/MarginPageRewrite.h"
#include "prefilter/MarginSaxHandler.h"
#include "prefilter/PrintReadStreamToSeqStream.h"
#include "settings/PrintTicket.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

HRESULT ReadsWhole(const std::string& markup)
{
    CComRef<ISAXXMLReader> reader;
    if (FAILED(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, ISAXXMLReader::kIid, reader.PutVoid())))
        std::abort();
    const auto handler = MakeComObject<CSaxHandler>();
    reader->putContentHandler(handler.Get());
    const auto adapter =
        MakeComObject<pfp::PrintReadStreamToSeqStream>(MakeComObject<CMemoryReadStream>(markup).Get());
    VARIANT input;
    VariantInit(&input);
    input.vt = VT_UNKNOWN;
    input.punkVal = adapter.Get();
    return reader->parse(input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    static const bool joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    if (!joined)
        std::abort();

    MarginData margins;
    margins.m_IsValid = true;
    margins.m_MarginMethod = 1 + (data[0] & 1);
    margins.m_MarginSize = {(data[1] & 0x0F) * 3000, (data[1] >> 4) * 3000};
    if (margins.m_MarginSize[0] == 0 && margins.m_MarginSize[1] == 0)
        margins.m_MarginSize[1] = 1;
    const std::string markup(reinterpret_cast<const char*>(data) + 2, size - 2);

    const auto page = MakeComObject<CFixedPagePart>(u"/1.fpage", markup, nullptr);
    const HRESULT result = RewritePage(page.Get(), margins);
    const std::string rewritten = page->Bytes();
    if (result == S_OK)
    {
        if (ReadsWhole(rewritten) != S_OK || rewritten.find("</Canvas></FixedPage>") == std::string::npos)
            std::abort();
    }
    else if (rewritten != markup || (result != XD_E_PAGE_GEOMETRY && ReadsWhole(markup) == S_OK))
        std::abort();
    return 0;
}
