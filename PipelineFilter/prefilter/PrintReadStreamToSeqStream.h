// A page's read stream presented as the sequential stream the XML reader reads from.
#pragma once

#include "ComObject.h"
#include "PrintPipeline.h"
#include "SaxReader.h"

namespace pfp {

class PrintReadStreamToSeqStream final : public CComObject<ISequentialStream>
{
public:
    // Keeps its own reference to the stream.
    explicit PrintReadStreamToSeqStream(IPrintReadStream* stream) : m_Stream(stream) {}

    // Fills the buffer from the stream until it is full or the stream has ended: S_FALSE when
    // fewer bytes than asked for came, else the last read's result; a failed read's result at
    // once; E_INVALIDARG without a count output. A read that brings nothing counts as the end,
    // so a stream that never says so cannot keep the reader waiting.
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;

private:
    bool m_EndOfStream = false;
    CComRef<IPrintReadStream> m_Stream;
};

} // namespace pfp
