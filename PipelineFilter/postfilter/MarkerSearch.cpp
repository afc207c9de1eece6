#include "postfilter/MarkerSearch.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Whether the marker starts at `at`, once its first and last byte are known to match.
[[gnu::always_inline]] inline bool MiddleMatches(const char* data, size_t at, std::string_view marker)
{
    return std::memcmp(data + at + 1, marker.data() + 1, marker.size() - 2) == 0;
}

// The positions from `at` on, one bit each in `hits` (lowest bit first), that pass the filter:
// the first that holds the whole marker, or npos.
[[gnu::always_inline]] inline size_t FirstMatch(const char* data, size_t at, uint64_t hits, std::string_view marker)
{
    for (; hits; hits &= hits - 1)
    {
        const size_t position = at + static_cast<size_t>(__builtin_ctzll(hits));
        if (MiddleMatches(data, position, marker))
            return position;
    }
    return std::string_view::npos;
}

// The positions below `starts` that the vector loops left over, one by one.
[[gnu::always_inline]] inline size_t SearchRest(const char* data, size_t at, size_t starts, std::string_view marker)
{
    const size_t last = marker.size() - 1;
    for (; at < starts; ++at)
        if (data[at] == marker.front() && data[at + last] == marker.back() && MiddleMatches(data, at, marker))
            return at;
    return std::string_view::npos;
}

// Sixteen bytes as one value in portable vector code; the compiler maps the operations to the
// processor's vector instructions where it has them. Four of them are filtered per step.
constexpr size_t kPortableLanes = 16;
typedef uint8_t PortableBytes __attribute__((vector_size(kPortableLanes)));

[[gnu::always_inline]] inline PortableBytes PortableHits(const char* data, size_t at, size_t last,
                                                         PortableBytes first, PortableBytes final)
{
    PortableBytes head;
    PortableBytes tail;
    std::memcpy(&head, data + at, kPortableLanes);
    std::memcpy(&tail, data + at + last, kPortableLanes);
    return reinterpret_cast<PortableBytes>((head == first) & (tail == final));
}

size_t SearchPortable(std::string_view text, std::string_view marker)
{
    constexpr size_t kStep = 4 * kPortableLanes;
    const size_t length = marker.size();
    if (length <= 1 || text.size() < length)
        return text.find(marker);
    const size_t last = length - 1;
    // Positions where the marker could start.
    const size_t starts = text.size() - last;
    const char* data = text.data();
    PortableBytes first;
    PortableBytes final;
    for (size_t i = 0; i < kPortableLanes; ++i)
    {
        first[i] = static_cast<uint8_t>(marker.front());
        final[i] = static_cast<uint8_t>(marker.back());
    }

    size_t at = 0;
    for (; at + kStep <= starts; at += kStep)
    {
        const PortableBytes any = PortableHits(data, at, last, first, final) |
                                  PortableHits(data, at + kPortableLanes, last, first, final) |
                                  PortableHits(data, at + 2 * kPortableLanes, last, first, final) |
                                  PortableHits(data, at + 3 * kPortableLanes, last, first, final);
        uint64_t words[2];
        std::memcpy(words, &any, sizeof words);
        if ((words[0] | words[1]) == 0)
            continue;
        const size_t found = SearchRest(data, at, at + kStep, marker);
        if (found != std::string_view::npos)
            return found;
    }
    return SearchRest(data, at, starts, marker);
}

#if defined(__x86_64__)
// Four registers of positions per step: the filter's results are combined before the one
// branch, so a window without candidates costs two loads and two compares per register.
__attribute__((target("avx2"))) size_t SearchAvx2(std::string_view text, std::string_view marker)
{
    constexpr size_t kLanes = 32;
    constexpr size_t kStep = 4 * kLanes;
    const size_t length = marker.size();
    if (length <= 1 || text.size() < length)
        return text.find(marker);
    const size_t last = length - 1;
    const size_t starts = text.size() - last;
    const char* data = text.data();
    const __m256i first = _mm256_set1_epi8(marker.front());
    const __m256i final = _mm256_set1_epi8(marker.back());
    const auto hitsAt = [&](size_t at) __attribute__((always_inline, target("avx2")))
    {
        const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + last));
        return _mm256_and_si256(_mm256_cmpeq_epi8(head, first), _mm256_cmpeq_epi8(tail, final));
    };

    size_t at = 0;
    for (; at + kStep <= starts; at += kStep)
    {
        const __m256i hits0 = hitsAt(at);
        const __m256i hits1 = hitsAt(at + kLanes);
        const __m256i hits2 = hitsAt(at + 2 * kLanes);
        const __m256i hits3 = hitsAt(at + 3 * kLanes);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(hits0, hits1), _mm256_or_si256(hits2, hits3));
        if (_mm256_testz_si256(any, any))
            continue;
        const uint64_t low = static_cast<uint32_t>(_mm256_movemask_epi8(hits0)) |
                             uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hits1))} << 32;
        const uint64_t high = static_cast<uint32_t>(_mm256_movemask_epi8(hits2)) |
                              uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hits3))} << 32;
        size_t found = FirstMatch(data, at, low, marker);
        if (found == std::string_view::npos)
            found = FirstMatch(data, at + 2 * kLanes, high, marker);
        if (found != std::string_view::npos)
            return found;
    }
    for (; at + kLanes <= starts; at += kLanes)
    {
        const size_t found = FirstMatch(data, at, static_cast<uint32_t>(_mm256_movemask_epi8(hitsAt(at))), marker);
        if (found != std::string_view::npos)
            return found;
    }
    return SearchRest(data, at, starts, marker);
}
#endif

} // namespace

std::vector<MarkerSearchBuild> MarkerSearchBuilds()
{
    std::vector<MarkerSearchBuild> builds;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        builds.push_back(SearchAvx2);
#endif
    builds.push_back(SearchPortable);
    return builds;
}

size_t FindMarker(std::string_view text, std::string_view marker)
{
    // Chosen once: the widest vector instructions this processor has.
    static const MarkerSearchBuild search = MarkerSearchBuilds().front();
    return search(text, marker);
}
