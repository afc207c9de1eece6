// Drawing XPS packages made here: pages at their own sizes, checked by ghostscript and beside
// libgxps's own xpstops; the limits of a package; failures that leave nothing behind for the
// next stage.
#include "XpsRender.h"

#include "RenderChecks.h"
#include "TempFile.h"
#include "TevPrintRun.h"
#include "XpsTestParts.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <zip.h>

#include <atomic>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using XpsTest::Parts;

// Holds one page as the ghostscript pass reports it. Width and height come from its PAGESIZE line
// and box from the four numbers of its %%HiResBoundingBox line. Any value whose line is missing or
// short stays zero.
struct Page
{
    double width = 0, height = 0;
    double box[4] = {0, 0, 0, 0};
};

// Reads the numbers in line from offset from onward, skipping spaces and '[' before each one,
// because from_chars takes neither. It stops at the first text that is not a number, such as ']'.
// For example, "PAGESIZE [612.0 792.0]" read from 9 gives {612, 792}.
std::vector<double> Numbers(const std::string& line, size_t from)
{
    std::vector<double> numbers;
    const char* at = line.data() + from;
    const char* end = line.data() + line.size();
    while (at < end)
    {
        while (at < end && (*at == ' ' || *at == '['))
            ++at;
        double value = 0;
        const auto result = std::from_chars(at, end, value);
        // A failed parse leaves at where it was, so this break is what ends the loop on trailing
        // text; going on would read the same place forever.
        if (result.ec != std::errc())
            break;
        numbers.push_back(value);
        at = result.ptr;
    }
    return numbers;
}

class XpsRenderTest : public ::testing::Test
{
protected:
    // Records a failed write without stopping the test, and returns the path so that a case can
    // hand it straight to Render.
    std::string Write(const std::string& name, const Parts& parts)
    {
        const std::string path = m_Folder.File(name);
        EXPECT_TRUE(XpsTest::WriteParts(path, parts));
        return path;
    }

    // ok and error come from the check or the stage, pages is the stage's count, and output is the
    // PostScript read back from the file.
    struct Result
    {
        bool ok;
        std::string error;
        size_t pages;
        std::string output;
    };

    // Passing running as false hands the stage a flag that is already stopped. out.ps is reused
    // and truncated on every call, so output shows only this call's bytes, and it is empty when
    // nothing was written.
    Result Render(const std::string& package, const CRenderLimits& limits = {}, bool running = true)
    {
        const int fd = open(package.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const std::string out = m_Folder.File("out.ps");
        const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // As the job does: the package is checked, then drawn.
        std::string error;
        // When the check refuses the package, the stage never runs and error keeps the check's
        // message.
        bool ok = CheckPackageLimits(fd, limits, error);
        // The stage is built outside the branch so that the result can report its Pages() on
        // either path.
        CXpsRenderStage stage(limits);
        if (ok)
        {
            const std::atomic<bool> flag{running};
            ok = stage.Render(fd, output, flag);
            error = stage.Error();
        }
        close(output);
        close(fd);
        // The output is read by its path only after both descriptors are closed.
        return {ok, error, stage.Pages(), ReadFile(out)};
    }

    // Each page's size and bounding box, as ghostscript sees them.
    std::vector<Page> Pages(const std::string& postscript)
    {
        // The bbox device prints each page's %%HiResBoundingBox to stderr, so the boxes go to one
        // file. The EndPage hook prints the page size to stdout, into the other file. Reason 2 of
        // EndPage is the device's deactivation, so sizes are printed only for pages that are
        // actually shown.
        const std::string file = m_Folder.File("pages.ps");
        std::ofstream(file, std::ios::binary) << postscript;
        const std::string sizes = m_Folder.File("sizes.txt");
        const std::string boxes = m_Folder.File("boxes.txt");
        EXPECT_EQ(RunShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox -c "
                           "'<</EndPage{exch pop 2 ne dup{(PAGESIZE )print currentpagedevice/PageSize get ==}if}>>"
                           "setpagedevice' -f '" + file + "' >'" + sizes + "' 2>'" + boxes + "'"),
                  0);
        // Pages are made from the size lines, and then the boxes are given to them in order. Any
        // box line beyond the last page is ignored.
        std::vector<Page> pages;
        std::istringstream sizeLines(ReadFile(sizes));
        for (std::string line; std::getline(sizeLines, line);)
            if (line.starts_with("PAGESIZE "))
            {
                // 9 is the length of "PAGESIZE ".
                const std::vector<double> size = Numbers(line, 9);
                Page page;
                // A size line without exactly two numbers still adds a page, of zero size, so that
                // the box lines after it still land on the right index.
                if (size.size() == 2)
                {
                    page.width = size[0];
                    page.height = size[1];
                }
                pages.push_back(page);
            }
        std::istringstream boxLines(ReadFile(boxes));
        size_t index = 0;
        for (std::string line; std::getline(boxLines, line);)
            if (line.starts_with("%%HiResBoundingBox: ") && index < pages.size())
            {
                // 20 is the length of "%%HiResBoundingBox: ".
                const std::vector<double> box = Numbers(line, 20);
                for (size_t k = 0; k < 4 && k < box.size(); ++k)
                    pages[index].box[k] = box[k];
                ++index;
            }
        return pages;
    }

