// Drawing PDF documents made here: pages at the size of their crop boxes with their rotation
// applied, as pdftocairo draws them but with wide pages kept wide; annotations as printed; the
// content placed where a placer puts it; damage poppler recovers from drawn, and documents it
// cannot read, pages beyond the limits and failing outputs leaving nothing for the next stage.
#include "PdfRender.h"

#include "GhostscriptPages.h"
#include "PdfTestDocument.h"
#include "TempFile.h"
#include "TevPrintRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using PdfTest::PagePlan;

class PdfRenderTest : public ::testing::Test
{
protected:
    // Reports a failed document write as a test failure but still returns the path, so the case
    // goes on and fails again at rendering.
    std::string Write(const std::string& name, const std::vector<PagePlan>& pages)
    {
        const std::string path = m_Folder.File(name);
        EXPECT_EQ(PdfTest::WriteDocument(pages, path), "");
        return path;
    }
    // Writes the bytes as given, with no PDF check, for damaged or foreign inputs.
    std::string WriteBytes(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_Folder.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Holds what one call of the stage left behind. output stays empty when the caller named its
    // own output file, since that file is never read back.
    struct Result
    {
        bool ok;
        std::string error;
        size_t pages;
        std::string output;
        std::vector<std::string> notes;
    };

    // Collects each note the stage passes to its observer, in order, so tests can count and search
    // them.
    class CNotes final : public CRenderObserver
    {
    public:
        void Note(const std::string& text) override { m_Notes.push_back(text); }
        std::vector<std::string> m_Notes;
    };

    // Opens the document read-only and the output write-only, truncated, with mode 0600. Each call
    // reuses the same out.ps unless another path is given. The stage gets a flag that holds
    // running for the whole call, so false means stopped before any work.
    Result Render(const std::string& document, const CRenderLimits& limits = {}, CPagePlacer placer = {},
                  bool running = true, const std::string& output = "")
    {
        const int fd = open(document.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const std::string out = output.empty() ? m_Folder.File("out.ps") : output;
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        CPdfRenderStage stage(limits, std::move(placer));
        const std::atomic<bool> flag{running};
        CNotes notes;
        const bool ok = stage.Render(fd, outFd, flag, &notes);
        // Both descriptors are closed before out.ps is read back in the return.
        close(outFd);
        close(fd);
        return {ok, stage.Error(), stage.Pages(), output.empty() ? ReadFile(out) : "", notes.m_Notes};
    }

    // Overwrites pages.ps on each call, then has Ghostscript measure each page's size and the box
    // its marks fill.
    std::vector<RenderedPage> Pages(const std::string& postscript)
    {
        const std::string file = m_Folder.File("pages.ps");
        std::ofstream(file, std::ios::binary) << postscript;
        return GhostscriptPages(file);
    }

    CTempFolder m_Folder;
};

TEST_F(PdfRenderTest, EachPageAtItsCropBoxTurnedByItsRotationLikePdftocairo)
{
    PagePlan letter;
    PagePlan wide;
    wide.width = 1224;
    PagePlan turned;
    turned.rotate = 90;
    PagePlan cropped;
    // A crop box of 100,100 to 400,500 gives a 300 by 400 page, the fourth entry of sizes.
    cropped.cropBox = {{100, 100, 400, 500}};
    PagePlan banner;
    banner.width = 24 * 72;
    // 5000 mm is 5000 / 25.4 * 72 = 14173.2 points, which cairo rounds up to 14174.
    banner.height = 5000 / 25.4 * 72;
    const std::string document = Write("job.pdf", {letter, wide, turned, cropped, banner});
    const Result result = Render(document);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.pages, 5u);

    const std::vector<RenderedPage> ours = Pages(result.output);
    ASSERT_EQ(RunShell("pdftocairo -ps -origpagesizes '" + document + "' '" + m_Folder.File("peer.ps") + "'"), 0);
    const std::vector<RenderedPage> peer = GhostscriptPages(m_Folder.File("peer.ps"));
    ASSERT_EQ(ours.size(), 5u);
    ASSERT_EQ(peer.size(), 5u);
    // The turned letter page gives 792 by 612 because a rotation of 90 swaps width and height.
    const int sizes[][2] = {{612, 792}, {1224, 792}, {792, 612}, {300, 400}, {1728, 14174}};
    // Whole points, rounded up, as cairo gives them.
    for (size_t i = 0; i < ours.size(); ++i)
    {
        EXPECT_EQ(ours[i].width, sizes[i][0]) << "page " << i + 1;
        EXPECT_EQ(ours[i].height, sizes[i][1]) << "page " << i + 1;
        // pdftocairo turns a wide page upright; ours stays as the document has it.
        const bool wideOne = ours[i].width > ours[i].height;
        // Pages two and three come out wide, 1224 by 792 and 792 by 612, so they are compared with
        // pdftocairo's page swapped.
        EXPECT_EQ(ours[i].width, wideOne ? peer[i].height : peer[i].width) << "page " << i + 1;
        EXPECT_EQ(ours[i].height, wideOne ? peer[i].width : peer[i].height) << "page " << i + 1;
        // The content fills the page, whatever its crop box and rotation.
        EXPECT_NEAR(ours[i].box[0], 0, 1) << "page " << i + 1;
        EXPECT_NEAR(ours[i].box[1], 0, 1) << "page " << i + 1;
        EXPECT_NEAR(ours[i].box[2], sizes[i][0], 1) << "page " << i + 1;
        EXPECT_NEAR(ours[i].box[3], sizes[i][1], 1) << "page " << i + 1;
    }
}

TEST_F(PdfRenderTest, AnnotationsPrintAsTheDocumentSays)
{
    PagePlan page;
    // With no fill, only the annotations make marks, so the page's box is the box of what they
    // draw.
    page.filled = false;
    // The first annotation is flagged true and the second false; the expected box is the first
    // one's rectangle.
    page.annotations = {{{100, 100, 200, 150}, true}, {{300, 300, 400, 400}, false}};
    const Result result = Render(Write("annotated.pdf", {page}));
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<RenderedPage> pages = Pages(result.output);
    ASSERT_EQ(pages.size(), 1u);
    // Only the annotation that prints shows, in its appearance.
    const double expected[] = {100, 100, 200, 150};
    for (int side = 0; side < 4; ++side)
        EXPECT_NEAR(pages[0].box[side], expected[side], 1) << side;
}

TEST_F(PdfRenderTest, APlacerPlacesEachPagesContent)
{
    PagePlan small;
    small.width = 200;
    small.height = 100;
    const std::string document = Write("placed.pdf", {PagePlan{}, small});
    // Half the size, 10 points in from the left and 20 from the top, cut 5 points inside that.
    const CPagePlacer placer = [](double width, double height) -> std::optional<CPagePlacement> {
        if (width < 300)
            return std::nullopt;
        return CPagePlacement{0.5, 10, 20, 10, 10, width - 10, height - 10};
    };
    const Result result = Render(document, {}, placer);
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<RenderedPage> pages = Pages(result.output);
    ASSERT_EQ(pages.size(), 2u);
    // Placing the content does not change the page size, which stays at the letter page's 612 by
    // 792.
    EXPECT_EQ(pages[0].width, 612);
    EXPECT_EQ(pages[0].height, 792);
    // x: 10 + 0.5 * 10 to 10 + 0.5 * 602; y from the top: 20 + 0.5 * 10 to 20 + 0.5 * 782.
    const double expected[] = {15, 792 - 411, 311, 792 - 25};
    for (int side = 0; side < 4; ++side)
        EXPECT_NEAR(pages[0].box[side], expected[side], 1) << side;
    // The page it had no placement for is drawn as it is, and said so.
    EXPECT_NEAR(pages[1].box[2], 200, 1);
    // Only page 2 lacked a placement, so exactly one note is expected.
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_NE(result.notes[0].find("page 2 is drawn as it is"), std::string::npos) << result.notes[0];
}

TEST_F(PdfRenderTest, DamageThatPopplerRecoversFromIsDrawn)
{
    PagePlan odd;
    // A drawing operator followed by an unknown one: the page must still render rather than fail.
    odd.content = "1 0 0 rg 10 10 20 20 re f\n5 notAnOperator\n";
    std::string bytes = PdfTest::Document({PagePlan{}, odd});
    // The cross-reference table's offset points nowhere: poppler rebuilds the table.
    const size_t start = bytes.rfind("startxref\n") + 10;
    // start lies just past the 10 characters of "startxref\n"; the offset's digits up to the next
    // newline become 99.
    bytes.replace(start, bytes.find('\n', start) - start, "99");
    const Result result = Render(WriteBytes("damaged.pdf", bytes));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.pages, 2u);
}

