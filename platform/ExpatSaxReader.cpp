/*
 * Implements the SAX XML reader on expat. parse pulls bytes from an ISequentialStream into expat's
 * own buffer, and expat's static callbacks turn names, attributes and text into handler calls.
 * These are UTF-16 calls, or, when the handler also answers the UTF-8 interface, UTF-8 calls that
 * pass expat's own text. Names arrive as namespace triplets that SplitName cuts apart, and the
 * name, attribute and text buffers are reused, so later events overwrite what a handler was given.
 * The first failure, whether from a handler, a refused DOCTYPE or memory, is kept in m_Result,
 * stops the parser and becomes the result of parse.
 */
#include "ExpatSaxReader.h"

#include "ComObject.h"
#include "SaxReader.h"
#include "ZelCStringConversions.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Between namespace URI, local name and prefix in the names expat hands over. The character
// cannot occur in an XML 1.0 document, not even as a character reference.
constexpr char kNamespaceSeparator = '\x01';

// Bytes asked from the stream per read.
constexpr ULONG kReadBytes = 64 * 1024;

// The SAX interfaces take int lengths, so larger sizes are clamped: a 3 GB size is reported as
// INT_MAX.
int Length(size_t size)
{
    return size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// An element or attribute name as expat hands it over: "uri SEP local SEP prefix",
// "uri SEP local" or "local". Every part points into expat's text, the empty ones included.
struct CExpatName
{
    // Empty when the name has no namespace; the empty view still points into the name.
    std::string_view uri;
    std::string_view local;
    std::string_view prefix;
};

// strchrnul returns the terminating zero when no separator follows. For example, "urn:a SEP item
// SEP x" gives uri "urn:a", local "item" and prefix "x".
CExpatName SplitName(const char* expatName)
{
    // Most attribute names have no separator: one look finds their end.
    const char* first = strchrnul(expatName, kNamespaceSeparator);
    // No separator: the whole name is local, the empty uri points at its start and the empty
    // prefix at its terminator.
    if (!*first)
        return {std::string_view(expatName, 0), std::string_view(expatName, static_cast<size_t>(first - expatName)),
                std::string_view(first, 0)};
    // With only one separator (uri and local), second lands on the terminator and the prefix is
    // empty.
    const char* second = strchrnul(first + 1, kNamespaceSeparator);
    return {std::string_view(expatName, static_cast<size_t>(first - expatName)),
            std::string_view(first + 1, static_cast<size_t>(second - first - 1)),
            *second ? std::string_view(second + 1) : std::string_view(second, 0)};
}

// One element or attribute name in UTF-16: its URI, local name and qualified name, all in one
// buffer that keeps its capacity from name to name.
class CName
{
public:
    // m_Text holds the uri, then the local name, then "prefix:local" when there is a prefix. For
    // an ASCII uri "urn:a", local "item" and prefix "x", it becomes "urn:aitemx:item" with
    // QNameStart 9 and QNameLength 6.
    void Set(const char* expatName)
    {
        const CExpatName name = SplitName(expatName);
        m_Text.clear();
        ZelCStringConversions::AppendAtoW(name.uri, m_Text);
        m_UriLength = m_Text.size();
        ZelCStringConversions::AppendAtoW(name.local, m_Text);
        m_LocalLength = m_Text.size() - m_UriLength;
        // Without a prefix, the qualified name is the local name itself, so no copy is made.
        if (name.prefix.empty())
        {
            m_QNameStart = m_UriLength;
            m_QNameLength = m_LocalLength;
            return;
        }
        m_QNameStart = m_Text.size();
        ZelCStringConversions::AppendAtoW(name.prefix, m_Text);
        m_Text.push_back(u':');
        // Copies the local name out of the same buffer to finish the qualified name.
        m_Text.append(m_Text, m_UriLength, m_LocalLength);
        m_QNameLength = m_Text.size() - m_QNameStart;
    }

    // The parts lie back to back with no terminator between them, so each pointer is only
    // meaningful together with its length.
    const char16_t* Uri() const { return m_Text.data(); }
    int UriLength() const { return Length(m_UriLength); }
    const char16_t* Local() const { return m_Text.data() + m_UriLength; }
    int LocalLength() const { return Length(m_LocalLength); }
    const char16_t* QName() const { return m_Text.data() + m_QNameStart; }
    int QNameLength() const { return Length(m_QNameLength); }

private:
    std::u16string m_Text;
    size_t m_UriLength = 0;
    size_t m_LocalLength = 0;
    size_t m_QNameStart = 0;
    size_t m_QNameLength = 0;
};

// The same name in UTF-8: expat's own text, with the qualified name put together only when
// the name has a prefix.
class CUtf8Name
{
public:
    // The views point into expat's name string, so they are usable only while expat still holds
    // that string. m_Prefixed is rebuilt only for prefixed names.
    void Set(const char* expatName)
    {
        m_Name = SplitName(expatName);
        if (m_Name.prefix.empty())
            return;
        m_Prefixed.assign(m_Name.prefix);
        m_Prefixed += ':';
        m_Prefixed += m_Name.local;
    }

    const char* Uri() const { return m_Name.uri.data(); }
    int UriLength() const { return Length(m_Name.uri.size()); }
    const char* Local() const { return m_Name.local.data(); }
    int LocalLength() const { return Length(m_Name.local.size()); }
    // With no prefix, the qualified name is the local name, and any stale m_Prefixed is ignored.
    const char* QName() const { return m_Name.prefix.empty() ? m_Name.local.data() : m_Prefixed.data(); }
    int QNameLength() const { return Length(m_Name.prefix.empty() ? m_Name.local.size() : m_Prefixed.size()); }

private:
    CExpatName m_Name;
    std::string m_Prefixed;
};

// The attributes of the start tag being reported; the slots are reused from tag to tag.
class CAttributes final : public ISAXAttributes
{
public:
    // expat passes name and value pairs that end at a null name. The slots only grow, and m_Count
    // marks how many this tag uses.
    void Set(const char** expatAttributes)
    {
        m_Count = 0;
        for (const char** pair = expatAttributes; pair[0]; pair += 2)
        {
            // Both vectors grow together, so a name slot always has a matching value slot.
            if (m_Count == m_Names.size())
            {
                m_Names.emplace_back();
                m_Values.emplace_back();
            }
            m_Names[m_Count].Set(pair[0]);
            // Clearing instead of replacing keeps the string's capacity for the next tag.
            m_Values[m_Count].clear();
            ZelCStringConversions::AppendAtoW(pair[1], m_Values[m_Count]);
            ++m_Count;
        }
    }

    HRESULT getLength(int* length) override
    {
        if (!length)
            return E_POINTER;
        *length = Length(m_Count);
        return S_OK;
    }

    HRESULT getQName(int index, const char16_t** name, int* length) override
    {
        if (!name || !length)
            return E_POINTER;
        // The check is against m_Count, not the vector size, so slots left from an earlier tag
        // with more attributes cannot be reached.
        if (index < 0 || static_cast<size_t>(index) >= m_Count)
            return E_INVALIDARG;
        *name = m_Names[index].QName();
        *length = m_Names[index].QNameLength();
        return S_OK;
    }

    HRESULT getValue(int index, const char16_t** value, int* length) override
    {
        if (!value || !length)
            return E_POINTER;
        if (index < 0 || static_cast<size_t>(index) >= m_Count)
            return E_INVALIDARG;
        *value = m_Values[index].data();
        *length = Length(m_Values[index].size());
        return S_OK;
    }

private:
    size_t m_Count = 0;
    std::vector<CName> m_Names;
    std::vector<std::u16string> m_Values;
};

// The same attributes in UTF-8: the values are expat's own text.
class CUtf8Attributes final : public ISAXAttributesUtf8
{
public:
    // Keeps expat's own pair array, so the values are read straight from it and are usable only
    // during the start-element callback.
    void Set(const char** expatAttributes)
    {
        m_Pairs = expatAttributes;
        m_Count = 0;
        for (const char** pair = expatAttributes; pair[0]; pair += 2)
        {
            if (m_Count == m_Names.size())
                m_Names.emplace_back();
            m_Names[m_Count].Set(pair[0]);
            ++m_Count;
        }
    }

    HRESULT getLength(int* length) override
    {
        if (!length)
            return E_POINTER;
        *length = Length(m_Count);
        return S_OK;
    }

    HRESULT getQName(int index, const char** name, int* length) override
    {
        if (!name || !length)
            return E_POINTER;
        if (index < 0 || static_cast<size_t>(index) >= m_Count)
            return E_INVALIDARG;
        *name = m_Names[index].QName();
        *length = m_Names[index].QNameLength();
        return S_OK;
    }

    HRESULT getValue(int index, const char** value, int* length) override
    {
        if (!value || !length)
            return E_POINTER;
        if (index < 0 || static_cast<size_t>(index) >= m_Count)
            return E_INVALIDARG;
        *value = m_Pairs[2 * static_cast<size_t>(index) + 1];
        *length = Length(std::strlen(*value));
        return S_OK;
    }

private:
    const char** m_Pairs = nullptr;
    size_t m_Count = 0;
    std::vector<CUtf8Name> m_Names;
};

// Lets unique_ptr free an expat parser with XML_ParserFree.
struct CParserDelete
{
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

class CExpatSaxReader final : public CComObject<ISAXXMLReader>
{
public:
    // The UTF-8 view of the old handler is dropped here, and Parse queries the new one again. A
    // null handler is accepted, and a parse then reports no events.
    HRESULT putContentHandler(ISAXContentHandler* handler) override
    {
        m_Handler = CComRef<ISAXContentHandler>(handler);
        m_Utf8Handler = nullptr;
        return S_OK;
    }

    // Only an interface variant whose object answers ISequentialStream is read; anything else,
    // including a null object, gives E_INVALIDARG.
    HRESULT parse(VARIANT input) override
    {
        CComRef<ISequentialStream> stream;
        if (IUnknown* object = VariantInterface(input); input.vt == VT_UNKNOWN && object)
            object->QueryInterface(ISequentialStream::kIid, stream.PutVoid());
        if (!stream)
            return E_INVALIDARG;
        // Any exception thrown outside the callbacks becomes E_OUTOFMEMORY instead of crossing the
        // interface.
        try
        {
            return Parse(stream.Get());
        }
        catch (...)
        {
            return E_OUTOFMEMORY;
        }
    }

private:
    HRESULT Parse(ISequentialStream* stream)
    {
        // A new namespace-aware parser for each call, freed when Parse returns.
        std::unique_ptr<XML_ParserStruct, CParserDelete> parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
        if (!parser)
            return E_OUTOFMEMORY;
        // m_Parser lets Report stop this parser from inside callbacks.
        m_Parser = parser.get();
        m_Result = S_OK;
        // Triplets keep the prefix in each name, giving the three-part form that SplitName
        // expects.
        XML_SetReturnNSTriplet(m_Parser, XML_TRUE);
        XML_SetUserData(m_Parser, this);
        // Parameter entities are never expanded, so no external DTD content is pulled in.
        XML_SetParamEntityParsing(m_Parser, XML_PARAM_ENTITY_PARSING_NEVER);
        // The DOCTYPE handler refuses any document type declaration; see OnDoctype.
        XML_SetStartDoctypeDeclHandler(m_Parser, &CExpatSaxReader::OnDoctype);
        XML_SetElementHandler(m_Parser, &CExpatSaxReader::OnStartElement, &CExpatSaxReader::OnEndElement);
        XML_SetNamespaceDeclHandler(m_Parser, &CExpatSaxReader::OnStartNamespace, &CExpatSaxReader::OnEndNamespace);
        XML_SetCharacterDataHandler(m_Parser, &CExpatSaxReader::OnCharacters);
        XML_SetProcessingInstructionHandler(m_Parser, &CExpatSaxReader::OnProcessingInstruction);

        // Left null when the handler lacks the UTF-8 interface, which selects the UTF-16 path in
        // every callback.
        m_Utf8Handler = nullptr;
        if (m_Handler)
            m_Handler->QueryInterface(ISAXContentHandlerUtf8::kIid, m_Utf8Handler.PutVoid());
        // A failing startDocument ends the parse before any byte is read and returns that failure.
        if (m_Handler && !Report(m_Handler->startDocument()))
            return m_Result;
        for (bool last = false; !last;)
        {
            // Reading straight into expat's buffer avoids a copy of each block.
            void* buffer = XML_GetBuffer(m_Parser, kReadBytes);
            if (!buffer)
                return E_OUTOFMEMORY;
            ULONG read = 0;
            const HRESULT result = stream->Read(buffer, kReadBytes, &read);
            if (FAILED(result))
                return result;
            // expat's buffer holds only kReadBytes, so a stream that claims more is refused.
            if (read > kReadBytes)
                return E_FAIL;
            // S_FALSE or zero bytes marks the last block; bytes read together with S_FALSE are
            // still parsed, as the final block.
            last = result == S_FALSE || read == 0;
            // After a callback stops the parser, XML_ParseBuffer reports an error, so the kept
            // failure is returned rather than SAX_E_NOT_WELL_FORMED.
            if (XML_ParseBuffer(m_Parser, static_cast<int>(read), last) != XML_STATUS_OK)
                return FAILED(m_Result) ? m_Result : SAX_E_NOT_WELL_FORMED;
            if (FAILED(m_Result))
                return m_Result;
        }
        // endDocument is sent only after the whole input parsed, and its failure becomes the
        // result.
        if (m_Handler)
            Report(m_Handler->endDocument());
        return m_Result;
    }

    // expat's user data is the reader that Parse registered.
    static CExpatSaxReader& Self(void* data) { return *static_cast<CExpatSaxReader*>(data); }

    // Keeps the first failure and stops the parser at it; true when the parse goes on.
    bool Report(HRESULT result)
    {
        // Only the first failure is kept. The parser is stopped without the option to resume, so
        // expat delivers no further input.
        if (FAILED(result) && SUCCEEDED(m_Result))
        {
            m_Result = result;
            XML_StopParser(m_Parser, XML_FALSE);
        }
        return SUCCEEDED(m_Result);
    }

    // Runs one handler call unless the parse has already failed; an exception from our side
    // of the call stops the parse instead of crossing the parser's frames.
    template <typename Call>
    static void Dispatch(void* data, Call&& call)
    {
        // Without a handler, events are dropped. After a failure, any events expat still delivers
        // are ignored.
        CExpatSaxReader& self = Self(data);
        if (!self.m_Handler || FAILED(self.m_Result))
            return;
        try
        {
            self.Report(call(self));
        }
        catch (...)
        {
            self.Report(E_OUTOFMEMORY);
        }
    }

    // Calls Report directly rather than through Dispatch, so a DOCTYPE ends the parse even when no
    // handler is set.
    static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        Self(data).Report(SAX_E_DTD_REFUSED);
    }

    // The UTF-8 handler takes precedence. Each path overwrites its own shared name and attribute
    // buffers.
    static void XMLCALL OnStartElement(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        Dispatch(data, [&](CExpatSaxReader& self) {
            if (self.m_Utf8Handler)
            {
                self.m_Utf8Name.Set(name);
                self.m_Utf8Attributes.Set(attributes);
                const CUtf8Name& n = self.m_Utf8Name;
                return self.m_Utf8Handler->startElement(n.Uri(), n.UriLength(), n.Local(), n.LocalLength(), n.QName(),
                                                        n.QNameLength(), &self.m_Utf8Attributes);
            }
            self.m_Name.Set(name);
            self.m_Attributes.Set(attributes);
            const CName& n = self.m_Name;
            return self.m_Handler->startElement(n.Uri(), n.UriLength(), n.Local(), n.LocalLength(), n.QName(),
                                                n.QNameLength(), &self.m_Attributes);
        });
    }

    static void XMLCALL OnEndElement(void* data, const XML_Char* name)
    {
        Dispatch(data, [&](CExpatSaxReader& self) {
            if (self.m_Utf8Handler)
            {
                self.m_Utf8Name.Set(name);
                const CUtf8Name& n = self.m_Utf8Name;
                return self.m_Utf8Handler->endElement(n.Uri(), n.UriLength(), n.Local(), n.LocalLength(), n.QName(),
                                                      n.QNameLength());
            }
            self.m_Name.Set(name);
            const CName& n = self.m_Name;
            return self.m_Handler->endElement(n.Uri(), n.UriLength(), n.Local(), n.LocalLength(), n.QName(),
                                              n.QNameLength());
        });
    }

    // expat passes a null prefix for the default namespace and a null uri when a prefix is
    // undeclared; both become empty strings.
    static void XMLCALL OnStartNamespace(void* data, const XML_Char* prefix, const XML_Char* uri)
    {
        Dispatch(data, [&](CExpatSaxReader& self) {
            if (self.m_Utf8Handler)
            {
                const std::string_view p(prefix ? prefix : ""), u(uri ? uri : "");
                return self.m_Utf8Handler->startPrefixMapping(p.data(), Length(p.size()), u.data(), Length(u.size()));
            }
            // Prefix and uri share m_Text back to back and are split at prefixLength.
            self.m_Text.clear();
            ZelCStringConversions::AppendAtoW(prefix ? prefix : "", self.m_Text);
            const size_t prefixLength = self.m_Text.size();
            ZelCStringConversions::AppendAtoW(uri ? uri : "", self.m_Text);
            return self.m_Handler->startPrefixMapping(self.m_Text.data(), Length(prefixLength),
                                                      self.m_Text.data() + prefixLength,
                                                      Length(self.m_Text.size() - prefixLength));
        });
    }

    // A null prefix, for the default namespace, is reported as an empty one.
    static void XMLCALL OnEndNamespace(void* data, const XML_Char* prefix)
    {
        Dispatch(data, [&](CExpatSaxReader& self) {
            if (self.m_Utf8Handler)
            {
                const std::string_view p(prefix ? prefix : "");
                return self.m_Utf8Handler->endPrefixMapping(p.data(), Length(p.size()));
            }
            self.m_Text.clear();
            ZelCStringConversions::AppendAtoW(prefix ? prefix : "", self.m_Text);
            return self.m_Handler->endPrefixMapping(self.m_Text.data(), Length(self.m_Text.size()));
        });
    }

    // expat's text is not zero-terminated and one run of text may come in several calls. The
    // length is in bytes, and the UTF-16 length comes from the converted size.
    static void XMLCALL OnCharacters(void* data, const XML_Char* text, int length)
    {
        Dispatch(data, [&](CExpatSaxReader& self) {
            if (self.m_Utf8Handler)
                return self.m_Utf8Handler->characters(text, length);
            self.m_Text.clear();
            ZelCStringConversions::AppendAtoW(std::string_view(text, static_cast<size_t>(length)), self.m_Text);
            return self.m_Handler->characters(self.m_Text.data(), Length(self.m_Text.size()));
        });
    }

    // expat gives target and data as zero-terminated strings; the data may be empty.
    static void XMLCALL OnProcessingInstruction(void* data, const XML_Char* target, const XML_Char* text)
    {
        Dispatch(data, [&](CExpatSaxReader& self) {
            if (self.m_Utf8Handler)
            {
                const std::string_view t(target), d(text);
                return self.m_Utf8Handler->processingInstruction(t.data(), Length(t.size()), d.data(),
                                                                 Length(d.size()));
            }
            // Target and data share m_Text and are split at targetLength.
            self.m_Text.clear();
            ZelCStringConversions::AppendAtoW(target, self.m_Text);
            const size_t targetLength = self.m_Text.size();
            ZelCStringConversions::AppendAtoW(text, self.m_Text);
            return self.m_Handler->processingInstruction(self.m_Text.data(), Length(targetLength),
                                                         self.m_Text.data() + targetLength,
                                                         Length(self.m_Text.size() - targetLength));
        });
    }

    // May be null; then Dispatch drops every event.
    CComRef<ISAXContentHandler> m_Handler;
    // The same handler when it takes the events in UTF-8 (for the parse under way).
    CComRef<ISAXContentHandlerUtf8> m_Utf8Handler;
    // Set only while Parse runs.
    XML_Parser m_Parser = nullptr;
    // The first failure of the current parse, or S_OK.
    HRESULT m_Result = S_OK;
    CName m_Name;
    CAttributes m_Attributes;
    CUtf8Name m_Utf8Name;
    CUtf8Attributes m_Utf8Attributes;
    // Scratch buffer for namespace, character and processing-instruction text in UTF-16.
    std::u16string m_Text;
};

} // namespace

// reader holds the creator's reference, and *out gets its own from QueryInterface, so
// E_NOINTERFACE comes back with *out null.
HRESULT CreateExpatSaxReader(REFIID riid, void** out)
{
    CComRef<CExpatSaxReader> reader;
    try
    {
        // An allocation failure of the new object is returned as E_OUTOFMEMORY.
        reader = MakeComObject<CExpatSaxReader>();
    }
    catch (...)
    {
        return E_OUTOFMEMORY;
    }
    return reader->QueryInterface(riid, out);
}
