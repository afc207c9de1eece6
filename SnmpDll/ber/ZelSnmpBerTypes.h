// BER values: each value kind keeps its contents octets (m_CodedBytes) next to the decoded
// value and converts between the two on request. Tags and lengths around the contents belong
// to the tag-length-value triples of ZelSnmpMessages.h; the length field is here.
#pragma once

#include "SystemCodes.h"
#include "ber/ZelSerialize.h"
#include "ber/ZelSmallArray.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ZelSnmp {

// BER identifier octets of the value kinds and PDUs that SNMP versions 1 and 2c use.
constexpr uint8_t kTypeInteger32 = 0x02;
constexpr uint8_t kTypeOctetString = 0x04;
constexpr uint8_t kTypeNull = 0x05;
constexpr uint8_t kTypeObjId = 0x06;
constexpr uint8_t kTypeSequence = 0x30;
constexpr uint8_t kTypeIpAddress = 0x40;
constexpr uint8_t kTypeCounter32 = 0x41;
constexpr uint8_t kTypeGauge32 = 0x42;
constexpr uint8_t kTypeTimeTicks = 0x43;
constexpr uint8_t kTypeOpaque = 0x44;
constexpr uint8_t kTypeCounter64 = 0x46;
constexpr uint8_t kTypeUInteger32 = 0x47;
constexpr uint8_t kTypeNoSuchObject = 0x80;
constexpr uint8_t kTypeNoSuchInstance = 0x81;
constexpr uint8_t kTypeEndOfMibView = 0x82;
constexpr uint8_t kPduGetRequest = 0xA0;
constexpr uint8_t kPduGetNextRequest = 0xA1;
constexpr uint8_t kPduGetResponse = 0xA2;
constexpr uint8_t kPduSetRequest = 0xA3;
constexpr uint8_t kPduGetBulkRequest = 0xA5;

using CZelByteArray = CZelSmallArray<uint8_t, 24>;
using CZelArcArray = CZelSmallArray<uint32_t, 16>;

// "%d bytes: " and "%02x " per byte: 01 AB FF → "3 bytes: 01 ab ff ".
std::u16string HexDumpText(const uint8_t* bytes, size_t count);

// The platform's decimal text to integer: optional sign, then digits up to the first other
// character, kept in 32 bits; 0 when no digit follows.
int32_t DecimalTextToInt(std::u16string_view text);

// Room for the long values of one decoded binding list: one block as large as the list's
// contents, handed out front to back and taken back all at once, so that values longer than
// their own inline room cost no heap block each. The list keeps the block for its next read.
class CBerValueRoom
{
public:
    // Plans room for up to size bytes; whatever was handed out before is given up.
    void Reset(size_t size)
    {
        m_Planned = size;
        m_Used = 0;
    }
    // count bytes of the planned room, or nullptr when they are not left.
    uint8_t* Take(size_t count);

private:
    std::unique_ptr<uint8_t[]> m_Bytes;
    size_t m_Capacity = 0;
    size_t m_Planned = 0;
    size_t m_Used = 0;
};

// Raw contents. Also the value of every kind without a class of its own (Opaque, Counter64,
// the exception values and unknown tags).
class CBerCodedData
{
public:
    CBerCodedData() = default;
    CBerCodedData(const CBerCodedData&) = default;
    CBerCodedData& operator=(const CBerCodedData&) = default;
    virtual ~CBerCodedData() = default;

