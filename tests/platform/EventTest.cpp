/*
 * Checks the event primitive and its wait helpers against the Windows-style wait codes. A Set
 * leaves the event signalled for every waiter until Reset, and repeated Set or Reset calls still
 * succeed. WaitForAnyEvent returns WAIT_OBJECT_0 plus the lowest signalled index, returns
 * WAIT_TIMEOUT when nothing is set in time, and fails on an empty list or a null entry.
 * WaitForAnyEventOrReadable also watches a descriptor, which it reports at index events.size().
 */
#include "Event.h"
#include "SystemCodes.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(EventTest, StaysSignalledUntilReset)
{
    CEvent event;
    ASSERT_TRUE(event.Valid());
    EXPECT_FALSE(event.IsSet());
    // A zero time-out only polls, so an unsignalled event answers WAIT_TIMEOUT at once.
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.Set());
    // Waiting does not consume the signal, so each of the three waits sees it.
    for (int waiter = 0; waiter < 3; ++waiter)
        EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    EXPECT_TRUE(event.Reset());
    EXPECT_FALSE(event.IsSet());
    // Resetting an event that is not set still reports success.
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
    // With the second and third events set, the lowest index wins and gives WAIT_OBJECT_0 + 1.
    // INFINITE returns at once because a signal is already there.
    EXPECT_EQ(WaitForAnyEvent(events, INFINITE), WAIT_OBJECT_0 + 1);
    first.Set();
    EXPECT_EQ(WaitForAnyEvent(events, 0), WAIT_OBJECT_0);
}

TEST(EventTest, WaitFailsForNoOrNullEvents)
{
    CEvent event;
    EXPECT_EQ(WaitForAnyEvent({}, 0), WAIT_FAILED);
    const std::vector<const CEvent*> withNull = {&event, nullptr};
    // A single null entry fails the whole wait instead of being skipped.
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

TEST(EventTest, WaitOnADescriptorTooEndsWhenItIsReadable)
{
    CEvent first, second;
    const std::vector<const CEvent*> events = {&first, &second};
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // With two events the descriptor counts as index 2. An empty pipe is not readable, so the poll
    // times out.
    EXPECT_EQ(WaitForAnyEventOrReadable(events, pipeEnds[0], 0), WAIT_TIMEOUT);
    ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
    EXPECT_EQ(WaitForAnyEventOrReadable(events, pipeEnds[0], INFINITE), WAIT_OBJECT_0 + 2);
    // A signalled event comes before the descriptor; a negative descriptor is not watched.
    second.Set();
    EXPECT_EQ(WaitForAnyEventOrReadable(events, pipeEnds[0], 0), WAIT_OBJECT_0 + 1);
    second.Reset();
    EXPECT_EQ(WaitForAnyEventOrReadable(events, -1, 0), WAIT_TIMEOUT);
    // A descriptor whose other end is gone has something to report too.
    char byte;
    ASSERT_EQ(read(pipeEnds[0], &byte, 1), 1);
    close(pipeEnds[1]);
    EXPECT_EQ(WaitForAnyEventOrReadable(events, pipeEnds[0], INFINITE), WAIT_OBJECT_0 + 2);
    close(pipeEnds[0]);
}

// A reset that skips its read when no set came must never lose a set that follows it, nor
// leave one behind that came before it.
TEST(EventTest, SetsAndResetsFromTwoThreadsAlternate)
{
    CEvent request, answer;
    constexpr int kRounds = 2000;
    std::thread answerer([&] {
        for (int round = 0; round < kRounds; ++round)
        {
            // A failed ten-second wait ends the thread, so the main thread's own wait then fails
            // rather than hangs.
            if (request.Wait(10000) != WAIT_OBJECT_0)
                return;
            request.Reset();
            answer.Set();
        }
    });
    for (int round = 0; round < kRounds; ++round)
    {
        // Clearing answer before each request keeps a set from the previous round from satisfying
        // this round's wait.
        answer.Reset();
        ASSERT_FALSE(answer.IsSet()) << "round " << round;
        request.Set();
        ASSERT_EQ(answer.Wait(10000), WAIT_OBJECT_0) << "round " << round;
    }
    answerer.join();
}

} // namespace
