/*
 * Holds the serializer's direction switching and error state, and the chunked buffer behind it. A
 * write pass starts with StartWriteTo, which rewinds the data to zero bytes. It then goes through
 * Write, which copies into the open window and falls back to WriteBytes at a chunk's end.
 * WriteBytes appends chunks and reopens the window where it stopped. A read pass starts with
 * StartReadFrom and walks the chunks the same way through Read and ReadBytes. Failures go to the
 * inherited error state, which EndWriteTo and EndReadFrom return. The buffer owns every chunk's
 * bytes.
 */
#include "ber/ZelSerialize.h"

#include "base/TextFormat.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace ZelSnmp {

namespace {

// Where a failure was noticed, for diagnostics only.
std::string Location(int line, const char* function)
{
    // The location is formatted to UTF-16 and narrowed back to UTF-8, so that it can be passed to
    // "%s" by the callers.
    return Narrow(FormatText("Line %d in %s, inside %s()", line, __FILE_NAME__, function));
}

std::u16string ReadBeyondText(int line, const char* function)
{
    // Each caller records this text together with E_OUTOFMEMORY.
    return FormatText("Attempted to read beyond available buffer size, %s", Location(line, function).c_str());
}

} // namespace

HRESULT CZelSerializer::StartWriteTo()
{
    m_Writing = true;
    // Clears the error state, so that EndWriteTo reports only what this pass records.
    ClearError();
    return S_OK;
}

HRESULT CZelSerializer::EndWriteTo() { return m_ErrorCode; }

HRESULT CZelSerializer::StartReadFrom()
{
    m_Writing = false;
    ClearError();
    return S_OK;
}

HRESULT CZelSerializer::EndReadFrom() { return m_ErrorCode; }

HRESULT CZelSerializer::TransferTooLarge()
{
    // Reached from Write and Read only when count exceeds kMaxTransfer (2^31-1), which would not
    // fit the int count of WriteBytes and ReadBytes.
    SetError(E_OUTOFMEMORY, FormatText("Failure to allocate memory, %s", Location(__LINE__, "CZelSerializer::Write").c_str()));
    return m_ErrorCode;
}

HRESULT CZelSerializer::SerializeByteArray(std::vector<uint8_t>& bytes)
{
    uint8_t count[4];
    if (m_Writing)
    {
        // The count is written least significant byte first; for example, 300 bytes gives 2C 01 00
        // 00.
        const auto n = static_cast<uint32_t>(bytes.size());
        for (int i = 0; i < 4; ++i)
            count[i] = static_cast<uint8_t>(n >> (8 * i));
        HRESULT hr = Write(count, 4);
        if (FAILED(hr))
            return hr;
        return Write(bytes.data(), bytes.size());
    }

    HRESULT hr = Read(count, 4);
    if (FAILED(hr))
        return hr;
    // count[3] is widened before the shift by 24, so that bit 31 is not shifted into a signed int.
    // The bytes 2C 01 00 00 read back as 300.
    const uint32_t n = count[0] | (count[1] << 8) | (count[2] << 8 * 2) | (static_cast<uint32_t>(count[3]) << 8 * 3);
    // The vector is cleared before the check, so that a refused count leaves it empty.
    bytes.clear();
    // The count comes from outside: it must fit the bytes that are there before it is allocated.
    if (n > GetReadRemaining())
    {
        SetError(E_OUTOFMEMORY, ReadBeyondText(__LINE__, "CZelSerializer::SerializeByteArray"));
        return m_ErrorCode;
    }
    bytes.resize(n);
    return Read(bytes.data(), n);
}

CZelSerializingBuffer::~CZelSerializingBuffer()
{
    // Chunks come from new[] in AllocateNextBuffer; the descriptor table does not own them, so
    // they are freed here.
    for (const CZelBufferDescriptor& chunk : m_Chunks)
        delete[] chunk.m_Data;
}

void CZelSerializingBuffer::CheckIndex(size_t index) const
{
    if (index >= m_Chunks.size())
        throw std::invalid_argument("chunk index outside the chunk table");
}

uint8_t* CZelSerializingBuffer::GetChunkData(unsigned index) const
{
    CheckIndex(index);
    return m_Chunks[index].m_Data;
}

