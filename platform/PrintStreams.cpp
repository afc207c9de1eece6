/*
 * Implements the host's byte streams. The memory reader and the file writer serialise their calls
 * with a mutex. The descriptor reader keeps a read-ahead window [m_Next, m_Filled) that Seek must
 * account for. The descriptor writer gathers small writes and sends them with writev together with
 * the next large write, and it remembers its first failure. The factory parks a stream or a cancel
 * flag under a lock and then signals an event that GetStream waits on.
 */
#include "PrintStreams.h"

#include "StreamSeek.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Reads errno, so it must run right after the failing call; errors other than the listed ones all
// become E_FAIL.
HRESULT LastErrnoResult()
{
    switch (errno)
    {
    case EACCES:
    case EPERM:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case ENOSPC:
        return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case EBADF:
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    default:
        return E_FAIL;
    }
}

} // namespace

CMemoryReadStream::CMemoryReadStream(std::string bytes)
    : CMemoryReadStream(std::make_shared<const std::string>(std::move(bytes)))
{
}

CMemoryReadStream::CMemoryReadStream(std::shared_ptr<const std::string> bytes) : m_Bytes(std::move(bytes))
{
}

HRESULT CMemoryReadStream::Seek(int64_t move, uint32_t origin, uint64_t* newPosition)
{
    std::lock_guard lock(m_Lock);
    // SeekTarget decides the new position from the current one, the size, move and origin; a
    // target it refuses gives E_INVALIDARG.
    if (!SeekTarget(m_Position, m_Bytes->size(), move, origin, m_Position))
        return E_INVALIDARG;
    if (newPosition)
        *newPosition = m_Position;
    return S_OK;
}

HRESULT CMemoryReadStream::ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile)
{
    if (!read || !endOfFile || (!buffer && requested))
        return E_POINTER;
    std::lock_guard lock(m_Lock);
    // A position past the end leaves nothing available rather than a wrapped count.
    const uint64_t available = m_Position < m_Bytes->size() ? m_Bytes->size() - m_Position : 0;
    const auto count = static_cast<ULONG>(std::min<uint64_t>(available, requested));
    if (count)
        std::memcpy(buffer, m_Bytes->data() + m_Position, count);
    m_Position += count;
    *read = count;
    *endOfFile = count < requested ? TRUE : FALSE;
    return S_OK;
}

// O_CLOEXEC keeps the descriptor out of programs started by exec; when open fails, m_Fd is -1 and
// every write fails with ERROR_INVALID_HANDLE.
CFileWriteStream::CFileWriteStream(const std::string& path)
    : m_Fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
{
}

CFileWriteStream::~CFileWriteStream()
{
    if (m_Fd >= 0)
        close(m_Fd);
}

HRESULT CFileWriteStream::WriteBytes(const void* buffer, ULONG count, ULONG* written)
{
    if (!written || (!buffer && count))
        return E_POINTER;
    *written = 0;
    std::lock_guard lock(m_Lock);
    if (m_Fd < 0)
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    const auto* bytes = static_cast<const char*>(buffer);
    // write may take fewer bytes than asked, so the loop resends the rest; on an error, *written
    // holds what already went out.
    while (*written < count)
    {
        const ssize_t done = write(m_Fd, bytes + *written, count - *written);
        if (done < 0)
        {
            if (errno == EINTR)
                continue;
            return LastErrnoResult();
        }
        *written += static_cast<ULONG>(done);
    }
    return S_OK;
}

void CFileWriteStream::Close()
{
    // Counted before the lock and on every call, repeats included; setting m_Fd to -1 keeps a
    // second Close and the destructor from closing again.
    ++m_CloseCount;
    std::lock_guard lock(m_Lock);
    if (m_Fd >= 0)
    {
        close(m_Fd);
        m_Fd = -1;
    }
}

CDescriptorReadStream::CDescriptorReadStream(int fd, bool owned)
    : m_Fd(fd), m_Owned(owned), m_Buffer(new (CPageAlignedDelete::kAlignment) char[kBufferSize])
{
}

CDescriptorReadStream::~CDescriptorReadStream()
{
    if (m_Owned && m_Fd >= 0)
        close(m_Fd);
}

HRESULT CDescriptorReadStream::Seek(int64_t move, uint32_t origin, uint64_t* newPosition)
{
    if (m_Fd < 0)
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    if (origin > STREAM_SEEK_END)
        return E_INVALIDARG;
    const int whence = origin == STREAM_SEEK_SET ? SEEK_SET : origin == STREAM_SEEK_CUR ? SEEK_CUR : SEEK_END;
    // The descriptor stands after the bytes read ahead; the reader stands before them.
    const auto ahead = static_cast<int64_t>(m_Filled - m_Next);
    // Guards the subtraction below against overflow.
    if (whence == SEEK_CUR && move < INT64_MIN + ahead)
        return E_INVALIDARG;
    // SEEK_CUR is relative to the reader's position, which lies ahead bytes behind the descriptor:
    // after 100 bytes handed out from a buffer of 4096, ahead is 3996, and Seek(0, CUR) becomes
    // lseek(-3996) and yields 100.
    const off_t position = lseek(m_Fd, static_cast<off_t>(whence == SEEK_CUR ? move - ahead : move), whence);
    if (position < 0)
        return LastErrnoResult();
    // Only a successful seek drops the read-ahead, since the buffered bytes no longer follow the
    // new position.
    m_Next = m_Filled = 0;
    if (newPosition)
        *newPosition = static_cast<uint64_t>(position);
    return S_OK;
}

