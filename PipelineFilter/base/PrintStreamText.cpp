/*
 * Reads a print read stream whole. ReadFromStart learns the length by seeking to the end, sizes
 * the buffer, rewinds and reads until that length. ReadWholeStream wraps it, rewinding the stream
 * and clearing the text on any result other than S_OK.
 */
#include "base/PrintStreamText.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

HRESULT ReadFromStart(IPrintReadStream* stream, std::string& text)
{
    uint64_t length = 0;
    HRESULT result = stream->Seek(0, STREAM_SEEK_END, &length);
    if (FAILED(result))
        return result;
    // The cap is checked before the resize, so an oversized reported length fails without any
    // attempt to allocate it.
    if (length > kMaxWholeStreamBytes)
        return E_FAIL;
    try
    {
        text.resize(static_cast<size_t>(length));
    }
    catch (const std::bad_alloc&)
    {
        return E_FAIL;
    }
    result = stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if (FAILED(result))
        return result;
    // A stream may hand out fewer bytes per read than asked; only its end before the
    // length it reported makes the read short.
    size_t done = 0;
    BOOL endOfFile = FALSE;
    while (done < text.size())
    {
        const auto asked = static_cast<ULONG>(std::min<size_t>(text.size() - done, std::numeric_limits<ULONG>::max()));
        ULONG read = 0;
        result = stream->ReadBytes(text.data() + done, asked, &read, &endOfFile);
        if (FAILED(result) || read > asked)
            return E_FAIL;
        done += read;
        if (done < text.size() && (endOfFile || read == 0))
            return E_FAIL;
    }
    return S_OK;
}

} // namespace

HRESULT ReadWholeStream(IPrintReadStream* stream, std::string& text)
{
    text.clear();
    if (!stream)
        return E_POINTER;
    const HRESULT result = ReadFromStart(stream, text);
    // Rewinds even after a failure; this seek's own result is ignored so that the read's result
    // stands.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if (result != S_OK)
        text.clear();
    return result;
}