uint32_t CZelSerializingBuffer::GetChunkLength(unsigned index) const
{
    CheckIndex(index);
    return m_Chunks[index].m_Length;
}

void CZelSerializingBuffer::CloseWindows()
{
    // With null cursors the window has no room, so Write and Read fall through to WriteBytes and
    // ReadBytes.
    m_WriteCursor = m_WriteEnd = nullptr;
    m_WriteCount = nullptr;
    m_ReadCursor = m_ReadEnd = nullptr;
    m_ReadCount = nullptr;
}

void CZelSerializingBuffer::OpenWriteWindow()
{
    CloseWindows();
    if (m_WriteChunk >= m_Chunks.size())
        return;
    CZelBufferDescriptor& chunk = m_Chunks[m_WriteChunk];
    // The write window runs from the end of the data to the chunk's capacity. m_WriteCount is the
    // chunk's length, so fast writes grow it.
    m_WriteCursor = chunk.m_Data + chunk.m_Length;
    m_WriteEnd = chunk.m_Data + m_Capacities[m_WriteChunk].m_Capacity;
    m_WriteCount = &chunk.m_Length;
}

void CZelSerializingBuffer::OpenReadWindow()
{
    CloseWindows();
    if (m_ReadChunk >= m_Chunks.size())
        return;
    const CZelBufferDescriptor& chunk = m_Chunks[m_ReadChunk];
    CChunkCapacity& capacity = m_Capacities[m_ReadChunk];
    // Taken after CloseWindows has nulled m_ReadCursor, so GetReadPosition sums the table rather
    // than using the stale window.
    m_ReadWindowPosition = GetReadPosition();
    m_ReadCursor = chunk.m_Data + capacity.m_ReadOffset;
    m_ReadEnd = chunk.m_Data + chunk.m_Length;
    m_ReadCount = &capacity.m_ReadOffset;
    m_ReadWindowStart = m_ReadCursor;
}

std::span<const iovec> CZelSerializingBuffer::GetIovecs()
{
    // Rebuilt from the table on every call; an earlier span can dangle once this vector is
    // resized.
    m_Iovecs.resize(m_Chunks.size());
    for (size_t i = 0; i < m_Chunks.size(); ++i)
        m_Iovecs[i] = iovec{m_Chunks[i].m_Data, m_Chunks[i].m_Length};
    return m_Iovecs;
}

void CZelSerializingBuffer::SetChunkSizes(uint32_t firstChunkSize, uint32_t nextChunkSize)
{
    // A chunk of no bytes could never take data and a writer would append them forever.
    m_FirstChunkSize = std::max(firstChunkSize, 1u);
    m_NextChunkSize = std::max(nextChunkSize, 1u);
}

HRESULT CZelSerializingBuffer::AllocateNextBuffer()
{
    // The windows' count pointers point into the tables, and a reallocation would move them.
    CloseWindows();
    // Both tables grow together (a failure here is an out-of-memory exception).
    m_Chunks.reserve(m_Chunks.size() + 1);
    m_Capacities.reserve(m_Capacities.size() + 1);
    // Both tables are reserved first, so neither push_back can reallocate; the two stay the same
    // length.
    m_Chunks.push_back({0, nullptr});
    m_Capacities.push_back({0, 0});

    // With the defaults, every chunk is 1024 bytes.
    const uint32_t size = m_Chunks.size() == 1 ? m_FirstChunkSize : m_NextChunkSize;
    // The nothrow new yields nullptr rather than an exception, which leads to the rollback below.
    uint8_t* data = new (std::nothrow) uint8_t[size];
    if (!data)
    {
        // No chunk without bytes stays in the tables, so the socket layer never sees one.
        m_Chunks.pop_back();
        m_Capacities.pop_back();
        SetError(E_OUTOFMEMORY, FormatText("Failure to allocate memory, %s",
                                           Location(__LINE__, "CZelSerializingBuffer::AllocateNextBuffer").c_str()));
        return m_ErrorCode;
    }
    m_Chunks.back().m_Data = data;
    m_Capacities.back().m_Capacity = size;
    return S_OK;
}

