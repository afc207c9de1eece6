/*
 * Tests a SAX reader created by class id. Each test joins a multithreaded apartment, makes the
 * reader and gives it a content handler that turns every event into one text line. It then feeds
 * the reader a document through a stream that hands out its bytes in pieces of a chosen size, and
 * compares the parse result and the lines with expected ones. The handler comes in a UTF-16 form
 * and a UTF-8 form that build their lines alike, so most tests run both forms against one expected
 * list. The handler can be set to fail on a chosen event, and the stream can be set to fail once
 * its bytes run out.
 */
#include "ComApartment.h"
#include "ComCreate.h"
#include "ComObject.h"
#include "SaxReader.h"
#include "ZelCStringConversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Joins an apartment for the test's thread.
class CApartment
{
public:
    // Each CApartment pairs one CoInitializeEx with one CoUninitialize. Declared before any COM
    // reference, it is destroyed last, so the apartment outlives every object the test made.
    CApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~CApartment() { CoUninitialize(); }
};

// Hands out its bytes in pieces of at most `piece` bytes per Read, as a slow stream would.
class CPieceStream final : public CComObject<ISequentialStream>
{
public:
    // failAtEnd stays S_OK for a stream that just runs dry; a failing code is returned by every
    // Read that finds no bytes left.
    CPieceStream(std::string bytes, size_t piece, HRESULT failAtEnd = S_OK)
        : m_Bytes(std::move(bytes)), m_Piece(piece), m_FailAtEnd(failAtEnd)
    {
    }
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        // Each Read copies the least of the caller's count, the piece size and the bytes left;
        // m_At never passes the size, so the subtraction cannot wrap. Example: 7 bytes with piece
        // 2 and count 4096 give reads of 2, 2, 2 and 1, then 0.
        const size_t n = std::min({static_cast<size_t>(count), m_Piece, m_Bytes.size() - m_At});
        std::memcpy(buffer, m_Bytes.data() + m_At, n);
        m_At += n;
        *read = static_cast<ULONG>(n);
        // *read is already 0 here, so the reader gets the error with no bytes.
        if (n == 0 && FAILED(m_FailAtEnd))
            return m_FailAtEnd;
        // S_FALSE only when the read came up short because the bytes ran out and not because of
        // the piece cap. With piece 7, the last 3 bytes still come with S_OK, and the end shows up
        // as a later read of 0 bytes, also with S_OK.
        return n < count && m_At == m_Bytes.size() && m_Piece >= count ? S_FALSE : S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

private:
    std::string m_Bytes;
    size_t m_Piece;
    HRESULT m_FailAtEnd;
    size_t m_At = 0;
};

// Both U8 overloads yield UTF-8, so a line reads the same whichever form the handler took the
// event in: the UTF-16 one converts with WtoA, the UTF-8 one copies the bytes.
std::string U8(const char16_t* text, int length)
{
    return WtoA(std::u16string_view(text, static_cast<size_t>(length)));
}

std::string U8(const char* text, int length)
{
    return std::string(text, static_cast<size_t>(length));
}

// A start tag as one line, from the UTF-16 or the UTF-8 attributes.
template <typename Char, typename Attributes>
std::string StartLine(const Char* uri, int ul, const Char* local, int ll, const Char* q, int ql, Attributes* attributes)
{
    // Line format: '<', the qualified name, the namespace URI in braces, the local name, then '
    // name=[value]' per attribute in the reader's order, e.g. '<r:Canvas {urn:other}Canvas'.
    std::string line = "<" + U8(q, ql) + " {" + U8(uri, ul) + "}" + U8(local, ll);
    int count = 0;
    EXPECT_EQ(attributes->getLength(&count), S_OK);
    for (int i = 0; i < count; ++i)
    {
        const Char* name;
        const Char* value;
        int nl, vl;
        EXPECT_EQ(attributes->getQName(i, &name, &nl), S_OK);
        EXPECT_EQ(attributes->getValue(i, &value, &vl), S_OK);
        line += " " + U8(name, nl) + "=[" + U8(value, vl) + "]";
    }
    // Both indices just outside the valid range, count (one past the last attribute) and -1, must
    // be refused with E_INVALIDARG.
    const Char* unused;
    int length;
    EXPECT_EQ(attributes->getQName(count, &unused, &length), E_INVALIDARG);
    EXPECT_EQ(attributes->getValue(-1, &unused, &length), E_INVALIDARG);
    return line;
}

