#include "postfilter/PostScriptPageSetup.h"

#include "PageSetupStreams.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kWindow = CPostScriptPageSetup::kWindowSize;

std::string Section(std::string_view setup, std::string_view matrix = "[1 0 0 -1 0 842]")
{
    return "%%BeginPageSetup\n" + std::string(setup) + "%%EndPageSetup\ngsave\n" + std::string(matrix) + " concat\n";
}

std::string PageSize(std::string_view array)
{
    return "%%BeginFeature: *PageSize A4\n<< /PageSize " + std::string(array) + " >> setpagedevice\n%%EndFeature\n";
}

// The worked example: A4 portrait with margins of 5 mm (margin 0) and 10 mm (margin 1).
const std::string kPortrait = Section(PageSize("[595 842]"));
const std::string kPortraitRewritten = Section(PageSize("[ 651.692913 870.346457]"), "[ 1 0 0 -1 28.346457 856.173228]");

const std::string kLandscape =
    Section("%%BeginFeature: *PageOrientation Landscape\n%%EndFeature\n" + PageSize("[595 842]"));
const std::string kLandscapeRewritten =
    Section("%%BeginFeature: *PageOrientation Landscape\n%%EndFeature\n" + PageSize("[ 623.346457 898.692913]"),
            "[ 1 0 0 -1 14.173228 870.346457]");

const std::string kCustom =
    Section("%%BeginFeature: *CustomPageSize True\n595 842 0 0 0\npop pop pop\n"
            "<< /PageSize [ 5 -2 roll ] /ImagingBBox null >> setpagedevice\n%%EndFeature\n");
const std::string kCustomRewritten =
    Section("%%BeginFeature: *CustomPageSize True\n 651.692913 870.346457 0 0 0\npop pop pop\n"
            "<< /PageSize [ 5 -2 roll ] /ImagingBBox null >> setpagedevice\n%%EndFeature\n",
            "[ 1 0 0 -1 28.346457 856.173228]");

// The second form, as cairo writes a page: its size by a procedure, then a clip in device space
// and the matrix that turns the page's y axis down.
std::string CairoSection(std::string_view size = "200 100", std::string_view clip = "q 0 0 200 100 rectclip\n",
                         std::string_view matrix = "1 0 0 -1 0 100", std::string_view comments = "")
{
    return "%%BeginPageSetup\n" + std::string(comments) + "%%PageBoundingBox: 0 0 200 100\n" + std::string(size) +
           " cairo_set_page_size\n%%EndPageSetup\n" + std::string(clip) + std::string(matrix) + " cm q\n";
}

// The same page with margins of 5 mm (margin 0, vertical) and 10 mm (margin 1, horizontal).
const std::string kCairo = CairoSection();
const std::string kCairoRewritten = CairoSection("256.692913 128.346457", "q 28.346457 14.173228 200 100 rectclip\n",
                                                 "1 0 0 -1 28.346457 114.173228");

struct Outcome
{
    bool ok;
    std::string out;
    int reads;
    size_t rewritten;
};

Outcome Rewrite(const std::string& input, std::function<size_t()> pieces, int32_t margin0 = 5000,
                int32_t margin1 = 10000, bool running = true)
{
    const std::atomic<bool> flag{running};
    const auto in = MakeComObject<CPiecewiseReadStream>(input, std::move(pieces));
    const auto out = MakeComObject<CCollectingWriteStream>();
    CPostScriptPageSetup rewriter(margin0, margin1, flag);
    const bool ok = rewriter.Run(in.Get(), out.Get());
    return {ok, out->Bytes(), in->Reads(), rewriter.SectionsRewritten()};
}

Outcome Rewrite(const std::string& input, int32_t margin0 = 5000, int32_t margin1 = 10000)
{
    return Rewrite(input, [] { return kWindow; }, margin0, margin1);
}

std::function<size_t()> Fixed(size_t size)
{
    return [size] { return size; };
}

