/*
 * Tests the XPS margin rewrite. MarginCanvasStartTag turns a page size and margins into the start
 * tag of a wrapping canvas, with a scale, an offset and a clip. RewritePage parses a page part
 * with a SAX reader whose content handler is CMarginSaxHandler; the handler writes the page back
 * with the canvas around its content and drops white space, text, comments and processing
 * instructions. A page with bad geometry or broken XML is left as it was, and the error comes
 * back. Small stream classes drive the handler directly: one fails at a chosen write, one forwards
 * events in UTF-16 only, and one feeds PrintReadStreamToSeqStream in pieces.
 */
#include "ComApartment.h"
#include "ComCreate.h"
#include "PrintStreams.h"
#include "TempFile.h"
#include "XpsPartStore.h"
#include "prefilter/MarginPageRewrite.h"
#include "prefilter/MarginSaxHandler.h"
#include "prefilter/PrintReadStreamToSeqStream.h"
#include "settings/PrintTicket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Margin method values; the tests show that any other value, such as 0 or 3, makes the handler
// copy the page unchanged.
constexpr int32_t kShrink = 1;
constexpr int32_t kClip = 2;

// Margin sizes go as {top and bottom, left and right}; the expected tags show that they convert to
// page units as value × 96 / 25400, so 12700 gives 48 and 6350 gives 24.
MarginData Margins(int32_t method, int32_t topBottom, int32_t leftRight)
{
    MarginData margins;
    margins.m_MarginMethod = method;
    margins.m_MarginSize = {topBottom, leftRight};
    margins.m_IsValid = true;
    return margins;
}

// Initializes COM, multithreaded, for the calling thread for as long as the object lives, so that
// each test's reader and streams are created and released inside it.
class CApartment
{
public:
    CApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~CApartment() { CoUninitialize(); }
};

struct Rewritten
{
    HRESULT result;
    std::string page;
};

// The page after RewritePage, and its result.
Rewritten Rewrite(const std::string& markup, const MarginData& margins)
{
    // The apartment must outlive the page part and the RewritePage call, so it is declared first
    // and destroyed last.
    const CApartment apartment;
    auto page = MakeComObject<CFixedPagePart>(u"/Documents/1/Pages/1.fpage", markup, nullptr);
    const HRESULT result = RewritePage(page.Get(), margins);
    // Bytes() is the part's content after the call; the refusal cases expect it to equal the input
    // byte for byte.
    return {result, page->Bytes()};
}

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
const std::string kXps = "http://schemas.microsoft.com/xps/2005/06";
const std::string kKeys = "http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key";

// Holds CRLF line breaks, comments, a processing instruction, an apostrophe, escaped characters
// and UTF-8 beyond the BMP, so the rewrite's handling of each is checked against LetterPageBody.
const std::string kLetterPage =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<FixedPage xmlns=\"" + kXps + "\" xmlns:x=\"" + kKeys + "\" Width=\"816\" Height=\"1056\" xml:lang=\"en-US\">\r\n"
    "  <FixedPage.Resources>\r\n"
    "    <ResourceDictionary><SolidColorBrush x:Key=\"Blue\" Color=\"#FF0000FF\"/></ResourceDictionary>\r\n"
    "  </FixedPage.Resources>\r\n"
    "  <Path Data=\"M 0,0 L 816,0 816,1056 0,1056 Z\" Fill=\"{StaticResource Blue}\"></Path>\r\n"
    "  <Canvas><Canvas/></Canvas>\r\n"
    "  <Glyphs UnicodeString=\"a&lt;b&amp;c&quot;d'e&gt;\xC3\xA9\xF0\x9D\x84\x9E\" OriginX=\"96\" OriginY=\"96\" "
    "FontRenderingEmSize=\"12\" FontUri=\"/Resources/f.ttf\" FixedPage.NavigateUri=\"http://a/?b=1&amp;c=2\"/>\r\n"
    "  <!-- comment --><?pi data?>\r\n"
    "</FixedPage>\r\n";

