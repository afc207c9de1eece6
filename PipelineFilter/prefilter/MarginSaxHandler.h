// The margin page rewriter: a content handler of the XML reader that copies a fixed page's
// markup to a write stream and wraps the page's content in one canvas, whose render transform
// shrinks the page image into the margins ("ShrinkImage") or whose clip cuts off what lies in
// them ("ClipImage"). The page's resource dictionary moves into that canvas as
// "Canvas.Resources". Out goes UTF-8 without a byte order mark, one write per event; empty
// elements are written self-closed; character data, comments and processing instructions are
// dropped (fixed page markup carries everything in elements and attributes).
#pragma once

#include "ComObject.h"
#include "PrintPipeline.h"
#include "SaxReader.h"
#include "base/HResultError.h"

#include <optional>
#include <string>
#include <string_view>

struct MarginData;

// The rewriter's own exception; every handler operation turns it into its result.
class CXDException : public CHResultError
{
public:
    using CHResultError::CHResultError;
};

// The page's Width or Height is missing or not a positive number, or the margins leave no
// room for the page's content: the page is not rewritten.
inline constexpr HRESULT XD_E_PAGE_GEOMETRY = E_INVALIDARG;

// Reference counting and QueryInterface for one interface.
template <typename Interface>
using CUnknown = CComObject<Interface>;

// A content handler that takes every event and does nothing with it.
class CSaxHandler : public CUnknown<ISAXContentHandler>
{
public:
    HRESULT startDocument() override { return S_OK; }
    HRESULT endDocument() override { return S_OK; }
    HRESULT startPrefixMapping(const char16_t*, int, const char16_t*, int) override { return S_OK; }
    HRESULT endPrefixMapping(const char16_t*, int) override { return S_OK; }
    HRESULT startElement(const char16_t*, int, const char16_t*, int, const char16_t*, int, ISAXAttributes*) override
    {
        return S_OK;
    }
    HRESULT endElement(const char16_t*, int, const char16_t*, int, const char16_t*, int) override { return S_OK; }
    HRESULT characters(const char16_t*, int) override { return S_OK; }
    HRESULT processingInstruction(const char16_t*, int, const char16_t*, int) override { return S_OK; }
};

// The margin page rewriter. It takes the reader's events in UTF-8 (ISAXContentHandlerUtf8) and
// builds each event's markup in UTF-8, the encoding it writes: the markup is mostly the page's
// own names and values, which then pass through unconverted. Events that come in UTF-16 are
// converted and handled the same way.
class CMarginSaxHandler final : public CSaxHandler, public ISAXContentHandlerUtf8
{
public:
    // Throws CXDException(E_POINTER) for a null stream. The margins are borrowed.
    CMarginSaxHandler(IPrintWriteStream* stream, const MarginData& margins);

    // One object behind both interfaces; ISAXContentHandler is its identity.
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return CSaxHandler::AddRef(); }
    ULONG Release() override { return CSaxHandler::Release(); }

    HRESULT startDocument() override;
    HRESULT startPrefixMapping(const char16_t* prefix, int prefixLength, const char16_t* uri, int uriLength) override;
    HRESULT startElement(const char16_t* namespaceUri, int namespaceUriLength, const char16_t* localName,
                         int localNameLength, const char16_t* qName, int qNameLength,
                         ISAXAttributes* attributes) override;
    HRESULT endElement(const char16_t* namespaceUri, int namespaceUriLength, const char16_t* localName,
                       int localNameLength, const char16_t* qName, int qNameLength) override;
    using CSaxHandler::characters;
    using CSaxHandler::endPrefixMapping;
    using CSaxHandler::processingInstruction;

    // Keeps a namespace declaration for the next start tag: the reader does not report
    // declarations among the attributes, and the page must keep them.
    HRESULT startPrefixMapping(const char* prefix, int prefixLength, const char* uri, int uriLength) override;
    HRESULT endPrefixMapping(const char*, int) override { return S_OK; }
    HRESULT startElement(const char* namespaceUri, int namespaceUriLength, const char* localName,
                         int localNameLength, const char* qName, int qNameLength,
                         ISAXAttributesUtf8* attributes) override;
    HRESULT endElement(const char* namespaceUri, int namespaceUriLength, const char* localName, int localNameLength,
                       const char* qName, int qNameLength) override;
    HRESULT characters(const char*, int) override { return S_OK; }
    HRESULT processingInstruction(const char*, int, const char*, int) override { return S_OK; }

private:
    ~CMarginSaxHandler() override = default;

    bool Rewriting() const;
    void StartElement(std::string_view name, ISAXAttributesUtf8* attributes);
    void EndElement(std::string_view name);
    // Writes the event's markup in one call.
    HRESULT WriteMarkup();

    CComRef<IPrintWriteStream> m_Stream;
    std::string m_LastElement;
    bool m_TagOpen = false;
    const MarginData& m_Margins;
    // Declarations of the next start tag, already in markup form.
    std::string m_Namespaces;
    std::string m_Markup;
};

// The canvas start tag that wraps a page of that width and height (page units, 1/96 inch) for
// the margin data's method; nullopt when the size is not positive and finite, or the margins
// leave no positive scale (shrink) or no positive clip area (clip).
std::optional<std::string> MarginCanvasStartTag(double width, double height, const MarginData& margins);