TEST(PostScriptPageSetupTest, WorkedExamples)
{
    struct Case
    {
        const std::string& input;
        const std::string& expected;
    };
    const Case cases[] = {{kPortrait, kPortraitRewritten}, {kLandscape, kLandscapeRewritten}, {kCustom, kCustomRewritten}};
    for (const Case& c : cases)
    {
        const std::string input = "%!PS-Adobe-3.0\n%%Page: 1 1\n" + c.input + "0 0 moveto\nshowpage\n";
        const Outcome outcome = Rewrite(input);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.out, "%!PS-Adobe-3.0\n%%Page: 1 1\n" + c.expected + "0 0 moveto\nshowpage\n");
    }
}

TEST(PostScriptPageSetupTest, SectionVariants)
{
    struct Case
    {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        // A third page size number is kept (reformatted); numbers need no decimals.
        {Section(PageSize("[595.0 842 7.50]"), "[1 0 0 1 0 0]"),
         Section(PageSize("[ 651.692913 870.346457 7.5]"), "[ 1 0 0 1 28.346457 14.173228]")},
        // Blanks and commas both separate; a piece that is no number is dropped.
        {Section(PageSize("[595,842 x]"), "[1,0,0,-1,0,842 junk]"),
         Section(PageSize("[ 651.692913 870.346457]"), "[ 1 0 0 -1 28.346457 856.173228]")},
        // The orientation is found in any letter case after the keyword.
        {Section("*PageOrientation: LANDSCAPE\n" + PageSize("[595 842]")),
         Section("*PageOrientation: LANDSCAPE\n" + PageSize("[ 623.346457 898.692913]"),
                 "[ 1 0 0 -1 14.173228 870.346457]")},
        // Custom size numbers with blanks after them: the blanks stay outside the list.
        {Section("*CustomPageSize True\n595 842  \npop pop\n"),
         Section("*CustomPageSize True\n 651.692913 870.346457  \npop pop\n", "[ 1 0 0 -1 28.346457 856.173228]")},
        // "*PageSize" is preferred to "*CustomPageSize" in the same section.
        {Section("*CustomPageSize True\n1 2\n" + PageSize("[595 842]")),
         Section("*CustomPageSize True\n1 2\n" + PageSize("[ 651.692913 870.346457]"),
                 "[ 1 0 0 -1 28.346457 856.173228]")},
    };
    for (const Case& c : cases)
    {
        const Outcome outcome = Rewrite(c.input);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.out, c.expected) << c.input;
    }

    // Margins of zero still reformat the numbers.
    const Outcome zero = Rewrite(Section(PageSize("[595.50 842.000]")), 0, 0);
    EXPECT_EQ(zero.out, Section(PageSize("[ 595.5 842]"), "[ 1 0 0 -1 0 842]"));
}

TEST(PostScriptPageSetupTest, StreamsThatPassUnchanged)
{
    const std::string cases[] = {
        "",
        "%!PS-Adobe-3.0\n0 0 moveto 100 100 lineto stroke\nshowpage\n",
        // Markers are case-sensitive.
        "%%beginpagesetup\n" + PageSize("[595 842]") + "%%endpagesetup\n[1 0 0 -1 0 842] concat\n",
        // The input ends inside a marker, inside a section, or before the matrix is closed.
        "text %%BeginPage",
        "%%BeginPageSetup\n" + PageSize("[595 842]"),
        "%%BeginPageSetup\n" + PageSize("[595 842]") + "%%EndPageSetup\n[1 0 0 -1 0",
        // No usable page size or matrix: such a section is left as it is.
        Section(PageSize("[595]")),
        Section(PageSize("[]")),
        Section("*PageSize A4 has no array\n"),
        Section(PageSize("[595 842]"), "[1 0 0 -1 0]"),
        Section(PageSize("[" + std::string(501, ' ') + "595 842]")),
        Section("*CustomPageSize True\nno numbers here\n"),
        Section("no page size at all\n"),
    };
    for (const std::string& input : cases)
    {
        const Outcome outcome = Rewrite(input);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.out, input);
    }
}

