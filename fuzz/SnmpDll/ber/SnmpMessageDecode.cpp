// Any datagram: decoding never reads past it, allocates beyond its size or hangs. A message
// that decodes also reads as a header with the same numbers, reads the same through small
// chunks, and encodes to bytes that decode and encode to themselves.
#include "ber/ZelSnmpMessages.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace ZelSnmp;

namespace {

// Aborts, so libFuzzer reports a broken property as a crash.
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Encoding must succeed and give exactly the length the message reports.
std::vector<uint8_t> Encoded(CSnmpMessage& message)
{
    std::vector<uint8_t> bytes;
    Require(SUCCEEDED(EncodeMessage(message, bytes)));
    Require(bytes.size() == message.GetEncodedLength());
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSnmpMessage message;
    std::u16string error;
    const HRESULT hr = DecodeMessage(data, size, message, &error);
    // An error text is filled exactly when decoding fails.
    Require(SUCCEEDED(hr) == error.empty());

    CSnmpMessageHeader header;
    const HRESULT headerHr = DecodeMessage(data, size, header);

    CZelSerializingBuffer chunked;
    // Small chunks force the reader to cross chunk boundaries inside fields.
    chunked.SetChunkSizes(7, 3);
    // Loading may only fail on empty data.
    Require(SUCCEEDED(chunked.LoadData(data, size)) || size == 0);
    CSnmpMessage fromChunks;
    const HRESULT chunkedHr = ReadMessage(chunked, fromChunks);
    // The chunked read must fail or succeed exactly as the flat decode did, with the same HRESULT.
    Require(hr == chunkedHr);

    if (FAILED(hr))
        return 0;

    // A full decode implies a header decode with the same numbers.
    Require(SUCCEEDED(headerHr));
    Require(header.m_PduType == message.GetPduType());
    Require(header.m_RequestId == static_cast<uint32_t>(message.GetRequestId()));
    Require(header.m_ErrorStatus == static_cast<uint32_t>(message.GetErrorStatus()));
    Require(header.m_ErrorIndex == static_cast<uint32_t>(message.GetErrorIndex()));

    const CSnmpVarbindList& list = message.Varbinds();
    for (size_t i = 0; i < list.GetCount(); ++i)
    {
        const CSnmpVarbind& varbind = list.GetVarbind(i);
        // Results are ignored: the text forms and typed getters only need to run on whatever type
        // each value has.
        varbind.ToText();
        const std::u16string name = varbind.m_Name.ToText();
        // Every decoded name must be found again in its own list.
        Require(list.FindIndex(name) >= 0);
        int32_t integer = 0;
        uint32_t number = 0;
        std::vector<uint8_t> bytes;
        std::u16string text;
        list.GetInteger(name, integer);
        list.GetUnsigned(name, number);
        list.GetBytes(name, bytes);
        list.GetText(name, text);
    }

    // The encodings of the flat decode, the chunked read and a fresh decode of the output must all
    // be the same bytes.
    const std::vector<uint8_t> once = Encoded(message);
    Require(Encoded(fromChunks) == once);
    CSnmpMessage again;
    Require(SUCCEEDED(DecodeMessage(once.data(), once.size(), again)));
    Require(Encoded(again) == once);

    // Rebuilding the message field by field must encode identically, so no other state reaches the
    // encoding.
    CSnmpMessage copy;
    copy.m_Version.CopyFrom(message.m_Version);
    copy.m_Community.CopyFrom(message.m_Community);
    copy.SetPduType(message.GetPduType());
    copy.m_Pdu.m_RequestId.CopyFrom(message.m_Pdu.m_RequestId);
    copy.m_Pdu.m_ErrorStatus.CopyFrom(message.m_Pdu.m_ErrorStatus);
    copy.m_Pdu.m_ErrorIndex.CopyFrom(message.m_Pdu.m_ErrorIndex);
    copy.Varbinds().CopyFrom(list);
    Require(Encoded(copy) == once);
    return 0;
}
