#include "MarkerSearch.h"

#include <cstdint>
#include <cstring>

namespace {

// Thirty-two bytes handled as one value; the compiler maps the operations to the processor's
// vector instructions where it has them.
constexpr size_t kLanes = 32;
typedef uint8_t Bytes __attribute__((vector_size(kLanes)));

// Inlined into each entry below, so each gets the vector instructions it is built for.
[[gnu::always_inline]] inline size_t Search(std::string_view text, std::string_view marker)
{
    const size_t length = marker.size();
    if (length <= 1 || text.size() < length)
        return text.find(marker);

    const size_t last = length - 1;
    // Positions where the marker could start.
    const size_t starts = text.size() - last;
    const char* data = text.data();
    Bytes first;
    Bytes final;
    for (size_t i = 0; i < kLanes; ++i)
    {
        first[i] = static_cast<uint8_t>(marker.front());
        final[i] = static_cast<uint8_t>(marker.back());
    }

    size_t at = 0;
    for (; at + kLanes <= starts; at += kLanes)
    {
        Bytes head;
        Bytes tail;
        std::memcpy(&head, data + at, kLanes);
        std::memcpy(&tail, data + at + last, kLanes);
        const auto hits = reinterpret_cast<Bytes>((head == first) & (tail == final));
        uint64_t words[kLanes / 8];
        std::memcpy(words, &hits, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) == 0)
            continue;
        for (size_t i = 0; i < kLanes; ++i)
            if (hits[i] && std::memcmp(data + at + i + 1, marker.data() + 1, length - 2) == 0)
                return at + i;
    }
    for (; at < starts; ++at)
        if (data[at] == marker.front() && data[at + last] == marker.back() &&
            std::memcmp(data + at + 1, marker.data() + 1, length - 2) == 0)
            return at;
    return std::string_view::npos;
}

size_t SearchPlain(std::string_view text, std::string_view marker)
{
    return Search(text, marker);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t SearchAvx2(std::string_view text, std::string_view marker)
{
    return Search(text, marker);
}
#endif

} // namespace

size_t FindMarker(std::string_view text, std::string_view marker)
{
#if defined(__x86_64__)
    // Processors with 32-byte vector instructions compare a whole block in one step.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2)
        return SearchAvx2(text, marker);
#endif
    return SearchPlain(text, marker);
}
