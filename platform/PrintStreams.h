// The pipeline's byte streams as the host provides them: a read stream over a file or over
// bytes in memory, a write stream into a file, and a factory that hands out a read stream
// once the host has one.
//
// A read reports the end of the stream when it delivers fewer bytes than asked for; a read
// that fills the request exactly leaves the end to the next read.
#pragma once

#include "ComObject.h"
#include "Event.h"
#include "PrintPipeline.h"

#include <atomic>
#include <mutex>
#include <string>

class CFileReadStream final : public CComObject<IPrintReadStream>
{
public:
    // Opened() is false when the file cannot be opened for reading.
    explicit CFileReadStream(const std::string& path);
    bool Opened() const { return m_Fd >= 0; }

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override;

private:
    ~CFileReadStream() override;
    int m_Fd;
};

class CMemoryReadStream final : public CComObject<IPrintReadStream>
{
public:
    explicit CMemoryReadStream(std::string bytes);

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override;

private:
    std::mutex m_Lock;
    std::string m_Bytes;
    uint64_t m_Position = 0;
};

class CFileWriteStream final : public CComObject<IPrintWriteStream>
{
public:
    // Creates or truncates the file; Opened() is false when that fails.
    explicit CFileWriteStream(const std::string& path);
    bool Opened() const { return m_Fd >= 0; }

    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override;
    void Close() override;

    // How often Close was called (the pipeline expects exactly once).
    int CloseCount() const { return m_CloseCount.load(); }

private:
    ~CFileWriteStream() override;
    std::mutex m_Lock;
    int m_Fd;
    std::atomic<int> m_CloseCount{0};
};

class CReadStreamFactory final : public CComObject<IPrintReadStreamFactory>
{
public:
    CReadStreamFactory() = default;

    // Makes the stream available; a waiting GetStream returns it.
    void Supply(IPrintReadStream* stream);
    // Makes every GetStream fail with HRESULT_FROM_WIN32(ERROR_CANCELLED) from now on.
    void Cancel();

    HRESULT GetStream(IPrintReadStream** stream) override;

private:
    std::mutex m_Lock;
    CComRef<IPrintReadStream> m_Stream;
    bool m_Cancelled = false;
    CEvent m_Ready;
};
