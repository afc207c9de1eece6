// The byte channel of the SNMP layer. Every encodable object has one Serialize operation that
// writes to or reads from a CZelSerializer, after the serializer's direction.
// CZelSerializingBuffer keeps the bytes in a growing list of chunks whose table has the layout
// of a scatter/gather descriptor list, so that a datagram goes to or comes from a socket without
// being copied.
#pragma once

#include "LastError.h"
#include "SystemCodes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <sys/uio.h>
#include <vector>

namespace ZelSnmp {

// Copies the few bytes of a BER header or value with plain loads and stores; only larger
// blocks go to memcpy.
inline void CopySmall(uint8_t* to, const uint8_t* from, size_t count)
{
    if (count >= 8)
    {
        if (count > 16)
        {
            std::memcpy(to, from, count);
            return;
        }
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + count - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + count - 8, &tail, 8);
    }
    else if (count >= 4)
    {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + count - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + count - 4, &tail, 4);
    }
    else if (count >= 2)
    {
        uint16_t head, tail;
        std::memcpy(&head, from, 2);
        std::memcpy(&tail, from + count - 2, 2);
        std::memcpy(to, &head, 2);
        std::memcpy(to + count - 2, &tail, 2);
    }
    else if (count)
        *to = *from;
}

class CZelSerializer : public CLastError
{
public:
    virtual ~CZelSerializer() = default;

    virtual HRESULT StartWriteTo();
    virtual HRESULT EndWriteTo();
    virtual HRESULT StartReadFrom();
    virtual HRESULT EndReadFrom();
    // Bytes consumed so far by reads.
    virtual uint64_t GetReadPosition() const = 0;
    // Bytes that reads can still take before running out of data.
    virtual uint64_t GetReadRemaining() const = 0;
    virtual HRESULT WriteBytes(const void* data, int count) = 0;
    virtual HRESULT ReadBytes(void* out, int count) = 0;

    bool IsWriting() const { return m_Writing; }

    // A raw byte string: a 4-byte count, least significant byte first, then the bytes.
    // Reading refuses a count beyond the bytes left, before anything is allocated.
    HRESULT SerializeByteArray(std::vector<uint8_t>& bytes);

    // The BER code moves a few bytes at a time. These take them straight from or to the
    // current chunk (a window that an implementation may open) and fall back to WriteBytes
    // and ReadBytes at a chunk's end, so the result is the same as calling those.
    HRESULT Write(const void* data, size_t count)
    {
        if (count <= static_cast<size_t>(m_WriteEnd - m_WriteCursor))
        {
            if (count)
            {
                CopySmall(m_WriteCursor, static_cast<const uint8_t*>(data), count);
                m_WriteCursor += count;
                *m_WriteCount += static_cast<uint32_t>(count);
            }
            return S_OK;
        }
        return count > kMaxTransfer ? TransferTooLarge() : WriteBytes(data, static_cast<int>(count));
    }
    HRESULT Read(void* out, size_t count)
    {
        if (count <= static_cast<size_t>(m_ReadEnd - m_ReadCursor))
        {
            if (count)
            {
                CopySmall(static_cast<uint8_t*>(out), m_ReadCursor, count);
                m_ReadCursor += count;
                *m_ReadCount += static_cast<uint32_t>(count);
            }
            return S_OK;
        }
        return count > kMaxTransfer ? TransferTooLarge() : ReadBytes(out, static_cast<int>(count));
    }
    // Room for the next count bytes to write when the open window has it, else nullptr;
    // SkipWrite(count) then takes what was put there as written.
    uint8_t* PeekWrite(size_t count) const
    {
        return count <= static_cast<size_t>(m_WriteEnd - m_WriteCursor) ? m_WriteCursor : nullptr;
    }
    void SkipWrite(size_t count)
    {
        m_WriteCursor += count;
        *m_WriteCount += static_cast<uint32_t>(count);
    }
    // The next count unread bytes when the open window holds them all, else nullptr;
    // SkipRead(count) then consumes them.
    const uint8_t* PeekRead(size_t count) const
    {
        return count <= static_cast<size_t>(m_ReadEnd - m_ReadCursor) ? m_ReadCursor : nullptr;
    }
    void SkipRead(size_t count)
    {
        m_ReadCursor += count;
        *m_ReadCount += static_cast<uint32_t>(count);
    }
    // GetReadPosition without a call while a window is open.
    uint64_t ReadPosition() const
    {
        return m_ReadCursor ? m_ReadWindowPosition + static_cast<uint64_t>(m_ReadCursor - m_ReadWindowStart)
                            : GetReadPosition();
    }
    // True when count more bytes can be read.
    bool CanRead(uint64_t count) const
    {
        return count <= static_cast<uint64_t>(m_ReadEnd - m_ReadCursor) || count <= GetReadRemaining();
    }

protected:
    static constexpr size_t kMaxTransfer = 0x7FFFFFFF;
    HRESULT TransferTooLarge();

