// The test filter's numbered copies: where they go, under which number, as whom, and that
// nothing in the folder can make the filter write over another file.
#include "FilterStage.h"
#include "FilterTestObjects.h"
#include "Impersonation.h"
#include "PipelineHost.h"
#include "PrintStreams.h"
#include "prefilter/MarginTestOutput.h"
#include "server/FilterClassObject.h"
#include "server/FilterClasses.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TestFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tev-margin-test-XXXXXX";
        // mkdtemp gives each test a folder of its own, so tests never see each other's copies.
        m_Folder = mkdtemp(pattern);
        // The folder is opened to everyone so that a filter acting as another user, such as
        // nobody, can still create its copy here.
        chmod(m_Folder.c_str(), 0777);
        setenv("TEV_MARGIN_TEST_DIR", m_Folder.c_str(), 1);
    }
    void TearDown() override
    {
        // Unsetting the variable keeps later tests from pointing the filter at a folder that is
        // being removed.
        unsetenv("TEV_MARGIN_TEST_DIR");
        fs::remove_all(m_Folder);
    }

    struct Run
    {
        HRESULT result;
        std::string output;
    };
    // Runs a test filter over input as the given user (none: the filter's own identity);
    // with shutdownAtRead, the filter is shut down from another thread during that read.
    Run RunFilter(const std::string& input, const UserToken* user = nullptr, int shutdownAtRead = 0)
    {
        void* object = nullptr;
        EXPECT_EQ(GetFilterClassObject(CLSID_TestFilter, IID_IPrintPipelineFilter, &object), S_OK);
        auto filter = CComRef<IPrintPipelineFilter>::Adopt(static_cast<IPrintPipelineFilter*>(object));
        auto bag = MakeComObject<CPipelinePropertyBag>();
        // A token is given to the filter only when a user is passed; otherwise the copy is made
        // under the filter's own identity.
        if (user)
            bag->AddPointer(u"UserSecurityToken", const_cast<UserToken*>(user));
        const CTempFile out;
        auto reader = MakeComObject<CShutdownDuringRead>(input, static_cast<size_t>(shutdownAtRead));
        // The reader holds the filter so it can shut it down from another thread once the chosen
        // read is reached. Zero means no shutdown.
        reader->m_Filter = filter.Get();
        auto writer = MakeComObject<CFileWriteStream>(out.Path());
        CFilterStage stage(filter.Get());
        EXPECT_EQ(stage.Initialize(reader.Get(), writer.Get(), bag.Get()), S_OK);
        const HRESULT result = stage.Run();
        // The writer must be closed exactly once, even when the run was shut down partway.
        EXPECT_EQ(writer->CloseCount(), 1);
        return {result, out.Content()};
    }

    std::string Copy(int number) const { return ReadFile(m_Folder + "/" + MarginTestFileName(number)); }
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_Folder))
            names.insert(entry.path().filename());
        return names;
    }

    std::string m_Folder;
};

TEST_F(TestFilterTest, EachJobGetsTheNextFreeNumber)
{
    EXPECT_EQ(MarginTestFileName(7), "Test_07.xps");
    EXPECT_EQ(MarginTestFileName(100), "Test_100.xps");

    // The job is three 51200-byte blocks plus 11 bytes, so its last read is a partial one.
    const std::string job = PatternBytes(3 * 51200 + 11);
    EXPECT_EQ(RunFilter(job).output, job);
    EXPECT_TRUE(Copy(1) == job);
    EXPECT_EQ(RunFilter("second").output, "second");
    EXPECT_EQ(Copy(2), "second");
    // A gap is filled; existing files are never touched.
    fs::remove(m_Folder + "/Test_01.xps");
    RunFilter("third");
    EXPECT_EQ(Copy(1), "third");
    EXPECT_EQ(Copy(2), "second");

    for (int number = 3; number <= 99; ++number)
        std::ofstream(m_Folder + "/" + MarginTestFileName(number)) << number;
    // Numbers 1 to 99 are now taken, so the next copy is 100. It is named Test_100.xps, with three
    // digits.
    RunFilter("hundredth");
    EXPECT_EQ(Copy(100), "hundredth");
    EXPECT_EQ(Copy(99), "99");
}

