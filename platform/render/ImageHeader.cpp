#include "ImageHeader.h"

#include <algorithm>
#include <cstring>

size_t CMemoryByteSource::Read(void* buffer, size_t count)
{
    const size_t n = std::min(count, m_Bytes.size() - m_Position);
    std::memcpy(buffer, m_Bytes.data() + m_Position, n);
    m_Position += n;
    return n;
}

bool CMemoryByteSource::Seek(uint64_t position)
{
    if (position > m_Bytes.size())
        return false;
    m_Position = static_cast<size_t>(position);
    return true;
}

namespace {

// Reads a source in pieces, keeping count of where it stands.
class CHeaderReader
{
public:
    explicit CHeaderReader(CByteSource& source) : m_Source(source) {}

    bool Byte(uint8_t& byte)
    {
        if (m_Next == m_Filled)
        {
            m_Start += m_Filled;
            m_Next = 0;
            m_Filled = m_Source.Read(m_Buffer, sizeof m_Buffer);
            if (m_Filled == 0)
                return false;
        }
        byte = m_Buffer[m_Next++];
        return true;
    }

    bool Bytes(uint8_t* bytes, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            if (!Byte(bytes[i]))
                return false;
        return true;
    }

    uint64_t Position() const { return m_Start + m_Next; }

