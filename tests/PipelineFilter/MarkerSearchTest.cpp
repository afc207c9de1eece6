/*
 * Checks FindMarker against std::string_view::find, used as the reference answer, in two ways: a
 * table of edge cases and 2000 random rounds over a four-letter alphabet. Each check expects the
 * same position, or npos when there is no match.
 */
#include "MarkerSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(MarkerSearchTest, Cases)
{
    const std::string page(100, 'x');
    struct Case
    {
        std::string text;
        std::string marker;
    };
    // The cases cover an empty text or marker, a marker longer than its text, and a text that ends
    // in a partial marker. They also cover a marker at offsets 31 to 33, overlapping candidates
    // such as "aab", a run of equal bytes, and zero bytes inside both text and marker. The last
    // marker is built with an explicit length of 2 so that its zero byte is kept.
    const Case cases[] = {
        {"", ""},
        {"abc", ""},
        {"", "a"},
        {"abc", "abcd"},
        {"%%BeginPageSetup", "%%BeginPageSetup"},
        {page + "%%BeginPageSetup" + page, "%%BeginPageSetup"},
        // First and last byte match without the middle, at every lane of a block.
        {page + "%%BeginPageSetuq%xxxxxxxxxxxxxxp" + page + "%%BeginPageSetup", "%%BeginPageSetup"},
        {page + "%%BeginPageSetu", "%%BeginPageSetup"},
        {std::string(31, 'y') + "ab", "ab"},
        {std::string(32, 'y') + "ab", "ab"},
        {std::string(33, 'y') + "ab", "ab"},
        {"aab", "ab"},
        {std::string(64, '%'), "%%"},
        {"x\0y\0z" + std::string(40, '\0') + "z\0", std::string("z\0", 2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindMarker(c.text, c.marker), std::string_view(c.text).find(c.marker)) << c.text << " / " << c.marker;
}

TEST(MarkerSearchTest, AgreesWithPlainSearchOnRandomText)
{
    // Few distinct bytes, so that partial matches are frequent.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte('a', 'd');
    for (int round = 0; round < 2000; ++round)
    {
        std::string text(std::uniform_int_distribution<size_t>(0, 300)(random), ' ');
        for (char& c : text)
            c = static_cast<char>(byte(random));
        std::string marker(std::uniform_int_distribution<size_t>(1, 6)(random), ' ');
        for (char& c : marker)
            c = static_cast<char>(byte(random));
        // The text is 0 to 300 bytes long and the marker 1 to 6. The start `from` may equal
        // text.size(), so some rounds search an empty range, where only npos is right.
        const size_t from = std::uniform_int_distribution<size_t>(0, text.size())(random);
        const std::string_view range = std::string_view(text).substr(from);
        ASSERT_EQ(FindMarker(range, marker), range.find(marker)) << text << " / " << marker << " @" << from;
    }
}

} // namespace
