/*
 * Converts between calendar fields and 100-nanosecond tick counts from the 1601 epoch using
 * integer civil-date arithmetic, and reads the host name. SystemTimeToFileTime checks every field,
 * counts days from the Unix epoch and shifts by kEpochDifference. FileTimeToSystemTime runs the
 * same steps backwards. Every failure sets the thread's last error and returns false.
 */
#include "SystemTime.h"

#include "SystemCodes.h"
#include "ThreadError.h"

#include <ctime>
#include <unistd.h>

namespace {

// Ten million ticks make a second and 10,000 make a millisecond.
constexpr int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11'644'473'600;

int64_t ToTicks(const FILETIME& time)
{
    // The high word supplies bits 32 to 63, so a value with the top bit set comes out negative.
    return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

FILETIME FromTicks(int64_t ticks)
{
    const auto bits = static_cast<uint64_t>(ticks);
    return FILETIME{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March so that the leap day falls last, and months 1 and 2 belong to
    // the previous year. Trace for year 1970, month 1, day 1: year becomes 1969, era 4, yoe 369,
    // doy (153*10+2)/5 = 306, doe 134685+92-3+306 = 135080, and 4*146097+135080-719468 = 0.
    year -= month <= 2;
    // Floor division for negative years, so every era is a whole 400-year cycle of 146097 days.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeap(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // kDays is indexed by month-1, so month must already be in 1..12.
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

} // namespace

bool SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime)
{
    // These checks keep DaysInMonth's index valid and reject day 29 of month 2 outside leap years.
    // For year 1601, month 1, day 1: days is -134774, seconds is -134774*86400 + 11644473600 = 0,
    // and ticks is 0.
    if (!time || !fileTime || time->wYear < 1601 || time->wYear > 30827 || time->wMonth < 1 || time->wMonth > 12 ||
        time->wDay < 1 || time->wDay > DaysInMonth(time->wYear, time->wMonth) || time->wHour > 23 ||
        time->wMinute > 59 || time->wSecond > 59 || time->wMilliseconds > 999)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const int64_t days = DaysFromCivil(time->wYear, time->wMonth, time->wDay);
    const int64_t seconds = days * 86400 + time->wHour * 3600 + time->wMinute * 60 + time->wSecond + kEpochDifference;
    *fileTime = FromTicks(seconds * kTicksPerSecond + int64_t{time->wMilliseconds} * 10'000);
    return true;
}

bool FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time)
{
    // A negative tick count would fall before 1601, so it is refused.
    if (!fileTime || !time || ToTicks(*fileTime) < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const int64_t ticks = ToTicks(*fileTime);
    const int64_t seconds = ticks / kTicksPerSecond - kEpochDifference;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Before the Unix epoch seconds is negative and C++ division truncates toward zero. One second
    // before: days 0 and rest -1 become days -1 and rest 86399.
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01.
    const int64_t z = days + 719468;
    // This inverts DaysFromCivil. Days 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306, mp
    // 10, day 1, month 1, and year 369+1600+1 = 1970.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
    time->wYear = static_cast<uint16_t>(year);
    time->wMonth = static_cast<uint16_t>(month);
    time->wDay = static_cast<uint16_t>(day);
    // 1970-01-01 was a Thursday.
    time->wDayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7);
    time->wHour = static_cast<uint16_t>(rest / 3600);
    time->wMinute = static_cast<uint16_t>(rest / 60 % 60);
    time->wSecond = static_cast<uint16_t>(rest % 60);
    time->wMilliseconds = static_cast<uint16_t>(ticks % kTicksPerSecond / 10'000);
    return true;
}

bool FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local)
{
    if (!utc || !local)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const int64_t ticks = ToTicks(*utc);
    const time_t seconds = static_cast<time_t>(ticks / kTicksPerSecond - kEpochDifference);
    tm parts{};
    // tm_gmtoff is the offset east of UTC in seconds at that instant, daylight time included. One
    // hour east adds 36,000,000,000 ticks.
    if (!localtime_r(&seconds, &parts))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *local = FromTicks(ticks + int64_t{parts.tm_gmtoff} * kTicksPerSecond);
    return true;
}

bool GetComputerName(char16_t* buffer, uint32_t* size)
{
    // A null buffer is accepted only with *size 0, which always ends in ERROR_BUFFER_OVERFLOW with
    // the needed size.
    if (!size || (!buffer && *size))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    char host[256] = {};
    // Passing one byte less than the zeroed array always leaves a terminator.
    if (gethostname(host, sizeof host - 1) != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Each byte up to the first dot becomes one UTF-16 unit, without decoding. For alpha.example
    // the name is alpha, 5 units.
    std::u16string name;
    for (const char* c = host; *c && *c != '.'; ++c)
        name += static_cast<char16_t>(static_cast<unsigned char>(*c));
    // A five-unit name needs *size 6. On success *size becomes 5.
    if (name.size() + 1 > *size)
    {
        *size = static_cast<uint32_t>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return false;
    }
    name.copy(buffer, name.size());
    buffer[name.size()] = u'\0';
    *size = static_cast<uint32_t>(name.size());
    return true;
}
