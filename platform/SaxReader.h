// A streaming XML reader that reports a document to a content handler as a sequence of events
// (start and end of each element with its attributes, namespace declarations, character data),
// made by class identifier with CoCreateInstance. The reader is namespace-aware: element and
// attribute names come as namespace URI, local name and qualified name, and the namespace
// declarations come as prefix mapping events instead of attributes.
//
// Texts are UTF-16 (UTF-8 for a handler that takes them so, ISAXContentHandlerUtf8 below),
// passed as pointer and length (not terminated) and borrowed for the call.
// The reader refuses document type declarations: a document that has one fails to parse
// before any of its entities could be expanded or fetched.
#pragma once

#include "PrintPipeline.h"
#include "SystemCodes.h"
#include "Unknown.h"
#include "Variant.h"

// A byte stream read from the start to its end.
class ISequentialStream : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");

    // Fills up to count bytes; *read gets the count. S_FALSE when fewer bytes than asked for
    // came because the stream ended.
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;

protected:
    ~ISequentialStream() = default;
};

// The attributes of one start tag, in document order; valid during the startElement call only.
// Namespace declarations are not among them.
class ISAXAttributes
{
public:
    virtual HRESULT getLength(int* length) = 0;
    // E_INVALIDARG for an index outside [0, length).
    virtual HRESULT getQName(int index, const char16_t** name, int* length) = 0;
    virtual HRESULT getValue(int index, const char16_t** value, int* length) = 0;

protected:
    ~ISAXAttributes() = default;
};

// Receives the events of a parse. A failure result of any operation stops the parse, and the
// parse returns that result.
class ISAXContentHandler : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{1545CDFA-9E4E-4497-A8A4-2BF7D0112C44}");

    virtual HRESULT startDocument() = 0;
    virtual HRESULT endDocument() = 0;
    // Before the start tag that declares the prefix (empty for the default namespace) ...
    virtual HRESULT startPrefixMapping(const char16_t* prefix, int prefixLength, const char16_t* uri,
                                       int uriLength) = 0;
    // ... and after its end tag.
    virtual HRESULT endPrefixMapping(const char16_t* prefix, int prefixLength) = 0;
    // qName is the name as written ("prefix:local" or "local").
    virtual HRESULT startElement(const char16_t* namespaceUri, int namespaceUriLength, const char16_t* localName,
                                 int localNameLength, const char16_t* qName, int qNameLength,
                                 ISAXAttributes* attributes) = 0;
    virtual HRESULT endElement(const char16_t* namespaceUri, int namespaceUriLength, const char16_t* localName,
                               int localNameLength, const char16_t* qName, int qNameLength) = 0;
    virtual HRESULT characters(const char16_t* text, int length) = 0;
    virtual HRESULT processingInstruction(const char16_t* target, int targetLength, const char16_t* data,
                                          int dataLength) = 0;

protected:
    ~ISAXContentHandler() = default;
};

// The attributes of one start tag with UTF-8 texts; otherwise as ISAXAttributes.
class ISAXAttributesUtf8
{
public:
    virtual HRESULT getLength(int* length) = 0;
    virtual HRESULT getQName(int index, const char** name, int* length) = 0;
    virtual HRESULT getValue(int index, const char** value, int* length) = 0;

protected:
    ~ISAXAttributesUtf8() = default;
};

// The events of ISAXContentHandler that carry texts, with the texts in UTF-8 as the reader has
// them. A handler that also offers this interface (asked with QueryInterface when a parse
// begins) is sent these in place of their UTF-16 forms, which spares converting every name
// and value there and, for a handler that writes UTF-8, back again. startDocument and
// endDocument still come through ISAXContentHandler.
class ISAXContentHandlerUtf8 : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{0DE4F683-0300-4C0B-A17A-EF6DFF9F908C}"); // ours

    virtual HRESULT startPrefixMapping(const char* prefix, int prefixLength, const char* uri, int uriLength) = 0;
    virtual HRESULT endPrefixMapping(const char* prefix, int prefixLength) = 0;
    virtual HRESULT startElement(const char* namespaceUri, int namespaceUriLength, const char* localName,
                                 int localNameLength, const char* qName, int qNameLength,
                                 ISAXAttributesUtf8* attributes) = 0;
    virtual HRESULT endElement(const char* namespaceUri, int namespaceUriLength, const char* localName,
                               int localNameLength, const char* qName, int qNameLength) = 0;
    virtual HRESULT characters(const char* text, int length) = 0;
    virtual HRESULT processingInstruction(const char* target, int targetLength, const char* data,
                                          int dataLength) = 0;

protected:
    ~ISAXContentHandlerUtf8() = default;
};

class ISAXXMLReader : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{A4F96ED0-F829-476E-81C0-CDC7BD2A0802}");

    // The reader keeps a reference; null removes the handler.
    virtual HRESULT putContentHandler(ISAXContentHandler* handler) = 0;
    // Parses the document read from input, a VT_UNKNOWN whose object is an ISequentialStream
    // (anything else: E_INVALIDARG). S_OK when the whole document was reported; a handler's
    // failure; the stream's read failure; SAX_E_NOT_WELL_FORMED or SAX_E_DTD_REFUSED.
    virtual HRESULT parse(VARIANT input) = 0;

protected:
    ~ISAXXMLReader() = default;
};

// The reader's class.
inline constexpr CLSID CLSID_SAXXMLReader60 = MakeGuid("{88D96A0C-F192-11D4-A65F-0040963251E5}");

// The input is not well-formed XML (or not in an encoding the reader knows).
inline constexpr HRESULT SAX_E_NOT_WELL_FORMED = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
// The input has a document type declaration.
inline constexpr HRESULT SAX_E_DTD_REFUSED = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