TEST_F(PdfRenderTest, WhatCannotBeDrawnWholeHandsNothingOn)
{
    const std::string plain = Write("plain.pdf", {PagePlan{}, PagePlan{}, PagePlan{}});
    // Ghostscript rewrites the plain document with owner and user passwords; cd lets both file
    // names stay relative.
    ASSERT_EQ(RunShell("cd '" + m_Folder.Path() +
                       "' && gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOwnerPassword=owner "
                       "-sUserPassword=user -sOutputFile=locked.pdf plain.pdf"),
              0);
    PagePlan huge;
    // 100001 mm in points, one millimetre over the limit that the error message names; the letter
    // height of 792 points shows as 279 mm.
    huge.width = 100001 / 25.4 * 72;
    CRenderLimits twoPages;
    twoPages.m_MaxPages = 2;
    struct Case
    {
        std::string name;
        std::string path;
        CRenderLimits limits;
        std::string words;
    };
    const Case cases[] = {
        {"a password", m_Folder.File("locked.pdf"), {}, "protected by a password"},
        {"cut short", WriteBytes("cut.pdf", ReadFile(plain).substr(0, 300)), {}, "cannot be read"},
        {"no PDF at all", WriteBytes("text.pdf", "just some text"), {}, "cannot be read"},
        {"more pages than allowed", plain, twoPages, "has 3 pages; documents of up to 2 pages"},
        {"a page over 100 m wide", Write("huge.pdf", {PagePlan{}, huge}), {}, "page 2 is 100001 mm x 279 mm"},
    };
    for (const Case& c : cases)
    {
        const Result result = Render(c.path, c.limits);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_NE(result.error.find(c.words), std::string::npos) << c.name << ": " << result.error;
        // Each refusal must leave out.ps empty, so nothing reaches the next stage.
        EXPECT_EQ(result.output, "") << c.name;
    }

    // The flag is false from the start, so the stage must stop with an error and write nothing.
    const Result stopped = Render(plain, {}, {}, false);
    EXPECT_FALSE(stopped.ok);
    EXPECT_NE(stopped.error.find("stopped"), std::string::npos) << stopped.error;
    EXPECT_EQ(stopped.output, "");

    // Writes to /dev/full fail for lack of space; output is not read back because the path is not
    // out.ps.
    const Result full = Render(plain, {}, {}, true, "/dev/full");
    EXPECT_FALSE(full.ok);
    EXPECT_NE(full.error.find("could not be written"), std::string::npos) << full.error;
}

} // namespace