// Writes every event as one line; the first event whose line starts with m_FailOn fails.
class CTrace : public CComObject<ISAXContentHandler>
{
public:
    // One entry per event, in delivery order; ParseText returns a copy of them.
    std::vector<std::string> m_Lines;
    // Empty means never fail; otherwise a prefix matched against each new line.
    std::string m_FailOn;

    HRESULT startDocument() override { return Note("start-document"); }
    HRESULT endDocument() override { return Note("end-document"); }
    HRESULT startPrefixMapping(const char16_t* prefix, int pl, const char16_t* uri, int ul) override
    {
        return Note("map " + U8(prefix, pl) + "=" + U8(uri, ul));
    }
    HRESULT endPrefixMapping(const char16_t* prefix, int pl) override { return Note("unmap " + U8(prefix, pl)); }
    HRESULT startElement(const char16_t* uri, int ul, const char16_t* local, int ll, const char16_t* q, int ql,
                         ISAXAttributes* attributes) override
    {
        return Note(StartLine(uri, ul, local, ll, q, ql, attributes));
    }
    HRESULT endElement(const char16_t* uri, int ul, const char16_t* local, int ll, const char16_t* q, int ql) override
    {
        return Note(">" + U8(q, ql) + " {" + U8(uri, ul) + "}" + U8(local, ll));
    }
    HRESULT characters(const char16_t* text, int length) override { return Text(U8(text, length)); }
    HRESULT processingInstruction(const char16_t* target, int tl, const char16_t* data, int dl) override
    {
        return Note("pi " + U8(target, tl) + " " + U8(data, dl));
    }

protected:
    HRESULT Note(const std::string& line)
    {
        m_Lines.push_back(line);
        // The line is stored before the check, so the event that fails is always the trace's last
        // line; the failure tests expect ERROR_CANCELLED back from parse.
        return !m_FailOn.empty() && line.starts_with(m_FailOn) ? HRESULT_FROM_WIN32(ERROR_CANCELLED) : S_OK;
    }
    // Character data may come in several calls; the pieces are joined into one line.
    HRESULT Text(const std::string& piece)
    {
        // Only a text line at the very end is extended, so any event in between starts a new text
        // line. Since only the first piece goes through Note, m_FailOn is matched against that
        // first piece alone.
        if (!m_Lines.empty() && m_Lines.back().starts_with("text "))
        {
            m_Lines.back() += piece;
            return S_OK;
        }
        return Note("text " + piece);
    }
};

