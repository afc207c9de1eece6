/*
 * Reads and writes a print queue's text file one line at a time. Each line keeps its raw text and
 * its own ending, so Format reproduces the parsed text exactly apart from lines replaced through
 * SetField or SetValue. Lines of the form key=value with a known field key, or data.<name>=<type
 * tag>:<payload>, are decoded into text or a typed value; all other lines pass through untouched.
 * Escaping keeps every value on one line, and queue names map to file names by percent-encoding
 * that QueueNameOfFile reverses for one spelling only.
 */
#include "QueueFile.h"

#include "Spooler.h"

#include <charconv>
#include <utility>

namespace {

// The start of every key that names a printer data value.
constexpr std::string_view kDataPrefix = "data.";
constexpr std::string_view kQueueExtension = ".queue";
// Upper-case digits only; QueueNameOfFile relies on this, because its round trip rejects
// lower-case spellings.
constexpr char kHexDigits[] = "0123456789ABCDEF";

struct ValueType
{
    uint32_t type;
    std::string_view tag;
};
// Each tag ends with a colon, so a payload matches at most one of them.
constexpr ValueType kValueTypes[] = {{REG_SZ, "REG_SZ:"}, {REG_EXPAND_SZ, "REG_EXPAND_SZ:"}, {REG_DWORD, "REG_DWORD:"}};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Backslash, newline, CR and tab get short escapes, so no value spans lines. Other control bytes
// and DEL become \xHH, and in names '=' does too, because ReadLine splits at the first '='. For
// example, the name a=b is written as a\x3Db. Bytes from 0x80 up pass unchanged, so UTF-8 stays as
// it is.
std::string Escape(std::string_view bytes, bool isName)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes)
    {
        const auto byte = static_cast<unsigned char>(c);
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F || (isName && c == '='))
            {
                out += "\\x";
                out += kHexDigits[byte >> 4];
                out += kHexDigits[byte & 0xF];
            }
            else
            {
                out += c;
            }
        }
    }
    return out;
}