    CTempFolder m_Folder;
};

TEST_F(XpsRenderTest, EachPageAtItsOwnSizeLikeXpstops)
{
    // Letter, the same turned, a banner 20 m long, a page in fractions of a unit, and an image.
    const std::string image = "<Path Data=\"M 10,10 L 50,10 50,50 10,50 Z\"><Path.Fill><ImageBrush "
                              "ImageSource=\"/Resources/tile.png\" Viewbox=\"0,0,4,4\" ViewboxUnits=\"Absolute\" "
                              "Viewport=\"10,10,40,40\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>";
    // Pages are given in 1/96 inch. 20000 / 25.4 * 96 is the number of units in 20 m.
    const std::string package =
        Write("job.xps", XpsTest::OneDocument({XpsTest::FilledPage(816, 1056), XpsTest::FilledPage(1056, 816), XpsTest::FilledPage(96 * 12, 20000 / 25.4 * 96),
                                  XpsTest::FilledPage(300.5, 200.25), XpsTest::PageOf(200, 100, image)},
                                 {{"Resources/tile.png", XpsTest::SmallPng(4, 4)}}));
    const Result result = Render(package);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.pages, 5u);

    const std::vector<Page> ours = Pages(result.output);
    // --paper=match asks xpstops for each page at its own size, so its sizes can be compared with
    // ours.
    ASSERT_EQ(RunShell("xpstops --paper=match '" + package + "' '" + m_Folder.File("reference.ps") + "' 2>/dev/null"),
              0);
    const std::vector<Page> reference = Pages(ReadFile(m_Folder.File("reference.ps")));
    ASSERT_EQ(ours.size(), 5u);
    ASSERT_EQ(reference.size(), 5u);
    // Each size is units * 72 / 96, rounded up. 816 x 1056 becomes 612 x 792, and 96 * 12 = 1152
    // becomes 864. The banner is 20000 / 25.4 * 72 = 56692.9, which becomes 56693. 300.5 x 200.25
    // is 225.375 x 150.19, which becomes 226 x 151. The image page is 150 x 75.
    const double sizes[][2] = {{612, 792}, {792, 612}, {864, 56693}, {226, 151}, {150, 75}};
    for (size_t i = 0; i < ours.size(); ++i)
    {
        // Whole points, rounded up, as cairo gives them.
        EXPECT_EQ(ours[i].width, sizes[i][0]) << "page " << i;
        EXPECT_EQ(ours[i].height, sizes[i][1]) << "page " << i;
        // xpstops turns a page wider than tall onto upright paper; ours keeps it as it is.
        const bool turned = ours[i].width > ours[i].height;
        EXPECT_EQ(ours[i].width, turned ? reference[i].height : reference[i].width) << "page " << i;
        EXPECT_EQ(ours[i].height, turned ? reference[i].width : reference[i].height) << "page " << i;
        // Boxes are compared only on upright pages, because a turned reference page has its
        // content in other coordinates.
        if (!turned)
        {
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(ours[i].box[k], reference[i].box[k], 0.05) << "page " << i << " box " << k;
        }
    }
    // The filled pages are covered to their edges, within the whole point that cairo rounds the
    // page's size and clip to.
    for (const size_t i : {0, 1, 2, 3})
    {
        // Only the left edge is held to 0. The right and top edges may fall short of the
        // rounded-up page size by up to 1.5 points.
        EXPECT_NEAR(ours[i].box[0], 0, 0.05) << "page " << i;
        EXPECT_NEAR(ours[i].box[2], ours[i].width, 1.5) << "page " << i;
        EXPECT_NEAR(ours[i].box[3], ours[i].height, 1.5) << "page " << i;
    }
}

