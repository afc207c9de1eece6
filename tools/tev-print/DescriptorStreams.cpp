/*
 * Adapts file descriptors to the pipeline's streams: reads loop until the request is filled or the
 * input ends, writes loop until every byte is out, and both retry on EINTR. The write stream
 * records a failed write or close in its health flag.
 */
#include "DescriptorStreams.h"

#include <cerrno>
#include <unistd.h>

CDescriptorReadStream::~CDescriptorReadStream()
{
    if (m_Owned && m_Fd >= 0)
        close(m_Fd);
}

HRESULT CDescriptorReadStream::Seek(int64_t move, uint32_t origin, uint64_t* newPosition)
{
    // Any origin other than set or current counts as from the end.
    const int whence = origin == STREAM_SEEK_SET ? SEEK_SET : origin == STREAM_SEEK_CUR ? SEEK_CUR : SEEK_END;
    const off_t position = lseek(m_Fd, static_cast<off_t>(move), whence);
    if (position < 0)
        return E_FAIL;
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
    auto* bytes = static_cast<char*>(buffer);
    while (*read < requested)
    {
        const ssize_t done = ::read(m_Fd, bytes + *read, requested - *read);
        if (done < 0)
        {
            if (errno == EINTR)
                continue;
            return E_FAIL;
        }
        // The bytes read before the end still count, and the call still returns S_OK.
        if (done == 0)
        {
            *endOfFile = TRUE;
            break;
        }
        *read += static_cast<ULONG>(done);
    }
    return S_OK;
}

CDescriptorWriteStream::~CDescriptorWriteStream()
{
    Close();
}

HRESULT CDescriptorWriteStream::WriteBytes(const void* buffer, ULONG count, ULONG* written)
{
    if (!written || (!buffer && count))
        return E_POINTER;
    *written = 0;
    if (m_Fd < 0)
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    const auto* bytes = static_cast<const char*>(buffer);
    while (*written < count)
    {
        const ssize_t done = write(m_Fd, bytes + *written, count - *written);
        if (done < 0)
        {
            if (errno == EINTR)
                continue;
            // A missing descriptor returns its error above without marking the stream unhealthy;
            // only a failed write does.
            m_Healthy = false;
            return E_FAIL;
        }
        *written += static_cast<ULONG>(done);
    }
    return S_OK;
}

void CDescriptorWriteStream::Close()
{
    if (m_Fd < 0)
        return;
    if (m_Owned && close(m_Fd) != 0)
        m_Healthy = false;
    // Cleared even when close fails, so the destructor's Close never closes the descriptor twice.
    m_Fd = -1;
}