TEST_F(TestFilterTest, AShutdownLeavesTheCopyAndTheOutputAlike)
{
    const std::string job = PatternBytes(10 * 51200);
    // Shutdown comes at the third read, so only 3 × 51200 bytes are passed on. The copy must hold
    // exactly those bytes.
    const Run run = RunFilter(job, nullptr, 3);
    EXPECT_EQ(run.result, S_OK);
    EXPECT_TRUE(run.output == job.substr(0, 3 * 51200));
    EXPECT_TRUE(Copy(1) == run.output);
}

TEST_F(TestFilterTest, WithoutTheFolderTheJobStillPassesWhole)
{
    const std::string job = PatternBytes(100000);
    // The two cases are a folder that does not exist and an empty folder setting. In neither case
    // may the filter create the folder or fail the job.
    for (const std::string& folder : {m_Folder + "/missing", std::string()})
    {
        setenv("TEV_MARGIN_TEST_DIR", folder.c_str(), 1);
        const Run run = RunFilter(job);
        EXPECT_EQ(run.result, S_OK);
        EXPECT_TRUE(run.output == job) << folder;
    }
    EXPECT_TRUE(Names().empty());
    EXPECT_FALSE(fs::exists(m_Folder + "/missing"));
}

TEST_F(TestFilterTest, LinksInTheFolderAreNeverFollowed)
{
    const CTempFile victim("precious");
    // Both names are links: one to an existing file, one to a path that does not exist. Each still
    // counts as taken, so the copy goes to number 3.
    fs::create_symlink(victim.Path(), m_Folder + "/Test_01.xps");
    fs::create_symlink(m_Folder + "/nowhere", m_Folder + "/Test_02.xps");
    EXPECT_EQ(RunFilter("job").output, "job");
    EXPECT_EQ(victim.Content(), "precious");
    // The dangling link was not followed, so its target was never created.
    EXPECT_FALSE(fs::exists(m_Folder + "/nowhere"));
    EXPECT_EQ(Copy(3), "job");
}

TEST_F(TestFilterTest, CopiesBelongToTheSubmittingUserAlone)
{
    // uid and gid 65534 are used for the other user. Switching to that user needs root, so the
    // test is skipped otherwise.
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    constexpr UserToken kNobody{65534, 65534};
    EXPECT_EQ(RunFilter("job", &kNobody).output, "job");
    struct stat info{};
    ASSERT_EQ(lstat((m_Folder + "/Test_01.xps").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody.uid);
    // The copy is owned by the submitting user and readable and writable by that user alone.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Where the user may not write, no copy is made and the job still passes.
    chmod(m_Folder.c_str(), 0755);
    EXPECT_EQ(RunFilter("other", &kNobody).output, "other");
    EXPECT_EQ(Names(), std::set<std::string>{"Test_01.xps"});
    // The thread acts as itself again afterwards.
    EXPECT_EQ(CurrentThreadIdentity().uid, 0u);
}

TEST_F(TestFilterTest, FiltersRunningAtOnceNeverShareANumber)
{
    constexpr int kFilters = 6;
    std::vector<std::thread> threads;
    for (int i = 0; i < kFilters; ++i)
        threads.emplace_back([this, i] { EXPECT_EQ(RunFilter(PatternBytes(200000 + i)).result, S_OK); });
    for (std::thread& thread : threads)
        thread.join();
    std::set<size_t> sizes;
    for (int number = 1; number <= kFilters; ++number)
    {
        const std::string copy = Copy(number);
        sizes.insert(copy.size());
        EXPECT_TRUE(copy == PatternBytes(copy.size())) << number;
    }
    // Six distinct sizes in files 1 to 6, each a clean pattern prefix, mean that no two filters
    // wrote the same number and no copy mixes two jobs. A count of six names means no stray files
    // were left.
    EXPECT_EQ(sizes.size(), static_cast<size_t>(kFilters));
    EXPECT_EQ(Names().size(), static_cast<size_t>(kFilters));
}

} // namespace
