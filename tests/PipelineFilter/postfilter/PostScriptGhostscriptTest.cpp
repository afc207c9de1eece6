// The page setup rewriting seen by a real PostScript interpreter: tev-print expands the
// fixtures, ghostscript renders them before and after with the bbox device and an EndPage
// procedure that prints each page's /PageSize. Every page must grow by twice the margins and
// its content move by the margins; PostScript that has no page setup of a known form goes out
// as it came, with a word on standard error.
#include "TevPrintRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(TEV_SOURCE_DIR) / "tests/fixtures/postscript";

struct Page
{
    double width = 0, height = 0;
    double box[4] = {0, 0, 0, 0};
};

// The numbers of every line that begins with the prefix.
std::vector<std::vector<double>> NumbersAfter(const std::string& text, std::string_view prefix)
{
    std::vector<std::vector<double>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.starts_with(prefix))
            continue;
        std::vector<double> numbers;
        const char* at = line.data() + prefix.size();
        const char* end = line.data() + line.size();
        while (at < end)
        {
            double value = 0;
            const auto result = std::from_chars(at, end, value);
            if (result.ec != std::errc())
                break;
            numbers.push_back(value);
            at = result.ptr;
            while (at < end && *at == ' ')
                ++at;
        }
        lines.push_back(numbers);
    }
    return lines;
}

class PostScriptGhostscriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tev-ps-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    fs::path Expand(const std::string& fixture, const std::string& margins)
    {
        const fs::path out = m_Dir / fixture;
        EXPECT_EQ(RunShell(kTevPrint + " expand-ps --margins " + margins + " '" + (kFixtures / fixture).string() + "' '" +
                      out.string() + "'"),
                  0);
        return out;
    }

    // Pages in order, from ghostscript's bbox device (standard error) and the EndPage
    // procedure (standard output).
    std::vector<Page> Render(const fs::path& file)
    {
        const fs::path sizes = m_Dir / "sizes.txt";
        const fs::path boxes = m_Dir / "boxes.txt";
        const std::string command =
            "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox -c "
            "'<</EndPage{exch pop 2 ne dup{(PAGESIZE )print currentpagedevice/PageSize get ==}if}>>setpagedevice' "
            "-f '" + file.string() + "' >'" + sizes.string() + "' 2>'" + boxes.string() + "'";
        EXPECT_EQ(RunShell(command), 0) << command;

        std::vector<Page> pages;
        for (const std::vector<double>& size : NumbersAfter(ReadFile(sizes), "PAGESIZE ["))
        {
            Page page;
            if (size.size() == 2)
            {
                page.width = size[0];
                page.height = size[1];
            }
            pages.push_back(page);
        }
        size_t index = 0;
        for (const std::vector<double>& box : NumbersAfter(ReadFile(boxes), "%%HiResBoundingBox: "))
        {
            if (index >= pages.size() || box.size() != 4)
            {
                ADD_FAILURE() << "unexpected box in " << file;
                break;
            }
            std::copy(box.begin(), box.end(), pages[index++].box);
        }
        EXPECT_EQ(index, pages.size()) << file;
        return pages;
    }

    fs::path m_Dir;
};

TEST_F(PostScriptGhostscriptTest, PagesGrowAndContentMovesByTheMargins)
{
    struct Case
    {
        std::string fixture;
        bool portrait;
        size_t pages;
    };
    const Case cases[] = {
        {"portrait_pagesize.ps", true, 2},
        {"custom_pagesize.ps", true, 1},
        {"landscape.ps", false, 1},
        {"straddle.ps", true, 2},
        // Made by cairo: pages of three sizes, one wider than tall (never turned), content to
        // every edge and beyond two of them. A clip left behind would cut it at the old edge.
        {"cairo_pages.ps", true, 3},
    };
    const int32_t margin0 = 5000;
    const int32_t margin1 = 10000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        const std::vector<Page> before = Render(kFixtures / c.fixture);
        const std::vector<Page> after = Render(Expand(c.fixture, "5000,10000"));
        ASSERT_EQ(before.size(), c.pages);
        ASSERT_EQ(after.size(), c.pages);
        const double horizontal = (c.portrait ? margin1 : margin0) * 72.0 / 25400.0;
        const double vertical = (c.portrait ? margin0 : margin1) * 72.0 / 25400.0;
        for (size_t i = 0; i < c.pages; ++i)
        {
            // Page sizes come back in single precision; boxes to the device's resolution.
            EXPECT_NEAR(after[i].width, before[i].width + 2 * horizontal, 1e-3) << "page " << i;
            EXPECT_NEAR(after[i].height, before[i].height + 2 * vertical, 1e-3) << "page " << i;
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(after[i].box[k], before[i].box[k] + (k % 2 == 0 ? horizontal : vertical), 0.05)
                    << "page " << i << " box " << k;
        }
    }
}

