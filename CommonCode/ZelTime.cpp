/*
 * Reads CLOCK_MONOTONIC as a count of nanoseconds and turns tick differences into milliseconds
 * with the fixed frequency, so 2,500,000 ticks give 2.5.
 */
#include "ZelTime.h"

#include <cassert>
#include <time.h>

ZelTime::ZelTime() : m_TicksPerSecond(1000000000)
{
    assert(m_TicksPerSecond >= 0 && "CommonCode/ZelTime: m_TicksPerSecond >= 0");
}

int64_t ZelTime::Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double ZelTime::ElapsedMilliseconds(int64_t start, int64_t end) const
{
    return static_cast<double>(end - start) * 1000.0 / static_cast<double>(m_TicksPerSecond);
}