// The rewritten form of kLetterPage: the declaration gets a lower-case encoding and no line
// breaks, the canvas follows the page's start tag, the resources become Canvas.Resources inside
// it, the apostrophe is written as &apos;, empty elements are self-closed, and the comment and PI
// are gone.
std::string LetterPageBody(const std::string& canvas)
{
    return kDeclaration + "<FixedPage xmlns=\"" + kXps + "\" xmlns:x=\"" + kKeys +
           "\" Width=\"816\" Height=\"1056\" xml:lang=\"en-US\">" + canvas +
           "<Canvas.Resources><ResourceDictionary><SolidColorBrush x:Key=\"Blue\" Color=\"#FF0000FF\"/>"
           "</ResourceDictionary></Canvas.Resources>"
           "<Path Data=\"M 0,0 L 816,0 816,1056 0,1056 Z\" Fill=\"{StaticResource Blue}\"/>"
           "<Canvas><Canvas/></Canvas>"
           "<Glyphs UnicodeString=\"a&lt;b&amp;c&quot;d&apos;e&gt;\xC3\xA9\xF0\x9D\x84\x9E\" OriginX=\"96\" "
           "OriginY=\"96\" FontRenderingEmSize=\"12\" FontUri=\"/Resources/f.ttf\" "
           "FixedPage.NavigateUri=\"http://a/?b=1&amp;c=2\"/>"
           "</Canvas></FixedPage>";
}

TEST(MarginSaxHandlerTest, CanvasOfTheWorkedExample)
{
    // Shrink on 816 × 1056 with margins 48 and 24: the room left is 768 × 960, so the scale is
    // min(768/816, 960/1056) = 0.909. The scaled page is 741.8 × 960, which is centred at (816 −
    // 741.8)/2 = 37.091 and (1056 − 960)/2 = 48. In shrink mode the clip is the page grown by 1 on
    // each side.
    EXPECT_EQ(MarginCanvasStartTag(816, 1056, Margins(kShrink, 12700, 6350)),
              "<Canvas RenderTransform=\"0.909,0,0,0.909,37.091,48.000\" "
              "Clip=\"M -1.00,-1.00 L 817.00,-1.00 L 817.00,1057.00 L -1.00, 1057.00 Z\">");
    // Clip keeps the identity transform and clips to the page less the margins: 24 to 816 − 24 =
    // 792 across and 48 to 1056 − 48 = 1008 down.
    EXPECT_EQ(MarginCanvasStartTag(816, 1056, Margins(kClip, 12700, 6350)),
              "<Canvas RenderTransform=\"1.000,0,0,1.000,0.000,0.000\" "
              "Clip=\"M 24.00,48.00 L 792.00,48.00 L 792.00,1008.00 L 24.00, 1008.00 Z\">");
    // Left and right margins only: the scale comes from the width, and the image is still
    // centred vertically.
    EXPECT_EQ(MarginCanvasStartTag(816, 1056, Margins(kShrink, 0, 6350)),
              "<Canvas RenderTransform=\"0.941,0,0,0.941,24.000,31.059\" "
              "Clip=\"M -1.00,-1.00 L 817.00,-1.00 L 817.00,1057.00 L -1.00, 1057.00 Z\">");
}

TEST(MarginSaxHandlerTest, PagesWithoutRoomForTheCanvas)
{
    struct Case
    {
        double width, height;
        MarginData margins;
    };
    // In page units 108000 is 408.2, more than half of 816; 139700 is 528, half of 1056, which
    // leaves a scale of 0; 107950 is 408, which leaves a clip 0 wide; and 200000 is 755.9, so the
    // clip's edges would cross.
    const Case cases[] = {
        {0, 1056, Margins(kShrink, 100, 100)},
        {816, -1056, Margins(kClip, 100, 100)},
        {816, 1056, Margins(kShrink, 0, 108000)},  // a margin of more than half the width
        {816, 1056, Margins(kShrink, 139700, 0)},  // exactly half the height: scale 0
        {816, 1056, Margins(kClip, 0, 107950)},    // the clip has no width
        {816, 1056, Margins(kClip, 200000, 0)},    // a mirrored clip
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarginCanvasStartTag(c.width, c.height, c.margins), std::nullopt)
            << c.width << "x" << c.height << " " << c.margins.m_MarginMethod << " " << c.margins.m_MarginSize[0] << ";"
            << c.margins.m_MarginSize[1];
}

