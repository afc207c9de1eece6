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

// UTF-16 markup to the UTF-8 bytes that are written; keeps its buffer from text to text.
class CWideToUTF8
{
public:
    void Convert(std::u16string_view text);
    const std::string& Text() const { return m_Text; }

private:
    std::string m_Text;
};

class CMarginSaxHandler final : public CSaxHandler
{
public:
    // Throws CXDException(E_POINTER) for a null stream. The margins are borrowed.
    CMarginSaxHandler(IPrintWriteStream* stream, const MarginData& margins);

    HRESULT startDocument() override;
    // Keeps a namespace declaration for the next start tag: the reader does not report
    // declarations among the attributes, and the page must keep them.
    HRESULT startPrefixMapping(const char16_t* prefix, int prefixLength, const char16_t* uri, int uriLength) override;
    HRESULT startElement(const char16_t* namespaceUri, int namespaceUriLength, const char16_t* localName,
                         int localNameLength, const char16_t* qName, int qNameLength,
                         ISAXAttributes* attributes) override;
    HRESULT endElement(const char16_t* namespaceUri, int namespaceUriLength, const char16_t* localName,
                       int localNameLength, const char16_t* qName, int qNameLength) override;

private:
    ~CMarginSaxHandler() override = default;

    bool Rewriting() const;
    void StartElement(std::u16string_view name, ISAXAttributes* attributes);
    // Converts the event's markup and writes it in one call.
    HRESULT WriteMarkup();

    CComRef<IPrintWriteStream> m_Stream;
    std::u16string m_LastElement;
    bool m_TagOpen = false;
    const MarginData& m_Margins;
    // Declarations of the next start tag, already in markup form.
    std::u16string m_Namespaces;
    std::u16string m_Markup;
    CWideToUTF8 m_Output;
};

// The canvas start tag that wraps a page of that width and height (page units, 1/96 inch) for
// the margin data's method; nullopt when the size is not positive and finite, or the margins
// leave no positive scale (shrink) or no positive clip area (clip).
std::optional<std::string> MarginCanvasStartTag(double width, double height, const MarginData& margins);
