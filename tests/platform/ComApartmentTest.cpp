/*
 * Tests the per-thread apartment record. CoInitializeEx counts repeated starts of one kind,
 * returning S_OK first and S_FALSE after. It refuses another kind with RPC_E_CHANGED_MODE without
 * counting it, rejects a non-null reserved pointer or the mode 0x4, and keeps each thread's state
 * apart. Every case runs its body on a new thread, so nothing left by another test or by the main
 * thread can affect it.
 */
#include "ComApartment.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Each case runs on a thread of its own, which starts without an apartment.
template <typename Body>
void OnNewThread(Body body)
{
    // The body runs on the new thread and join waits for it, so failures recorded inside it belong
    // to the current test.
    std::thread thread(body);
    thread.join();
}

TEST(ComApartmentTest, CountsInitialisationsOfOneKind)
{
    OnNewThread([] {
        EXPECT_FALSE(IsComInitialized());
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        // Two starts need two CoUninitialize calls; after the first, the thread is still
        // initialised.
        CoUninitialize();
        EXPECT_TRUE(IsComInitialized());
        CoUninitialize();
        EXPECT_FALSE(IsComInitialized());
        // One more than was counted changes nothing.
        CoUninitialize();
        // Once the count is back to zero, the thread may start the other kind.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CurrentApartmentKind(), COINIT_APARTMENTTHREADED);
        CoUninitialize();
    });
}

TEST(ComApartmentTest, AnotherKindIsRefusedAndNotCounted)
{
    OnNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        EXPECT_EQ(CurrentApartmentKind(), COINIT_APARTMENTTHREADED);
        CoUninitialize();
        EXPECT_FALSE(IsComInitialized());
    });
}

TEST(ComApartmentTest, BadArgumentsAndThreadsApart)
{
    OnNewThread([] {
        int reserved = 0;
        // Neither refused call leaves the thread initialised, as checked just below.
        EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
        EXPECT_EQ(CoInitializeEx(nullptr, 0x4), E_INVALIDARG);
        EXPECT_FALSE(IsComInitialized());
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        // Another thread has its own state.
        OnNewThread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); CoUninitialize(); });
        // The inner thread's multithreaded start left this thread's kind unchanged.
        EXPECT_EQ(CurrentApartmentKind(), COINIT_APARTMENTTHREADED);
        CoUninitialize();
    });
}

} // namespace
