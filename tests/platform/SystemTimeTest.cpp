/*
 * Tests the time and host name functions against known values. Dates are turned into file times
 * and back and must come back whole with the right weekday, and impossible dates must be refused
 * with ERROR_INVALID_PARAMETER. A file time is shifted into a fixed time zone that CZone sets for
 * one test, and the computer name is compared with the host name up to its first dot.
 */
#include "SystemCodes.h"
#include "SystemTime.h"
#include "ThreadError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

SYSTEMTIME Make(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
                uint16_t milliseconds = 0)
{
    // Fields in SYSTEMTIME order: year, month, weekday, day, hour, minute, second, milliseconds.
    // The weekday is left 0, and the round trip expects the computed weekday back.
    return SYSTEMTIME{year, month, 0, day, hour, minute, second, milliseconds};
}

// Sets the time zone for one test and puts the old one back.
class CZone
{
public:
    // The old TZ is kept only if it was set; tzset makes the C library read the changed variable.
    explicit CZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_Old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~CZone()
    {
        if (m_Old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_Old.c_str(), 1);
        tzset();
    }

private:
    std::string m_Old;
};

TEST(SystemTimeTest, RoundTripsAndKnowsTheWeekday)
{
    struct Case
    {
        SYSTEMTIME time;
        uint16_t weekday;
    };
    // Weekdays count from Sunday as 0, so Monday is 1 and Thursday 4. 2100 is no leap year, so
    // March 1 directly follows February 28.
    const Case cases[] = {
        {Make(1601, 1, 1, 0, 0, 0), 1},           // the start of the count: a Monday
        {Make(1970, 1, 1, 0, 0, 0), 4},           // Thursday
        {Make(2000, 2, 29, 23, 59, 59, 999), 2},  // leap day, Tuesday
        {Make(2024, 12, 31, 23, 30, 0), 2},
        {Make(2100, 3, 1, 12, 0, 0), 1},
    };
    for (const auto& c : cases)
    {
        FILETIME file{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &file)) << c.time.wYear;
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&file, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.weekday) << c.time.wYear;
    }
    // 1970-01-01 is 11644473600 seconds after the start of the count.
    FILETIME epoch{};
    const SYSTEMTIME unixEpoch = Make(1970, 1, 1, 0, 0, 0);
    ASSERT_TRUE(SystemTimeToFileTime(&unixEpoch, &epoch));
    // File times count 100-nanosecond ticks, so 11644473600 seconds are 116444736000000000 ticks;
    // the two 32-bit halves are joined high first.
    EXPECT_EQ((uint64_t{epoch.dwHighDateTime} << 32) | epoch.dwLowDateTime, 116444736000000000ull);
}

TEST(SystemTimeTest, RefusesDatesThatDoNotExist)
{
    // One field out of range in each: a year before 1601, February 29 of a common year, month 13,
    // April 31, hour 24, day 0, minute 60 and 1000 milliseconds.
    const SYSTEMTIME bad[] = {Make(1600, 12, 31, 0, 0, 0), Make(2023, 2, 29, 0, 0, 0), Make(2024, 13, 1, 0, 0, 0),
                              Make(2024, 4, 31, 0, 0, 0),  Make(2024, 1, 1, 24, 0, 0),  Make(2024, 1, 0, 0, 0, 0),
                              Make(2024, 1, 1, 0, 60, 0),  Make(2024, 1, 1, 0, 0, 0, 1000)};
    for (const auto& time : bad)
    {
        FILETIME file{};
        // Cleared first so the check sees the code set by this call, not one left from earlier.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&time, &file));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST(SystemTimeTest, LocalTimeCrossesTheYearInAZoneAheadOfUtc)
{
    // A POSIX TZ value gives the offset negated, so CET-1 is one hour ahead of UTC with no
    // daylight rule: 23:30 on December 31 becomes 00:30 on January 1.
    const CZone zone("CET-1");
    const SYSTEMTIME utc = Make(2023, 12, 31, 23, 30, 0);
    FILETIME file{}, local{};
    SYSTEMTIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &file));
    ASSERT_TRUE(FileTimeToLocalFileTime(&file, &local));
    ASSERT_TRUE(FileTimeToSystemTime(&local, &back));
    EXPECT_EQ(back.wYear, 2024);
    EXPECT_EQ(back.wMonth, 1);
    EXPECT_EQ(back.wDay, 1);
    EXPECT_EQ(back.wHour, 0);
    EXPECT_EQ(back.wMinute, 30);
}

TEST(SystemTimeTest, ComputerNameIsTheShortHostName)
{
    char host[256] = {};
    // One byte short of the zeroed buffer, so the name stays terminated even if cut.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string shortName(host);
    // find returns npos for a name without a dot, and substr then keeps the whole name.
    shortName = shortName.substr(0, shortName.find('.'));

    char16_t buffer[256];
    uint32_t size = 256;
    // On success, size is set to the name's length without the terminator.
    ASSERT_TRUE(GetComputerName(buffer, &size));
    EXPECT_EQ(std::u16string(buffer, size), std::u16string(shortName.begin(), shortName.end()));

    // A buffer of exactly the name's length has no room for the terminator. The call fails with
    // ERROR_BUFFER_OVERFLOW and writes back the size needed, length plus one, e.g. 5 for a
    // four-letter name.
    uint32_t small = static_cast<uint32_t>(shortName.size());
    SetLastError(0);
    EXPECT_FALSE(GetComputerName(buffer, &small));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(small, shortName.size() + 1);
}

} // namespace