TEST(MarginSaxHandlerTest, ShrinkWrapsThePageContentInOneCanvas)
{
    const Rewritten rewritten = Rewrite(kLetterPage, Margins(kShrink, 12700, 6350));
    EXPECT_EQ(rewritten.result, S_OK);
    EXPECT_EQ(rewritten.page, LetterPageBody("<Canvas RenderTransform=\"0.909,0,0,0.909,37.091,48.000\" "
                                             "Clip=\"M -1.00,-1.00 L 817.00,-1.00 L 817.00,1057.00 L -1.00, 1057.00 Z\">"));
}

TEST(MarginSaxHandlerTest, ClipWrapsThePageContentInOneCanvas)
{
    const Rewritten rewritten = Rewrite(kLetterPage, Margins(kClip, 12700, 6350));
    EXPECT_EQ(rewritten.result, S_OK);
    EXPECT_EQ(rewritten.page, LetterPageBody("<Canvas RenderTransform=\"1.000,0,0,1.000,0.000,0.000\" "
                                             "Clip=\"M 24.00,48.00 L 792.00,48.00 L 792.00,1008.00 L 24.00, 1008.00 Z\">"));
}

// Every case uses a 96 × 96 page with clip margins of 1000, which is 3.78 page units, so the clip
// runs from 3.78 to 96 − 3.78 = 92.22.
TEST(MarginSaxHandlerTest, ElementsAndNamespaceDeclarations)
{
    struct Case
    {
        std::string page;
        std::string expected; // after the declaration and the page's start tag with its canvas
    };
    const std::string start = "<FixedPage xmlns=\"" + kXps + "\" Width=\"96\" Height=\"96\">";
    const std::string canvas = "<Canvas RenderTransform=\"1.000,0,0,1.000,0.000,0.000\" "
                               "Clip=\"M 3.78,3.78 L 92.22,3.78 L 92.22,92.22 L 3.78, 92.22 Z\">";
    const std::string end = "</Canvas></FixedPage>";
    const Case cases[] = {
        // Without resources the page gets only the canvas.
        {start + "<Path/></FixedPage>", "<Path/>"},
        // Two nested elements of one name: the inner one is empty.
        {start + "<Canvas><Canvas></Canvas></Canvas></FixedPage>", "<Canvas><Canvas/></Canvas>"},
        {start + "<Canvas Name=\"a\"><Path/><Canvas/></Canvas></FixedPage>", "<Canvas Name=\"a\"><Path/><Canvas/></Canvas>"},
        // Declarations on inner elements stay where they were; prefixes stay as written.
        {start + "<k:Canvas xmlns:k=\"urn:k\" k:a=\"1\"><k:Path/></k:Canvas></FixedPage>",
         "<k:Canvas xmlns:k=\"urn:k\" k:a=\"1\"><k:Path/></k:Canvas>"},
        {start + "<Canvas xmlns=\"urn:other&amp;more\"/></FixedPage>", "<Canvas xmlns=\"urn:other&amp;more\"/>"},
        // White space and text between elements are not copied.
        {start + "\n <Path>text</Path>\n</FixedPage>", "<Path/>"},
    };
    for (const Case& c : cases)
    {
        const Rewritten rewritten = Rewrite(c.page, Margins(kClip, 1000, 1000));
        EXPECT_EQ(rewritten.result, S_OK) << c.page;
        EXPECT_EQ(rewritten.page, kDeclaration + start + canvas + c.expected + end) << c.page;
    }
}

TEST(MarginSaxHandlerTest, ADeclarationAfterOtherAttributesComesFirst)
{
    // The xmlns declaration comes after Width and Height in the input but is written first. A page
    // with no children still gets the canvas, closed right away.
    const Rewritten rewritten =
        Rewrite("<FixedPage Width=\"96\" Height=\"96\" xmlns=\"" + kXps + "\"/>", Margins(kShrink, 0, 1000));
    EXPECT_EQ(rewritten.result, S_OK);
    EXPECT_TRUE(rewritten.page.starts_with(kDeclaration + "<FixedPage xmlns=\"" + kXps + "\" Width=\"96\" Height=\"96\">"))
        << rewritten.page;
    EXPECT_TRUE(rewritten.page.ends_with("\"></Canvas></FixedPage>")) << rewritten.page;
}

