// The check of font parts: a real font, as it is and obfuscated with the GUID of its part name,
// is a font; the same font with tables that claim more than they hold is damaged, with the table
// named; other bytes are no font.
#include "FontCheck.h"

#include "TempFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

const std::string kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

uint32_t Read(const std::string& font, size_t at, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value << 8 | static_cast<uint8_t>(font[at + i]);
    return value;
}

void Write(std::string& font, size_t at, size_t count, uint32_t value)
{
    for (size_t i = count; i-- > 0; value >>= 8)
        font[at + i] = static_cast<char>(value & 0xff);
}

// Where the table's record lies in the directory.
size_t Record(const std::string& font, const char* tag)
{
    for (uint32_t i = 0; i < Read(font, 4, 2); ++i)
        if (font.compare(12 + i * 16, 4, tag) == 0)
            return 12 + i * 16;
    return 0;
}

size_t TableStart(const std::string& font, const char* tag)
{
    return Read(font, Record(font, tag) + 8, 4);
}

TEST(FontCheckTest, AFontAsItIsAndObfuscated)
{
    const std::string font = ReadFile(kFontFile);
    ASSERT_FALSE(font.empty()) << kFontFile;
    std::string fault;
    EXPECT_EQ(CheckFont(font, "Resources/DejaVuSans.ttf", fault), FontCheck::Font) << fault;
    EXPECT_TRUE(LooksLikeFont(font.substr(0, 32), "x.ttf"));

    // Obfuscated as packages do it: the first 32 bytes turned with the GUID the name spells, its
    // bytes taken from the end of the name's hex digits backwards.
    const std::string name = "Resources/0B2A3C4D-5E6F-7081-92A3-B4C5D6E7F809.odttf";
    const uint8_t key[16] = {0x09, 0xf8, 0xe7, 0xd6, 0xc5, 0xb4, 0xa3, 0x92, 0x81, 0x70, 0x6f, 0x5e,
                             0x4d, 0x3c, 0x2a, 0x0b};
    std::string obfuscated = font;
    for (size_t i = 0; i < 32; ++i)
        obfuscated[i] = static_cast<char>(obfuscated[i] ^ key[i % 16]);
    EXPECT_FALSE(LooksLikeFont(obfuscated.substr(0, 32), "Resources/plain.odttf"));
    EXPECT_TRUE(LooksLikeFont(obfuscated.substr(0, 32), name));
    EXPECT_EQ(CheckFont(obfuscated, name, fault), FontCheck::Font) << fault;
    EXPECT_EQ(CheckFont(obfuscated, "Resources/plain.odttf", fault), FontCheck::NotAFont);
}

TEST(FontCheckTest, TablesThatClaimMoreThanTheyHold)
{
    const std::string font = ReadFile(kFontFile);
    ASSERT_FALSE(font.empty()) << kFontFile;
    struct Case
    {
        std::string name;
        std::function<void(std::string&)> damage;
        std::string fault;
    };
    const Case cases[] = {
        {"a table beyond the file", [](std::string& f) { Write(f, Record(f, "glyf") + 12, 4, 0x7fffffff); },
         "its table 'glyf' lies beyond the end of the file"},
        {"loca shorter than the glyphs", [](std::string& f) { Write(f, Record(f, "loca") + 12, 4, 16); },
         "its table 'loca' holds fewer places than it has glyphs"},
        {"more glyphs than loca and hmtx hold",
         [](std::string& f) { Write(f, TableStart(f, "maxp") + 4, 2, 60000); }, "holds fewer"},
        {"a glyph beyond glyf",
         [](std::string& f) {
             const size_t loca = TableStart(f, "loca");
             // The second glyph's end (long offsets in this font) far past the table.
             Write(f, loca + 8, 4, 0x7ffffff0);
         },
         "lies outside its table 'glyf'"},
        {"more metrics than glyphs", [](std::string& f) { Write(f, TableStart(f, "hhea") + 34, 2, 65535); },
         "its table 'hhea' counts 65535 metrics"},
        {"an unknown form of glyph places", [](std::string& f) { Write(f, TableStart(f, "head") + 50, 2, 7); },
         "names no known form of glyph places"},
        {"a name beyond its table", [](std::string& f) { Write(f, TableStart(f, "name") + 6 + 10, 2, 0xfff0); },
         "a name of its table 'name' lies beyond the table"},
        {"a map beyond its table", [](std::string& f) { Write(f, TableStart(f, "cmap") + 8, 4, 0x00fffff0); },
         "a map of its table 'cmap' lies beyond the table"},
    };
    for (const Case& c : cases)
    {
        std::string damaged = font;
        c.damage(damaged);
        std::string fault;
        EXPECT_EQ(CheckFont(damaged, "Resources/f.ttf", fault), FontCheck::Damaged) << c.name;
        EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
    }
    // Cut anywhere, the font is damaged, never read past its end (the sanitizer watches).
    for (size_t cut = 4; cut < font.size(); cut += font.size() / 97)
    {
        std::string fault;
        EXPECT_EQ(CheckFont(font.substr(0, cut), "Resources/f.ttf", fault), FontCheck::Damaged) << cut;
    }
}

TEST(FontCheckTest, OtherBytesAreNoFont)
{
    std::string fault;
    for (const std::string& bytes : {std::string(), std::string("words"), std::string("<FixedPage/>"),
                                    std::string(64, '\0')})
        EXPECT_EQ(CheckFont(bytes, "Resources/x.ttf", fault), FontCheck::NotAFont);
}

} // namespace
