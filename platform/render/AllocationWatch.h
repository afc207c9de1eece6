// The allocations refused to the program that draws. The renderers carry on past what they
// cannot draw: an image whose pixels cannot be allocated is left out of its page, and nothing
// tells. This watch stands in front of the C library's allocator (its object file replaces
// malloc and its kin in the program it is linked into: the drawing program only), counts the
// allocations refused, and tells of the first one on a descriptor at once, since a program
// short of memory may not get to say anything later.
#pragma once

#include <cstdint>

namespace AllocationWatch {

// Allocations refused so far.
uint64_t Refused();
// The descriptor that hears "memory\n" at the first refused allocation; -1 for none.
void TellFirstRefusalOn(int fd);

} // namespace AllocationWatch
