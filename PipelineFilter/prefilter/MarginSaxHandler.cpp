/*
 * Turns the XML reader's events into the rewritten page's markup: each start or end event builds
 * its text in m_Markup and writes it in one call. Events in UTF-16 are converted to UTF-8 and
 * handed to the same StartElement and EndElement that the UTF-8 events use. Namespace declarations
 * gather in m_Namespaces and go into the next start tag; m_TagOpen and m_LastElement leave the
 * last start tag unclosed, so an end that follows at once can self-close. On a FixedPage start,
 * the canvas tag from MarginCanvasStartTag is added, and the page's end closes that canvas first.
 */
#include "prefilter/MarginSaxHandler.h"

#include "prefilter/MarginGeometry.h"

#include "ZelCStringConversions.h"
#include "settings/PrintTicket.h"
#include "settings/ZelXmlText.h"

#include <charconv>
#include <map>

namespace {

// Margin method values as they are held in the margin data's m_MarginMethod.
constexpr int32_t kShrinkImage = 1;
constexpr int32_t kClipImage = 2;

void AppendFixed(std::string& out, double value, int decimals)
{
    char buffer[64];
    // Fixed notation with that many decimals: 0.9 with 3 gives "0.900", and 48 with 2 gives
    // "48.00".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ptr);
}

// A page's Width or Height: a decimal number with "." as its point, white space around it
// allowed; nullopt for anything else.
std::optional<double> PageDimension(std::string_view text)
{
    const std::string_view trimmed = ZelXmlText::Trim(text);
    double value = 0;
    // from_chars takes no leading "+" and no trailing text: " 816 " gives 816, while "816px" and
    // "" give nullopt. A minus sign, an exponent, "inf" or "nan" still parse; MarginGeometry turns
    // away sizes that are not positive and finite.
    const auto result = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (result.ec != std::errc() || result.ptr != trimmed.data() + trimmed.size())
        return std::nullopt;
    return value;
}

std::string_view View(const char* text, int length)
{
    // A null pointer, or a length of zero or less, is read as empty text.
    return text && length > 0 ? std::string_view(text, static_cast<size_t>(length)) : std::string_view();
}

std::string Utf8(const char16_t* text, int length)
{
    return text && length > 0 ? WtoA(std::u16string_view(text, static_cast<size_t>(length))) : std::string();
}

// A start tag's UTF-16 attributes read in UTF-8, for the events that come in UTF-16. Each
// attribute's texts are converted once and kept for the rest of the event.
class CAttributesInUtf8 final : public ISAXAttributesUtf8
{
public:
    explicit CAttributesInUtf8(ISAXAttributes* attributes) : m_Attributes(attributes) {}

    HRESULT getLength(int* length) override { return m_Attributes->getLength(length); }

    HRESULT getQName(int index, const char** name, int* length) override
    {
        return Convert(index, &ISAXAttributes::getQName, m_Names, name, length);
    }

    HRESULT getValue(int index, const char** value, int* length) override
    {
        return Convert(index, &ISAXAttributes::getValue, m_Values, value, length);
    }

private:
    using Get = HRESULT (ISAXAttributes::*)(int, const char16_t**, int*);

    // Each index keeps its converted text in its own map node, so the pointer handed out for one
    // attribute stays valid while others are converted; asking for the same index again replaces
    // that index's text.
    HRESULT Convert(int index, Get get, std::map<int, std::string>& kept, const char** text, int* length)
    {
        if (!text || !length)
            return E_POINTER;
        const char16_t* wide = nullptr;
        int wideLength = 0;
        if (const HRESULT result = (m_Attributes->*get)(index, &wide, &wideLength); FAILED(result))
            return result;
        const std::string& converted = kept[index] = Utf8(wide, wideLength);
        *text = converted.data();
        *length = static_cast<int>(converted.size());
        return S_OK;
    }

    ISAXAttributes* m_Attributes;
    std::map<int, std::string> m_Names;
    std::map<int, std::string> m_Values;
};

} // namespace