HRESULT CZelSerializingBuffer::StartWriteTo()
{
    ClearError();
    // Later passes reuse the chunks they already have; only a buffer without chunks allocates
    // here.
    if (m_Chunks.empty())
    {
        const HRESULT hr = AllocateNextBuffer();
        if (FAILED(hr))
        {
            m_ErrorText = u"StartWriteTo() failue to allocate initial buffer.";
            return hr;
        }
    }
    // Tracing SetDataSize(0): chunk 0 gets length 0 and becomes the write chunk, and every later
    // chunk is zeroed.
    SetDataSize(0);
    m_Writing = true;
    ClearError();
    return S_OK;
}

HRESULT CZelSerializingBuffer::WriteBytes(const void* data, int count)
{
    // Throws std::invalid_argument when no chunk exists yet, that is, before StartWriteTo.
    CheckIndex(m_WriteChunk);
    auto* from = static_cast<const uint8_t*>(data);
    // A negative count is taken as zero.
    size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    while (n > 0)
    {
        CZelBufferDescriptor& chunk = m_Chunks[m_WriteChunk];
        const uint32_t capacity = m_Capacities[m_WriteChunk].m_Capacity;
        // Example with 1024-byte chunks: chunk 0 holds 1000 bytes and 50 are written. 24 bytes
        // fill chunk 0, then the loop moves on to chunk 1 (allocating it when it was the last
        // one), empties it and copies the other 26.
        if (chunk.m_Length == capacity)
        {
            if (m_WriteChunk + 1 == m_Chunks.size())
            {
                const HRESULT hr = AllocateNextBuffer();
                if (FAILED(hr))
                    return hr;
            }
            ++m_WriteChunk;
            m_Chunks[m_WriteChunk].m_Length = 0;
            continue;
        }
        const size_t k = std::min<size_t>(n, capacity - chunk.m_Length);
        std::memcpy(chunk.m_Data + chunk.m_Length, from, k);
        chunk.m_Length += static_cast<uint32_t>(k);
        from += k;
        n -= k;
    }
    // The window reopens at the chunk reached, so the next small Write takes the fast path.
    OpenWriteWindow();
    return S_OK;
}

HRESULT CZelSerializingBuffer::SetDataSize(uint32_t size)
{
    CloseWindows();
    uint64_t before = 0;
    size_t i = 0;
    for (; i < m_Chunks.size(); ++i)
    {
        const uint32_t capacity = m_Capacities[i].m_Capacity;
        // The strict < makes a total that ends exactly at a chunk's end stop at that chunk. With
        // 1024-byte chunks, a size of 1024 leaves chunk 0 full and as the write chunk. A size of
        // 1500 fills chunk 0 and puts 476 bytes in chunk 1.
        if (before + capacity < size)
        {
            m_Chunks[i].m_Length = capacity;
            before += capacity;
            continue;
        }
        m_Chunks[i].m_Length = static_cast<uint32_t>(size - before);
        m_WriteChunk = i;
        for (size_t later = i + 1; later < m_Chunks.size(); ++later)
            m_Chunks[later].m_Length = 0;
        return S_OK;
    }
    // The chunks ended before the total was reached: all of them are full.
    m_WriteChunk = m_Chunks.empty() ? 0 : m_Chunks.size() - 1;
    // All chunks are left full. Any other total beyond capacity returns E_OUTOFMEMORY without
    // recording an error text.
    if (size == kAllChunksFull || (m_Chunks.empty() && size == 0))
        return S_OK;
    return E_OUTOFMEMORY;
}

HRESULT CZelSerializingBuffer::EnsureCapacity(uint32_t size)
{
    CloseWindows();
    uint64_t total = 0;
    for (size_t i = 0; i < m_Chunks.size(); ++i)
    {
        // Every data length is overwritten with the capacity; LoadData trims them afterwards
        // through SetDataSize.
        m_Chunks[i].m_Length = m_Capacities[i].m_Capacity;
        total += m_Capacities[i].m_Capacity;
    }
    while (total < size)
    {
        const HRESULT hr = AllocateNextBuffer();
        if (FAILED(hr))
            return hr;
        m_Chunks.back().m_Length = m_Capacities.back().m_Capacity;
        total += m_Capacities.back().m_Capacity;
    }
    return S_OK;
}

