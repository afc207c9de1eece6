#include "Impersonation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr UserToken kNobody{65534, 65534};

// A folder only its owner (root) may enter.
class CPrivateFolder
{
public:
    CPrivateFolder()
    {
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

int TryCreate(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    close(fd);
    unlink(path.c_str());
    return 0;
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
    EXPECT_EQ(TryCreate(file), 0);
    checked.set_value();
    user.join();
}

TEST_F(ImpersonationTest, NullTokenMeansOwnIdentity)
{
    std::thread user([] {
        ASSERT_TRUE(SetThreadToken(&kNobody));
        ASSERT_TRUE(SetThreadToken(nullptr));
        EXPECT_EQ(CurrentThreadIdentity().uid, 0u);
        EXPECT_EQ(CurrentThreadIdentity().gid, 0u);
    });
    user.join();
}

} // namespace