TEST(MarginSaxHandlerTest, PagesThatAreNotRewrittenStayAsTheyWere)
{
    struct Case
    {
        std::string page;
        HRESULT result;
    };
    const std::string size = " Width=\"816\" Height=\"1056\"";
    // Widths that are missing, empty, zero, negative, NaN, infinite, out of range, suffixed or in
    // non-ASCII digits all give XD_E_PAGE_GEOMETRY. Malformed XML gives SAX_E_NOT_WELL_FORMED, and
    // any DTD, inline or external, gives SAX_E_DTD_REFUSED. In every one of these cases the part
    // keeps its original bytes.
    const Case cases[] = {
        {"<FixedPage Height=\"1056\"/>", XD_E_PAGE_GEOMETRY},
        {"<FixedPage Width=\"816\"/>", XD_E_PAGE_GEOMETRY},
        {"<FixedPage Width=\"abc\" Height=\"1056\"/>", XD_E_PAGE_GEOMETRY},
        {"<FixedPage Width=\"0\" Height=\"1056\"/>", XD_E_PAGE_GEOMETRY},
        {"<FixedPage Width=\"-816\" Height=\"1056\"/>", XD_E_PAGE_GEOMETRY},
        {"<FixedPage Width=\"nan\" Height=\"1056\"/>", XD_E_PAGE_GEOMETRY},
        {"<FixedPage Width=\"inf\" Height=\"1056\"/>", XD_E_PAGE_GEOMETRY},
        {"<FixedPage Width=\"1e999\" Height=\"1056\"/>", XD_E_PAGE_GEOMETRY},
        {"<FixedPage Width=\"816px\" Height=\"1056\"/>", XD_E_PAGE_GEOMETRY},
        {"<FixedPage Width=\"\xD9\xA8\" Height=\"1056\"/>", XD_E_PAGE_GEOMETRY},
        {"<FixedPage Width=\"\" Height=\"1056\"/>", XD_E_PAGE_GEOMETRY},
        // Broken off part-way: nothing of it may replace the page.
        {"<FixedPage" + size + "><Canvas><Path/>", SAX_E_NOT_WELL_FORMED},
        {"<FixedPage" + size + "><Path a=\"1\" a=\"2\"/></FixedPage>", SAX_E_NOT_WELL_FORMED},
        {"<FixedPage" + size + ">&nbsp;</FixedPage>", SAX_E_NOT_WELL_FORMED},
        {"<!DOCTYPE FixedPage [<!ENTITY w \"816\">]><FixedPage Width=\"&w;\" Height=\"1056\"/>", SAX_E_DTD_REFUSED},
        {"<!DOCTYPE FixedPage SYSTEM \"/etc/passwd\"><FixedPage" + size + "/>", SAX_E_DTD_REFUSED},
    };
    for (const Case& c : cases)
    {
        const Rewritten rewritten = Rewrite(c.page, Margins(kShrink, 12700, 6350));
        EXPECT_EQ(rewritten.result, c.result) << c.page;
        EXPECT_EQ(rewritten.page, c.page);
    }
}

TEST(MarginSaxHandlerTest, PageSizesAreDecimalNumbers)
{
    // Surrounding white space, a decimal point and an exponent are all accepted, and each gives
    // the same 816 as the plain case, hence the same transform.
    for (const std::string width : {" 816 ", "816.0", "8.16e2", "\t816\n"})
    {
        const Rewritten rewritten =
            Rewrite("<FixedPage Width=\"" + width + "\" Height=\"1056\"/>", Margins(kShrink, 12700, 6350));
        EXPECT_EQ(rewritten.result, S_OK) << width;
        EXPECT_NE(rewritten.page.find("RenderTransform=\"0.909,0,0,0.909,37.091,48.000\""), std::string::npos)
            << rewritten.page;
    }
}