TEST_F(XpsRenderTest, PackagesBeyondTheLimitsAreRefusedBeforeAnythingIsDrawn)
{
    // 300 levels of Canvas, beyond the 256 that the refusal names.
    std::string nested;
    for (int i = 0; i < 300; ++i)
        nested += "<Canvas>";
    for (int i = 0; i < 300; ++i)
        nested += "</Canvas>";
    struct Case
    {
        std::string name;
        Parts parts;
        std::string words;
    };
    // The page sizes are in millimetres turned into units (mm / 25.4 * 96), so 100001 mm is just
    // over the limit. Each image case writes new values over the header bytes of a 4 x 4 PNG,
    // giving the sizes that the expected words name.
    const Case cases[] = {
        {"a page over 100 m long", XpsTest::OneDocument({XpsTest::FilledPage(816, 100001 / 25.4 * 96)}), "pages up to 100000 mm"},
        {"a page over 100 m wide", XpsTest::OneDocument({XpsTest::FilledPage(100001 / 25.4 * 96, 816)}), "pages up to 100000 mm"},
        {"markup nested 300 deep", XpsTest::OneDocument({XpsTest::PageOf(816, 1056, nested)}), "nests more than 256"},
        // Images are measured by their headers, whether a page shows them or not.
        {"an image too wide", XpsTest::OneDocument({XpsTest::FilledPage(816, 1056)}, {{"Resources/wide.png", XpsTest::SmallPng(4, 4).replace(16, 4, std::string("\0\0\x80\0", 4))}}),
         "32768 x 4 pixels"},
        {"an image of too many pixels",
         XpsTest::OneDocument({XpsTest::FilledPage(816, 1056)},
                 {{"Resources/big.png", XpsTest::SmallPng(4, 4).replace(16, 8, std::string("\0\0\x7f\0\0\0\x7f\0", 8))}}),
         "32512 x 32512 pixels"},
    };
    for (const Case& c : cases)
    {
        const Result result = Render(Write("limits.xps", c.parts));
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_NE(result.error.find(c.words), std::string::npos) << c.name << ": " << result.error;
        // An empty output shows that the refusal came before any page was drawn.
        EXPECT_EQ(result.output, "") << c.name;
    }

    // A package of many parts is read on several threads: of the parts beyond the limits, the
    // first in the package is the one named, every time.
    std::vector<std::string> pages(48, XpsTest::FilledPage(96, 96));
    // Index 4 is the fifth page, so its part is Pages/5.fpage. Index 40 and the wide image are
    // also beyond the limits, yet page 5 is the one expected in every one of the 20 runs.
    pages[4] = XpsTest::PageOf(816, 1056, nested);
    pages[40] = XpsTest::PageOf(816, 1056, nested);
    const std::string many = Write(
        "many.xps", XpsTest::OneDocument(pages, {{"Resources/wide.png", XpsTest::SmallPng(4, 4).replace(16, 4, std::string("\0\0\x80\0", 4))}}));
    for (int run = 0; run < 20; ++run)
    {
        const Result result = Render(many);
        ASSERT_FALSE(result.ok);
        EXPECT_NE(result.error.find("Pages/5.fpage nests more than 256"), std::string::npos) << result.error;
    }

    // Within the limits they are drawn; narrower limits refuse them.
    std::string shallow;
    // 250 levels is under the nesting limit, and 99999 mm is under the page limit.
    for (int i = 0; i < 250; ++i)
        shallow += "<Canvas>";
    for (int i = 0; i < 250; ++i)
        shallow += "</Canvas>";
    const std::string inside =
        Write("inside.xps", XpsTest::OneDocument({XpsTest::PageOf(816, 1056, shallow), XpsTest::FilledPage(96, 99999 / 25.4 * 96)},
                                    {{"Resources/wide.png", XpsTest::SmallPng(4, 4).replace(16, 4, std::string("\0\0\x7f\xff", 4))}}));
    const Result drawn = Render(inside);
    EXPECT_TRUE(drawn.ok) << drawn.error;
    EXPECT_EQ(drawn.pages, 2u);
    CRenderLimits narrow;
    narrow.m_MaxImageSide = 100;
    // With m_MaxImageSide at 100, the image that the default limits let through is refused, and
    // its pixel sizes are named in the message.
    EXPECT_NE(Render(inside, narrow).error.find("32767 x 4 pixels"), std::string::npos);
}