    // Value → m_CodedBytes.
    virtual void Encode() {}
    // m_CodedBytes → value; E_INVALIDARG when the contents are malformed for the kind.
    virtual HRESULT Decode() { return S_OK; }
    // What reading a value decodes: Decode(), or less for a kind whose decoded form is only
    // made on request; the same contents are refused either way.
    virtual HRESULT DecodeRead() { return Decode(); }
    // The hexadecimal dump.
    virtual std::u16string ToText() const;
    // Writing: the contents. Reading: Read(serializer, contentLength, nullptr).
    virtual HRESULT Serialize(CZelSerializer& serializer, uint32_t contentLength);
    // Reads contentLength bytes, then DecodeRead(). Contents longer than m_CodedBytes can
    // hold go into room when it is given (it must outlive this value or its next contents).
    HRESULT Read(CZelSerializer& serializer, uint32_t contentLength, CBerValueRoom* room)
    {
        // Most contents fit the value's own room and lie in the open window of the serializer.
        const uint8_t* contents = contentLength <= m_CodedBytes.capacity() ? serializer.PeekRead(contentLength) : nullptr;
        if (!contents)
            return ReadElsewhere(serializer, contentLength, room);
        return ReadFromWindow(serializer, contents, contentLength);
    }
    // Read() of contents that lie in the open window at contents and fit the value's own room.
    HRESULT ReadFromWindow(CZelSerializer& serializer, const uint8_t* contents, uint32_t contentLength)
    {
        m_CodedBytes.resize_for_overwrite(contentLength);
        CopySmall(m_CodedBytes.data(), contents, contentLength);
        serializer.SkipRead(contentLength);
        return SUCCEEDED(DecodeRead()) ? serializer.ErrorCode() : MalformedContents(serializer);
    }

    // The contents of other, decoded. A kind whose decoded form is costly to make takes it
    // from a value of its own kind instead.
    virtual void CopyFrom(const CBerCodedData& other);
    CBerCodedData& Assign(const CBerCodedData& other);
    // The UTF-8 form of the text, without terminator.
    void SetBytesFromText(std::u16string_view text);
    std::u16string HexDump() const { return HexDumpText(m_CodedBytes.data(), m_CodedBytes.size()); }

    CZelByteArray m_CodedBytes;

protected:
    HRESULT MalformedContents(CZelSerializer& serializer) const;

private:
    // Read beyond the open window or the value's own room.
    HRESULT ReadElsewhere(CZelSerializer& serializer, uint32_t contentLength, CBerValueRoom* room);
};

// INTEGER (0x02): minimal two's-complement contents of 1 to 4 bytes.
class CBerDataInteger32 : public CBerCodedData
{
public:
    CBerDataInteger32() = default;
    explicit CBerDataInteger32(int32_t value) : m_Value(value) { Encode(); }

    void Encode() override;
    // More than five contents bytes are malformed, and so are five that hold more than 32
    // bits (00 FF FF FF FF is -1; 01 00 00 00 2A is no 32-bit value).
    HRESULT Decode() override;
    std::u16string ToText() const override;

    int32_t m_Value = 0;
};

// Counter32 (0x41), Gauge32 (0x42), UInteger32 (0x47): minimal non-negative contents of 1 to 5 bytes.
class CBerDataUnInteger32 : public CBerCodedData
{
public:
    CBerDataUnInteger32() = default;
    explicit CBerDataUnInteger32(uint32_t value) : m_Value(value) { Encode(); }

    void Encode() override;
    // More than five contents bytes are malformed, and so are five whose first byte is not 0.
    HRESULT Decode() override;
    std::u16string ToText() const override;

    uint32_t m_Value = 0;
};

// TimeTicks (0x43): hundredths of a second; the text adds the clock form, "8640000  24:00:00.00".
class CBerDataTimeTicks : public CBerDataUnInteger32
{
public:
    using CBerDataUnInteger32::CBerDataUnInteger32;

    std::u16string ToText() const override;
};

// OCTET STRING (0x04): the contents are the value; the text is their UTF-8 up to the first zero.
class CBerDataOctetString : public CBerCodedData
{
public:
    std::u16string ToText() const override;
};

// OBJECT IDENTIFIER (0x06). The first two arcs share a byte (0x2B) only for the prefix 1.3;
// any other OID writes every arc on its own, which the library's peers expect of it.
class CBerDataObjIdString : public CBerCodedData
{
public:
    void Encode() override;
    // A last arc cut short is dropped; the arcs before it stay. An arc of 2^32 or more is
    // malformed.
    HRESULT Decode() override;