TEST_F(PostScriptGhostscriptTest, WorkedExamplePageSize)
{
    const std::vector<Page> pages = Render(Expand("portrait_pagesize.ps", "5000,10000"));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NEAR(pages[0].width, 651.692913, 1e-4);
    EXPECT_NEAR(pages[0].height, 870.346457, 1e-4);
}

TEST_F(PostScriptGhostscriptTest, StreamWithoutPageSetupIsCopiedUnchanged)
{
    const fs::path out = Expand("no_page_setup.ps", "5000,10000");
    EXPECT_EQ(ReadFile(out), ReadFile(kFixtures / "no_page_setup.ps"));
    const std::vector<Page> pages = Render(out);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 595);
}

TEST_F(PostScriptGhostscriptTest, PostScriptOfAnotherProducerGoesOutUnchangedWithAWord)
{
    // ghostscript's own PostScript marks no page setup the rewriter knows.
    const fs::path other = m_Dir / "other.ps";
    ASSERT_EQ(RunShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -sOutputFile='" + other.string() + "' '" +
                       (kFixtures / "portrait_pagesize.ps").string() + "'"),
              0);
    const fs::path errors = m_Dir / "errors.txt";
    for (const auto& [input, unchanged] : {std::pair{other, true}, std::pair{kFixtures / "cairo_pages.ps", false}})
    {
        const fs::path out = m_Dir / "out.ps";
        ASSERT_EQ(RunShell(kTevPrint + " expand-ps --margins 5000,10000 '" + input.string() + "' '" + out.string() +
                           "' 2>'" + errors.string() + "'"),
                  0);
        EXPECT_EQ(ReadFile(out) == ReadFile(input), unchanged) << input;
        EXPECT_EQ(ReadFile(errors).find("not expanded") != std::string::npos, unchanged) << ReadFile(errors);
    }
}

TEST_F(PostScriptGhostscriptTest, PipesGiveTheSameOutputAsFiles)
{
    // A pipe hands the bytes over in pieces; the sections across them are rewritten all the same.
    for (const std::string fixture : {"straddle.ps", "portrait_pagesize.ps"})
    {
        const fs::path viaFiles = Expand(fixture, "-300,2540");
        const fs::path viaPipe = m_Dir / ("pipe-" + fixture);
        ASSERT_EQ(RunShell("(cat '" + (kFixtures / fixture).string() + "' | " + kTevPrint + " expand-ps --margins -300,2540 - -) >'" +
                      viaPipe.string() + "'"),
                  0);
        EXPECT_EQ(ReadFile(viaPipe), ReadFile(viaFiles)) << fixture;
        EXPECT_NE(ReadFile(viaFiles), ReadFile(kFixtures / fixture));
    }
}

TEST_F(PostScriptGhostscriptTest, CommandLineErrors)
{
    const std::string input = (kFixtures / "portrait_pagesize.ps").string();
    const std::string output = (m_Dir / "out.ps").string();
    struct Case
    {
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"", 2},
        {"expand-ps", 2},
        {"expand-ps --margins 5000 " + input + " " + output, 2},
        {"expand-ps --margins 5000,x " + input + " " + output, 2},
        {"expand-ps --margins 5000,10000,1 " + input + " " + output, 2},
        {"expand-ps --margins 99999999999,1 " + input + " " + output, 2},
        {"expand-ps --margin 5000,10000 " + input + " " + output, 2},
        {"expand-ps --margins 5000,10000 " + input, 2},
        {"unknown-command", 2},
        {"expand-ps --margins 5000,10000 /nonexistent/in.ps " + output, 1},
        {"expand-ps --margins 5000,10000 " + input + " /nonexistent/dir/out.ps", 1},
        {"expand-ps --margins 5000,10000 " + input + " /dev/full", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunShell(kTevPrint + " " + c.arguments + " 2>/dev/null"), c.status) << c.arguments;
}

} // namespace
