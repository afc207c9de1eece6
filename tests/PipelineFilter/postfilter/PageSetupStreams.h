// Byte streams for the page setup tests: a read stream over bytes that hands them out in pieces
// of chosen sizes, and a write stream that collects what is written (and can be made to fail).
#pragma once

#include "ComObject.h"
#include "PrintPipeline.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

// Each read delivers at most the next piece size; the end is reported with the last bytes. A
// stream given a failure point delivers the bytes before it and then fails every read.
class CPiecewiseReadStream final : public CComObject<IPrintReadStream>
{
public:
    CPiecewiseReadStream(std::string bytes, std::function<size_t()> nextPiece, size_t failAt = std::string::npos)
        : m_Bytes(std::move(bytes)), m_NextPiece(std::move(nextPiece)), m_FailAt(failAt)
    {
    }

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override
    {
        const int64_t base = origin == STREAM_SEEK_SET ? 0
                             : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(m_Position)
                                                         : static_cast<int64_t>(m_Bytes.size());
        if (base + move < 0)
            return E_INVALIDARG;
        m_Position = static_cast<size_t>(base + move);
        if (newPosition)
            *newPosition = m_Position;
        return S_OK;
    }

    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override
    {
        ++m_Reads;
        *read = 0;
        if (m_Position >= m_FailAt)
            return E_FAIL;
        const size_t end = std::min(m_Bytes.size(), m_FailAt);
        const size_t left = m_Position < end ? end - m_Position : 0;
        const size_t count = std::min({static_cast<size_t>(requested), left, std::max<size_t>(m_NextPiece(), 1)});
        std::memcpy(buffer, m_Bytes.data() + m_Position, count);
        m_Position += count;
        *read = static_cast<ULONG>(count);
        *endOfFile = m_Position >= m_Bytes.size() ? TRUE : FALSE;
        return S_OK;
    }

    int Reads() const { return m_Reads; }

private:
    std::string m_Bytes;
    std::function<size_t()> m_NextPiece;
    size_t m_FailAt;
    size_t m_Position = 0;
    int m_Reads = 0;
};

class CCollectingWriteStream final : public CComObject<IPrintWriteStream>
{
public:
    // Writes fail once this many bytes have been taken.
    explicit CCollectingWriteStream(size_t capacity = std::string::npos) : m_Capacity(capacity) {}

    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override
    {
        *written = 0;
        if (m_Bytes.size() + count > m_Capacity)
            return E_FAIL;
        m_Bytes.append(static_cast<const char*>(buffer), count);
        *written = count;
        return S_OK;
    }
    void Close() override {}

    const std::string& Bytes() const { return m_Bytes; }

private:
    size_t m_Capacity;
    std::string m_Bytes;
};
