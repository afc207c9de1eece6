// The pixel size that an image states in its header, for the image formats an XPS page may
// show (PNG, JPEG, TIFF), read before anything decodes the image, so that an image too large to
// decode is refused while it costs nothing. The header is read from a source that can skip
// forward and go back to its start, as an entry of a zip archive can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class CByteSource
{
public:
    virtual ~CByteSource() = default;
    // Up to `count` bytes from the current position; fewer only at the end (or on a failure).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Moves to `position` from the start; false when the source ends before it or fails.
    virtual bool Seek(uint64_t position) = 0;
};

// A source over bytes in memory.
class CMemoryByteSource final : public CByteSource
{
public:
    explicit CMemoryByteSource(std::string_view bytes) : m_Bytes(bytes) {}
    size_t Read(void* buffer, size_t count) override;
    bool Seek(uint64_t position) override;

private:
    std::string_view m_Bytes;
    size_t m_Position = 0;
};

enum class ImageHeader
{
    Sized,      // width and height are the image's
    NotAnImage, // none of the formats' signatures
    Unsized,    // the signature of a format, but no size its decoder would take could be read
};

// Reads the size from the source's start. TIFF's size comes from its first directory, which
// may lie anywhere in the file.
ImageHeader ReadImageSize(CByteSource& source, uint64_t& width, uint64_t& height);
