#include "postfilter/MarkerSearch.h"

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
        // Candidates in each register of a step, the first one false.
        {std::string(40, 'y') + "%xxxxxxxxxxxxxxp" + std::string(50, 'y') + "%%BeginPageSetup", "%%BeginPageSetup"},
        {std::string(127, 'y') + "%%BeginPageSetup", "%%BeginPageSetup"},
        {std::string(128, 'y') + "%%BeginPageSetup" + std::string(200, 'y'), "%%BeginPageSetup"},
        {std::string(200, 'y') + "%%BeginPageSetup%%BeginPageSetup", "%%BeginPageSetup"},
        // The marker ends at the very last byte after whole steps.
        {std::string(256 - 15, 'y') + "%%BeginPageSetup", "%%BeginPageSetup"},
        {std::string(300, 'y') + "%%BeginPageSetu", "%%BeginPageSetup"},
    };
    for (const MarkerSearchBuild search : MarkerSearchBuilds())
        for (const Case& c : cases)
            EXPECT_EQ(search(c.text, c.marker), std::string_view(c.text).find(c.marker)) << c.text << " / " << c.marker;
    for (const Case& c : cases)
        EXPECT_EQ(FindMarker(c.text, c.marker), std::string_view(c.text).find(c.marker)) << c.text << " / " << c.marker;
}

TEST(MarkerSearchTest, EveryBuildFindsTheMarkerAtEveryOffsetOfAStep)
{
    // Positions around and across the vector steps, with a near miss (first and last byte
    // right, middle wrong) placed just before the real marker.
    const std::string marker = "%%BeginPageSetup";
    const std::string nearMiss = "%%BeginPXgeSetup";
    for (const MarkerSearchBuild search : MarkerSearchBuilds())
        for (size_t offset = 0; offset < 300; ++offset)
        {
            std::string text(offset, 'y');
            if (offset >= nearMiss.size() + 1)
                text.replace(offset - nearMiss.size() - 1, nearMiss.size(), nearMiss);
            text += marker + std::string(offset % 70, 'p');
            ASSERT_EQ(search(text, marker), offset) << offset;
            text.erase(offset, 1);
            ASSERT_EQ(search(text, marker), std::string::npos) << offset;
        }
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
        const size_t from = std::uniform_int_distribution<size_t>(0, text.size())(random);
        const std::string_view range = std::string_view(text).substr(from);
        for (const MarkerSearchBuild search : MarkerSearchBuilds())
            ASSERT_EQ(search(range, marker), range.find(marker)) << text << " / " << marker << " @" << from;
    }
}

} // namespace
