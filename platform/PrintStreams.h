// The pipeline's byte streams as the host provides them: a read stream over bytes in memory, a
// write stream into a file, buffered streams over a file descriptor (a file or a pipe), and a
// factory that hands out a read stream once the host has one.
//
// A read reports the end of the stream when it delivers fewer bytes than asked for; a read
// that fills the request exactly leaves the end to the next read.
#pragma once

#include "ComObject.h"
#include "Event.h"
#include "PrintPipeline.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <string>

class CMemoryReadStream final : public CComObject<IPrintReadStream>
{
public:
    explicit CMemoryReadStream(std::string bytes);
    // Reads bytes that others hold as well; nobody may change them while the stream lives.
    explicit CMemoryReadStream(std::shared_ptr<const std::string> bytes);

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override;

private:
    std::mutex m_Lock;
    const std::shared_ptr<const std::string> m_Bytes;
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

// Memory for the buffers below, aligned to a page: the system copies into and out of it
// faster than into memory that starts part-way into a cache line.
struct CPageAlignedDelete
{
    static constexpr std::align_val_t kAlignment{4096};
    void operator()(char* bytes) const { operator delete[](bytes, kAlignment); }
};
using CPageAlignedBuffer = std::unique_ptr<char[], CPageAlignedDelete>;

// Reads a file descriptor (a file or a pipe, standard input included) through a buffer that
// one system call fills, so a reader asking for pieces smaller than the buffer costs one call
// per buffer, not one per piece. A request at least as large as the buffer, when nothing is
// buffered, goes to the descriptor directly. A read fills the request unless the input ends,
// so a pipe that delivers its bytes in small pieces reads the same as a file.
class CDescriptorReadStream final : public CComObject<IPrintReadStream>
{
public:
    static constexpr size_t kBufferSize = 256 * 1024;

    // Closes the descriptor when done only if it owns it.
    CDescriptorReadStream(int fd, bool owned);

    // Positions count the bytes handed out, not those buffered ahead. A failed seek (a pipe)
    // leaves the stream where it was, buffered bytes included.
    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override;

private:
    ~CDescriptorReadStream() override;
    int m_Fd;
    bool m_Owned;
    CPageAlignedBuffer m_Buffer;
    // The bytes read ahead and not yet handed out: [m_Next, m_Filled) of the buffer.
    size_t m_Next = 0;
    size_t m_Filled = 0;
};

// Writes to a file descriptor (a file or a pipe, standard output included) through a buffer:
// writes are gathered while they fit, and a write that does not fit, or that is half the buffer
// or more, goes out from the caller's memory in one system call together with what was
// gathered. A writer handing over small pieces thus costs one call per buffer, not one per piece
// (copying a piece costs less than a call), and a large block is never copied. Bytes go out in
// the order they were given. Close sends what is gathered.
//
// Once a system call fails, the stream is broken: that write and every later one fail with its
// code, and Healthy() is false, even when the failure hit bytes an earlier write had taken.
class CDescriptorWriteStream final : public CComObject<IPrintWriteStream>
{
public:
    static constexpr size_t kBufferSize = 256 * 1024;

    // Closes the descriptor at Close only if it owns it. A stream that passes writes through
    // gathers nothing: each write goes out at once (to a printer's port, where the first part of
    // a job should not wait for the rest).
    enum class Gathering
    {
        Gather,
        PassThrough,
    };
    CDescriptorWriteStream(int fd, bool owned, Gathering gathering = Gathering::Gather);

    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override;
    void Close() override;

    // False when a write, sending the gathered bytes or the closing failed (a full disk may
    // show up only at the close).
    bool Healthy() const { return SUCCEEDED(m_Failure); }

private:
    ~CDescriptorWriteStream() override;
    // Sends the gathered bytes and then `count` bytes from `bytes`, all of them.
    HRESULT Send(const char* bytes, size_t count);

    int m_Fd;
    bool m_Owned;
    bool m_PassThrough;
    HRESULT m_Failure = S_OK;
    CPageAlignedBuffer m_Buffer;
    size_t m_Gathered = 0;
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