// Reverses Escape and accepts lower-case hex as well. A trailing lone backslash, an unknown escape
// or a \x without two hex digits makes the whole text fail.
bool Unescape(std::string_view text, std::string& bytes)
{
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\')
        {
            bytes += text[i];
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i])
        {
        case '\\': bytes += '\\'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'x':
        {
            // i is at the 'x', so two more characters need text.size() - i of at least 3.
            if (text.size() - i < 3)
                return false;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// Value names match without regard to ASCII letter case, as printer data names do.
std::string NameKey(std::string_view utf8Name)
{
    // Only A to Z are folded; the UTF-8 bytes of other letters are kept, so É and é remain
    // distinct names. The key includes the prefix, so it compares directly with line.key.
    std::string key(kDataPrefix);
    for (const char c : utf8Name)
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return key;
}

// Only 1 to 10 decimal digits are accepted, with no sign or space; from_chars then rejects
// anything above 4294967295 as out of range. Leading zeros are accepted.
bool ParseNumber(std::string_view text, uint32_t& number)
{
    if (text.empty() || text.size() > 10)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

// Strict decoding: C0, C1, F5 to FF and stray continuation bytes fail the lead-byte tests.
// Example: E2 82 AC gives 0x20AC as one unit, and F0 9F 98 80 gives 0x1F600, written as the pair
// D83D DE00.
bool DecodeUtf8(std::string_view bytes, std::u16string& text)
{
    text.clear();
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        uint32_t code;
        size_t length;
        if (lead < 0x80)
        {
            code = lead;
            length = 1;
        }
        else if (lead >= 0xC2 && lead <= 0xDF)
        {
            code = lead & 0x1F;
            length = 2;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            code = lead & 0x0F;
            length = 3;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            code = lead & 0x07;
            length = 4;
        }
        else
        {
            return false;
        }
        // A sequence cut short by the end of the bytes fails.
        if (bytes.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond the last code point.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 0x10000)
        {
            code -= 0x10000;
            text += static_cast<char16_t>(0xD800 + (code >> 10));
            text += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        }
        else
        {
            text += static_cast<char16_t>(code);
        }
        i += length;
    }
    return true;
}

// A lone high or low surrogate fails; a valid pair such as D83D DE00 is combined into 0x1F600 and
// written as four bytes.
bool EncodeUtf8(std::u16string_view text, std::string& bytes)
{
    bytes.clear();
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF)
        {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        else if (code >= 0xDC00 && code <= 0xDFFF)
        {
            return false;
        }
        if (code < 0x80)
        {
            bytes += static_cast<char>(code);
        }
        else if (code < 0x800)
        {
            bytes += static_cast<char>(0xC0 | (code >> 6));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            bytes += static_cast<char>(0xE0 | (code >> 12));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            bytes += static_cast<char>(0xF0 | (code >> 18));
            bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return true;
}

// A line that is not readable is never found but is kept and written back as is: blank lines, #
// comments, unknown keys and values that fail to decode. For data lines, key is the folded NameKey
// and text holds the name as spelled.
CQueueFile::Line CQueueFile::ReadLine(std::string raw, std::string_view ending)
{
    Line line;
    line.raw = std::move(raw);
    line.ending = ending;
    const std::string_view text = line.raw;
    // Splitting at the first '=' lets field values contain '=', while names must escape it.
    const size_t equals = text.find('=');
    if (text.empty() || text[0] == '#' || equals == std::string_view::npos)
        return line;
    const std::string_view key = text.substr(0, equals);
    const std::string_view rest = text.substr(equals + 1);
    std::string bytes;
    if (key == kDriver || key == kPort || key == kPortHost || key == kComment)
    {
        if (Unescape(rest, bytes) && DecodeUtf8(bytes, line.text))
        {
            line.key = std::string(key);
            line.readable = true;
        }
        return line;
    }
    if (!key.starts_with(kDataPrefix))
        return line;
    std::string name;
    std::u16string wideName;
    // An empty name, or one that fails to unescape or decode, leaves the line unreadable.
    if (!Unescape(key.substr(kDataPrefix.size()), name) || name.empty() || !DecodeUtf8(name, wideName))
        return line;
    for (const auto& [type, tag] : kValueTypes)
    {
        if (!rest.starts_with(tag))
            continue;
        const std::string_view payload = rest.substr(tag.size());
        CPrinterDataValue value;
        value.type = type;
        if (type == REG_DWORD ? !ParseNumber(payload, value.number)
                              : !(Unescape(payload, bytes) && DecodeUtf8(bytes, value.text)))
            return line;
        line.key = NameKey(name);
        line.text = std::move(wideName);
        line.value = std::move(value);
        line.readable = true;
        return line;
    }
    return line;
}

// Example: "a=1\r\nb" gives two lines, with the endings "\r\n" and "" (empty). A final "\n" adds
// no empty line, and empty text gives no lines.
CQueueFile CQueueFile::Parse(std::string_view text)
{
    CQueueFile file;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
        {
            file.m_Lines.push_back(ReadLine(std::string(text.substr(start)), ""));
            break;
        }
        std::string_view raw = text.substr(start, end - start);
        std::string_view ending = "\n";
        if (raw.ends_with('\r'))
        {
            raw.remove_suffix(1);
            ending = "\r\n";
        }
        file.m_Lines.push_back(ReadLine(std::string(raw), ending));
        start = end + 1;
    }
    return file;
}

std::string CQueueFile::Format() const
{
    std::string text;
    for (const auto& line : m_Lines)
    {
        text += line.raw;
        text += line.ending;
    }
    return text;
}

// Returns the first readable line with the key; later duplicates are shadowed but kept.
const CQueueFile::Line* CQueueFile::Find(std::string_view key) const
{
    for (const auto& line : m_Lines)
        if (line.readable && line.key == key)
            return &line;
    return nullptr;
}

CQueueFile::Line* CQueueFile::Find(std::string_view key)
{
    return const_cast<Line*>(std::as_const(*this).Find(key));
}

// A missing field and an empty one both give empty text.
std::u16string CQueueFile::Field(std::string_view key) const
{
    const Line* line = Find(key);
    return line ? line->text : std::u16string();
}

bool CQueueFile::SetField(std::string_view key, std::u16string_view value)
{
    std::string bytes;
    if (!EncodeUtf8(value, bytes))
        return false;
    // Rebuilding through ReadLine sets key, text and readable exactly as parsing the file would.
    Line line = ReadLine(std::string(key) + "=" + Escape(bytes, false), "\n");
    if (Line* existing = Find(key))
    {
        // The replaced line keeps the old ending, so a CRLF file stays CRLF; only the first match
        // changes.
        line.ending = existing->ending;
        *existing = std::move(line);
        return true;
    }
    // A last line without an ending gets "\n" first, so the new line does not join it.
    if (!m_Lines.empty() && m_Lines.back().ending.empty())
        m_Lines.back().ending = "\n";
    m_Lines.push_back(std::move(line));
    return true;
}

std::optional<CPrinterDataValue> CQueueFile::Value(std::u16string_view name) const
{
    std::string bytes;
    if (!EncodeUtf8(name, bytes))
        return std::nullopt;
    // The name is folded by NameKey, so any letter case finds the value; text that is not valid
    // UTF-16 gives nullopt.
    const Line* line = Find(NameKey(bytes));
    return line ? line->value : std::nullopt;
}

bool CQueueFile::SetValue(std::u16string_view name, const CPrinterDataValue& value)
{
    std::string nameBytes;
    if (name.empty() || !EncodeUtf8(name, nameBytes))
        return false;
    // Escaping with isName set keeps an '=' in the name from ending the key.
    std::string raw = std::string(kDataPrefix) + Escape(nameBytes, true) + "=";
    if (value.type == REG_DWORD)
    {
        // Written in decimal, the form ParseNumber reads back.
        raw += "REG_DWORD:" + std::to_string(value.number);
    }
    else if (value.type == REG_SZ || value.type == REG_EXPAND_SZ)
    {
        std::string textBytes;
        if (!EncodeUtf8(value.text, textBytes))
            return false;
        raw += value.type == REG_SZ ? "REG_SZ:" : "REG_EXPAND_SZ:";
        raw += Escape(textBytes, false);
    }
    else
    {
        // Only REG_SZ, REG_EXPAND_SZ and REG_DWORD can be stored.
        return false;
    }
    Line line = ReadLine(std::move(raw), "\n");
    // A name differing only in letter case replaces the existing line, and the new spelling is
    // written.
    if (Line* existing = Find(NameKey(nameBytes)))
    {
        line.ending = existing->ending;
        *existing = std::move(line);
        return true;
    }
    if (!m_Lines.empty() && m_Lines.back().ending.empty())
        m_Lines.back().ending = "\n";
    m_Lines.push_back(std::move(line));
    return true;
}

std::vector<std::u16string> CQueueFile::ValueNames() const
{
    std::vector<std::u16string> names;
    for (const auto& line : m_Lines)
        if (line.readable && line.value && Find(line.key) == &line)
            names.push_back(line.text);
    return names;
}

// Every byte except letters, digits, space, '_', '-' and a '.' after the first byte becomes %HH,
// so a name never starts with a dot and never holds '/'. For example, Office/2 becomes
// Office%2F2.queue. The result is empty for a name that cannot be encoded.
std::string QueueFileName(std::u16string_view queueName)
{
    std::string bytes;
    if (queueName.empty() || !EncodeUtf8(queueName, bytes))
        return {};
    std::string name;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const char c = bytes[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                           c == '_' || c == '-' || (c == '.' && i > 0);
        if (plain)
        {
            name += c;
        }
        else
        {
            const auto byte = static_cast<unsigned char>(c);
            name += '%';
            name += kHexDigits[byte >> 4];
            name += kHexDigits[byte & 0xF];
        }
    }
    name += kQueueExtension;
    // The longest name a file system takes.
    if (name.size() > 255)
        return {};
    return name;
}

std::optional<std::u16string> QueueNameOfFile(std::string_view fileName)
{
    if (!fileName.ends_with(kQueueExtension))
        return std::nullopt;
    const std::string_view encoded = fileName.substr(0, fileName.size() - kQueueExtension.size());
    std::string bytes;
    for (size_t i = 0; i < encoded.size(); ++i)
    {
        if (encoded[i] != '%')
        {
            bytes += encoded[i];
            continue;
        }
        if (encoded.size() - i < 3)
            return std::nullopt;
        const int high = HexValue(encoded[i + 1]);
        const int low = HexValue(encoded[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    std::u16string name;
    // Only the one spelling QueueFileName makes counts, so each queue has one file.
    if (!DecodeUtf8(bytes, name) || QueueFileName(name) != fileName)
        return std::nullopt;
    return name;
}