    bool SeekTo(uint64_t position)
    {
        if (position >= m_Start && position <= m_Start + m_Filled)
        {
            m_Next = static_cast<size_t>(position - m_Start);
            return true;
        }
        m_Start = position;
        m_Next = m_Filled = 0;
        return m_Source.Seek(position);
    }

private:
    CByteSource& m_Source;
    uint8_t m_Buffer[4096];
    uint64_t m_Start = 0; // where the buffer starts in the source
    size_t m_Next = 0;
    size_t m_Filled = 0;
};

uint64_t BigEndian(const uint8_t* bytes, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

uint64_t Ordered(const uint8_t* bytes, size_t count, bool bigEndian)
{
    if (bigEndian)
        return BigEndian(bytes, count);
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

ImageHeader PngSize(CHeaderReader& in, uint64_t& width, uint64_t& height)
{
    // The first chunk is the header: its length, "IHDR", the width and the height.
    uint8_t chunk[16];
    if (!in.Bytes(chunk, sizeof chunk) || std::memcmp(chunk + 4, "IHDR", 4) != 0)
        return ImageHeader::Unsized;
    width = BigEndian(chunk + 8, 4);
    height = BigEndian(chunk + 12, 4);
    return ImageHeader::Sized;
}

bool IsStartOfFrame(uint8_t marker)
{
    // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) share the range.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

ImageHeader JpegSize(CHeaderReader& in, uint64_t& width, uint64_t& height)
{
    while (true)
    {
        // Decoders step over stray bytes between segments, and over fill bytes.
        uint8_t byte = 0;
        do
            if (!in.Byte(byte))
                return ImageHeader::Unsized;
        while (byte != 0xff);
        uint8_t marker = 0xff;
        while (marker == 0xff)
            if (!in.Byte(marker))
                return ImageHeader::Unsized;
        if (marker == 0 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            continue;
        // The end of the image or its scan data before any frame header.
        if (marker == 0xd9 || marker == 0xda)
            return ImageHeader::Unsized;
        uint8_t length[2];
        if (!in.Bytes(length, 2) || BigEndian(length, 2) < 2)
            return ImageHeader::Unsized;
        const uint64_t segmentEnd = in.Position() + BigEndian(length, 2) - 2;
        if (IsStartOfFrame(marker))
        {
            // Precision, height, width.
            uint8_t frame[5];
            if (!in.Bytes(frame, sizeof frame))
                return ImageHeader::Unsized;
            height = BigEndian(frame + 1, 2);
            width = BigEndian(frame + 3, 2);
            // A height of 0 is given later in the scan, which decoders of these pages refuse.
            return height == 0 ? ImageHeader::Unsized : ImageHeader::Sized;
        }
        if (!in.SeekTo(segmentEnd))
            return ImageHeader::Unsized;
    }
}

// The one whole number a directory entry holds, read as the decoder reads a width or a height:
// any of the integer types, signed ones not below zero, and one value only. A value that does
// not fit the entry's field lies where the field points.
bool TiffNumber(CHeaderReader& in, const uint8_t* entry, bool bigEndian, bool big, uint64_t& value)
{
    const uint64_t type = Ordered(entry + 2, 2, bigEndian);
    const uint64_t count = Ordered(entry + 4, big ? 8 : 4, bigEndian);
    // BYTE, SHORT, LONG, SBYTE, SSHORT, SLONG, LONG8, SLONG8.
    size_t size = 0;
    bool isSigned = false;
    switch (type)
    {
    case 1: size = 1; break;
    case 3: size = 2; break;
    case 4: size = 4; break;
    case 6: size = 1; isSigned = true; break;
    case 8: size = 2; isSigned = true; break;
    case 9: size = 4; isSigned = true; break;
    case 16: size = 8; break;
    case 17: size = 8; isSigned = true; break;
    default: return false;
    }
    if (count != 1)
        return false;
    const size_t field = big ? 8 : 4;
    const uint8_t* at = entry + (big ? 12 : 8);
    uint8_t outside[8];
    if (size > field)
    {
        if (!in.SeekTo(Ordered(at, field, bigEndian)) || !in.Bytes(outside, size))
            return false;
        at = outside;
    }
    value = Ordered(at, size, bigEndian);
    if (isSigned && (value >> (size * 8 - 1) & 1))
        return false;
    return value != 0;
}

ImageHeader TiffSize(CHeaderReader& in, bool bigEndian, bool big, uint64_t& width, uint64_t& height)
{
    // Classic files give a 4-byte offset of the first directory; big ones, after two fields
    // that must be 8 and 0, an 8-byte one.
    uint64_t directory = 0;
    if (big)
    {
        uint8_t fields[12];
        if (!in.Bytes(fields, sizeof fields) || Ordered(fields, 2, bigEndian) != 8 || Ordered(fields + 2, 2, bigEndian) != 0)
            return ImageHeader::Unsized;
        directory = Ordered(fields + 4, 8, bigEndian);
    }
    else
    {
        uint8_t offset[4];
        if (!in.Bytes(offset, sizeof offset))
            return ImageHeader::Unsized;
        directory = Ordered(offset, 4, bigEndian);
    }
    const size_t countSize = big ? 8 : 2;
    const size_t entrySize = big ? 20 : 12;
    uint8_t count[8];
    if (!in.SeekTo(directory) || !in.Bytes(count, countSize))
        return ImageHeader::Unsized;
    bool haveWidth = false;
    bool haveHeight = false;
    for (uint64_t i = Ordered(count, countSize, bigEndian); i > 0 && !(haveWidth && haveHeight); --i)
    {
        uint8_t entry[20];
        if (!in.Bytes(entry, entrySize))
            return ImageHeader::Unsized;
        const uint64_t tag = Ordered(entry, 2, bigEndian);
        if (tag != 256 && tag != 257)
            continue;
        const uint64_t next = in.Position();
        uint64_t value = 0;
        if (!TiffNumber(in, entry, bigEndian, big, value))
            return ImageHeader::Unsized;
        (tag == 256 ? width : height) = value;
        (tag == 256 ? haveWidth : haveHeight) = true;
        if (!in.SeekTo(next))
            return ImageHeader::Unsized;
    }
    return haveWidth && haveHeight ? ImageHeader::Sized : ImageHeader::Unsized;
}

} // namespace

ImageHeader ReadImageSize(CByteSource& source, uint64_t& width, uint64_t& height)
{
    width = height = 0;
    CHeaderReader in(source);
    uint8_t signature[8] = {};
    size_t got = 0;
    while (got < sizeof signature && in.Byte(signature[got]))
        ++got;
    if (got == sizeof signature && std::memcmp(signature, kPngSignature, sizeof kPngSignature) == 0)
        return PngSize(in, width, height);
    // Decoders take a start-of-image marker followed by anything up to the next marker.
    if (got >= 2 && signature[0] == 0xff && signature[1] == 0xd8)
    {
        in.SeekTo(2);
        return JpegSize(in, width, height);
    }
    const bool little = got >= 4 && signature[0] == 'I' && signature[1] == 'I' && signature[3] == 0 &&
                        (signature[2] == 42 || signature[2] == 43);
    const bool bigEndian = got >= 4 && signature[0] == 'M' && signature[1] == 'M' && signature[2] == 0 &&
                           (signature[3] == 42 || signature[3] == 43);
    if (little || bigEndian)
    {
        in.SeekTo(4);
        return TiffSize(in, bigEndian, (little ? signature[2] : signature[3]) == 43, width, height);
    }
    return ImageHeader::NotAnImage;
}
