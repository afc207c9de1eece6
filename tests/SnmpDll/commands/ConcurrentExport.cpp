// Many threads calling the export at once: global commands and protect/unprotect.
#include "ExportCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Six threads each run 150 rounds of commands that share settings and state. A round with any
// wrong answer adds one failure, and the test expects none.
TEST(ConcurrentExportTest, ThreadsHammeringGlobalCommands)
{
    // The encrypt commands here read this key variable. It is set before any thread starts and
    // removed only after every thread is joined.
    setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 1);
    constexpr int kThreads = 6;
    constexpr int kRounds = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t, &failures] {
            // Each thread has its own two-character text, "tA" to "tF". A decrypt that returned
            // another thread's text would fail the check below.
            const std::u16string mine = u"t" + std::u16string(1, char16_t(u'A' + t));
            for (int i = 0; i < kRounds; ++i)
            {
                const auto made = CallExport(u"Encrypt." + mine);
                // Decrypt runs only when Encrypt produced text. Otherwise the empty result leaves
                // back.text unset, and the round counts as a failure.
                const auto back = made.text ? CallExport(u"Decrypt." + *made.text) : ExportResult{};
                const auto echo = CallExport(u"k.a.b");
                const auto error = CallExport(u"Error.536870917");
                const auto help = CallExport(u"?");
                CallExport(u"SnmpCommunity." + mine);
                // All threads write the community setting, so this read may see another thread's
                // value. The check below therefore asks only for two characters, which every
                // thread's value has.
                const auto community = CallExport(u"SnmpCommunity");
                // Each thread sets its own MAC text, "00" to "05", so these writes also race on
                // one setting.
                CallExport(u"MacAddress.0" + std::u16string(1, char16_t(u'0' + t)));
                if (made.code || !back.text || *back.text != mine || echo.value != 3 || !error.text ||
                    !help.text || !community.text || community.text->size() != 2)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    unsetenv("TEV_PROTECT_KEY");
}

} // namespace

namespace {

// "Suspend" and "Shutdown" run without the command lock: they must never pull the manager
// away from a command of another thread.
TEST(ConcurrentExportTest, StopCommandsRaceManagerCommands)
{
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t)
        users.emplace_back([&] {
            while (!stop)
            {
                const auto test = CallExport(u"Test");
                const auto timeout = CallExport(u"Timeout.700");
                if (test.code != 0 || timeout.code != 0 || !timeout.text)
                    ++failures;
            }
        });
    std::thread stopper([&] {
        for (int i = 0; i < 200; ++i)
        {
            // i % 3 cycles the stop commands: 0 gives Shutdown, 1 Suspend, 2 Restart, about 67 of
            // each. The yield lets the user threads run between them.
            CallExport(i % 3 == 0 ? u"Shutdown" : i % 3 == 1 ? u"Suspend" : u"Restart");
            std::this_thread::yield();
        }
        stop = true;
    });
    stopper.join();
    for (auto& user : users)
        user.join();
    EXPECT_EQ(failures.load(), 0);
    // After every thread has been joined, one more Shutdown must still answer 0.
    EXPECT_EQ(CallExport(u"Shutdown").code, 0u);
}

} // namespace
