/*
 * Replaces the C library's allocation entry points with wrappers that call its `__libc_` functions
 * and pass each result through Watched. Watched counts a null result as a refusal only when a
 * block was really asked for, and on the first refusal writes "memory\n" to the descriptor set by
 * TellFirstRefusalOn. Refused and TellFirstRefusalOn read and set two relaxed atomics, so any
 * thread may call them while allocation goes on. reallocarray, aligned_alloc and posix_memalign go
 * through realloc or memalign, so each refusal is counted once.
 */
#include "AllocationWatch.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

// The C library's allocator under its own names.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);
extern "C" void* __libc_valloc(size_t size);
extern "C" void* __libc_pvalloc(size_t size);

namespace {

// The refusal count; the fetch_add that returns 0 is the one that marks the first refusal.
std::atomic<uint64_t> g_Refused{0};
std::atomic<int> g_TellFd{-1};

// Runs inside the allocator: no allocation, nothing but a counter and one write.
void* Watched(void* block, bool asked)
{
    // `asked` is false when a null result is a valid answer rather than a refusal, such as calloc
    // with a zero count or realloc to size 0.
    if (!block && asked && g_Refused.fetch_add(1, std::memory_order_relaxed) == 0)
        if (const int fd = g_TellFd.load(std::memory_order_relaxed); fd >= 0)
        {
            // write may change errno, but the caller of the failed allocation expects the
            // allocator's ENOMEM to still be there.
            const int saved = errno;
            [[maybe_unused]] const ssize_t written = write(fd, "memory\n", 7);
            errno = saved;
        }
    return block;
}

} // namespace

uint64_t AllocationWatch::Refused()
{
    return g_Refused.load(std::memory_order_relaxed);
}

void AllocationWatch::TellFirstRefusalOn(int fd)
{
    g_TellFd.store(fd, std::memory_order_relaxed);
}

// Seen by the libraries the program loads, which call these by name.
#define TEV_REPLACES __attribute__((visibility("default")))

extern "C" {

TEV_REPLACES void* malloc(size_t size)
{
    return Watched(__libc_malloc(size), true);
}

TEV_REPLACES void* calloc(size_t count, size_t size)
{
    // calloc(0, n) may return null without having failed, so it is not counted.
    return Watched(__libc_calloc(count, size), count != 0 && size != 0);
}

TEV_REPLACES void* realloc(void* block, size_t size)
{
    return Watched(__libc_realloc(block, size), size != 0);
}

TEV_REPLACES void* reallocarray(void* block, size_t count, size_t size)
{
    size_t bytes = 0;
    // A product that wraps, say a count of 2^63 times 4 on 64 bits, is refused here and counted,
    // without calling realloc at all.
    if (__builtin_mul_overflow(count, size, &bytes))
    {
        errno = ENOMEM;
        return Watched(nullptr, true);
    }
    return realloc(block, bytes);
}

TEV_REPLACES void* memalign(size_t alignment, size_t size)
{
    return Watched(__libc_memalign(alignment, size), true);
}

TEV_REPLACES void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

TEV_REPLACES int posix_memalign(void** block, size_t alignment, size_t size)
{
    // Rejected with EINVAL unless the alignment is a nonzero power of two that is also a multiple
    // of the pointer size; this neither counts nor touches *block.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    void* got = memalign(alignment, size);
    // On failure *block is left as it was; the refusal was already counted inside memalign.
    if (!got)
        return ENOMEM;
    *block = got;
    return 0;
}

TEV_REPLACES void* valloc(size_t size)
{
    return Watched(__libc_valloc(size), true);
}

TEV_REPLACES void* pvalloc(size_t size)
{
    return Watched(__libc_pvalloc(size), true);
}

} // extern "C"
