// Every allocation a command makes can fail: the export then answers 0x20000001 without
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// text, and the next call works (the command lock was released).
#include "ExportCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_FailAt{-1}; // allocation number that fails; -1 = none
std::atomic<long> g_Count{0};
} // namespace

void* operator new(std::size_t size)
{
    const long n = g_Count.fetch_add(1);
    if (g_FailAt.load() >= 0 && n == g_FailAt.load())
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(OutOfMemoryTest, EveryFailedAllocationBecomesUnspecifiedError)
{
    setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 1);
    for (const std::u16string key : {u"k.a.b", u"?", u"Error.5", u"SnmpCommunity.x.y", u"MacAddress.01-02",
                                     u"Encrypt.text", u"Error.536870917"})
    {
        // Count the allocations of one call, then fail each of them in turn.
        g_Count = 0;
        const auto expected = CallExport(key);
        ASSERT_EQ(expected.code, 0u);
        const long allocations = g_Count.load();
        ASSERT_GT(allocations, 0);
        for (long failing = 0; failing < allocations; ++failing)
        {
            g_Count = 0;
            g_FailAt = failing;
            char16_t* text = nullptr;
            uint32_t value = 0;
            const uint32_t code = TevkSnmpDllMain(key.c_str(), &text, &value);
            g_FailAt = -1;
            if (code != 0)
            {
                EXPECT_EQ(code, 0x20000001u);
                EXPECT_EQ(text, nullptr);
            }
            SysFreeString(text);
            // The lock is free again and the command works.
            EXPECT_EQ(CallExport(key).code, 0u);
        }
    }
    unsetenv("TEV_PROTECT_KEY");
}

} // namespace
