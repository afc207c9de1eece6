#include "Event.h"
#include "SystemCodes.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(EventTest, StaysSignalledUntilReset)
{
    CEvent event;
    ASSERT_TRUE(event.Valid());
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.Set());
    for (int waiter = 0; waiter < 3; ++waiter)
        EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    EXPECT_TRUE(event.Reset());
    EXPECT_FALSE(event.IsSet());
    EXPECT_TRUE(event.Reset());
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
}

TEST(EventTest, WaitForAnyGivesTheLowestSignalledIndex)
{
    CEvent first, second, third;
    const std::vector<const CEvent*> events = {&first, &second, &third};
    EXPECT_EQ(WaitForAnyEvent(events, 0), WAIT_TIMEOUT);
    third.Set();
    EXPECT_EQ(WaitForAnyEvent(events, 0), WAIT_OBJECT_0 + 2);
    second.Set();
    EXPECT_EQ(WaitForAnyEvent(events, INFINITE), WAIT_OBJECT_0 + 1);
    first.Set();
    EXPECT_EQ(WaitForAnyEvent(events, 0), WAIT_OBJECT_0);
}

TEST(EventTest, WaitFailsForNoOrNullEvents)
{
    CEvent event;
    EXPECT_EQ(WaitForAnyEvent({}, 0), WAIT_FAILED);
    const std::vector<const CEvent*> withNull = {&event, nullptr};
    EXPECT_EQ(WaitForAnyEvent(withNull, 0), WAIT_FAILED);
}

TEST(EventTest, ASetFromAnotherThreadEndsAnEndlessWait)
{
    CEvent shutdown, ready;
    std::thread setter([&] { ready.Set(); });
    const std::vector<const CEvent*> events = {&shutdown, &ready};
    EXPECT_EQ(WaitForAnyEvent(events), WAIT_OBJECT_0 + 1);
    setter.join();
}

} // namespace