TEST(PostScriptPageSetupTest, UnusableSectionDoesNotStopTheJob)
{
    const std::string input = kPortrait + Section(PageSize("[595]")) + kPortrait;
    EXPECT_EQ(Rewrite(input).out, kPortraitRewritten + Section(PageSize("[595]")) + kPortraitRewritten);
}

TEST(PostScriptPageSetupTest, MarkerSplitAcrossReads)
{
    const std::string input = "%!PS\n" + kPortrait + "showpage\n" + kLandscape + "showpage\n" + kCustom;
    const std::string expected = "%!PS\n" + kPortraitRewritten + "showpage\n" + kLandscapeRewritten + "showpage\n" +
                                 kCustomRewritten;
    for (size_t piece = 1; piece <= input.size(); ++piece)
    {
        const Outcome outcome = Rewrite(input, Fixed(piece));
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.out, expected) << "pieces of " << piece;
    }
}

TEST(PostScriptPageSetupTest, SectionsAcrossTheWindowBoundary)
{
    // Sections starting just before the end of the first window, at every offset that makes
    // a marker, the page size, the end marker or the matrix straddle the boundary.
    for (size_t before = kWindow - kPortrait.size() - 2; before < kWindow + 2; ++before)
    {
        const std::string filler(before, 'x');
        const std::string input = filler + kPortrait + "tail";
        const Outcome outcome = Rewrite(input);
        ASSERT_TRUE(outcome.ok);
        ASSERT_EQ(outcome.out, filler + kPortraitRewritten + "tail") << before;
    }
}

TEST(PostScriptPageSetupTest, SectionLongerThanTheWindowPassesAndLaterOnesAreRewritten)
{
    const std::string longSection = Section(PageSize("[595 842]") + "%" + std::string(kWindow, 'l') + "\n");
    for (const auto& pieces : {Fixed(kWindow), Fixed(4096), Fixed(777)})
    {
        const Outcome outcome = Rewrite(kPortrait + longSection + kLandscape, pieces);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.out, kPortraitRewritten + longSection + kLandscapeRewritten);
    }
    // A section whose matrix is out of the window's reach passes too.
    const std::string farMatrix = "%%BeginPageSetup\n" + PageSize("[595 842]") + "%%EndPageSetup\n" +
                                  std::string(kWindow, ' ') + "[1 0 0 -1 0 842]";
    EXPECT_EQ(Rewrite(farMatrix + kPortrait).out, farMatrix + kPortraitRewritten);
}

TEST(PostScriptPageSetupTest, ASectionFitsTheWindowWhereverItLies)
{
    // A section of exactly a window, from its first marker through the "]" of its matrix, is
    // rewritten; one byte more and it passes unchanged. Wherever it starts in the stream,
    // around the input's large reads too, and however the stream is read.
    const size_t bare = Section(PageSize("[595 842]") + "%\n").size() - std::string_view(" concat\n").size();
    const auto sized = [bare](size_t length, bool rewritten)
    {
        const std::string setup = PageSize(rewritten ? "[ 651.692913 870.346457]" : "[595 842]") + "%" +
                                  std::string(length - bare, 'p') + "\n";
        return rewritten ? Section(setup, "[ 1 0 0 -1 28.346457 856.173228]") : Section(setup);
    };
    for (const size_t offset : {size_t{0}, size_t{1}, kWindow - 3, 2 * kWindow + 5, size_t{262144 - 10},
                                size_t{313344 - 100}, size_t{313344 + 3}})
        for (const size_t length : {kWindow - 1, kWindow, kWindow + 1})
            for (const size_t piece : {size_t{4096}, kWindow, 10 * kWindow})
            {
                const std::string filler(offset, 'x');
                const bool fits = length <= kWindow;
                const Outcome outcome = Rewrite(filler + sized(length, false) + kPortrait, Fixed(piece));
                ASSERT_TRUE(outcome.ok);
                ASSERT_EQ(outcome.out, filler + sized(length, fits) + kPortraitRewritten)
                    << "offset " << offset << ", length " << length << ", pieces of " << piece;
            }
}

