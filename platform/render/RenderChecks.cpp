#include "RenderChecks.h"

#include "FontCheck.h"
#include "ImageHeader.h"
#include "RenderText.h"
#include "XpsPartNames.h"
#include "ZipArchive.h"

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

std::string Megabytes(uint64_t bytes)
{
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

// The bytes of one part as the renderer reads them: the streams of its entries, one after
// another (one entry, or the pieces of an interleaved part). Reading fails where an entry's data
// is damaged or goes beyond its stated size; the reader notes that, and how much it read.
class CPartReader final : public CByteSource
{
public:
    explicit CPartReader(std::vector<CComRef<IPrintReadStream>> streams) : m_Streams(std::move(streams)) {}

    size_t Read(void* buffer, size_t count) override
    {
        size_t got = 0;
        while (got < count && m_Current < m_Streams.size() && !m_Failed)
        {
            ULONG read = 0;
            BOOL end = FALSE;
            const auto asked = static_cast<ULONG>(std::min<size_t>(count - got, 1u << 20));
            if (FAILED(m_Streams[m_Current]->ReadBytes(static_cast<char*>(buffer) + got, asked, &read, &end)))
            {
                m_Failed = true;
                break;
            }
            got += read;
            if (end || read == 0)
            {
                ++m_Current;
                if (m_Current < m_Streams.size())
                    m_Streams[m_Current]->Seek(0, STREAM_SEEK_SET, nullptr);
            }
        }
        m_Position += got;
        m_Furthest = std::max(m_Furthest, m_Position);
        return got;
    }

    // Going back starts the part again; going forward reads what lies between.
    bool Seek(uint64_t position) override
    {
        if (position < m_Position)
        {
            for (size_t i = 0; i <= m_Current && i < m_Streams.size(); ++i)
                if (FAILED(m_Streams[i]->Seek(0, STREAM_SEEK_SET, nullptr)))
                    return false;
            m_Current = 0;
            m_Position = 0;
        }
        char skipped[4096];
        while (m_Position < position)
            if (Read(skipped, static_cast<size_t>(std::min<uint64_t>(sizeof skipped, position - m_Position))) == 0)
                return false;
        return true;
    }

    // Reads on to the end; the bytes read in all, or nullopt when the data is damaged.
    std::optional<uint64_t> ReadToEnd()
    {
        char buffer[65536];
        while (Read(buffer, sizeof buffer) > 0)
        {
        }
        return m_Failed ? std::nullopt : std::optional<uint64_t>(m_Furthest);
    }

private:
    std::vector<CComRef<IPrintReadStream>> m_Streams;
    size_t m_Current = 0;
    uint64_t m_Position = 0;
    uint64_t m_Furthest = 0;
    bool m_Failed = false;
};

struct CParserFree
{
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

bool LooksLikeMarkup(const unsigned char* bytes, size_t count)
{
    size_t i = 0;
    if (count >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        i = 3;
    else if (count >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
        return true;
    while (i < count && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return i < count && bytes[i] == '<';
}

std::string_view LocalName(const char* name)
{
    const std::string_view qualified = name;
    return qualified.substr(qualified.find(':') == std::string_view::npos ? 0 : qualified.find(':') + 1);
}

const char* AttributeOf(const char** attributes, std::string_view name)
{
    for (; attributes[0]; attributes += 2)
        if (attributes[0] == name)
            return attributes[1];
    return nullptr;
}

// A glyph run's cluster map ("(2:1)", "(1)") with a cluster of no characters or no glyphs,
// which the renderer never gets past.
bool HasEmptyCluster(std::string_view indices)
{
    for (size_t open = indices.find('('); open != std::string_view::npos; open = indices.find('(', open + 1))
    {
        const size_t close = indices.find(')', open);
        if (close == std::string_view::npos)
            return false;
        std::string_view cluster = indices.substr(open + 1, close - open - 1);
        while (!cluster.empty())
        {
            const size_t colon = cluster.find(':');
            std::string_view count = cluster.substr(0, colon);
            while (!count.empty() && count.front() == ' ')
                count.remove_prefix(1);
            while (!count.empty() && count.back() == ' ')
                count.remove_suffix(1);
            uint64_t value = 1;
            std::from_chars(count.data(), count.data() + count.size(), value);
            if (value == 0)
                return true;
            cluster = colon == std::string_view::npos ? std::string_view() : cluster.substr(colon + 1);
        }
    }
    return false;
}

// Path data in the abbreviated form ("M 0,0 L 10,10 Z") with a command the renderer does not
// know, on which it stops the program; or a number it cannot read there.
bool HasUnknownPathCommand(std::string_view data)
{
    // A resource reference ("{StaticResource name}") names its geometry elsewhere.
    if (data.find_first_not_of(" \t\r\n") != std::string_view::npos && data[data.find_first_not_of(" \t\r\n")] == '{')
        return false;
    static constexpr std::string_view kCommands = "MmLlHhVvCcQqSsAaZzF";
    for (size_t i = 0; i < data.size(); ++i)
    {
        const char c = data[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // An exponent belongs to the number before it.
        const bool exponent = (c == 'e' || c == 'E') && i > 0 &&
                              ((data[i - 1] >= '0' && data[i - 1] <= '9') || data[i - 1] == '.');
        if (letter && !exponent && kCommands.find(c) == std::string_view::npos)
            return true;
    }
    return false;
}

// The image an ImageSource names: a part's name, or the first of a color-converted bitmap's.
std::string_view ImageOfSource(std::string_view source)
{
    while (!source.empty() && source.front() == ' ')
        source.remove_prefix(1);
    if (source.starts_with("{}"))
        return source.substr(2);
    if (source.starts_with("{ColorConvertedBitmap "))
    {
        source.remove_prefix(22);
        while (!source.empty() && source.front() == ' ')
            source.remove_prefix(1);
        return source.substr(0, source.find_first_of(" }"));
    }
    return source;
}

// The markup of one part, read to its end as the renderer reads it: in UTF-8, whatever its
// declaration says.
struct CMarkup
{
    XML_Parser m_Parser;
    std::string m_Part; // "/a/b.fpage"
    uint32_t m_Limit;
    CPackageFindings& m_Findings;
    uint32_t m_Depth = 0;
    std::string m_Fault;
};

void XMLCALL StartElement(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* markup = static_cast<CMarkup*>(data);
    if (++markup->m_Depth > markup->m_Limit)
    {
        markup->m_Fault = "nests more than " + std::to_string(markup->m_Limit) + " elements deep";
        XML_StopParser(markup->m_Parser, XML_FALSE);
        return;
    }
    const std::string_view element = LocalName(name);
    const auto use = [&](const char* reference, CPackageFindings::Kind kind) {
        if (!reference)
            return;
        if (const std::optional<std::string> part = ResolvePartReference(markup->m_Part, reference))
            markup->m_Findings.Uses(markup->m_Part.substr(1), *part, kind);
    };
    if (element == "Glyphs")
    {
        use(AttributeOf(attributes, "FontUri"), CPackageFindings::Kind::Font);
        if (const char* indices = AttributeOf(attributes, "Indices"); indices && HasEmptyCluster(indices))
        {
            markup->m_Fault = "has a glyph run with a cluster of no characters or no glyphs";
            XML_StopParser(markup->m_Parser, XML_FALSE);
        }
    }
    else if (element == "ImageBrush")
    {
        if (const char* source = AttributeOf(attributes, "ImageSource"))
            use(std::string(ImageOfSource(source)).c_str(), CPackageFindings::Kind::Image);
    }
    for (const char* geometry : {"Data", "Figures", "Clip"})
        if (const char* data = AttributeOf(attributes, geometry); data && HasUnknownPathCommand(data))
        {
            markup->m_Fault = "has path data that cannot be read (" + std::string(geometry) + " of " +
                              std::string(element) + ")";
            XML_StopParser(markup->m_Parser, XML_FALSE);
            return;
        }
}

void XMLCALL EndElement(void* data, const XML_Char*)
{
    --static_cast<CMarkup*>(data)->m_Depth;
}

// Reads the markup to its end; its fault in words, empty when it reads well.
std::string CheckMarkup(CByteSource& part, const std::string& name, uint32_t limit, CPackageFindings& findings)
{
    std::unique_ptr<XML_ParserStruct, CParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser)
        throw std::bad_alloc();
    CMarkup markup{parser.get(), "/" + name, limit, findings, 0, {}};
    XML_SetUserData(parser.get(), &markup);
    XML_SetElementHandler(parser.get(), StartElement, EndElement);
    char buffer[65536];
    while (true)
    {
        const size_t got = part.Read(buffer, sizeof buffer);
        if (XML_Parse(parser.get(), buffer, static_cast<int>(got), got == 0) != XML_STATUS_OK)
        {
            if (markup.m_Fault.empty())
                markup.m_Fault = std::string("cannot be read: ") + XML_ErrorString(XML_GetErrorCode(parser.get())) +
                                 " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get()));
            return markup.m_Fault;
        }
        if (got == 0)
            return {};
    }
}

// One part: an image within the limits by what its header states, a font whose tables hold what
// they claim, markup that reads as the renderer reads it; its data what its entries state.
// stated and packedSize: what the entries state (nothing when the part comes from a stream).
bool CheckPart(CPartReader& part, const std::string& name, const std::optional<uint64_t>& stated, uint64_t packedSize,
               const CRenderLimits& limits, CPackageFindings& findings, std::string& error)
{
    const uint64_t size = stated.value_or(0);
    const std::string shown = Printable(name);
    if (size > limits.m_MaxPartBytes)
        return error = "the part " + shown + " unpacks to " + Megabytes(size) + "; parts up to " +
                       Megabytes(limits.m_MaxPartBytes) + " are read",
               false;
    if (size > (1u << 20) && size / std::max<uint64_t>(packedSize, 1) > limits.m_MaxInflation)
        return error = "the part " + shown + " claims to unpack to " + std::to_string(size / packedSize) +
                       " times its packed size, more than any packing gives",
               false;

    uint64_t width = 0;
    uint64_t height = 0;
    const ImageHeader image = ReadImageSize(part, width, height);
    if (image == ImageHeader::Sized)
    {
        if (width > limits.m_MaxImageSide || height > limits.m_MaxImageSide ||
            width * height > limits.m_MaxImagePixels)
            return error = "the image " + shown + " is " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels; images up to " + std::to_string(limits.m_MaxImageSide) + " pixels a side and " +
                           std::to_string(limits.m_MaxImagePixels) + " pixels are drawn",
                   false;
        findings.Found(name, CPackageFindings::Kind::Image);
    }
    else if (image == ImageHeader::Unsized)
        return error = "the image " + shown + " cannot be measured: its header is damaged or cut short", false;
    else
    {
        unsigned char start[64];
        if (!part.Seek(0))
            return error = "the part " + shown + " cannot be read", false;
        const size_t got = part.Read(start, sizeof start);
        const std::string_view head(reinterpret_cast<const char*>(start), got);
        if (LooksLikeFont(head, name))
        {
            if (size > limits.m_MaxFontBytes)
                return error = "the font " + shown + " is " + Megabytes(size) + "; fonts up to " +
                               Megabytes(limits.m_MaxFontBytes) + " are read",
                       false;
            std::string bytes(head);
            char buffer[65536];
            for (size_t more; (more = part.Read(buffer, sizeof buffer)) > 0;)
            {
                bytes.append(buffer, more);
                if (bytes.size() > limits.m_MaxFontBytes)
                    return error = "the font " + shown + " is larger than " + Megabytes(limits.m_MaxFontBytes), false;
            }
            std::string fault;
            if (CheckFont(std::move(bytes), name, fault) != FontCheck::Font)
                return error = "the font " + shown + " is damaged: " + fault, false;
            findings.Found(name, CPackageFindings::Kind::Font);
        }
        else if (LooksLikeMarkup(start, got))
        {
            if (!part.Seek(0))
                return error = "the part " + shown + " cannot be read", false;
            if (const std::string fault = CheckMarkup(part, name, limits.m_MaxNesting, findings); !fault.empty())
                return error = "the markup of " + shown + " " + fault, false;
            findings.Found(name, CPackageFindings::Kind::Other);
        }
        else
            findings.Found(name, CPackageFindings::Kind::Other);
    }
    const std::optional<uint64_t> read = part.ReadToEnd();
    if (!read || (stated && *read != *stated))
        return error = "the part " + shown + " cannot be read: its data is damaged or not what its entry says",
               false;
    return true;
}

// The archive in the file `fd` (which stays the caller's), read through a file description of
// its own, so that several readers do not move each other's file position.
std::shared_ptr<CZipInput> OpenOwnArchive(int fd, std::string& error)
{
    const int own = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0)
    {
        error = std::string("the package cannot be read: ") + std::strerror(errno);
        return nullptr;
    }
    std::shared_ptr<CZipInput> archive = CZipInput::Open(own, error);
    if (!archive)
        error = "the package is no zip archive: " + error;
    return archive;
}

// A part of the archive: one entry, or the pieces of an interleaved part in their order.
struct CUnit
{
    std::string name;
    std::vector<size_t> entries;
};

// The piece number of an entry "part/[n].piece" or "part/[n].last.piece", and whether it is the
// last; nullopt for an entry that is no piece.
std::optional<std::pair<uint64_t, bool>> PieceOf(std::string_view name, std::string& part)
{
    const std::string lower = LowerPartName(name);
    const size_t slash = lower.rfind('/');
    if (slash == std::string::npos || lower.compare(slash + 1, 1, "[") != 0)
        return std::nullopt;
    const std::string_view tail = std::string_view(lower).substr(slash + 2);
    const size_t close = tail.find(']');
    if (close == std::string_view::npos || close == 0)
        return std::nullopt;
    const std::string_view rest = tail.substr(close + 1);
    if (rest != ".piece" && rest != ".last.piece")
        return std::nullopt;
    uint64_t number = 0;
    const auto result = std::from_chars(tail.data(), tail.data() + close, number);
    if (result.ec != std::errc() || result.ptr != tail.data() + close)
        return std::nullopt;
    part = std::string(name.substr(0, slash));
    return std::pair<uint64_t, bool>{number, rest == ".last.piece"};
}

// The archive's parts in the order of their first entries; false, with the reason, for pieces
// that do not make a whole part.
bool Units(const CZipInput& archive, std::vector<CUnit>& units, std::string& error)
{
    std::map<std::string, std::map<uint64_t, std::pair<size_t, bool>>> pieces;
    std::map<std::string, std::string> pieceNames;
    std::map<size_t, CUnit> ordered;
    const std::vector<CZipInput::Entry>& entries = archive.Entries();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        std::string part;
        if (const auto piece = PieceOf(entries[i].name, part))
        {
            const std::string key = LowerPartName(part);
            if (!pieces[key].emplace(piece->first, std::pair<size_t, bool>{i, piece->second}).second)
                return error = "the interleaved part " + Printable(part) + " has a piece twice", false;
            pieceNames.emplace(key, part);
        }
        else
            ordered.emplace(i, CUnit{entries[i].name, {i}});
    }
    for (const auto& [key, numbered] : pieces)
    {
        CUnit unit{pieceNames[key], {}};
        uint64_t expected = 0;
        for (const auto& [number, entry] : numbered)
        {
            const bool last = number + 1 == numbered.size();
            if (number != expected++ || entry.second != last)
                return error = "the interleaved part " + Printable(unit.name) + " does not have its pieces whole",
                       false;
            unit.entries.push_back(entry.first);
        }
        ordered.emplace(unit.entries.front(), std::move(unit));
    }
    for (auto& [first, unit] : ordered)
        units.push_back(std::move(unit));
    return true;
}

// The parts taken by the checking threads, and the first in the archive's order found beyond a
// limit: its reason is the one given, whichever thread came upon it first.
class CUnitChecks
{
public:
    CUnitChecks(const std::vector<CUnit>& units, const std::set<size_t>& checked)
        : m_Units(units), m_Checked(checked), m_FirstFailure(units.size())
    {
    }

    // Whether the caller checks the part itself.
    bool Checked(size_t unit) const { return m_Checked.count(m_Units[unit].entries.front()) != 0; }

    // The next part to check; false when none is left before the first failure found.
    bool Take(size_t& unit)
    {
        unit = m_Next.fetch_add(1);
        return unit < m_Units.size() && unit < m_FirstFailure.load();
    }

    void Failed(size_t unit, std::string reason)
    {
        const std::lock_guard<std::mutex> lock(m_Lock);
        if (unit < m_FirstFailure.load())
        {
            m_FirstFailure.store(unit);
            m_Reason = std::move(reason);
        }
    }

    // The reason of the first failure; empty when every part is within the limits.
    const std::string& Reason() const { return m_Reason; }

private:
    const std::vector<CUnit>& m_Units;
    const std::set<size_t>& m_Checked;
    std::atomic<size_t> m_Next{0};
    std::atomic<size_t> m_FirstFailure;
    std::mutex m_Lock;
    std::string m_Reason;
};

void CheckUnits(CZipInput& archive, const std::vector<CUnit>& units, CUnitChecks& checks, const CRenderLimits& limits,
                CPackageFindings& findings)
{
    size_t index = 0;
    try
    {
        while (checks.Take(index))
        {
            if (checks.Checked(index))
                continue;
            const CUnit& unit = units[index];
            std::vector<CComRef<IPrintReadStream>> streams;
            uint64_t size = 0;
            uint64_t packed = 0;
            for (const size_t entry : unit.entries)
            {
                streams.push_back(archive.OpenEntry(entry));
                size += archive.Entries()[entry].size;
                packed += archive.Entries()[entry].packedSize;
            }
            CPartReader part(std::move(streams));
            std::string error;
            if (!CheckPart(part, unit.name, size, packed, limits, findings, error))
                checks.Failed(index, std::move(error));
        }
    }
    catch (const std::bad_alloc&)
    {
        checks.Failed(index, "the package cannot be checked: out of memory");
    }
}

} // namespace

void CPackageFindings::Found(const std::string& part, Kind kind)
{
    const std::lock_guard lock(m_Lock);
    m_Parts[LowerPartName(part)] = kind;
}

void CPackageFindings::Uses(const std::string& user, const std::string& part, Kind kind)
{
    const std::lock_guard lock(m_Lock);
    m_Uses.push_back({user, part, kind});
}

std::string CPackageFindings::Unresolved() const
{
    const std::lock_guard lock(m_Lock);
    std::vector<const CUse*> faults;
    for (const CUse& use : m_Uses)
    {
        const auto found = m_Parts.find(LowerPartName(std::string_view(use.part).substr(1)));
        if (found == m_Parts.end() || found->second != use.kind)
            faults.push_back(&use);
    }
    if (faults.empty())
        return {};
    const CUse& first = **std::min_element(faults.begin(), faults.end(), [](const CUse* a, const CUse* b) {
        return std::tie(a->user, a->part) < std::tie(b->user, b->part);
    });
    const bool image = first.kind == Kind::Image;
    const bool held = m_Parts.count(LowerPartName(std::string_view(first.part).substr(1))) != 0;
    return Printable(first.user) + (image ? " shows the image " : " uses the font ") + Printable(first.part) +
           (held ? image ? ", which is no PNG, JPEG or TIFF image" : ", which is no font"
                 : ", which the package does not hold") +
           "; nothing of a page is left out";
}

bool CheckPartLimits(IPrintReadStream* part, const std::string& name, const CRenderLimits& limits,
                     std::string& error, CPackageFindings* findings)
{
    CPackageFindings own;
    std::vector<CComRef<IPrintReadStream>> streams;
    streams.emplace_back(part);
    CPartReader reader(std::move(streams));
    return CheckPart(reader, name, std::nullopt, 0, limits, findings ? *findings : own, error);
}

bool CheckPackageLimits(int fd, const CRenderLimits& limits, std::string& error, const std::set<size_t>& checked,
                        CPackageFindings* findings)
{
    const std::shared_ptr<CZipInput> archive = OpenOwnArchive(fd, error);
    if (!archive)
        return false;
    std::vector<CUnit> units;
    if (!Units(*archive, units, error))
        return false;
    CPackageFindings own;
    CPackageFindings& found = findings ? *findings : own;
    // The stage before the render is mostly done when the package is checked: its parts are
    // read on as many threads as the machine runs at once, each with an archive of its own
    // (libzip reads an archive from one thread at a time).
    const size_t helpers = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()) - 1, units.size() / 8);
    CUnitChecks checks(units, checked);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < helpers; ++i)
    {
        std::string ignored;
        std::shared_ptr<CZipInput> other = OpenOwnArchive(fd, ignored);
        if (!other)
            break;
        try
        {
            threads.emplace_back([other, &units, &checks, &limits, &found] {
                CheckUnits(*other, units, checks, limits, found);
            });
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
    CheckUnits(*archive, units, checks, limits, found);
    for (std::thread& thread : threads)
        thread.join();
    error = checks.Reason();
    if (error.empty() && !findings)
        error = own.Unresolved();
    return error.empty();
}
