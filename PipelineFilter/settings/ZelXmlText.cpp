/*
 * Text helpers for XML held as plain strings, working by substring search rather than parsing. A
 * pair of markers locates a section, the section locates an inner element, and that element's
 * value is read with entity decoding or replaced with entity encoding, including an inner element
 * written empty. Alongside these are white-space trimming and the chained checksum used by the
 * settings text form, and a global substring replace.
 */
#include "settings/ZelXmlText.h"

#include <array>
#include <cstdint>

namespace ZelXmlText {

namespace {

// "/>" must start less than this many bytes after an element's name for the element to count
// as an empty one of that name; further away it most likely belongs to another element.
constexpr size_t kEmptyElementReach = 20;

struct Entity
{
    char m_Character;
    std::string_view m_Text;
};

constexpr std::array<Entity, 5> kEntities{{
    {'&', "&amp;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
    {'"', "&quot;"},
    {'\'', "&apos;"},
}};

// The entity of a character, or nothing.
const Entity* EntityOf(char c)
{
    for (const Entity& entity : kEntities)
        if (c == entity.m_Character)
            return &entity;
    return nullptr;
}

// Which bytes are characters with an entity.
constexpr std::array<bool, 256> kHasEntity = [] {
    std::array<bool, 256> has{};
    for (const Entity& entity : kEntities)
        has[static_cast<unsigned char>(entity.m_Character)] = true;
    return has;
}();

// The first position at or after `from` of a character with an entity; text.size() when none.
size_t NextEntityCharacter(std::string_view text, size_t from)
{
    while (from < text.size() && !kHasEntity[static_cast<unsigned char>(text[from])])
        ++from;
    return from;
}

// Where the inner text between two markers lies inside `text`.
struct Span
{
    size_t m_Begin = 0;
    size_t m_End = 0;
};

// Finds the first open marker, then the first close marker after it; the span excludes both
// markers. In "<a>x</a>" with "<a>" and "</a>", begin is 3 and end is 4. Empty markers fail.
bool FindBetween(std::string_view text, std::string_view open, std::string_view close, Span& span)
{
    if (open.empty() || close.empty())
        return false;
    const size_t openAt = text.find(open);
    if (openAt == std::string_view::npos)
        return false;
    const size_t begin = openAt + open.size();
    const size_t closeAt = text.find(close, begin);
    if (closeAt == std::string_view::npos)
        return false;
    span = {begin, closeAt};
    return true;
}

// An inner element written empty: its name (the open marker cut before the first space or
// ">") followed closely by "/>". On success `nameEnd` is where the name ends and `slashAt`
// where "/>" starts, both inside `outer`.
bool FindEmptyElement(std::string_view outer, std::string_view innerOpen, size_t& nameEnd, size_t& slashAt)
{
    // The innerOpen "<Value>" gives the name "<Value". In "<Value />" the name ends at 6 and "/>"
    // starts at 7, one byte away, so the element counts as empty.
    const size_t cut = innerOpen.find_first_of(" >");
    const std::string_view name = innerOpen.substr(0, cut);
    if (name.empty())
        return false;
    // The first occurrence of the name anywhere in outer is the one used.
    const size_t nameAt = outer.find(name);
    if (nameAt == std::string_view::npos)
        return false;
    nameEnd = nameAt + name.size();
    slashAt = outer.find("/>", nameEnd);
    return slashAt != std::string_view::npos && slashAt - nameEnd < kEmptyElementReach;
}

bool IsWhiteSpace(char c)
{
    // The six ASCII white-space bytes, independent of any locale.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

// Returns the raw inner text, with entities left as they are.
bool GetTextBetween(std::string_view text, std::string_view open, std::string_view close, std::string& inner)
{
    inner.clear();
    Span span;
    if (!FindBetween(text, open, close, span))
        return false;
    inner.assign(text.substr(span.m_Begin, span.m_End - span.m_Begin));
    return true;
}

bool GetElementValue(std::string_view text, std::string_view outerOpen, std::string_view outerClose,
                     std::string_view innerOpen, std::string_view innerClose, std::string& value)
{
    value.clear();
    Span outerSpan;
    if (!FindBetween(text, outerOpen, outerClose, outerSpan))
        return false;
    // The inner element is searched for only inside this outer section.
    const std::string_view outer = text.substr(outerSpan.m_Begin, outerSpan.m_End - outerSpan.m_Begin);

    Span innerSpan;
    if (FindBetween(outer, innerOpen, innerClose, innerSpan))
    {
        value = DecodeEntities(outer.substr(innerSpan.m_Begin, innerSpan.m_End - innerSpan.m_Begin));
        return true;
    }
    size_t nameEnd = 0;
    size_t slashAt = 0;
    // An empty inner element succeeds, with value left as "".
    return FindEmptyElement(outer, innerOpen, nameEnd, slashAt);
}

bool SetElementValue(std::string& text, std::string_view outerOpen, std::string_view outerClose,
                     std::string_view innerOpen, std::string_view innerClose, std::string_view value)
{
    Span outerSpan;
    if (!FindBetween(text, outerOpen, outerClose, outerSpan))
        return false;
    const std::string_view outer =
        std::string_view(text).substr(outerSpan.m_Begin, outerSpan.m_End - outerSpan.m_Begin);
    // Spans found inside outer are relative to it, and base turns them into positions in text.
    // Because outer is a view of text, it is not read after text is modified.
    const size_t base = outerSpan.m_Begin;

    Span innerSpan;
    if (FindBetween(outer, innerOpen, innerClose, innerSpan))
    {
        text.replace(base + innerSpan.m_Begin, innerSpan.m_End - innerSpan.m_Begin, EncodeEntities(value));
        return true;
    }
    size_t nameEnd = 0;
    size_t slashAt = 0;
    if (!FindEmptyElement(outer, innerOpen, nameEnd, slashAt))
        return false;
    std::string opened = ">";
    opened += EncodeEntities(value);
    opened += innerClose;
    // Replaces everything from the end of the name through "/>" with ">", the encoded value and
    // the close marker. "<Value />" with value 5 and close "</Value>" becomes "<Value>5</Value>";
    // anything between the name and "/>" is dropped.
    text.replace(base + nameEnd, slashAt + 2 - nameEnd, opened);
    return true;
}

std::string EncodeEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendEncodedEntities(text, out);
    return out;
}

// Copies each run without entity characters in one append, then adds the entity: "a<b" gives
// "a&lt;b".
void AppendEncodedEntities(std::string_view text, std::string& out)
{
    size_t done = 0;
    for (size_t at = NextEntityCharacter(text, 0); at < text.size(); at = NextEntityCharacter(text, done))
    {
        out.append(text.data() + done, at - done);
        out += EntityOf(text[at])->m_Text;
        done = at + 1;
    }
    out.append(text.data() + done, text.size() - done);
}

// Decodes only the five named entities, in a single pass: "&amp;lt;" gives "&lt;", and other
// references such as "&#38;" pass through unchanged.
std::string DecodeEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        if (text[i] == '&')
        {
            bool decoded = false;
            const std::string_view rest = text.substr(i);
            for (const Entity& entity : kEntities)
                if (rest.starts_with(entity.m_Text))
                {
                    out += entity.m_Character;
                    i += entity.m_Text.size();
                    decoded = true;
                    break;
                }
            if (decoded)
                continue;
        }
        out += text[i++];
    }
    return out;
}

// Replaces non-overlapping matches from left to right, resuming the search in the original text
// after each match, so replacement text is never searched again. "aaa" with "aa" to "b" gives "ba"
// and returns 1. With no match, text is left untouched.
size_t ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return 0;
    size_t count = 0;
    size_t at = text.find(from);
    if (at == std::string::npos)
        return 0;
    std::string out;
    out.reserve(text.size());
    size_t done = 0;
    while (at != std::string::npos)
    {
        out.append(text, done, at - done);
        out += to;
        done = at + from.size();
        ++count;
        at = text.find(from, done);
    }
    out.append(text, done, std::string::npos);
    text = std::move(out);
    return count;
}

uint32_t TextChecksum(std::string_view text, uint32_t seed)
{
    uint32_t value = seed;
    for (const char c : text)
        value = value * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    return value;
}

// Returns a view into text, not a copy; text that is all white space gives an empty view.
std::string_view Trim(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && IsWhiteSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace ZelXmlText