TEST(PostScriptPageSetupTest, RandomStreamsAndReadSizes)
{
    // Streams made of plain text and the three kinds of sections, read in random pieces: the
    // output is the input with every section rewritten, whatever the pieces.
    std::mt19937 random(20240601);
    const std::string* kinds[][2] = {
        {&kPortrait, &kPortraitRewritten}, {&kLandscape, &kLandscapeRewritten}, {&kCustom, &kCustomRewritten}};
    for (int round = 0; round < 12; ++round)
    {
        std::string input;
        std::string expected;
        while (input.size() < 3 * kWindow)
        {
            const std::string filler(std::uniform_int_distribution<size_t>(0, 30000)(random), '%');
            input += filler;
            expected += filler;
            const auto& kind = kinds[random() % 3];
            input += *kind[0];
            expected += *kind[1];
        }
        const size_t largest = std::uniform_int_distribution<size_t>(1, 2 * kWindow)(random);
        auto pieces = [&random, largest] { return std::uniform_int_distribution<size_t>(1, largest)(random); };
        const Outcome outcome = Rewrite(input, pieces);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.out, expected) << "round " << round;
    }
}

TEST(PostScriptPageSetupTest, StopsWhenNotRunningOrWhenAWriteFails)
{
    const Outcome stopped = Rewrite(kPortrait, Fixed(kWindow), 5000, 10000, false);
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.reads, 0);

    const std::atomic<bool> running{true};
    const auto in = MakeComObject<CPiecewiseReadStream>(std::string(3 * kWindow, 'x'), Fixed(kWindow));
    const auto out = MakeComObject<CCollectingWriteStream>(kWindow + 10);
    CPostScriptPageSetup rewriter(1, 2, running);
    EXPECT_FALSE(rewriter.Run(in.Get(), out.Get()));
    EXPECT_EQ(out->Bytes().size(), kWindow);
    EXPECT_EQ(in->Reads(), 2);
}

TEST(PostScriptPageSetupTest, AFailedReadEndsTheInputWhereItStands)
{
    // What was read before the failure goes out as a stream of just those bytes would, its
    // complete sections rewritten and the one it cuts unchanged, and the run fails.
    const std::string input = kPortrait + std::string(kWindow - 300, 'x') + kLandscape + std::string(3 * kWindow, 'y') +
                              kCustom + "tail";
    const size_t landscape = kPortrait.size() + kWindow - 300;
    for (const size_t failAt : {size_t{0}, size_t{40}, kPortrait.size(), landscape + 20, landscape + kLandscape.size(),
                                2 * kWindow, input.size() - 4})
        for (const size_t piece : {size_t{1000}, kWindow, 10 * kWindow})
        {
            const std::atomic<bool> running{true};
            const auto in = MakeComObject<CPiecewiseReadStream>(input, Fixed(piece), failAt);
            const auto out = MakeComObject<CCollectingWriteStream>();
            CPostScriptPageSetup rewriter(5000, 10000, running);
            EXPECT_FALSE(rewriter.Run(in.Get(), out.Get()));
            EXPECT_EQ(out->Bytes(), Rewrite(input.substr(0, failAt)).out) << failAt << " in pieces of " << piece;
        }
}

