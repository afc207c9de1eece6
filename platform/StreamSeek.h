// Where a seek of a stream over bytes it knows the size of ends: from the start, the current
// position or the end, moved by a signed distance. Positions past the end are allowed (a read
// there gives nothing), positions before the start are not.
#pragma once

#include <cstdint>

// False when the origin is none of STREAM_SEEK_SET, _CUR and _END, or the position would fall
// before the start or beyond what a signed 64-bit offset holds.
bool SeekTarget(uint64_t position, uint64_t size, int64_t move, uint32_t origin, uint64_t& target);
