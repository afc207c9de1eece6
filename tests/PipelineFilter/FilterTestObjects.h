// Pipeline objects that misbehave on purpose, and the files the filter tests use.
#pragma once

#include "ComObject.h"
#include "PrintPipeline.h"
#include "PrintStreams.h"
#include "TempFile.h"
#include "XpsParts.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Bytes that differ from block to block, so that a lost or repeated block shows.
inline std::string PatternBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 51200) & 0xFF);
    return bytes;
}

// A read stream that shuts its filter down from another thread while a read is under way.
class CShutdownDuringRead final : public CComObject<IPrintReadStream>
{
public:
    CShutdownDuringRead(std::string bytes, size_t shutdownAtRead)
        : m_Inner(MakeComObject<CMemoryReadStream>(std::move(bytes))), m_ShutdownAt(shutdownAtRead)
    {
    }
    IPrintPipelineFilter* m_Filter = nullptr;

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) override { return m_Inner->Seek(move, origin, position); }
    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override
    {
        if (++m_Reads == m_ShutdownAt)
            std::thread([this] { m_Filter->ShutdownOperation(); }).join();
        return m_Inner->ReadBytes(buffer, requested, read, endOfFile);
    }

private:
    CComRef<CMemoryReadStream> m_Inner;
    size_t m_ShutdownAt;
    size_t m_Reads = 0;
};

// Answers RequestReader and RequestWriter with the given results (and objects on success).
class CScriptedNegotiation final : public CComObject<IInterFilterCommunicator>
{
public:
    CScriptedNegotiation(HRESULT readerResult, IUnknown* reader, HRESULT writerResult, IUnknown* writer)
        : m_ReaderResult(readerResult), m_Reader(reader), m_WriterResult(writerResult), m_Writer(writer)
    {
    }
    HRESULT RequestReader(void** reader) override { return Give(m_ReaderResult, m_Reader, reader); }
    HRESULT RequestWriter(void** writer) override { return Give(m_WriterResult, m_Writer, writer); }

private:
    static HRESULT Give(HRESULT result, const CComRef<IUnknown>& object, void** out)
    {
        *out = SUCCEEDED(result) && object ? CComRef<IUnknown>(object).Detach() : nullptr;
        return result;
    }
    HRESULT m_ReaderResult;
    CComRef<IUnknown> m_Reader;
    HRESULT m_WriterResult;
    CComRef<IUnknown> m_Writer;
};

// Hands out its parts; at failAt it fails (or throws) instead.
class CScriptedProvider final : public CComObject<IXpsDocumentProvider>
{
public:
    CScriptedProvider(std::vector<CComRef<IUnknown>> parts, size_t failAt = SIZE_MAX, bool throws = false)
        : m_Parts(std::move(parts)), m_FailAt(failAt), m_Throws(throws)
    {
    }
    HRESULT GetXpsPart(IUnknown** part) override
    {
        *part = nullptr;
        const size_t index = m_Asked++;
        if (index == m_FailAt)
        {
            if (m_Throws)
                throw std::runtime_error("provider broke");
            return E_FAIL;
        }
        if (index < m_Parts.size())
            *part = CComRef<IUnknown>(m_Parts[index]).Detach();
        return S_OK;
    }
    size_t Asked() const { return m_Asked.load(); }

private:
    std::vector<CComRef<IUnknown>> m_Parts;
    size_t m_FailAt;
    bool m_Throws;
    std::atomic<size_t> m_Asked{0};
};

// A read stream whose reads fail (with a code of its own, so that it shows where it ends up)
// or throw.
class CBrokenReadStream final : public CComObject<IPrintReadStream>
{
public:
    static constexpr HRESULT kFailure = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);

    explicit CBrokenReadStream(bool throws) : m_Throws(throws) {}
    HRESULT Seek(int64_t, uint32_t, uint64_t* position) override
    {
        if (position)
            *position = 0;
        return S_OK;
    }
    HRESULT ReadBytes(void*, ULONG, ULONG* read, BOOL* endOfFile) override
    {
        *read = 0;
        *endOfFile = FALSE;
        if (m_Throws)
            throw std::runtime_error("input broke");
        return kFailure;
    }

private:
    bool m_Throws;
};

// A write stream that keeps what it takes; its writes from number shortAt on take one byte
// less than they are given and still report success.
class CShortWriteStream final : public CComObject<IPrintWriteStream>
{
public:
    explicit CShortWriteStream(size_t shortAt) : m_ShortAt(shortAt) {}
    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override
    {
        std::lock_guard lock(m_Lock);
        *written = ++m_Writes >= m_ShortAt && count ? count - 1 : count;
        m_Bytes.append(static_cast<const char*>(buffer), *written);
        return S_OK;
    }
    void Close() override { ++m_Closed; }

    size_t Writes() const { return m_Writes; }
    int CloseCount() const { return m_Closed.load(); }
    std::string Bytes() const
    {
        std::lock_guard lock(m_Lock);
        return m_Bytes;
    }

private:
    mutable std::mutex m_Lock;
    size_t m_ShortAt;
    size_t m_Writes = 0;
    std::string m_Bytes;
    std::atomic<int> m_Closed{0};
};
