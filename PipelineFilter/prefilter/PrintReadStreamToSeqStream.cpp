/*
 * Adapts a print read stream to ISequentialStream: Read repeats ReadBytes until the buffer is full
 * or the stream ends, and remembers the end so later reads return at once.
 */
#include "prefilter/PrintReadStreamToSeqStream.h"

namespace pfp {

HRESULT PrintReadStreamToSeqStream::Read(void* buffer, ULONG count, ULONG* read)
{
    if (!read)
        return E_INVALIDARG;
    *read = 0;
    if (!m_Stream || (!buffer && count))
        return E_POINTER;
    HRESULT result = S_OK;
    while (!m_EndOfStream && *read < count)
    {
        const ULONG wanted = count - *read;
        ULONG got = 0;
        BOOL endOfFile = FALSE;
        result = m_Stream->ReadBytes(static_cast<char*>(buffer) + *read, wanted, &got, &endOfFile);
        if (FAILED(result))
            return result;
        if (got > wanted)
            return E_FAIL;
        *read += got;
        if (endOfFile || got == 0)
            m_EndOfStream = true;
    }
    // Example: 100 bytes are asked for, 60 arrive and then end of file is reported, so *read is 60
    // and the result is S_FALSE.
    return *read < count ? S_FALSE : result;
}

HRESULT PrintReadStreamToSeqStream::Write(const void*, ULONG, ULONG*)
{
    return E_NOTIMPL;
}

} // namespace pfp
