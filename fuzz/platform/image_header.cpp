// The image header reader on arbitrary bytes: it never reads outside them, and the same bytes
// read from memory and through a source that hands them out a few at a time give one answer.
#include "ImageHeader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Hands out at most three bytes a read, as a slow stream does.
class CTrickleSource final : public CByteSource
{
public:
    explicit CTrickleSource(std::string_view bytes) : m_Bytes(bytes) {}
    size_t Read(void* buffer, size_t count) override
    {
        const size_t n = std::min({count, size_t{3}, m_Bytes.size() - m_Position});
        std::memcpy(buffer, m_Bytes.data() + m_Position, n);
        m_Position += n;
        return n;
    }
    bool Seek(uint64_t position) override
    {
        if (position > m_Bytes.size())
            return false;
        m_Position = static_cast<size_t>(position);
        return true;
    }

private:
    std::string_view m_Bytes;
    size_t m_Position = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CMemoryByteSource memory(bytes);
    uint64_t width = 0;
    uint64_t height = 0;
    const ImageHeader whole = ReadImageSize(memory, width, height);
    CTrickleSource trickle(bytes);
    uint64_t width2 = 0;
    uint64_t height2 = 0;
    if (ReadImageSize(trickle, width2, height2) != whole ||
        (whole == ImageHeader::Sized && (width != width2 || height != height2)))
        std::abort();
    return 0;
}