TEST_F(XpsRenderTest, AFailedStageHandsNothingOn)
{
    struct Case
    {
        std::string name;
        std::string path;
        std::string words;
    };
    // A file that is not a zip archive at all, so it fails before any part is read.
    CTempFile notZip("just some bytes");
    // Each case must fail with its words in the message and leave out.ps empty.
    const Case cases[] = {
        {"no zip archive", notZip.Path(), "no zip archive"},
        {"no document in it", Write("empty.xps", {{"a.txt", "text"}}), "cannot be read as an XPS document"},
        {"no pages", Write("nopages.xps", XpsTest::OneDocument({})), "no pages"},
        // The check reads it as the renderer would, and refuses it first.
        {"a page that is not well-formed", Write("broken.xps", XpsTest::OneDocument({XpsTest::FilledPage(816, 1056), "<FixedPage Width=\"5\""})),
         "the markup of Documents/1/Pages/2.fpage cannot be read"},
        {"a page without a size", Write("nosize.xps", XpsTest::OneDocument({XpsTest::PageOf(0, 0, "")})), "page 1 of document 1"},
    };
    for (const Case& c : cases)
    {
        const Result result = Render(c.path);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_NE(result.error.find(c.words), std::string::npos) << c.name << ": " << result.error;
        EXPECT_EQ(result.output, "") << c.name;
    }

    // A valid one-page package, so the only reason for the next failure is the stopped flag.
    const std::string package = Write("job.xps", XpsTest::OneDocument({XpsTest::FilledPage(816, 1056)}));
    const Result stopped = Render(package, {}, false);
    EXPECT_FALSE(stopped.ok);
    EXPECT_NE(stopped.error.find("stopped"), std::string::npos) << stopped.error;
    EXPECT_EQ(stopped.output, "");

    // An output that fails.
    const int fd = open(package.c_str(), O_RDONLY | O_CLOEXEC);
    // Every write to /dev/full fails with ENOSPC, so the stage's first write of output fails. The
    // stage is called directly, without the package check, and with default limits.
    const int output = open("/dev/full", O_WRONLY | O_CLOEXEC);
    CXpsRenderStage stage;
    const std::atomic<bool> running{true};
    EXPECT_FALSE(stage.Render(fd, output, running));
    EXPECT_NE(stage.Error().find("could not be written"), std::string::npos) << stage.Error();
    close(output);
    close(fd);
}

} // namespace