HRESULT CZelSerializingBuffer::StartReadFrom()
{
    CloseWindows();
    if (m_Chunks.empty())
    {
        SetError(E_OUTOFMEMORY, ReadBeyondText(__LINE__, "CZelSerializingBuffer::StartReadFrom"));
        return m_ErrorCode;
    }
    m_ReadChunk = 0;
    // Only chunk 0's offset is reset here; ReadBytes resets each later chunk's offset as it enters
    // it.
    m_Capacities[0].m_ReadOffset = 0;
    m_Writing = false;
    ClearError();
    return S_OK;
}

HRESULT CZelSerializingBuffer::ReadBytes(void* out, int count)
{
    auto* to = static_cast<uint8_t*>(out);
    size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    while (n > 0)
    {
        if (m_ReadChunk >= m_Chunks.size())
        {
            CloseWindows();
            SetError(E_OUTOFMEMORY, ReadBeyondText(__LINE__, "CZelSerializingBuffer::ReadBytes"));
            return m_ErrorCode;
        }
        const CZelBufferDescriptor& chunk = m_Chunks[m_ReadChunk];
        uint32_t& offset = m_Capacities[m_ReadChunk].m_ReadOffset;
        // At the end of the last chunk the read fails. Bytes already copied by this call stay
        // consumed, and the window reopens on the exhausted chunk, so the position stays
        // consistent.
        if (offset == chunk.m_Length)
        {
            if (m_ReadChunk + 1 == m_Chunks.size())
            {
                OpenReadWindow();
                SetError(E_OUTOFMEMORY, ReadBeyondText(__LINE__, "CZelSerializingBuffer::ReadBytes"));
                return m_ErrorCode;
            }
            ++m_ReadChunk;
            m_Capacities[m_ReadChunk].m_ReadOffset = 0;
            continue;
        }
        const size_t k = std::min<size_t>(n, chunk.m_Length - offset);
        std::memcpy(to, chunk.m_Data + offset, k);
        offset += static_cast<uint32_t>(k);
        to += k;
        n -= k;
    }
    OpenReadWindow();
    return S_OK;
}

uint64_t CZelSerializingBuffer::GetReadPosition() const
{
    if (m_ReadCursor)
        return ReadPosition();
    if (m_Chunks.empty())
        return 0;
    const size_t c = std::min<uint64_t>(m_ReadChunk, m_Chunks.size() - 1);
    uint64_t position = 0;
    for (size_t i = 0; i < c; ++i)
        position += m_Chunks[i].m_Length;
    // Example: chunk lengths 1024 and 476, read chunk 1, offset 100: the position is 1124.
    return position + m_Capacities[c].m_ReadOffset;
}

uint64_t CZelSerializingBuffer::GetDataSize() const
{
    uint64_t total = 0;
    for (const CZelBufferDescriptor& chunk : m_Chunks)
        total += chunk.m_Length;
    return total;
}

uint64_t CZelSerializingBuffer::GetReadRemaining() const
{
    const uint64_t total = GetDataSize();
    const uint64_t position = GetReadPosition();
    // Clamped at zero, never negative.
    return total > position ? total - position : 0;
}

std::vector<uint8_t> CZelSerializingBuffer::CopyData() const
{
    std::vector<uint8_t> data;
    data.reserve(GetDataSize());
    for (const CZelBufferDescriptor& chunk : m_Chunks)
        data.insert(data.end(), chunk.m_Data, chunk.m_Data + chunk.m_Length);
    return data;
}

HRESULT CZelSerializingBuffer::LoadData(const uint8_t* data, size_t size)
{
    // Sizes of 0xFFFFFFFF or more are refused, so the total fits uint32_t and never equals the
    // kAllChunksFull marker.
    if (size >= kAllChunksFull)
        return E_INVALIDARG;
    const auto total = static_cast<uint32_t>(size);
    HRESULT hr = EnsureCapacity(total);
    if (FAILED(hr))
        return hr;
    size_t copied = 0;
    // EnsureCapacity has made the capacities sum to at least total, so i stays inside the table.
    for (size_t i = 0; copied < total; ++i)
    {
        const size_t k = std::min<size_t>(total - copied, m_Capacities[i].m_Capacity);
        std::memcpy(m_Chunks[i].m_Data, data + copied, k);
        copied += k;
    }
    // Trims the lengths to the datagram's size. Read offsets are left as they are; StartReadFrom
    // rewinds them before reading.
    return SetDataSize(total);
}

} // namespace ZelSnmp