TEST(PostScriptPageSetupTest, StartsFromTheStreamStart)
{
    const std::atomic<bool> running{true};
    const auto in = MakeComObject<CPiecewiseReadStream>("abc" + kPortrait, Fixed(kWindow));
    uint64_t position = 0;
    in->Seek(2, STREAM_SEEK_SET, &position);
    const auto out = MakeComObject<CCollectingWriteStream>();
    CPostScriptPageSetup rewriter(5000, 10000, running);
    EXPECT_TRUE(rewriter.Run(in.Get(), out.Get()));
    EXPECT_EQ(out->Bytes(), "abc" + kPortraitRewritten);
}

TEST(PostScriptPageSetupTest, ProcedureFormPagesGrowAndTheirContentAndClipMove)
{
    struct Case
    {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {kCairo, kCairoRewritten},
        // The page is drawn in the document's axes: a landscape page is not turned, so its width
        // still grows by margin 1.
        {CairoSection("200 100", "q 0 0 200 100 rectclip\n", "1 0 0 -1 0 100", "%%PageOrientation: Landscape\n"),
         CairoSection("256.692913 128.346457", "q 28.346457 14.173228 200 100 rectclip\n",
                      "1 0 0 -1 28.346457 114.173228", "%%PageOrientation: Landscape\n")},
        // Without a clip only the size and the matrix change.
        {CairoSection("200 100", ""), CairoSection("256.692913 128.346457", "", "1 0 0 -1 28.346457 114.173228")},
        // An empty page's clip of no size at its top; sizes in fractions of a point.
        {CairoSection("300.5 401", "q 0 401 0 0 rectclip\n", "1 0 0 -1 0 401"),
         CairoSection("357.192913 429.346457", "q 28.346457 415.173228 0 0 rectclip\n", "1 0 0 -1 28.346457 415.173228")},
        // A translation already in the matrix moves on by the margins; blanks and tabs between
        // operands stay outside them.
        {CairoSection("200  100", "q\t0 0 200 100  rectclip\n", "1 0 0 -1 10 100 "),
         CairoSection("256.692913 128.346457", "q\t28.346457 14.173228 200 100  rectclip\n",
                      "1 0 0 -1 38.346457 114.173228 ")},
    };
    for (const Case& c : cases)
    {
        const std::string input = "%!PS-Adobe-3.0\n%%Page: 1 1\n" + c.input + "0 0 200 100 rectfill\nQ Q\nshowpage\n";
        const Outcome outcome = Rewrite(input);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.out, "%!PS-Adobe-3.0\n%%Page: 1 1\n" + c.expected + "0 0 200 100 rectfill\nQ Q\nshowpage\n")
            << c.input;
        EXPECT_EQ(outcome.rewritten, 1u) << c.input;
    }
}

TEST(PostScriptPageSetupTest, ProcedureFormSectionsThatPassUnchanged)
{
    const std::string farAway = "%" + std::string(1100, 'c') + "\n";
    const std::string cases[] = {
        // The procedure takes two numbers, the clip four and the matrix six.
        CairoSection("100"),
        CairoSection("5 200 100"),
        CairoSection("200 x"),
        CairoSection("200 100", "q 0 0 200 rectclip\n"),
        CairoSection("200 100", "q 0 0 200 100 rectclip\n", "1 0 0 -1 100"),
        CairoSection("200 100", "q 0 0 200 100 rectclip\n", "1 0 0 -1 0 1-00"),
        // Numbers glued to a word are no operands.
        CairoSection("x200 100"),
        // "cm" inside words is not the page's matrix.
        "%%BeginPageSetup\n200 100 cairo_set_page_size\n%%EndPageSetup\n/cmyk 1 0 0 -1 0 100 xcm\n",
        // A matrix too far from the setup belongs to the page's content.
        "%%BeginPageSetup\n200 100 cairo_set_page_size\n%%EndPageSetup\n" + farAway + "1 0 0 -1 0 100 cm\n",
    };
    for (const std::string& input : cases)
    {
        const Outcome outcome = Rewrite(input);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.out, input);
        EXPECT_EQ(outcome.rewritten, 0u) << input;
        // The next page is still found and rewritten.
        EXPECT_EQ(Rewrite(input + kCairo).out, input + kCairoRewritten);
    }

    // A procedure of another name makes no page setup of the second form.
    const std::string otherName = "%%BeginPageSetup\n200 100 cairo_set_page_sizes\n%%EndPageSetup\n1 0 0 -1 0 100 cm\n";
    EXPECT_EQ(Rewrite(otherName).out, otherName);
    EXPECT_EQ(Rewrite(otherName).rewritten, 0u);
}

