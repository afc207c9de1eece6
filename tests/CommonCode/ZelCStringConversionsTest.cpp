/*
 * Checks the conversions between UTF-8 and UTF-16: malformed input becomes U+FFFD instead of
 * failing, conversion stops at the first zero, and a null pointer gives an empty result. It also
 * checks the strict well-formedness test and ZelTime's tick arithmetic.
 */
#include "ZelCStringConversions.h"
#include "ZelTime.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case
{
    const char* name;
    std::string bytes;
    std::u16string text;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class AtoWTest : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(AtoWTest, DecodesWithReplacementCharacters)
{
    EXPECT_EQ(AtoW(GetParam().bytes), GetParam().text);
}

// Each instance is named after its case. A valid but cut-off start (truncated_sequence) gives one
// replacement. A lead byte whose next byte rules the sequence out gives one per byte
// (overlong_slash, encoded_surrogate, beyond_10FFFF).
INSTANTIATE_TEST_SUITE_P(
    Cases, AtoWTest,
    ::testing::Values(Utf8Case{"e_acute", "\xC3\xA9", u"\u00E9"},
                      Utf8Case{"stops_at_zero", std::string("A\0B", 3), u"A"},
                      Utf8Case{"lone_ff", "\xFF", u"\uFFFD"},
                      Utf8Case{"truncated_sequence", "a\xE2\x82", u"a\uFFFD"},
                      Utf8Case{"overlong_slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
                      Utf8Case{"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                      Utf8Case{"beyond_10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      Utf8Case{"four_byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
                      Utf8Case{"continuation_alone", "\x80x", u"\uFFFDx"},
                      Utf8Case{"empty", "", u""}),
    [](const auto& info) { return info.param.name; });

TEST(WtoATest, EncodesAndReplacesUnpairedSurrogates)
{
    EXPECT_EQ(WtoA(u"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(WtoA(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // A lone high or low surrogate each becomes the three UTF-8 bytes of U+FFFD.
    EXPECT_EQ(WtoA(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(WtoA(u"x" + std::u16string(1, char16_t(0xDC00))), "x\xEF\xBF\xBD");
    EXPECT_EQ(WtoA(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(AtoW(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(WtoA(std::u16string(u"ab\0cd", 5)), "ab");
}

TEST(WellFormedUtf8Test, AcceptsOnlyWellFormedBytes)
{
    EXPECT_TRUE(ZelCStringConversions::IsWellFormedUtf8("plain \xC3\xA9 \xEF\xBF\xBD"));
    EXPECT_FALSE(ZelCStringConversions::IsWellFormedUtf8("\xC3"));
    EXPECT_FALSE(ZelCStringConversions::IsWellFormedUtf8("\xEF\xBF"));
    EXPECT_FALSE(ZelCStringConversions::IsWellFormedUtf8("\xE0\x80\x80"));
}

TEST(ZelTimeTest, OneFrequencyApartIsOneSecond)
{
    ZelTime timer;
    // Counts exactly TicksPerSecond apart must give exactly 1000.0.
    EXPECT_EQ(timer.ElapsedMilliseconds(5, 5 + timer.TicksPerSecond()), 1000.0);
    const int64_t a = ZelTime::Now();
    const int64_t b = ZelTime::Now();
    EXPECT_GE(b, a);
}

} // namespace