std::optional<std::string> MarginCanvasStartTag(double width, double height, const MarginData& margins)
{
    const std::optional<CMarginGeometry> geometry = MarginGeometry(width, height, margins);
    if (!geometry)
        return std::nullopt;
    const double scale = geometry->m_Scale, offsetX = geometry->m_OffsetX, offsetY = geometry->m_OffsetY;
    const double left = geometry->m_ClipLeft, top = geometry->m_ClipTop, right = geometry->m_ClipRight,
                 bottom = geometry->m_ClipBottom;

    // The transform is written as the matrix "scale,0,0,scale,offsetX,offsetY" and the clip as a
    // closed four-corner path. For scale 0.9, offsets 40 and 52, and a clip from 0,0 to 816,1056,
    // the tag is <Canvas RenderTransform="0.900,0,0,0.900,40.000,52.000" Clip="M 0.00,0.00 L
    // 816.00,0.00 L 816.00,1056.00 L 0.00, 1056.00 Z">.
    std::string tag = "<Canvas RenderTransform=\"";
    AppendFixed(tag, scale, 3);
    tag += ",0,0,";
    AppendFixed(tag, scale, 3);
    tag += ',';
    AppendFixed(tag, offsetX, 3);
    tag += ',';
    AppendFixed(tag, offsetY, 3);
    tag += "\" Clip=\"M ";
    const double corners[][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (int i = 0; i < 4; ++i)
    {
        if (i)
            tag += " L ";
        AppendFixed(tag, corners[i][0], 2);
        // The last corner has a space after its comma.
        tag += i == 3 ? ", " : ",";
        AppendFixed(tag, corners[i][1], 2);
    }
    tag += " Z\">";
    return tag;
}

CMarginSaxHandler::CMarginSaxHandler(IPrintWriteStream* stream, const MarginData& margins)
    : m_Stream(stream), m_Margins(margins)
{
    if (!m_Stream)
        throw CXDException(E_POINTER);
}

HRESULT CMarginSaxHandler::QueryInterface(REFIID riid, void** out)
{
    // Only the UTF-8 handler interface is answered here, by a cast to that base; every other
    // interface, identity included, is left to CSaxHandler, so both paths share one reference
    // count.
    if (out && riid == ISAXContentHandlerUtf8::kIid)
    {
        *out = static_cast<ISAXContentHandlerUtf8*>(this);
        AddRef();
        return S_OK;
    }
    return CSaxHandler::QueryInterface(riid, out);
}

// Evaluated at every event from the margin data, which the caller may change in between.
bool CMarginSaxHandler::Rewriting() const
{
    // True for method ShrinkImage or ClipImage with at least one margin size of 1 or more: sizes 0
    // and 0.5 give false, while 0 and 1 give true.
    return (m_Margins.m_MarginMethod == kShrinkImage || m_Margins.m_MarginMethod == kClipImage) &&
           (m_Margins.m_MarginSize[0] >= 1 || m_Margins.m_MarginSize[1] >= 1);
}

HRESULT CMarginSaxHandler::startDocument()
{
    // The declaration is the first thing written and says utf-8; no byte order mark comes before
    // it.
    m_Markup = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    return WriteMarkup();
}

HRESULT CMarginSaxHandler::startPrefixMapping(const char16_t* prefix, int prefixLength, const char16_t* uri,
                                              int uriLength)
{
    try
    {
        // Both texts are converted once and the UTF-8 overload does the work, so the two paths
        // write the same markup.
        const std::string p = Utf8(prefix, prefixLength), u = Utf8(uri, uriLength);
        return startPrefixMapping(p.data(), static_cast<int>(p.size()), u.data(), static_cast<int>(u.size()));
    }
    catch (...)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CMarginSaxHandler::startPrefixMapping(const char* prefix, int prefixLength, const char* uri, int uriLength)
{
    try
    {
        // A prefix "x" with uri "urn:a" adds xmlns:x="urn:a" and an empty prefix adds the default
        // xmlns="urn:a"; several declarations before one start tag pile up here. The uri is
        // entity-encoded, so a quote in it cannot end the attribute.
        m_Namespaces += " xmlns";
        if (const std::string_view name = View(prefix, prefixLength); !name.empty())
        {
            m_Namespaces += ':';
            m_Namespaces += name;
        }
        m_Namespaces += "=\"";
        ZelXmlText::AppendEncodedEntities(View(uri, uriLength), m_Namespaces);
        m_Namespaces += '"';
        return S_OK;
    }
    catch (...)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CMarginSaxHandler::startElement(const char16_t*, int, const char16_t*, int, const char16_t* qName,
                                        int qNameLength, ISAXAttributes* attributes)
{
    try
    {
        // The wrapper lives only for this event, so the texts it converts are freed once the tag
        // is written; a null attributes object is passed on as null, and StartElement throws
        // E_POINTER for it.
        std::optional<CAttributesInUtf8> converted;
        if (attributes)
            converted.emplace(attributes);
        StartElement(Utf8(qName, qNameLength), converted ? &*converted : nullptr);
        return WriteMarkup();
    }
    catch (const CXDException& e)
    {
        return e.Result();
    }
    catch (...)
    {
        return E_FAIL;
    }
}

HRESULT CMarginSaxHandler::startElement(const char*, int, const char*, int, const char* qName, int qNameLength,
                                        ISAXAttributesUtf8* attributes)
{
    try
    {
        StartElement(View(qName, qNameLength), attributes);
        return WriteMarkup();
    }
    catch (const CXDException& e)
    {
        return e.Result();
    }
    catch (...)
    {
        return E_FAIL;
    }
}

void CMarginSaxHandler::StartElement(std::string_view name, ISAXAttributesUtf8* attributes)
{
    // Renaming happens only while rewriting, since the resources then move inside the canvas that
    // follows the FixedPage tag.
    const bool rewriting = Rewriting();
    const bool isPage = rewriting && name == "FixedPage";
    if (rewriting && name == "FixedPage.Resources")
        name = "Canvas.Resources";

    m_Markup.clear();
    // The previous start tag was left open for a possible self-close; a child starting now closes
    // it.
    if (m_TagOpen)
        m_Markup += '>';
    m_Markup += '<';
    m_Markup += name;
    m_TagOpen = true;
    // The name is stored after any renaming, so EndElement compares against the renamed form.
    m_LastElement = name;
    // Declarations come right after the name, before the attributes, and are used up by this tag.
    m_Markup += m_Namespaces;
    m_Namespaces.clear();

    int count = 0;
    if (!attributes)
        throw CXDException(E_POINTER);
    if (const HRESULT result = attributes->getLength(&count); FAILED(result))
        throw CXDException(result);
    std::optional<double> width, height;
    for (int i = 0; i < count; ++i)
    {
        const char* attributeName = nullptr;
        int nameLength = 0;
        if (const HRESULT result = attributes->getQName(i, &attributeName, &nameLength); FAILED(result))
            throw CXDException(result);
        const char* value = nullptr;
        int valueLength = 0;
        // An attribute whose value cannot be read is left out of the output, while a name that
        // cannot be read ends the event.
        if (FAILED(attributes->getValue(i, &value, &valueLength)))
            continue;
        const std::string_view attribute = View(attributeName, nameLength);
        // Width and Height are parsed only on a FixedPage while rewriting, and are still copied as
        // they stand; if Width appears twice, the last one is kept.
        if (isPage && attribute == "Width")
            width = PageDimension(View(value, valueLength));
        else if (isPage && attribute == "Height")
            height = PageDimension(View(value, valueLength));
        m_Markup += ' ';
        m_Markup += attribute;
        m_Markup += "=\"";
        ZelXmlText::AppendEncodedEntities(View(value, valueLength), m_Markup);
        m_Markup += '"';
    }
    if (!isPage)
        return;

    // A missing or unparsable Width or Height, like a geometry with no room, fails the event with
    // XD_E_PAGE_GEOMETRY, which ends the parse. The page tag is closed here and the canvas opened
    // after it, so the FixedPage is never self-closed and its content lands inside the canvas.
    const std::optional<std::string> canvas =
        width && height ? MarginCanvasStartTag(*width, *height, m_Margins) : std::nullopt;
    if (!canvas)
        throw CXDException(XD_E_PAGE_GEOMETRY);
    m_Markup += '>';
    m_Markup += *canvas;
    m_TagOpen = false;
}

HRESULT CMarginSaxHandler::endElement(const char16_t*, int, const char16_t*, int, const char16_t* qName,
                                      int qNameLength)
{
    try
    {
        EndElement(Utf8(qName, qNameLength));
        return WriteMarkup();
    }
    catch (...)
    {
        // Both end overloads report any throw, including one from the conversion, as out of
        // memory.
        return E_OUTOFMEMORY;
    }
}

HRESULT CMarginSaxHandler::endElement(const char*, int, const char*, int, const char* qName, int qNameLength)
{
    try
    {
        EndElement(View(qName, qNameLength));
        return WriteMarkup();
    }
    catch (...)
    {
        return E_OUTOFMEMORY;
    }
}

void CMarginSaxHandler::EndElement(std::string_view name)
{
    const bool rewriting = Rewriting();
    if (rewriting && name == "FixedPage.Resources")
        name = "Canvas.Resources";
    // The FixedPage end must close the canvas that was opened after its start tag.
    if (rewriting && name == "FixedPage")
        m_Markup = "</Canvas></FixedPage>";
    else if (m_TagOpen && name == m_LastElement)
        m_Markup = "/>";
    else
    {
        m_Markup = "</";
        m_Markup += name;
        m_Markup += '>';
    }
    m_TagOpen = false;
}

HRESULT CMarginSaxHandler::WriteMarkup()
{
    ULONG written = 0;
    const HRESULT result = m_Stream->WriteBytes(m_Markup.data(), static_cast<ULONG>(m_Markup.size()), &written);
    // A write that took less than all has lost markup: the page cannot be finished.
    if (SUCCEEDED(result) && written != m_Markup.size())
        return E_FAIL;
    return result;
}