TEST(PostScriptPageSetupTest, ProcedureFormAcrossReadsAndWindows)
{
    const std::string input = "%!PS\n" + kCairo + "showpage\n" + kPortrait + "showpage\n" + kCairo + "showpage\n";
    const std::string expected =
        "%!PS\n" + kCairoRewritten + "showpage\n" + kPortraitRewritten + "showpage\n" + kCairoRewritten + "showpage\n";
    for (size_t piece = 1; piece <= input.size(); ++piece)
    {
        const Outcome outcome = Rewrite(input, Fixed(piece));
        ASSERT_EQ(outcome.out, expected) << "pieces of " << piece;
        ASSERT_EQ(outcome.rewritten, 3u);
    }
    // Every byte of the section, the clip and the matrix on the window's edge in turn.
    for (size_t before = kWindow - kCairo.size() - 2; before < kWindow + 2; ++before)
    {
        const std::string filler(before, 'x');
        const Outcome outcome = Rewrite(filler + kCairo + "tail");
        ASSERT_TRUE(outcome.ok);
        ASSERT_EQ(outcome.out, filler + kCairoRewritten + "tail") << before;
    }
}

TEST(PostScriptPageSetupTest, CountsTheSectionsItRewrote)
{
    struct Case
    {
        std::string input;
        size_t rewritten;
    };
    const Case cases[] = {
        {kPortrait + kLandscape + kCustom + kCairo, 4},
        {"%!PS-Adobe-3.0\n0 0 moveto\nshowpage\n", 0},
        {Section(PageSize("[595]")) + CairoSection("100"), 0},
        {Section(PageSize("[595]")) + kCairo, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rewrite(c.input).rewritten, c.rewritten) << c.input;
}

TEST(PostScriptPageSetupTest, NumberFormat)
{
    struct Case
    {
        double value;
        std::string_view text;
    };
    const Case cases[] = {
        {651.6929133858, " 651.692913"}, {1, " 1"}, {0, " 0"}, {-1, " -1"}, {0.5, " 0.5"}, {100.10, " 100.1"},
        {28.3464566929, " 28.346457"},  {1e-7, " 0"}, {-1e-7, " -0"}, {-0.0, " -0"}, {1e20, " 100000000000000000000"},
        {0.0000009, " 0.000001"},      {-842.25, " -842.25"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPostScriptPageSetup::FormatNumbers({c.value}), c.text) << c.value;
    EXPECT_EQ(CPostScriptPageSetup::FormatNumbers({1, 0, 0, -1, 28.346457, 856.173228}),
              " 1 0 0 -1 28.346457 856.173228");
    EXPECT_EQ(CPostScriptPageSetup::FormatNumbers({}), "");
}

TEST(PostScriptPageSetupTest, NumberParsing)
{
    struct Case
    {
        std::string_view text;
        std::vector<double> numbers;
    };
    const Case cases[] = {
        {"595 842", {595, 842}},
        {" 1,0 ,, 0\t-1\n0 842 ", {1, 0, 0, -1, 0, 842}},
        {"+3 -.5 .25 1e2", {3, -0.5, 0.25, 100}},
        {"a 1 b", {1}},
        {"inf nan 1e999 -1e999 2", {2}},
        {"", {}},
        {" , ", {}},
        // A number followed by other bytes counts with its number part.
        {"12pt", {12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPostScriptPageSetup::ParseNumbers(c.text), c.numbers) << c.text;
}

} // namespace