// The same trace from a handler that also takes the events in UTF-8. Events that still come
// in UTF-16 are marked, so a test sees them.
class CUtf8Trace final : public CTrace, public ISAXContentHandlerUtf8
{
public:
    // Hands out the ISAXContentHandlerUtf8 base with an AddRef; any other interface id, and a null
    // out pointer, go to CTrace's QueryInterface.
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (out && riid == ISAXContentHandlerUtf8::kIid)
        {
            *out = static_cast<ISAXContentHandlerUtf8*>(this);
            AddRef();
            return S_OK;
        }
        return CTrace::QueryInterface(riid, out);
    }
    // Both bases share CTrace's one reference count, so a reference taken through either interface
    // keeps the whole object alive.
    ULONG AddRef() override { return CTrace::AddRef(); }
    ULONG Release() override { return CTrace::Release(); }

    // Each UTF-16 event is noted as 'utf-16 event', which matches no expected line, so a reader
    // that falls back to UTF-16 for this handler fails the comparison. Start- and end-document are
    // inherited from CTrace and read alike in both forms.
    HRESULT startPrefixMapping(const char16_t*, int, const char16_t*, int) override { return Note("utf-16 event"); }
    HRESULT endPrefixMapping(const char16_t*, int) override { return Note("utf-16 event"); }
    HRESULT startElement(const char16_t*, int, const char16_t*, int, const char16_t*, int, ISAXAttributes*) override
    {
        return Note("utf-16 event");
    }
    HRESULT endElement(const char16_t*, int, const char16_t*, int, const char16_t*, int) override
    {
        return Note("utf-16 event");
    }
    HRESULT characters(const char16_t*, int) override { return Note("utf-16 event"); }
    HRESULT processingInstruction(const char16_t*, int, const char16_t*, int) override { return Note("utf-16 event"); }

    // The UTF-8 handlers build exactly the lines of CTrace's UTF-16 ones, which lets both forms
    // share kPageEvents.
    HRESULT startPrefixMapping(const char* prefix, int pl, const char* uri, int ul) override
    {
        return Note("map " + U8(prefix, pl) + "=" + U8(uri, ul));
    }
    HRESULT endPrefixMapping(const char* prefix, int pl) override { return Note("unmap " + U8(prefix, pl)); }
    HRESULT startElement(const char* uri, int ul, const char* local, int ll, const char* q, int ql,
                         ISAXAttributesUtf8* attributes) override
    {
        // The same StartLine template serves ISAXAttributesUtf8 with char pointers.
        return Note(StartLine(uri, ul, local, ll, q, ql, attributes));
    }
    HRESULT endElement(const char* uri, int ul, const char* local, int ll, const char* q, int ql) override
    {
        return Note(">" + U8(q, ql) + " {" + U8(uri, ul) + "}" + U8(local, ll));
    }
    HRESULT characters(const char* text, int length) override { return Text(U8(text, length)); }
    HRESULT processingInstruction(const char* target, int tl, const char* data, int dl) override
    {
        return Note("pi " + U8(target, tl) + " " + U8(data, dl));
    }
};

// Creating the reader needs a joined apartment; CreationByClassIdentifier shows the call fails
// otherwise.
CComRef<ISAXXMLReader> MakeReader()
{
    CComRef<ISAXXMLReader> reader;
    EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, ISAXXMLReader::kIid, reader.PutVoid()), S_OK);
    return reader;
}

HRESULT Parse(ISAXXMLReader* reader, ISequentialStream* stream)
{
    // The VARIANT borrows the stream: there is no AddRef here and no VariantClear after, so the
    // caller's reference keeps the stream alive through parse.
    VARIANT input;
    VariantInit(&input);
    input.vt = VT_UNKNOWN;
    input.punkVal = stream;
    return reader->parse(input);
}

struct Parsed
{
    HRESULT result;
    std::vector<std::string> lines;
};

// Texts reach the handler in UTF-16, or in UTF-8 for a handler that takes them so.
enum class Form
{
    Utf16,
    Utf8
};

// piece defaults to 1 MiB, more than kPage holds, so each Read is then limited only by the
// reader's count and the bytes left.
Parsed ParseText(const std::string& text, size_t piece = 1 << 20, const std::string& failOn = "",
                 Form form = Form::Utf16)
{
    // Declared first so it is destroyed last, after stream, trace and reader have let go of their
    // references.
    const CApartment apartment;
    auto reader = MakeReader();
    // Adopt takes over the one reference that Detach gives up, turning a CUtf8Trace reference into
    // a CTrace one without changing the count.
    auto trace = form == Form::Utf8 ? CComRef<CTrace>::Adopt(MakeComObject<CUtf8Trace>().Detach())
                                    : MakeComObject<CTrace>();
    trace->m_FailOn = failOn;
    reader->putContentHandler(trace.Get());
    auto stream = MakeComObject<CPieceStream>(text, piece);
    const HRESULT result = Parse(reader.Get(), stream.Get());
    // The lines are copied out while trace is still alive.
    return {result, trace->m_Lines};
}

const std::string kPage =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" xmlns:x=\"urn:key\" Width=\"816\" "
    "xml:lang=\"en-US\">\n"
    "<?tev note?><!-- a comment -->"
    "<Path x:Key=\"a&amp;b\" Data=\"M 0,0 L 1,1\" Fill=\"&#x23;FF000000\"/>"
    "<Glyphs UnicodeString=\"&lt;&quot;\xC3\xA9\xF0\x9D\x84\x9E&quot;\"/>  "
    "<r:Canvas xmlns:r=\"urn:other\">t&amp;x</r:Canvas>"
    "</FixedPage>";

