/*
 * Tests PipeChannel against a client socket in the same process. The tests cover the marker the
 * empty text travels as, the limit on one message's size, a read that ends when an extra wait
 * handle signals, and the rule that a pipe name is held by one channel at a time. For each test
 * the fixture creates the channel, opens the client on it and then connects with this process's
 * id.
 */
#include "dialog/PipeChannel.h"

#include "PipeFolderScope.h"
#include "UserProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

// Used both by the fixture and by the test that tries a second channel of the same name.
constexpr const char* kName = "TevV4WinPipe3";

// A channel with a client of this process connected to it.
class PipeChannelTest : public ::testing::Test
{
protected:
    // The order matters: the channel must exist before the client can open the pipe, and Connect
    // follows once the client is there.
    void SetUp() override
    {
        ASSERT_TRUE(m_Channel.Create(kName, nullptr));
        ASSERT_TRUE(OpenNamedPipe(kName, m_Client));
        ASSERT_TRUE(m_Channel.Connect(getpid(), {}, 5000));
    }

    // Declared first, so it is built before the channel and client and destroyed after them.
    CPipeFolderScope m_Folder;
    PipeChannel m_Channel;
    CMessageSocket m_Client;
};

TEST_F(PipeChannelTest, TheEmptyTextTravelsAsNull)
{
    // An empty text is written as the literal "<null>". On reading, both "<null>" and a truly
    // empty message become the empty text.
    ASSERT_TRUE(m_Channel.WriteMessage("", {}, 1000));
    std::string raw;
    ASSERT_TRUE(m_Client.ReadMessage(raw, 100, {}, 1000).Succeeded());
    EXPECT_EQ(raw, "<null>");

    for (const char* sent : {"<null>", ""})
    {
        ASSERT_TRUE(m_Client.WriteMessage(sent, {}, 1000).Succeeded());
        std::string text = "before";
        ASSERT_TRUE(m_Channel.ReadMessage(text, {}, 1000));
        EXPECT_EQ(text, "") << sent;
    }
    // Only the exact marker stands for the empty text.
    ASSERT_TRUE(m_Client.WriteMessage("<NULL>", {}, 1000).Succeeded());
    std::string text;
    ASSERT_TRUE(m_Channel.ReadMessage(text, {}, 1000));
    EXPECT_EQ(text, "<NULL>");
}

TEST_F(PipeChannelTest, AMessageOverOneMebibyteFailsTheRead)
{
    // The writes run on their own thread, since a write of this size may wait on the reader taking
    // it.
    std::thread writer([&] {
        EXPECT_TRUE(m_Client.WriteMessage(std::string(PipeChannel::kMaxMessageBytes, 'x'), {}, 10000).Succeeded());
        // The reader gives up on this one after its length; the write may end either way.
        m_Client.WriteMessage(std::string(PipeChannel::kMaxMessageBytes + 1, 'x'), {}, 10000);
    });
    std::string text;
    EXPECT_TRUE(m_Channel.ReadMessage(text, {}, 10000));
    EXPECT_EQ(text.size(), PipeChannel::kMaxMessageBytes);
    // A message of kMaxMessageBytes is accepted, but one byte more fails the read with TooLong.
    EXPECT_FALSE(m_Channel.ReadMessage(text, {}, 10000));
    EXPECT_EQ(m_Channel.LastWait().m_Result, PipeWaitResult::TooLong);
    // The channel is closed before the join, so the writer's unfinished second write is not left
    // waiting on an open pipe.
    m_Channel.Close();
    writer.join();
}

TEST_F(PipeChannelTest, AReadEndsAtOnceWhenTheProgramAmongTheExtraHandlesEnds)
{
    CUserProcess program;
    const UserToken self{static_cast<uint32_t>(geteuid()), static_cast<uint32_t>(getegid())};
    // The shell exits after 0.2 seconds. Its handle is extras[0], so the read must end with
    // ExtraHandle and index 0. The shutdown event is never set. The 30-second bound, far below the
    // 60000 timeout, shows that the read did not wait out its timeout.
    ASSERT_TRUE(program.Start("/bin/sh", {"sh", "-c", "sleep 0.2"}, self, {}));
    CEvent shutdown;
    const WaitableHandle extras[] = {program.Handle(), WaitableOf(shutdown)};
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    EXPECT_FALSE(m_Channel.ReadMessage(text, extras, 60000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(m_Channel.LastWait().m_Result, PipeWaitResult::ExtraHandle);
    EXPECT_EQ(m_Channel.LastWait().m_ExtraIndex, 0u);
}

TEST_F(PipeChannelTest, ASecondChannelOfTheSameNameFailsWhileTheFirstExists)
{
    PipeChannel second;
    // The name is refused while the first channel holds it. Once that channel is closed, the same
    // name can be created again.
    EXPECT_FALSE(second.Create(kName, nullptr));
    m_Channel.Close();
    EXPECT_TRUE(second.Create(kName, nullptr));
    EXPECT_EQ(second.Name(), kName);
}

} // namespace
