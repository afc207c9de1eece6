/*
 * Checks, as root only, that SetThreadToken makes just the calling thread act as the token's user
 * for file access, and that RevertToSelf or a null token gives the thread its own identity back.
 * In each test a worker thread impersonates and then hands off to the test thread through two
 * promises. The test thread checks its own access while the worker is still impersonating. A
 * root-owned 0700 folder under /tmp tells the identities apart, and a group-only file shows the
 * thread's extra groups are left behind while it impersonates.
 */
#include "Impersonation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// This token, with uid and gid 65534, is the non-root identity used throughout.
constexpr UserToken kNobody{65534, 65534};

// A folder only its owner (root) may enter.
class CPrivateFolder
{
public:
    CPrivateFolder()
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/tev-impersonation-XXXXXX";
        m_Path = mkdtemp(pattern);
        chmod(m_Path.c_str(), 0700);
    }
    ~CPrivateFolder()
    {
        unlink((m_Path + "/file").c_str());
        rmdir(m_Path.c_str());
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

// Returns 0 when the file could be created, removing it again, or else the errno of the failed
// open, so tests can compare directly with EACCES.
int TryCreate(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    close(fd);
    unlink(path.c_str());
    return 0;
}

std::vector<gid_t> ThreadGroups()
{
    // The first getgroups call with size 0 only counts. The second fills the vector, and the
    // resize trims it to the count actually returned.
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
    groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    return groups;
}

class ImpersonationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "changing the file identity needs root";
    }
};

TEST_F(ImpersonationTest, OnlyTheCallingThreadActsAsTheUser)
{
    const CPrivateFolder folder;
    const std::string file = folder.Path() + "/file";
    std::promise<void> impersonating, checked;
    std::thread user([&] {
        EXPECT_TRUE(SetThreadToken(&kNobody));
        EXPECT_EQ(CurrentThreadIdentity().uid, kNobody.uid);
        EXPECT_EQ(TryCreate(file), EACCES);
        impersonating.set_value();
        checked.get_future().wait();
        EXPECT_TRUE(RevertToSelf());
        EXPECT_EQ(CurrentThreadIdentity().uid, 0u);
        EXPECT_EQ(TryCreate(file), 0);
    });
    // Meanwhile this thread keeps its own identity.
    impersonating.get_future().wait();
    // This succeeds while the worker still impersonates, so the change applied to that thread
    // alone.
    EXPECT_EQ(TryCreate(file), 0);
    checked.set_value();
    user.join();
}

TEST_F(ImpersonationTest, TheServicesOtherGroupsStayBehind)
{
    // A file that only members of a group of the service (and not of the user) may read.
    constexpr gid_t kServiceGroup = 4242;
    const CPrivateFolder folder;
    chmod(folder.Path().c_str(), 0755);
    const std::string file = folder.Path() + "/file";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chown(file.c_str(), 0, kServiceGroup), 0);
    // Mode 0040 lets only members of kServiceGroup read the file. The 0755 folder lets any user
    // reach it.
    ASSERT_EQ(chmod(file.c_str(), 0040), 0);
    auto tryRead = [&] {
        const int reader = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader < 0)
            return errno;
        close(reader);
        return 0;
    };

    const std::vector<gid_t> processGroups = ThreadGroups();
    std::promise<void> impersonating, checked;
    std::thread service([&] {
        // This thread of the service (only this one) is a member of the group.
        EXPECT_EQ(syscall(SYS_setgroups, 1, &kServiceGroup), 0);
        EXPECT_TRUE(SetThreadToken(&kNobody));
        EXPECT_EQ(tryRead(), EACCES);
        impersonating.set_value();
        checked.get_future().wait();
        EXPECT_TRUE(RevertToSelf());
        // After RevertToSelf the thread again has kServiceGroup as its only group, as it did
        // before impersonating.
        EXPECT_EQ(ThreadGroups(), std::vector<gid_t>{kServiceGroup});
        EXPECT_EQ(tryRead(), 0);
    });
    // The other threads keep their groups meanwhile.
    impersonating.get_future().wait();
    EXPECT_EQ(ThreadGroups(), processGroups);
    checked.set_value();
    service.join();
}

TEST_F(ImpersonationTest, NullTokenMeansOwnIdentity)
{
    std::thread user([] {
        ASSERT_TRUE(SetThreadToken(&kNobody));
        // A null token works like RevertToSelf.
        ASSERT_TRUE(SetThreadToken(nullptr));
        EXPECT_EQ(CurrentThreadIdentity().uid, 0u);
        EXPECT_EQ(CurrentThreadIdentity().gid, 0u);
    });
    user.join();
}

} // namespace
