#include "prefilter/MarginSaxHandler.h"

#include "ZelCStringConversions.h"
#include "settings/PrintTicket.h"
#include "settings/ZelXmlText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr int32_t kShrinkImage = 1;
constexpr int32_t kClipImage = 2;

// Margins are in micrometres; page units are 1/96 inch.
double PageUnits(int32_t micrometres)
{
    return micrometres * 96.0 / 25400.0;
}

void AppendFixed(std::string& out, double value, int decimals)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ptr);
}

// A page's Width or Height: a decimal number with "." as its point, white space around it
// allowed; nullopt for anything else.
std::optional<double> PageDimension(std::u16string_view text)
{
    std::string ascii;
    for (const char16_t c : text)
    {
        if (c >= 0x80)
            return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    const std::string_view trimmed = ZelXmlText::Trim(ascii);
    double value = 0;
    const auto result = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (result.ec != std::errc() || result.ptr != trimmed.data() + trimmed.size())
        return std::nullopt;
    return value;
}

std::u16string_view View(const char16_t* text, int length)
{
    return text && length > 0 ? std::u16string_view(text, static_cast<size_t>(length)) : std::u16string_view();
}

} // namespace

std::optional<std::string> MarginCanvasStartTag(double width, double height, const MarginData& margins)
{
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return std::nullopt;
    const double m1 = PageUnits(margins.m_MarginSize[1]);
    const double m0 = PageUnits(margins.m_MarginSize[0]);
    double scale = 1, offsetX = 0, offsetY = 0;
    double left, top, right, bottom;
    if (margins.m_MarginMethod == kShrinkImage)
    {
        scale = std::min((width - 2 * m1) / width, (height - 2 * m0) / height);
        if (!(scale > 0))
            return std::nullopt;
        // The shrunk image is centred; the clip is the whole page with a unit to spare.
        offsetX = (1 - scale) * width * 0.5;
        offsetY = (1 - scale) * height * 0.5;
        left = -1;
        top = -1;
        right = width + 1;
        bottom = height + 1;
    }
    else
    {
        left = m1;
        top = m0;
        right = width - m1;
        bottom = height - m0;
        if (!(right > left) || !(bottom > top))
            return std::nullopt;
    }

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

void CWideToUTF8::Convert(std::u16string_view text)
{
    m_Text.clear();
    ZelCStringConversions::AppendWtoA(text, m_Text);
}

CMarginSaxHandler::CMarginSaxHandler(IPrintWriteStream* stream, const MarginData& margins)
    : m_Stream(stream), m_Margins(margins)
{
    if (!m_Stream)
        throw CXDException(E_POINTER);
}

// Evaluated at every event from the margin data, which the caller may change in between.
bool CMarginSaxHandler::Rewriting() const
{
    return (m_Margins.m_MarginMethod == kShrinkImage || m_Margins.m_MarginMethod == kClipImage) &&
           (m_Margins.m_MarginSize[0] >= 1 || m_Margins.m_MarginSize[1] >= 1);
}

HRESULT CMarginSaxHandler::startDocument()
{
    m_Markup = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    return WriteMarkup();
}

HRESULT CMarginSaxHandler::startPrefixMapping(const char16_t* prefix, int prefixLength, const char16_t* uri,
                                              int uriLength)
{
    m_Namespaces += u" xmlns";
    if (const std::u16string_view name = View(prefix, prefixLength); !name.empty())
    {
        m_Namespaces += u':';
        m_Namespaces += name;
    }
    m_Namespaces += u"=\"";
    ZelXmlText::AppendEncodedEntities(View(uri, uriLength), m_Namespaces);
    m_Namespaces += u'"';
    return S_OK;
}

HRESULT CMarginSaxHandler::startElement(const char16_t*, int, const char16_t*, int, const char16_t* qName,
                                        int qNameLength, ISAXAttributes* attributes)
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

void CMarginSaxHandler::StartElement(std::u16string_view name, ISAXAttributes* attributes)
{
    const bool rewriting = Rewriting();
    const bool isPage = rewriting && name == u"FixedPage";
    if (rewriting && name == u"FixedPage.Resources")
        name = u"Canvas.Resources";

    m_Markup.clear();
    if (m_TagOpen)
        m_Markup += u'>';
    m_Markup += u'<';
    m_Markup += name;
    m_TagOpen = true;
    m_LastElement = name;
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
        const char16_t* attributeName = nullptr;
        int nameLength = 0;
        if (const HRESULT result = attributes->getQName(i, &attributeName, &nameLength); FAILED(result))
            throw CXDException(result);
        const char16_t* value = nullptr;
        int valueLength = 0;
        if (FAILED(attributes->getValue(i, &value, &valueLength)))
            continue;
        const std::u16string_view attribute = View(attributeName, nameLength);
        if (isPage && attribute == u"Width")
            width = PageDimension(View(value, valueLength));
        else if (isPage && attribute == u"Height")
            height = PageDimension(View(value, valueLength));
        m_Markup += u' ';
        m_Markup += attribute;
        m_Markup += u"=\"";
        ZelXmlText::AppendEncodedEntities(View(value, valueLength), m_Markup);
        m_Markup += u'"';
    }
    if (!isPage)
        return;

    const std::optional<std::string> canvas =
        width && height ? MarginCanvasStartTag(*width, *height, m_Margins) : std::nullopt;
    if (!canvas)
        throw CXDException(XD_E_PAGE_GEOMETRY);
    m_Markup += u'>';
    m_Markup.append(canvas->begin(), canvas->end());
    m_TagOpen = false;
}

HRESULT CMarginSaxHandler::endElement(const char16_t*, int, const char16_t*, int, const char16_t* qName,
                                      int qNameLength)
{
    std::u16string_view name = View(qName, qNameLength);
    const bool rewriting = Rewriting();
    if (rewriting && name == u"FixedPage.Resources")
        name = u"Canvas.Resources";
    if (rewriting && name == u"FixedPage")
        m_Markup = u"</Canvas></FixedPage>";
    else if (m_TagOpen && name == m_LastElement)
        m_Markup = u"/>";
    else
    {
        m_Markup = u"</";
        m_Markup += name;
        m_Markup += u'>';
    }
    m_TagOpen = false;
    return WriteMarkup();
}

HRESULT CMarginSaxHandler::WriteMarkup()
{
    m_Output.Convert(m_Markup);
    const std::string& bytes = m_Output.Text();
    ULONG written = 0;
    const HRESULT result = m_Stream->WriteBytes(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    // A write that took less than all has lost markup: the page cannot be finished.
    if (SUCCEEDED(result) && written != bytes.size())
        return E_FAIL;
    return result;
}