    // CBerCodedData::ReadFromWindow, with the arcs decoded from the window's bytes rather than
    // from their copy just made (reading bytes just written back in other widths stalls).
    HRESULT ReadFromWindow(CZelSerializer& serializer, const uint8_t* contents, uint32_t contentLength)
    {
        m_CodedBytes.resize_for_overwrite(contentLength);
        CopySmall(m_CodedBytes.data(), contents, contentLength);
        serializer.SkipRead(contentLength);
        return SUCCEEDED(DecodeArcs(contents, contentLength)) ? serializer.ErrorCode() : MalformedContents(serializer);
    }
    // From another OID, its bytes and arcs as they are (a walk copies every name it collects).
    void CopyFrom(const CBerCodedData& other) override;
    // "1.3.6.1.2.1.1.5.0"; no arcs give the empty text.
    std::u16string ToDottedText() const;
    // Tokens between '.', ' ', '+' and '-' become arcs; then Encode().
    void SetArcsFromText(std::u16string_view text);
    // +1 when this OID sorts before other, -1 when after, 0 when equal.
    int Compare(const CBerDataObjIdString& other) const;
    bool SameArcs(const CBerDataObjIdString& other) const { return m_Arcs == other.m_Arcs; }

    CZelArcArray m_Arcs;

private:
    // Decode() of contents given apart from m_CodedBytes.
    HRESULT DecodeArcs(const uint8_t* contents, size_t size);
};

// IpAddress (0x40): held as dotted text; every token of the text is one byte (above 255 → 255).
class CBerDataIpAddressString : public CBerCodedData
{
public:
    void Encode() override;
    HRESULT Decode() override;
    // Reading leaves m_Text empty: ToText() makes the text from the bytes when it is asked for,
    // so an answer full of addresses costs no text each.
    HRESULT DecodeRead() override;
    std::u16string ToText() const override;

    std::u16string m_Text;
};

// The length field of a triple: short form below 128, else 0x80 | n and n bytes (n ≤ 4).
class CBerLengthInteger32 : public CBerCodedData
{
public:
    static constexpr size_t kMaxFieldSize = 5;

    CBerLengthInteger32() = default;
    explicit CBerLengthInteger32(uint32_t value) : m_Value(value) { Encode(); }

    void Encode() override;
    // The indefinite form, more than four length bytes, or a byte count that does not match
    // the first byte are malformed.
    HRESULT Decode() override;
    std::u16string ToText() const override;
    // Reading takes the field byte by byte and refuses a length beyond the bytes that follow.
    HRESULT Serialize(CZelSerializer& serializer, uint32_t ignored = 0) override;

    // Size of the field for a length.
    static uint32_t FieldSize(uint32_t length) { return length < 0x80 ? 1 : 2 + (length > 0xFF) + (length > 0xFFFF) + (length > 0xFFFFFF); }
    // Writes the field for a length into out (at least kMaxFieldSize bytes); returns its size.
    static uint32_t EncodeField(uint32_t length, uint8_t* out);
    // Writes the field for a length to a writing serializer.
    static HRESULT WriteField(CZelSerializer& serializer, uint32_t length)
    {
        uint8_t field[kMaxFieldSize];
        return serializer.WriteBytes(field, static_cast<int>(EncodeField(length, field)));
    }
    // Reads a field from a reading serializer, with the checks of Serialize.
    static HRESULT ReadField(CZelSerializer& serializer, uint32_t& length)
    {
        uint8_t first = 0;
        if (FAILED(serializer.Read(&first, 1)))
            return serializer.ErrorCode();
        if (first < 0x80 && serializer.CanRead(first))
        {
            length = first;
            return S_OK;
        }
        return ReadRestOfField(serializer, first, length, nullptr);
    }

    uint32_t m_Value = 0;

private:
    // The field after its first byte, checked; field receives the bytes read when given.
    static HRESULT ReadRestOfField(CZelSerializer& serializer, uint8_t first, uint32_t& length, CZelByteArray* field);
};

} // namespace ZelSnmp
