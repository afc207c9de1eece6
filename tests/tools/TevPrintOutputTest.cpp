// Where tev-print puts a job: never over its own input, and under the output's name only when
// the whole job was written.
#include "TevPrintRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

const std::string kJob = "%!PS-Adobe-3.0\n%%Page: 1 1\n%%BeginPageSetup\n%%BeginFeature: *PageSize A4\n"
                         "<< /PageSize [595 842] /ImagingBBox null >> setpagedevice\n%%EndFeature\n"
                         "%%EndPageSetup\ngsave\n[1 0 0 -1 0 842] concat\ngrestore showpage\n%%EOF\n";

class TevPrintOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tev-output-XXXXXX";
        // mkdtemp replaces the XXXXXX in pattern in place, so pattern holds the created folder's
        // name afterwards; an ASSERT failure in SetUp skips the test body.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        // Binary mode keeps the bytes exactly as in kJob, since the tests compare the file with
        // kJob byte for byte.
        std::ofstream(m_Dir / "j.ps", std::ios::binary) << kJob;
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // The single quotes keep the path one shell word when it is pasted into a command line.
    std::string Path(const char* name) const { return "'" + (m_Dir / name).string() + "'"; }
    int ExpandPs(const std::string& arguments) const
    {
        // Standard error is thrown away: these tests judge a run only by its exit status and the
        // files left behind.
        return RunShell(kTevPrint + " expand-ps --margins 1000,1000 " + arguments + " 2>/dev/null");
    }
    // The names in the folder, so that a left-over temporary file shows.
    std::string Names() const
    {
        std::string names;
        for (const auto& entry : fs::directory_iterator(m_Dir))
            names += entry.path().filename().string() + " ";
        return names;
    }

    fs::path m_Dir;
};

TEST_F(TevPrintOutputTest, TheInputIsNeverItsOwnOutput)
{
    fs::create_symlink(m_Dir / "j.ps", m_Dir / "link.ps");
    fs::create_hard_link(m_Dir / "j.ps", m_Dir / "hard.ps");
    // Each case names j.ps as output in a different way: the same path, a symbolic link, a hard
    // link, standard input redirected from j.ps, and standard output opened on j.ps with 1<>,
    // which opens without truncating, so the file still holds kJob unless tev-print writes to it.
    const std::string cases[] = {
        Path("j.ps") + " " + Path("j.ps"),
        Path("j.ps") + " " + Path("link.ps"),
        Path("j.ps") + " " + Path("hard.ps"),
        "- " + Path("j.ps") + " < " + Path("j.ps"),
        "- - < " + Path("j.ps") + " 1<>" + Path("j.ps"),
    };
    for (const std::string& arguments : cases)
    {
        EXPECT_EQ(ExpandPs(arguments), 1) << arguments;
        EXPECT_EQ(ReadFile((m_Dir / "j.ps").string()), kJob) << arguments;
    }
    // Only the lengths are compared, because directory_iterator yields names in no set order; any
    // extra file, such as a temporary one, makes the string longer.
    EXPECT_EQ(Names().size(), std::string("j.ps link.ps hard.ps ").size()) << Names();
}

TEST_F(TevPrintOutputTest, AFailedRunLeavesTheOutputsNameAsItWas)
{
    // A folder opens but cannot be read: the run fails after the output was opened.
    fs::create_directory(m_Dir / "folder");
    // The output must not appear under new.ps, because the run failed after it opened its output.
    EXPECT_EQ(ExpandPs(Path("folder") + " " + Path("new.ps")), 1);
    EXPECT_FALSE(fs::exists(m_Dir / "new.ps"));

    std::ofstream(m_Dir / "old.ps", std::ios::binary) << "an earlier job";
    // An existing output keeps its earlier content when the run fails.
    EXPECT_EQ(ExpandPs(Path("folder") + " " + Path("old.ps")), 1);
    EXPECT_EQ(ReadFile((m_Dir / "old.ps").string()), "an earlier job");
    EXPECT_EQ(Names().size(), std::string("j.ps folder old.ps ").size()) << Names();
}

TEST_F(TevPrintOutputTest, ASuccessfulRunReplacesTheOutputKeepingItsMode)
{
    std::ofstream(m_Dir / "out.ps", std::ios::binary) << "an earlier job";
    fs::permissions(m_Dir / "out.ps", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(ExpandPs(Path("j.ps") + " " + Path("out.ps")), 0);
    const std::string written = ReadFile((m_Dir / "out.ps").string());
    EXPECT_NE(written.find("/PageSize [ 600.669291 847.669291]"), std::string::npos) << written;
    struct stat status{};
    ASSERT_EQ(stat((m_Dir / "out.ps").c_str(), &status), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits of st_mode.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    ASSERT_EQ(ExpandPs(Path("j.ps") + " " + Path("fresh.ps")), 0);
    ASSERT_EQ(stat((m_Dir / "fresh.ps").c_str(), &status), 0);
    // umask can only be read by setting it, so it is set to 0 and at once put back; a new output
    // must get 0644 less the umask bits.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(status.st_mode & 07777, 0644u & ~mask);
    EXPECT_EQ(Names().size(), std::string("j.ps out.ps fresh.ps ").size()) << Names();
}

} // namespace