TEST(MarginSaxHandlerTest, OutputIsUtf8WithoutByteOrderMarkWhateverTheInput)
{
    // UTF-16 input with a byte order mark, reinterpreted as bytes in the platform's order; the
    // output must still begin with the UTF-8 declaration and hold é as C3 A9.
    const std::u16string wide = u"\xFEFF<FixedPage Width=\"96\" Height=\"96\"><Glyphs UnicodeString=\"\x00E9\"/></FixedPage>";
    const Rewritten rewritten = Rewrite(std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2),
                                        Margins(kShrink, 1000, 0));
    EXPECT_EQ(rewritten.result, S_OK);
    EXPECT_TRUE(rewritten.page.starts_with(kDeclaration + "<FixedPage Width=\"96\" Height=\"96\"><Canvas "))
        << rewritten.page;
    EXPECT_NE(rewritten.page.find("<Glyphs UnicodeString=\"\xC3\xA9\"/></Canvas></FixedPage>"), std::string::npos);
}

// Takes writes until the given one, which fails.
class CFailingWriteStream final : public CComObject<IPrintWriteStream>
{
public:
    // failAt counts writes from 1, so 0 never matches and the stream simply collects every byte;
    // the other tests rely on that.
    explicit CFailingWriteStream(int failAt) : m_FailAt(failAt) {}
    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override
    {
        *written = 0;
        // A failing write reports 0 bytes written and drops the data.
        if (++m_Writes == m_FailAt)
            return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        m_Bytes.append(static_cast<const char*>(buffer), count);
        *written = count;
        return S_OK;
    }
    void Close() override {}
    std::string m_Bytes;

private:
    int m_FailAt;
    int m_Writes = 0;
};

TEST(MarginSaxHandlerTest, AFailingWriteEndsTheParseWithItsResult)
{
    const CApartment apartment;
    const MarginData margins = Margins(kShrink, 12700, 6350);
    // Failing the first, second or fourth write must end the parse with that write's own HRESULT,
    // so the failure is passed back through the SAX reader and not replaced.
    for (const int failAt : {1, 2, 4})
    {
        auto stream = MakeComObject<CFailingWriteStream>(failAt);
        auto handler = MakeComObject<CMarginSaxHandler>(stream.Get(), margins);
        CComRef<ISAXXMLReader> reader;
        ASSERT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, ISAXXMLReader::kIid, reader.PutVoid()), S_OK);
        reader->putContentHandler(handler.Get());
        auto adapter = MakeComObject<pfp::PrintReadStreamToSeqStream>(MakeComObject<CMemoryReadStream>(kLetterPage).Get());
        VARIANT input;
        VariantInit(&input);
        input.vt = VT_UNKNOWN;
        input.punkVal = adapter.Get();
        EXPECT_EQ(reader->parse(input), HRESULT_FROM_WIN32(ERROR_DISK_FULL)) << failAt;
    }
    // A null output stream is refused when the handler is constructed, with a CXDException.
    EXPECT_THROW(MakeComObject<CMarginSaxHandler>(nullptr, margins), CXDException);
}

// Passes the reader's events on in UTF-16 only, as they come to a handler that does not take
// them in UTF-8.
class CUtf16Events final : public CComObject<ISAXContentHandler>
{
public:
    // Because this class implements only ISAXContentHandler, the reader can deliver events to the
    // wrapped handler in UTF-16 only. Each method forwards its arguments unchanged and returns the
    // wrapped handler's result.
    explicit CUtf16Events(ISAXContentHandler* handler) : m_Handler(handler) {}
    HRESULT startDocument() override { return m_Handler->startDocument(); }
    HRESULT endDocument() override { return m_Handler->endDocument(); }
    HRESULT startPrefixMapping(const char16_t* prefix, int pl, const char16_t* uri, int ul) override
    {
        return m_Handler->startPrefixMapping(prefix, pl, uri, ul);
    }
    HRESULT endPrefixMapping(const char16_t* prefix, int pl) override { return m_Handler->endPrefixMapping(prefix, pl); }
    HRESULT startElement(const char16_t* uri, int ul, const char16_t* local, int ll, const char16_t* q, int ql,
                         ISAXAttributes* attributes) override
    {
        return m_Handler->startElement(uri, ul, local, ll, q, ql, attributes);
    }
    HRESULT endElement(const char16_t* uri, int ul, const char16_t* local, int ll, const char16_t* q, int ql) override
    {
        return m_Handler->endElement(uri, ul, local, ll, q, ql);
    }
    HRESULT characters(const char16_t* text, int length) override { return m_Handler->characters(text, length); }
    HRESULT processingInstruction(const char16_t* target, int tl, const char16_t* data, int dl) override
    {
        return m_Handler->processingInstruction(target, tl, data, dl);
    }

private:
    CComRef<ISAXContentHandler> m_Handler;
};

