/*
 * Decides whether a part's bytes are a font and, if they are, whether its structures stay within
 * their bounds. CheckFont first tries the bytes as they are; failing that, it XORs the first 32
 * bytes with a 16-byte key built from the hex digits of the part name and tries again. CheckFile
 * walks one font, or each font of a collection. For each font, CFontTables reads the table
 * directory into views of the bytes, and CheckFontTables, CheckGlyphs and CheckNamesAndMaps check
 * counts and offsets against table sizes, stopping at the first fault and putting it into words.
 */
#include "FontCheck.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

// Big-endian: the bytes 00 01 00 00 give 0x00010000. There is no bounds check, so the caller must
// keep at + count within bytes.
uint32_t Read(std::string_view bytes, size_t at, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

bool IsFontSignature(std::string_view bytes)
{
    if (bytes.size() < 4)
        return false;
    const uint32_t tag = Read(bytes, 0, 4);
    return tag == 0x00010000 || tag == 0x74727565 /* true */ || tag == 0x4f54544f /* OTTO */ ||
           tag == 0x74746366 /* ttcf */;
}

// The 16 bytes of the GUID a part name's last segment spells ("B2F6...-...-....odttf"), in the
// order the obfuscation takes them; nullopt when the name spells none.
std::optional<std::array<uint8_t, 16>> NameKey(std::string_view partName)
{
    // When there is no '/', rfind's npos + 1 wraps to 0, so the whole name is used.
    const std::string_view base = partName.substr(partName.rfind('/') + 1);
    // The highest digit read is at index 35, so base needs at least 36 characters.
    if (base.size() <= 35)
        return std::nullopt;
    // The start of each two-digit hex byte within base, in the order the bytes are taken.
    static const size_t positions[] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::array<uint8_t, 16> guid{};
    for (size_t i = 0; i < 16; ++i)
    {
        const int high = hex(base[positions[i]]);
        const int low = hex(base[positions[i] + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        guid[i] = static_cast<uint8_t>(high * 16 + low);
    }
    // A fixed index table that reorders the parsed bytes into the key.
    static const size_t order[] = {15, 14, 13, 12, 11, 10, 9, 8, 6, 7, 4, 5, 0, 1, 2, 3};
    std::array<uint8_t, 16> key{};
    for (size_t i = 0; i < 16; ++i)
        key[i] = guid[order[i]];
    return key;
}

// Undoes the obfuscation in the first 32 bytes; false when the name gives no key.
bool Unobfuscate(std::string& bytes, std::string_view partName)
{
    const std::optional<std::array<uint8_t, 16>> key = NameKey(partName);
    // With fewer than 32 bytes, or no key, nothing is changed.
    if (!key || bytes.size() < 32)
        return false;
    for (size_t i = 0; i < 16; ++i)
    {
        // The same key goes over both 16-byte halves; XOR undoes itself, so applying it again
        // restores the bytes.
        bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ (*key)[i]);
        bytes[i + 16] = static_cast<char>(static_cast<uint8_t>(bytes[i + 16]) ^ (*key)[i]);
    }
    return true;
}

// One font of the file: its table directory at `offset`, and the tables it names.
class CFontTables
{
public:
    CFontTables(std::string_view file, size_t offset) : m_File(file), m_Offset(offset) {}

    bool Read(std::string& fault)
    {
        // A collection can give any offset, so it is checked against the size before the
        // subtraction. The 12 bytes are the directory header, which holds the table count at 4.
        if (m_Offset > m_File.size() || m_File.size() - m_Offset < 12)
            return fault = "its table directory is cut short", false;
        const uint32_t count = ::Read(m_File, m_Offset + 4, 2);
        // Dividing avoids overflow: 40 bytes after the header hold 2 records of 16 bytes, so a
        // count of 3 fails.
        if ((m_File.size() - m_Offset - 12) / 16 < count)
            return fault = "its table directory is cut short", false;
        for (uint32_t i = 0; i < count; ++i)
        {
            const size_t record = m_Offset + 12 + size_t{i} * 16;
            const uint32_t tag = ::Read(m_File, record, 4);
            const uint64_t start = ::Read(m_File, record + 8, 4);
            const uint64_t length = ::Read(m_File, record + 12, 4);
            // Checking start first keeps `size - start` from wrapping. The views alias m_File,
            // which must outlive this object.
            if (start > m_File.size() || length > m_File.size() - start)
                return fault = "its table " + TagName(tag) + " lies beyond the end of the file", false;
            m_Tables.push_back({tag, m_File.substr(static_cast<size_t>(start), static_cast<size_t>(length))});
        }
        return true;
    }

    // The table, or nullopt when the font has none.
    std::optional<std::string_view> Table(const char* name) const
    {
        // name must have four characters; the first table with a matching tag wins.
        const uint32_t tag = ::Read(name, 0, 4);
        for (const auto& [own, bytes] : m_Tables)
            if (own == tag)
                return bytes;
        return std::nullopt;
    }

    // Bytes that cannot be printed show as '?', so a damaged tag can still go into fault.
    static std::string TagName(uint32_t tag)
    {
        std::string name;
        for (int shift = 24; shift >= 0; shift -= 8)
        {
            const char c = static_cast<char>(tag >> shift & 0xff);
            name += c >= 0x20 && c < 0x7f ? c : '?';
        }
        return "'" + name + "'";
    }

private:
    std::string_view m_File;
    size_t m_Offset;
    std::vector<std::pair<uint32_t, std::string_view>> m_Tables;
};

// The glyph outlines of a TrueType font: 'loca' gives each glyph's place in 'glyf', and a
// composite glyph names other glyphs, with arguments whose size its flags give.
bool CheckGlyphs(std::string_view loca, std::string_view glyf, uint32_t glyphs, bool longOffsets, std::string& fault)
{
    // A loca format of 1 means 32-bit offsets; 0 means 16-bit values stored halved, hence the
    // factor of 2 below.
    const size_t entry = longOffsets ? 4 : 2;
    // glyphs + 1 places are needed because glyph g ends where g + 1 starts: 3 glyphs with short
    // offsets need 8 bytes.
    if (loca.size() / entry < size_t{glyphs} + 1)
        return fault = "its table 'loca' holds fewer places than it has glyphs", false;
    for (uint32_t g = 0; g < glyphs; ++g)
    {
        const uint64_t start = Read(loca, g * entry, entry) * (longOffsets ? 1 : 2);
        const uint64_t end = Read(loca, (g + 1) * entry, entry) * (longOffsets ? 1 : 2);
        // The start > end test guards the subtraction below; a glyph of zero length has no outline
        // and is skipped.
        if (start > end || end > glyf.size())
            return fault = "glyph " + std::to_string(g) + " lies outside its table 'glyf'", false;
        if (start == end)
            continue;
        const std::string_view glyph = glyf.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        // Ten bytes hold the contour count and the bounding box.
        if (glyph.size() < 10)
            return fault = "glyph " + std::to_string(g) + " is cut short", false;
        // A negative contour count marks a composite glyph.
        if (static_cast<int16_t>(Read(glyph, 0, 2)) >= 0)
        {
            // A simple glyph: its contours' end points, then its instructions' length.
            const size_t contours = Read(glyph, 0, 2);
            // One 2-byte end point per contour, then the 2-byte instruction length: 3 contours
            // need 18 bytes. The points after that are not checked.
            if (glyph.size() < 10 + 2 * contours + 2)
                return fault = "glyph " + std::to_string(g) + " is cut short", false;
            continue;
        }
        size_t at = 10;
        constexpr uint32_t kArgsAreWords = 0x0001, kHaveScale = 0x0008, kMoreComponents = 0x0020,
                           kHaveXYScale = 0x0040, kHaveTwoByTwo = 0x0080;
        uint32_t flags = 0;
        do
        {
            // Each component starts with 2 bytes of flags and a 2-byte glyph index.
            if (glyph.size() - at < 4)
                return fault = "glyph " + std::to_string(g) + " is cut short", false;
            flags = Read(glyph, at, 2);
            // The index must be below maxp's glyph count; the named glyph is not followed further
            // here.
            if (Read(glyph, at + 2, 2) >= glyphs)
                return fault = "glyph " + std::to_string(g) + " is made of a glyph the font does not have", false;
            // Flags of 0x0001 and 0x0008 give 4 + 4 + 2 = 10 bytes.
            size_t size = 4 + ((flags & kArgsAreWords) ? 4 : 2);
            size += (flags & kHaveTwoByTwo) ? 8 : (flags & kHaveXYScale) ? 4 : (flags & kHaveScale) ? 2 : 0;
            if (glyph.size() - at < size)
                return fault = "glyph " + std::to_string(g) + " is cut short", false;
            at += size;
        } while (flags & kMoreComponents);
    }
    return true;
}

// The records of 'name' and the subtables of 'cmap' lie within their tables.
bool CheckNamesAndMaps(const CFontTables& tables, std::string& fault)
{
    if (const std::optional<std::string_view> name = tables.Table("name"))
    {
        if (name->size() < 6)
            return fault = "its table 'name' is cut short", false;
        // The record count is at 2 and the string storage offset at 4, with 12-byte records from
        // 6.
        const size_t count = Read(*name, 2, 2);
        const size_t strings = Read(*name, 4, 2);
        if ((name->size() - 6) / 12 < count || strings > name->size())
            return fault = "its table 'name' is cut short", false;
        for (size_t i = 0; i < count; ++i)
        {
            const size_t length = Read(*name, 6 + i * 12 + 8, 2);
            const size_t offset = Read(*name, 6 + i * 12 + 10, 2);
            // A record's offset counts from the storage, so it is measured against `size -
            // strings`, which cannot wrap because of the check above. Both values are 16-bit, so
            // their sum cannot overflow.
            if (offset + length > name->size() - strings)
                return fault = "a name of its table 'name' lies beyond the table", false;
        }
    }
    if (const std::optional<std::string_view> cmap = tables.Table("cmap"))
    {
        if (cmap->size() < 4)
            return fault = "its table 'cmap' is cut short", false;
        // A 4-byte header, then 8-byte records whose subtable offset sits at +4.
        const size_t count = Read(*cmap, 2, 2);
        if ((cmap->size() - 4) / 8 < count)
            return fault = "its table 'cmap' is cut short", false;
        for (size_t i = 0; i < count; ++i)
        {
            const uint64_t offset = Read(*cmap, 4 + i * 8 + 4, 4);
            if (offset > cmap->size() || cmap->size() - offset < 4)
                return fault = "a map of its table 'cmap' lies beyond the table", false;
            const uint32_t format = Read(*cmap, static_cast<size_t>(offset), 2);
            // Formats 0 to 6 give a 16-bit length, the others a 32-bit one after a reserved word.
            const uint64_t length = format < 8 ? Read(*cmap, static_cast<size_t>(offset) + 2, 2)
                                   : cmap->size() - offset >= 8 ? Read(*cmap, static_cast<size_t>(offset) + 4, 4)
                                                                : UINT64_MAX;
            // When the 32-bit length cannot be read, UINT64_MAX makes this test fail.
            if (length > cmap->size() - offset)
                return fault = "a map of its table 'cmap' lies beyond the table", false;
        }
    }
    return true;
}

bool CheckFontTables(std::string_view file, size_t offset, std::string& fault)
{
    CFontTables tables(file, offset);
    if (!tables.Read(fault))
        return false;
    const std::optional<std::string_view> head = tables.Table("head");
    const std::optional<std::string_view> maxp = tables.Table("maxp");
    const std::optional<std::string_view> hhea = tables.Table("hhea");
    // Offset 54 reaches past the loca format at 50; the glyph count sits at 4 in maxp.
    if (!head || head->size() < 54)
        return fault = "its table 'head' is missing or cut short", false;
    if (!maxp || maxp->size() < 6)
        return fault = "its table 'maxp' is missing or cut short", false;
    const uint32_t glyphs = Read(*maxp, 4, 2);
    const uint32_t locaFormat = Read(*head, 50, 2);
    if (locaFormat > 1)
        return fault = "its table 'head' names no known form of glyph places", false;
    // hhea is optional. When it is there, hmtx must hold 4 bytes per metric plus 2 for each
    // remaining glyph: 10 glyphs with 4 metrics need 28 bytes.
    if (hhea)
    {
        if (hhea->size() < 36)
            return fault = "its table 'hhea' is cut short", false;
        const uint32_t metrics = Read(*hhea, 34, 2);
        const std::optional<std::string_view> hmtx = tables.Table("hmtx");
        // Keeping metrics at most glyphs also keeps `glyphs - metrics` from wrapping.
        if (metrics == 0 || metrics > glyphs)
            return fault = "its table 'hhea' counts " + std::to_string(metrics) + " metrics for " +
                           std::to_string(glyphs) + " glyphs",
                   false;
        if (!hmtx || hmtx->size() < size_t{metrics} * 4 + size_t{glyphs - metrics} * 2)
            return fault = "its table 'hmtx' holds fewer metrics than it has glyphs", false;
    }
    const std::optional<std::string_view> loca = tables.Table("loca");
    const std::optional<std::string_view> glyf = tables.Table("glyf");
    // A font with neither table skips the glyph checks.
    if (loca || glyf)
    {
        if (!loca || !glyf)
            return fault = "it has one of the tables 'loca' and 'glyf' without the other", false;
        if (!CheckGlyphs(*loca, *glyf, glyphs, locaFormat == 1, fault))
            return false;
    }
    return CheckNamesAndMaps(tables, fault);
}

bool CheckFile(std::string_view file, std::string& fault)
{
    // Any tag other than 'ttcf' means a single font at offset 0.
    if (Read(file, 0, 4) != 0x74746366)
        return CheckFontTables(file, 0, fault);
    // A collection: its fonts' directories.
    if (file.size() < 12)
        return fault = "its list of fonts is cut short", false;
    // The count is at 8 and the 4-byte offsets start at 12, so 2 fonts need 20 bytes. The walk
    // stops at the first damaged font.
    const size_t count = Read(file, 8, 4);
    if ((file.size() - 12) / 4 < count)
        return fault = "its list of fonts is cut short", false;
    for (size_t i = 0; i < count; ++i)
        if (!CheckFontTables(file, Read(file, 12 + i * 4, 4), fault))
            return false;
    return true;
}

} // namespace

bool LooksLikeFont(std::string_view bytes, std::string_view partName)
{
    if (IsFontSignature(bytes))
        return true;
    std::string start(bytes.substr(0, 32));
    return Unobfuscate(start, partName) && IsFontSignature(start);
}

// bytes is taken by value, so the XOR changes only this copy.
FontCheck CheckFont(std::string bytes, std::string_view partName, std::string& fault)
{
    // As the renderer: the font as it is when it loads so, else unobfuscated.
    std::string asIs;
    // asIs holds the fault from the attempt on the bytes as they are, and is reported only when
    // the XORed bytes carry no signature.
    if (IsFontSignature(bytes) && CheckFile(bytes, asIs))
        return FontCheck::Font;
    const bool signature = IsFontSignature(bytes);
    // Once XORed bytes carry a signature, the verdict rests on them. Bytes starting with 'true'
    // whose directory is cut short, and whose name gives no key, end as Damaged with the fault
    // from asIs.
    if (Unobfuscate(bytes, partName) && IsFontSignature(bytes))
        return CheckFile(bytes, fault) ? FontCheck::Font : FontCheck::Damaged;
    if (signature)
    {
        fault = asIs;
        return FontCheck::Damaged;
    }
    return FontCheck::NotAFont;
}
