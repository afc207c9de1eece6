// The PostScript page setup rewriter on arbitrary bytes read in arbitrary pieces. The input
// (repeated to reach past the window) is rewritten three times with different read sizes: the
// output never depends on how the input was cut, and a stream in which no section was (or can
// be) rewritten comes out byte for byte.
#include "ComObject.h"
#include "postfilter/PostScriptPageSetup.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Hands out a borrowed string in pieces of random size, so the rewriter sees the same bytes cut
// differently on each run. The seed makes each cut repeatable for one input.
class CPieceReadStream final : public CComObject<IPrintReadStream>
{
public:
    CPieceReadStream(const std::string& bytes, uint32_t seed, size_t largest)
        : m_Bytes(bytes), m_Random(seed), m_Largest(largest)
    {
    }

    // Only absolute seeks from the start are accepted; a negative move or any other origin gives
    // E_INVALIDARG. A move past the end is clamped, so the stream is left at its end.
    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override
    {
        if (origin != STREAM_SEEK_SET || move < 0)
            return E_INVALIDARG;
        m_Position = std::min(static_cast<size_t>(move), m_Bytes.size());
        if (newPosition)
            *newPosition = m_Position;
        return S_OK;
    }

    // Each read returns between 1 and m_Largest bytes, capped by the request and by what is left,
    // or 0 bytes once at the end. endOfFile is already TRUE on the read that delivers the last
    // byte. With m_Largest 1, every read gives a single byte.
    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override
    {
        const size_t piece = std::uniform_int_distribution<size_t>(1, m_Largest)(m_Random);
        const size_t count = std::min({static_cast<size_t>(requested), m_Bytes.size() - m_Position, piece});
        std::memcpy(buffer, m_Bytes.data() + m_Position, count);
        m_Position += count;
        *read = static_cast<ULONG>(count);
        *endOfFile = m_Position == m_Bytes.size() ? TRUE : FALSE;
        return S_OK;
    }

private:
    // Only a reference is held, so the input string must outlive the stream, as Rewrite's argument
    // does.
    const std::string& m_Bytes;
    std::mt19937 m_Random;
    size_t m_Largest;
    size_t m_Position = 0;
};

// Every write is appended and reported as taken whole, so the output is exactly what the rewriter
// wrote, in order.
class CStringWriteStream final : public CComObject<IPrintWriteStream>
{
public:
    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override
    {
        m_Bytes.append(static_cast<const char*>(buffer), count);
        *written = count;
        return S_OK;
    }
    void Close() override {}

    std::string m_Bytes;
};

// Runs one rewriter over the input as cut by this seed and piece size. A failed Run aborts, so a
// failure on any input is a finding.
std::string Rewrite(const std::string& input, uint32_t seed, size_t largest, int32_t margin0, int32_t margin1,
                    size_t* rewritten = nullptr)
{
    // The flag stays true, so the rewriter is never asked to stop early.
    const std::atomic<bool> running{true};
    const auto in = MakeComObject<CPieceReadStream>(input, seed, largest);
    const auto out = MakeComObject<CStringWriteStream>();
    CPostScriptPageSetup rewriter(margin0, margin1, running);
    if (!rewriter.Run(in.Get(), out.Get()))
        std::abort();
    if (rewritten)
        *rewritten = rewriter.SectionsRewritten();
    return out->m_Bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    // The seed is the first three bytes, low byte first: bytes 1, 2, 3 give 0x030201 = 197121.
    const uint32_t seed = data[0] | data[1] << 8 | data[2] << 16;
    // From 1 to 24 copies of the rest of the input.
    const size_t copies = 1 + data[3] % 24;
    const std::string unit(reinterpret_cast<const char*>(data + 4), size - 4);
    std::string input;
    // Copies stop once the input is past three windows. An empty unit stays empty whatever the
    // count.
    for (size_t i = 0; i < copies && input.size() < 3 * CPostScriptPageSetup::kWindowSize; ++i)
        input += unit;

    // margin0 runs from -5000 to 15000, and margin1 from 0 to 23754 in steps of 3. For seed
    // 197121, 197121 % 20001 = 17112 gives 12112, and 197121 % 7919 = 7065 gives 21195.
    const int32_t margin0 = static_cast<int32_t>(seed % 20001) - 5000;
    const int32_t margin1 = static_cast<int32_t>(seed % 7919) * 3;
    size_t rewritten = 0;
    // The two other runs use pieces of at most 1..97 and 1..60000 bytes, each with its own seed,
    // and must match this output byte for byte.
    const std::string whole = Rewrite(input, seed, CPostScriptPageSetup::kWindowSize, margin0, margin1, &rewritten);
    if (Rewrite(input, seed + 1, 1 + seed % 97, margin0, margin1) != whole)
        std::abort();
    if (Rewrite(input, seed + 2, 1 + seed % 60000, margin0, margin1) != whole)
        std::abort();

    const bool noSection = input.find("%%BeginPageSetup") == std::string::npos ||
                           ((input.find('[') == std::string::npos ||
                             (input.find("*PageSize") == std::string::npos &&
                              input.find("*CustomPageSize") == std::string::npos)) &&
                            input.find("cairo_set_page_size") == std::string::npos);
    // When nothing was rewritten, the output must be the input itself.
    if ((noSection || rewritten == 0) && whole != input)
        std::abort();
    // A rewrite counted where no section can exist aborts.
    if (noSection && rewritten != 0)
        std::abort();
    return 0;
}