TEST(MarginSaxHandlerTest, EventsInUtf16GiveTheSameBytes)
{
    const std::string pages[] = {
        kLetterPage,
        "<FixedPage xmlns=\"" + kXps + "\" Width=\"96\" Height=\"96\"><k:Canvas xmlns:k=\"urn:k&amp;\" k:a=\"&lt;1'\">"
        "<k:Path/></k:Canvas><FixedPage.Resources/></FixedPage>",
    };
    // For every page and every margin method, including method 3, which copies the page, the bytes
    // written from UTF-16 events must equal those of the UTF-8 rewrite.
    for (const std::string& page : pages)
        for (const MarginData& margins : {Margins(kShrink, 1270, 635), Margins(kClip, 500, 700), Margins(3, 1, 1)})
        {
            const Rewritten fromUtf8 = Rewrite(page, margins);
            ASSERT_EQ(fromUtf8.result, S_OK) << page;
            const CApartment apartment;
            auto stream = MakeComObject<CFailingWriteStream>(0);
            auto handler = MakeComObject<CMarginSaxHandler>(stream.Get(), margins);
            auto utf16 = MakeComObject<CUtf16Events>(handler.Get());
            CComRef<ISAXXMLReader> reader;
            ASSERT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, ISAXXMLReader::kIid, reader.PutVoid()),
                      S_OK);
            reader->putContentHandler(utf16.Get());
            auto adapter = MakeComObject<pfp::PrintReadStreamToSeqStream>(MakeComObject<CMemoryReadStream>(page).Get());
            VARIANT input;
            VariantInit(&input);
            input.vt = VT_UNKNOWN;
            input.punkVal = adapter.Get();
            EXPECT_EQ(reader->parse(input), S_OK);
            EXPECT_EQ(stream->m_Bytes, fromUtf8.page) << page;
        }
}

TEST(MarginSaxHandlerTest, WithoutShrinkOrClipThePageIsCopiedAsItIs)
{
    const CApartment apartment;
    // Method 3, shrink with zero margins and method 0 all copy the page with the declaration in
    // front. The page has no Height and is still accepted, so page geometry is checked only when a
    // rewrite happens.
    for (const MarginData& margins : {Margins(3, 12700, 6350), Margins(kShrink, 0, 0), Margins(0, 100, 100)})
    {
        auto stream = MakeComObject<CFailingWriteStream>(0);
        auto handler = MakeComObject<CMarginSaxHandler>(stream.Get(), margins);
        CComRef<ISAXXMLReader> reader;
        ASSERT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, ISAXXMLReader::kIid, reader.PutVoid()), S_OK);
        reader->putContentHandler(handler.Get());
        auto adapter = MakeComObject<pfp::PrintReadStreamToSeqStream>(
            MakeComObject<CMemoryReadStream>("<FixedPage Width=\"1\"><FixedPage.Resources/><Path/></FixedPage>").Get());
        VARIANT input;
        VariantInit(&input);
        input.vt = VT_UNKNOWN;
        input.punkVal = adapter.Get();
        EXPECT_EQ(reader->parse(input), S_OK);
        EXPECT_EQ(stream->m_Bytes, kDeclaration + "<FixedPage Width=\"1\"><FixedPage.Resources/><Path/></FixedPage>");
    }
}

TEST(MarginSaxHandlerTest, RewrittenPagesAreWellFormedForXmllint)
{
    const std::string pages[] = {
        kLetterPage,
        "<FixedPage xmlns=\"" + kXps + "\" Width=\"96\" Height=\"96\"><Canvas xmlns:a=\"urn:a\" a:b=\"&lt;&amp;&gt;\"/>"
        "<FixedPage.Resources/></FixedPage>",
    };
    for (const std::string& page : pages)
        for (const int32_t method : {kShrink, kClip})
        {
            const Rewritten rewritten = Rewrite(page, Margins(method, 500, 700));
            ASSERT_EQ(rewritten.result, S_OK);
            const CTempFile file(rewritten.page);
            // xmllint exits with 0 only when the file is well-formed XML, so escaping and nesting
            // in both modes are checked by an independent parser.
            EXPECT_EQ(std::system(("xmllint --noout " + file.Path()).c_str()), 0) << rewritten.page;
        }
}