// Mappings come before their element's start and are undone after its end in reverse order: 'unmap
// x' comes before 'unmap ' for the default namespace. The xmlns attributes are left out of the
// attribute list, the comment and the XML declaration give no event, and references such as &amp;
// and &#x23; arrive resolved.
const std::vector<std::string> kPageEvents = {
    "start-document",
    "map =http://schemas.microsoft.com/xps/2005/06",
    "map x=urn:key",
    "<FixedPage {http://schemas.microsoft.com/xps/2005/06}FixedPage Width=[816] xml:lang=[en-US]",
    "text \n",
    "pi tev note",
    "<Path {http://schemas.microsoft.com/xps/2005/06}Path x:Key=[a&b] Data=[M 0,0 L 1,1] Fill=[#FF000000]",
    ">Path {http://schemas.microsoft.com/xps/2005/06}Path",
    "<Glyphs {http://schemas.microsoft.com/xps/2005/06}Glyphs UnicodeString=[<\"\xC3\xA9\xF0\x9D\x84\x9E\"]",
    ">Glyphs {http://schemas.microsoft.com/xps/2005/06}Glyphs",
    "text   ",
    "map r=urn:other",
    "<r:Canvas {urn:other}Canvas",
    "text t&x",
    ">r:Canvas {urn:other}Canvas",
    "unmap r",
    ">FixedPage {http://schemas.microsoft.com/xps/2005/06}FixedPage",
    "unmap x",
    "unmap ",
    "end-document",
};

TEST(SaxReaderTest, ReportsADocumentAsEvents)
{
    // Runs once per handler form with one large piece; both forms must give S_OK and the same
    // lines.
    for (const Form form : {Form::Utf16, Form::Utf8})
    {
        const Parsed parsed = ParseText(kPage, 1 << 20, "", form);
        EXPECT_EQ(parsed.result, S_OK);
        EXPECT_EQ(parsed.lines, kPageEvents);
    }
}

// Pieces of 1 and 7 bytes split names, references and multi-byte characters across Reads. The
// lines must not change, which also relies on Text joining split character data.
TEST(SaxReaderTest, AStreamThatGivesLittlePerReadReadsTheSame)
{
    for (const Form form : {Form::Utf16, Form::Utf8})
        for (const size_t piece : {1, 7, 4096})
        {
            const Parsed parsed = ParseText(kPage, piece, "", form);
            EXPECT_EQ(parsed.result, S_OK) << piece;
            EXPECT_EQ(parsed.lines, kPageEvents) << piece;
        }
}

TEST(SaxReaderTest, ReadsUtf16Documents)
{
    // Starts with a byte order mark; the bytes are the string's char16_t units in the host's
    // order.
    std::u16string wide = u"\xFEFF<FixedPage Name=\"\x00E9\"/>";
    std::string bytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    for (const Form form : {Form::Utf16, Form::Utf8})
    {
        const Parsed parsed = ParseText(bytes, 1 << 20, "", form);
        EXPECT_EQ(parsed.result, S_OK);
        // An element without a namespace has an empty URI, shown as {}, and the attribute value
        // reaches the trace as UTF-8 in both forms.
        EXPECT_EQ(parsed.lines, (std::vector<std::string>{"start-document", "<FixedPage {}FixedPage Name=[\xC3\xA9]",
                                                          ">FixedPage {}FixedPage", "end-document"}));
    }
}

TEST(SaxReaderTest, AHandlerFailureStopsTheParseWithItsResult)
{
    for (const Form form : {Form::Utf16, Form::Utf8})
    {
        // Pieces of 3 bytes stop the reader mid-stream. The failing start tag must be the last
        // line, so nothing after it was delivered.
        const Parsed parsed = ParseText(kPage, 3, "<Glyphs", form);
        EXPECT_EQ(parsed.result, HRESULT_FROM_WIN32(ERROR_CANCELLED));
        EXPECT_TRUE(parsed.lines.back().starts_with("<Glyphs")) << parsed.lines.back();
        // Failing the very first event leaves one line: not even end-document is reported after a
        // handler failure.
        EXPECT_EQ(ParseText(kPage, 1 << 20, "start-document", form).lines.size(), 1u);
    }
}

