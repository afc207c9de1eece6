// tev-print expand-ps as a user runs it: through files, or through pipes on standard input and
// output that deliver and take the bytes in whatever pieces they like, the output is the
// rewriter's output byte for byte; an output that cannot take the bytes fails the command.
#include "postfilter/PostScriptPageSetup.h"

#include "PageSetupStreams.h"
#include "TevPrintRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Pages of different lengths, each with a page setup, so that sections fall at every place
// of the window and of the streams' buffers; some pages hold only drawing.
std::string Job()
{
    const std::string line = "0 0 moveto 595 842 lineto stroke % drawing operators of the rendered page\n";
    std::string job = "%!PS-Adobe-3.0\n%%Pages: 60\n%%EndComments\n";
    for (int page = 0; page < 60; ++page)
    {
        if (page % 7 != 3)
            job += "%%Page: " + std::to_string(page + 1) + "\n%%BeginPageSetup\n%%BeginFeature: *PageSize A4\n"
                   "<< /PageSize [595 842] /ImagingBBox null >> setpagedevice\n%%EndFeature\n"
                   "%%EndPageSetup\ngsave\n[1 0 0 -1 0 842] concat\n";
        for (int i = 0; i < 37 * (page % 13) + 11; ++i)
            job += line;
        job += "grestore showpage\n";
    }
    return job + "%%EOF\n";
}

std::string Expected(const std::string& job)
{
    const std::atomic<bool> running{true};
    const auto in = MakeComObject<CPiecewiseReadStream>(job, [] { return CPostScriptPageSetup::kWindowSize; });
    const auto out = MakeComObject<CCollectingWriteStream>();
    CPostScriptPageSetup rewriter(5000, 10000, running);
    EXPECT_TRUE(rewriter.Run(in.Get(), out.Get()));
    return out->Bytes();
}

class PostScriptPageSetupToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tev-expand-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        m_Input = m_Dir / "job.ps";
        std::ofstream(m_Input, std::ios::binary) << m_Job;
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    const std::string m_Job = Job();
    fs::path m_Dir;
    fs::path m_Input;
};

TEST_F(PostScriptPageSetupToolTest, FilesAndPipesGiveTheRewritersOutput)
{
    const std::string expected = Expected(m_Job);
    ASSERT_NE(expected, m_Job);
    const std::string in = "'" + m_Input.string() + "'";
    const std::string out = "'" + (m_Dir / "out.ps").string() + "'";
    const std::string tool = kTevPrint + " expand-ps --margins 5000,10000 ";
    const std::string commands[] = {
        tool + in + " " + out,
        tool + "- " + out + " < " + in,
        // Pipes that hand the bytes over in small pieces, and take them the same way.
        "dd if=" + in + " bs=1000 status=none | " + tool + "- - | dd of=" + out + " bs=333 status=none",
        "cat " + in + " | " + tool + "- - > " + out,
    };
    for (const std::string& command : commands)
    {
        fs::remove(m_Dir / "out.ps");
        ASSERT_EQ(RunShell(command), 0) << command;
        EXPECT_TRUE(ReadFile(m_Dir / "out.ps") == expected) << command;
    }
}

TEST_F(PostScriptPageSetupToolTest, AnOutputThatCannotTakeTheBytesFailsTheCommand)
{
    EXPECT_EQ(RunShell(kTevPrint + " expand-ps --margins 5000,10000 '" + m_Input.string() + "' /dev/full 2>/dev/null"), 1);
    EXPECT_EQ(RunShell(kTevPrint + " expand-ps --margins 5000,10000 - - < '" + m_Input.string() + "' > /dev/full 2>/dev/null"), 1);
    // A job smaller than the streams' buffers fails only when it is sent at the end.
    const fs::path small = m_Dir / "small.ps";
    std::ofstream(small, std::ios::binary) << m_Job.substr(0, 3000);
    EXPECT_EQ(RunShell(kTevPrint + " expand-ps --margins 5000,10000 '" + small.string() + "' /dev/full 2>/dev/null"), 1);
}

} // namespace