    bool m_Writing = false;
    // Open windows: the free room of the write chunk and the unread data of the read chunk,
    // with the table entry (data length, read offset) that moves along.
    uint8_t* m_WriteCursor = nullptr;
    uint8_t* m_WriteEnd = nullptr;
    uint32_t* m_WriteCount = nullptr;
    const uint8_t* m_ReadCursor = nullptr;
    const uint8_t* m_ReadEnd = nullptr;
    uint32_t* m_ReadCount = nullptr;
    // Where the read window opened, and the read position there.
    const uint8_t* m_ReadWindowStart = nullptr;
    uint64_t m_ReadWindowPosition = 0;
};

// One entry of the chunk table: the length of the data in a chunk and the chunk's bytes.
// 16 bytes with the pointer at offset 8, as the socket layer's buffer descriptors are.
struct CZelBufferDescriptor
{
    uint32_t m_Length;
    uint8_t* m_Data;
};
static_assert(sizeof(CZelBufferDescriptor) == 16);
static_assert(offsetof(CZelBufferDescriptor, m_Data) == 8);

class CZelSerializingBuffer final : public CZelSerializer
{
public:
    static constexpr uint32_t kDefaultChunkSize = 1024;
    // SetDataSize(kAllChunksFull) marks every chunk full.
    static constexpr uint32_t kAllChunksFull = 0xFFFFFFFFu;

    CZelSerializingBuffer() = default;
    ~CZelSerializingBuffer() override;
    CZelSerializingBuffer(const CZelSerializingBuffer&) = delete;
    CZelSerializingBuffer& operator=(const CZelSerializingBuffer&) = delete;

    HRESULT StartWriteTo() override;
    HRESULT StartReadFrom() override;
    uint64_t GetReadPosition() const override;
    uint64_t GetReadRemaining() const override;
    HRESULT WriteBytes(const void* data, int count) override;
    HRESULT ReadBytes(void* out, int count) override;

    // Chunk access; an index outside the table throws std::invalid_argument.
    uint8_t* GetChunkData(unsigned index) const;
    uint32_t GetChunkLength(unsigned index) const;
    size_t GetChunkCount() const { return m_Chunks.size(); }
    const CZelBufferDescriptor* GetChunkTable() const { return m_Chunks.data(); }

    // The chunk table as iovecs for sendmsg/recvmsg: same chunks, same lengths, no byte copied.
    // Valid until the next call that changes the chunk table or the data lengths.
    std::span<const iovec> GetIovecs();

    HRESULT AllocateNextBuffer();
    // Fits the chunks' data lengths to a total (after a receive, or to rewind a writer).
    HRESULT SetDataSize(uint32_t size);
    // Offers at least size bytes: every chunk full, new chunks appended as needed.
    HRESULT EnsureCapacity(uint32_t size);

    // Sizes of the first chunk and of every later one; a chunk is never smaller than a byte.
    void SetChunkSizes(uint32_t firstChunkSize, uint32_t nextChunkSize);

    // Total of the chunks' data lengths (what a writer has written, or a reader may read).
    uint64_t GetDataSize() const;
    // The data as one contiguous copy (for tests, dumps and peers).
    std::vector<uint8_t> CopyData() const;
    // Puts a received datagram into the buffer: capacity, copy, data size, as a socket would.
    HRESULT LoadData(const uint8_t* data, size_t size);

private:
    struct CChunkCapacity
    {
        uint32_t m_Capacity;
        uint32_t m_ReadOffset;
    };

    void CheckIndex(size_t index) const;
    // Windows point into the tables: they close before the tables change and open again at
    // the chunk that a read or write reached.
    void CloseWindows();
    void OpenWriteWindow();
    void OpenReadWindow();

    std::vector<CZelBufferDescriptor> m_Chunks;
    std::vector<CChunkCapacity> m_Capacities;
    std::vector<iovec> m_Iovecs;
    uint32_t m_FirstChunkSize = kDefaultChunkSize;
    uint32_t m_NextChunkSize = kDefaultChunkSize;
    uint64_t m_WriteChunk = 0;
    uint64_t m_ReadChunk = 0;
};

} // namespace ZelSnmp