TEST(SaxReaderTest, MarkupThatIsNotWellFormedFails)
{
    // Each text is parsed with the default arguments: empty input, an unclosed or mismatched
    // element, a repeated attribute, an undefined entity, an unbound prefix, two root elements, a
    // control character and a raw < in an attribute value.
    for (const std::string text : {"", "<a>", "<a></b>", "<a x='1' x='2'/>", "<a>&undefined;</a>", "<p:a/>",
                                   "<a/><b/>", "\xFF\xFE\x00", "<a>\x01</a>", "<a b=\"<\"/>"})
        EXPECT_EQ(ParseText(text).result, SAX_E_NOT_WELL_FORMED) << text;
}

TEST(SaxReaderTest, DocumentTypeDeclarationsAreRefused)
{
    // Declarations are refused whatever they hold: nested internal entities, an external
    // identifier, an external entity, or an empty declaration after the XML declaration.
    const std::string laughs = "<!DOCTYPE a [<!ENTITY l \"lol\"><!ENTITY l2 \"&l;&l;&l;&l;&l;&l;&l;&l;\">]>"
                               "<a>&l2;</a>";
    for (const std::string& text :
         {laughs, std::string("<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>"),
          std::string("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>"),
          std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE a><a/>")})
    {
        const Parsed parsed = ParseText(text);
        EXPECT_EQ(parsed.result, SAX_E_DTD_REFUSED) << text;
        // Nothing of the document reached the handler.
        EXPECT_EQ(parsed.lines, std::vector<std::string>{"start-document"}) << text;
    }
}

TEST(SaxReaderTest, AReadFailureIsTheParseResult)
{
    const CApartment apartment;
    auto reader = MakeReader();
    auto trace = MakeComObject<CTrace>();
    reader->putContentHandler(trace.Get());
    // Seven bytes in pieces of 2 come out as reads of 2, 2, 2 and 1. The next Read finds nothing
    // left and returns ERROR_INVALID_HANDLE, and parse must hand that code back instead of
    // reporting the unclosed <a>.
    auto stream = MakeComObject<CPieceStream>("<a><b/>", 2, HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
    EXPECT_EQ(Parse(reader.Get(), stream.Get()), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
}

TEST(SaxReaderTest, TheInputMustBeAStream)
{
    const CApartment apartment;
    auto reader = MakeReader();
    VARIANT input;
    VariantInit(&input);
    // An empty VARIANT, and a VT_UNKNOWN holding an object with no stream interface, are both
    // refused with E_INVALIDARG.
    EXPECT_EQ(reader->parse(input), E_INVALIDARG);
    input.vt = VT_UNKNOWN;
    // Detach hands the one reference to the variant, and VariantClear releases it.
    input.punkVal = MakeComObject<CTrace>().Detach();
    EXPECT_EQ(reader->parse(input), E_INVALIDARG);
    VariantClear(&input);
    // Without a handler the document is read all the same.
    auto stream = MakeComObject<CPieceStream>("<a/>", 100);
    EXPECT_EQ(Parse(reader.Get(), stream.Get()), S_OK);
}

TEST(SaxReaderTest, CreationByClassIdentifier)
{
    // object points at itself so the test can see that a failing call writes nullptr over it.
    void* object = &object;
    // Before this thread has joined an apartment, creation fails with CO_E_NOTINITIALIZED.
    EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, ISAXXMLReader::kIid, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    const CApartment apartment;
    EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, ISAXXMLReader::kIid, nullptr), E_POINTER);
    auto outer = MakeComObject<CTrace>();
    // Passing an outer unknown asks for aggregation, which the reader refuses.
    EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, outer.Get(), CLSCTX_ALL, ISAXXMLReader::kIid, &object),
              CLASS_E_NOAGGREGATION);
    // An interface id used as a class id names no registered class.
    EXPECT_EQ(CoCreateInstance(ISAXContentHandler::kIid, nullptr, CLSCTX_ALL, ISAXXMLReader::kIid, &object),
              REGDB_E_CLASSNOTREG);
    // A known class asked for an interface it lacks fails and clears the out pointer.
    EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, ISAXContentHandler::kIid, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // IUnknown is served; the one reference taken is released right away.
    ASSERT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IUnknown::kIid, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
}

} // namespace