HRESULT CDescriptorReadStream::ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile)
{
    if (!read || !endOfFile || (!buffer && requested))
        return E_POINTER;
    *read = 0;
    *endOfFile = FALSE;
    if (m_Fd < 0)
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    auto* bytes = static_cast<char*>(buffer);
    while (*read < requested)
    {
        const size_t wanted = requested - *read;
        if (m_Next < m_Filled)
        {
            const size_t count = std::min(wanted, m_Filled - m_Next);
            std::memcpy(bytes + *read, m_Buffer.get() + m_Next, count);
            m_Next += count;
            *read += static_cast<ULONG>(count);
            continue;
        }
        // Nothing buffered: a large request is read in place, a small one through the buffer.
        const bool direct = wanted >= kBufferSize;
        const ssize_t count = ::read(m_Fd, direct ? bytes + *read : m_Buffer.get(), direct ? wanted : kBufferSize);
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            return LastErrnoResult();
        }
        // Only a zero-byte read sets the end, so a request filled exactly leaves it to the next
        // call; on an error, *read counts the bytes already delivered.
        if (count == 0)
        {
            *endOfFile = TRUE;
            break;
        }
        if (direct)
            *read += static_cast<ULONG>(count);
        else
        {
            m_Next = 0;
            m_Filled = static_cast<size_t>(count);
        }
    }
    return S_OK;
}

CDescriptorWriteStream::CDescriptorWriteStream(int fd, bool owned, Gathering gathering)
    : m_Fd(fd), m_Owned(owned), m_PassThrough(gathering == Gathering::PassThrough),
      m_Buffer(m_PassThrough ? nullptr : new (CPageAlignedDelete::kAlignment) char[kBufferSize])
{
}

CDescriptorWriteStream::~CDescriptorWriteStream()
{
    // Sends any gathered bytes and closes an owned descriptor even if the caller never called
    // Close; a failure here reaches no one.
    Close();
}

HRESULT CDescriptorWriteStream::Send(const char* bytes, size_t count)
{
    // The gathered bytes go first, so the order is kept; the const_cast is only because iovec has
    // a mutable base, and writev only reads it.
    iovec pieces[2] = {{m_Buffer.get(), m_Gathered}, {const_cast<char*>(bytes), count}};
    iovec* next = pieces;
    iovec* const end = pieces + 2;
    while (true)
    {
        while (next != end && next->iov_len == 0)
            ++next;
        if (next == end)
            break;
        const ssize_t done = writev(m_Fd, next, static_cast<int>(end - next));
        if (done < 0 && errno == EINTR)
            continue;
        // A zero-byte writev is an error here, because retrying it could loop forever.
        if (done <= 0)
            return done < 0 ? LastErrnoResult() : E_FAIL;
        // Past the pieces that went out whole, into the one that went out in part.
        for (auto rest = static_cast<size_t>(done); rest > 0; ++next)
        {
            const size_t taken = std::min(rest, next->iov_len);
            next->iov_base = static_cast<char*>(next->iov_base) + taken;
            next->iov_len -= taken;
            rest -= taken;
            if (next->iov_len > 0)
                break;
        }
    }
    // Reset only after everything went out; after a failure the gathered bytes stay counted.
    m_Gathered = 0;
    return S_OK;
}

HRESULT CDescriptorWriteStream::WriteBytes(const void* buffer, ULONG count, ULONG* written)
{
    if (!written || (!buffer && count))
        return E_POINTER;
    *written = 0;
    if (m_Fd < 0)
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    if (FAILED(m_Failure))
        return m_Failure;
    const auto* bytes = static_cast<const char*>(buffer);
    // With a 262144-byte buffer, 200000 bytes gathered and a write of 100000, the write does not
    // fit, so both go out in one writev. A write of 131072 (half the buffer) is never copied.
    if (!m_PassThrough && m_Gathered + count <= kBufferSize && count < kBufferSize / 2)
    {
        std::memcpy(m_Buffer.get() + m_Gathered, bytes, count);
        m_Gathered += count;
    }
    else
    {
        // The failure is kept, so this write and every later one return the same code.
        m_Failure = Send(bytes, count);
        if (FAILED(m_Failure))
            return m_Failure;
    }
    *written = count;
    return S_OK;
}

void CDescriptorWriteStream::Close()
{
    // An earlier Close leaves m_Fd at -1, so a repeated call sends nothing twice.
    if (m_Fd < 0)
        return;
    if (SUCCEEDED(m_Failure) && m_Gathered > 0)
        m_Failure = Send(nullptr, 0);
    // A descriptor that is not owned stays open, yet the stream still drops it, and later writes
    // fail with ERROR_INVALID_HANDLE.
    if (m_Owned && close(m_Fd) != 0 && SUCCEEDED(m_Failure))
        m_Failure = LastErrnoResult();
    m_Fd = -1;
}

void CReadStreamFactory::Supply(IPrintReadStream* stream)
{
    {
        std::lock_guard lock(m_Lock);
        // Replaces any earlier stream; the event is set after the lock is released, so a woken
        // GetStream finds the stream stored.
        m_Stream = CComRef<IPrintReadStream>(stream);
    }
    m_Ready.Set();
}

void CReadStreamFactory::Cancel()
{
    {
        std::lock_guard lock(m_Lock);
        m_Cancelled = true;
    }
    m_Ready.Set();
}

HRESULT CReadStreamFactory::GetStream(IPrintReadStream** stream)
{
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    if (m_Ready.Wait() != WAIT_OBJECT_0)
        return E_FAIL;
    std::lock_guard lock(m_Lock);
    // Cancel wins even over a stream already supplied.
    if (m_Cancelled || !m_Stream)
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    *stream = CComRef<IPrintReadStream>(m_Stream).Detach();
    return S_OK;
}