// A read stream that hands out its bytes in pieces and, optionally, fails after them or never
// says that it ended.
class CScriptedReadStream final : public CComObject<IPrintReadStream>
{
public:
    CScriptedReadStream(std::string bytes, ULONG piece, HRESULT failAtEnd, bool reportsEnd)
        : m_Bytes(std::move(bytes)), m_Piece(piece), m_FailAtEnd(failAtEnd), m_ReportsEnd(reportsEnd)
    {
    }
    HRESULT Seek(int64_t, uint32_t, uint64_t*) override { return E_NOTIMPL; }
    // Each call hands out at most min(requested, piece, remaining) bytes.
    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override
    {
        ++m_Reads;
        const size_t n = std::min<size_t>({requested, m_Piece, m_Bytes.size() - m_At});
        std::copy_n(m_Bytes.data() + m_At, n, static_cast<char*>(buffer));
        m_At += n;
        *read = static_cast<ULONG>(n);
        *endOfFile = m_ReportsEnd && m_At == m_Bytes.size() ? TRUE : FALSE;
        // The scripted failure comes back only from a read that yields no bytes, that is, after
        // all the data has been handed out.
        return n == 0 && FAILED(m_FailAtEnd) ? m_FailAtEnd : S_OK;
    }
    int m_Reads = 0;

private:
    std::string m_Bytes;
    size_t m_Piece;
    HRESULT m_FailAtEnd;
    bool m_ReportsEnd;
    size_t m_At = 0;
};

TEST(PrintReadStreamToSeqStreamTest, FillsEachReadUntilTheStreamEnds)
{
    auto inner = MakeComObject<CScriptedReadStream>(std::string(60, 'x'), 25, S_OK, true);
    auto adapter = MakeComObject<pfp::PrintReadStreamToSeqStream>(inner.Get());
    char buffer[100];
    ULONG read = 1;
    // 60 bytes in pieces of 25 take inner reads of 25, 25 and 10. The third reports the end, so
    // Read returns S_FALSE with 60 of the 100 bytes asked for.
    EXPECT_EQ(adapter->Read(buffer, 100, &read), S_FALSE);
    EXPECT_EQ(read, 60u);
    EXPECT_EQ(inner->m_Reads, 3);
    // Once the end has been seen, later reads return S_FALSE with 0 bytes and make no further
    // inner reads.
    EXPECT_EQ(adapter->Read(buffer, 100, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(inner->m_Reads, 3);

    auto exact = MakeComObject<pfp::PrintReadStreamToSeqStream>(
        MakeComObject<CScriptedReadStream>(std::string(60, 'x'), 25, S_OK, false).Get());
    // Without an end flag, 50 is filled by two pieces of 25 and gives S_OK. The next call gets 10
    // bytes, then a read of 0, and returns S_FALSE.
    EXPECT_EQ(exact->Read(buffer, 50, &read), S_OK);
    EXPECT_EQ(read, 50u);
    EXPECT_EQ(exact->Read(buffer, 50, &read), S_FALSE);
    EXPECT_EQ(read, 10u);

    EXPECT_EQ(adapter->Read(buffer, 100, nullptr), E_INVALIDARG);
    EXPECT_EQ(adapter->Write(buffer, 1, &read), E_NOTIMPL);
}

TEST(PrintReadStreamToSeqStreamTest, AFailedReadIsReturnedAtOnce)
{
    auto adapter = MakeComObject<pfp::PrintReadStreamToSeqStream>(
        MakeComObject<CScriptedReadStream>(std::string(10, 'x'), 4, HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), false)
            .Get());
    char buffer[100];
    ULONG read = 0;
    // The inner reads give 4, 4 and 2 bytes, and the fourth read fails. Read returns that HRESULT,
    // not S_FALSE with the 10 bytes gathered.
    EXPECT_EQ(adapter->Read(buffer, 100, &read), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
}

} // namespace
