/*
 * Computes where a seek lands, refusing bad origins and out-of-range results.
 */
#include "StreamSeek.h"

#include "PrintPipeline.h"

bool SeekTarget(uint64_t position, uint64_t size, int64_t move, uint32_t origin, uint64_t& target)
{
    int64_t base;
    switch (origin)
    {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<int64_t>(position); break;
    case STREAM_SEEK_END: base = static_cast<int64_t>(size); break;
    default: return false;
    }
    // Tested before adding, so base + move never overflows: base 5 with move -6 fails.
    if ((move < 0 && -move > base) || (move > 0 && move > INT64_MAX - base))
        return false;
    target = static_cast<uint64_t>(base + move);
    return true;
}
