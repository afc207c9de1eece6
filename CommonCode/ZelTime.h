// Millisecond tick timer on the monotonic clock (frequency 1e9 ticks per second).
#pragma once

#include <cstdint>

class ZelTime
{
public:
    ZelTime();

    // Current counter value.
    static int64_t Now();
    // (end - start) × 1000 / frequency.
    double ElapsedMilliseconds(int64_t start, int64_t end) const;
    int64_t TicksPerSecond() const { return m_TicksPerSecond; }

private:
    int64_t m_TicksPerSecond;
};
