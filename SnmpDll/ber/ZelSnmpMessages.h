// SNMP version 1 and 2c messages as tag-length-value triples: variable bindings, the binding
// list with its typed lookups, the PDU and the message, each with one Serialize that writes or
// reads after the serializer's direction. Also a header-only reading of a message (to match a
// response to its request before decoding it fully) and the display texts.
#pragma once

#include "ber/ZelSerialize.h"
#include "ber/ZelSnmpBerTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace ZelSnmp {

// "Integer32", "Pdu_GetBulkRequest", ...; any other type "x%02x (not recognized)".
std::u16string BerTypeName(uint8_t type);

// An agent's protocol version: -1 "Unknown", 0 "V1", 1 "V2c", else "%d (not recognized)".
std::u16string SnmpVersionText(int version);

class CBerTripleBase
{
public:
    explicit CBerTripleBase(uint8_t type = kTypeNull) : m_Type(type) {}
    virtual ~CBerTripleBase() = default;
    CBerTripleBase(const CBerTripleBase&) = delete;
    CBerTripleBase& operator=(const CBerTripleBase&) = delete;

    virtual void SetType(uint8_t type) { m_Type = type; }
    virtual uint32_t GetContentLength() const = 0;
    // Returns the serializer's error code; the first failure stops the triple.
    virtual HRESULT Serialize(CZelSerializer& serializer) = 0;

    // Identifier, length field and contents.
    uint32_t GetEncodedLength() const { return EncodedLength(GetContentLength()); }
    static uint32_t EncodedLength(uint32_t contentLength)
    {
        return 1 + CBerLengthInteger32::FieldSize(contentLength) + contentLength;
    }
    std::u16string TypeName() const { return BerTypeName(m_Type); }

    uint8_t m_Type;

protected:
    HRESULT WriteTypeAndLength(CZelSerializer& serializer) const { return WriteTypeAndLength(serializer, GetContentLength()); }
    HRESULT WriteTypeAndLength(CZelSerializer& serializer, uint32_t contentLength) const;
    static HRESULT ReadTypeAndLength(CZelSerializer& serializer, uint8_t& type, uint32_t& length)
    {
        // Most headers are two bytes with their contents in the same chunk.
        if (const uint8_t* head = serializer.PeekRead(2); head && head[1] < 0x80 && serializer.PeekRead(2 + head[1]))
        {
            type = head[0];
            length = head[1];
            serializer.SkipRead(2);
            return S_OK;
        }
        return ReadTypeAndLongLength(serializer, type, length);
    }
    static HRESULT ReadTypeAndLongLength(CZelSerializer& serializer, uint8_t& type, uint32_t& length);
};

// A triple with a value object made for its type (none for NULL).
class CBerTripleWithData : public CBerTripleBase
{
public:
    explicit CBerTripleWithData(uint8_t type = kTypeNull);
    ~CBerTripleWithData() override;

    // Replaces the value object with a new one for the type.
    void SetType(uint8_t type) override;
    uint32_t GetContentLength() const override;
    HRESULT Serialize(CZelSerializer& serializer) override;
    // Reading, with long contents placed in room when it is given (see CBerCodedData::Read).
    HRESULT Read(CZelSerializer& serializer, CBerValueRoom* room);
    virtual void CopyFrom(const CBerTripleWithData& other);
    // The value's text; empty for NULL.
    virtual std::u16string ToText() const;

    CBerCodedData* GetData() { return m_Data; }
    const CBerCodedData* GetData() const { return m_Data; }

    // The value when the triple's type is of the kind, else nullptr.
    const CBerDataInteger32* AsInteger32() const;
    // Counter32, Gauge32, TimeTicks and UInteger32.
    const CBerDataUnInteger32* AsUnsigned32() const;
    const CBerDataOctetString* AsOctetString() const;
    const CBerDataObjIdString* AsObjId() const;
    const CBerDataIpAddressString* AsIpAddress() const;
    bool IsNullOrException() const;

    // Setters of a request's fields; each applies to its own kind only.
    void SetInteger(int32_t value);
    void SetText(std::u16string_view text);
    void SetArcsFromText(std::u16string_view text);
    // The arcs of oid, encoded as SetArcsFromText would encode their dotted text.
    void SetArcs(const CBerDataObjIdString& oid);
    // INTEGER value, or 0 for any other kind.
    int32_t GetInteger() const;

private:
    void DestroyData();

    // Every value kind fits here, so a triple needs no heap block for its value.
    static constexpr size_t kStorageSize =
        std::max({sizeof(CBerCodedData), sizeof(CBerDataInteger32), sizeof(CBerDataUnInteger32),
                  sizeof(CBerDataTimeTicks), sizeof(CBerDataOctetString), sizeof(CBerDataObjIdString),
                  sizeof(CBerDataIpAddressString)});
    alignas(std::max_align_t) unsigned char m_Storage[kStorageSize];
    CBerCodedData* m_Data = nullptr;
};

// A triple that must hold an OBJECT IDENTIFIER.
class CBerTripleObjId final : public CBerTripleWithData
{
public:
    CBerTripleObjId() : CBerTripleWithData(kTypeObjId) {}

    // Reading any other type is an error of the serializer.
    HRESULT Serialize(CZelSerializer& serializer) override;
    HRESULT Read(CZelSerializer& serializer, CBerValueRoom* room);
    // Another type gives an empty OID.
    void CopyFrom(const CBerTripleWithData& other) override;
    // The dotted text.
    std::u16string ToText() const override;
};

class CSnmpVarbind final : public CBerTripleBase
{
public:
    CSnmpVarbind() : CBerTripleBase(kTypeSequence) {}

    uint32_t GetContentLength() const override;
    HRESULT Serialize(CZelSerializer& serializer) override;
    // Reading, with long contents placed in room when it is given (see CBerCodedData::Read).
    HRESULT Read(CZelSerializer& serializer, CBerValueRoom* room);
    void CopyFrom(const CSnmpVarbind& other);
    // Name, type name and value: "1.3.6.1.2.1.1.5.0  [OctetString]  Plotter".
    std::u16string ToText() const;

    CBerTripleObjId m_Name;
    CBerTripleWithData m_Value;

private:
    HRESULT ReadByTriples(CZelSerializer& serializer, CBerValueRoom* room);
};

class CSnmpVarbindList : public CBerTripleBase
{
public:
    CSnmpVarbindList() : CBerTripleBase(kTypeSequence) {}
    ~CSnmpVarbindList() override;

    uint32_t GetContentLength() const override;
    // Reading replaces the bindings; bindings are read until their bytes make up the list's length.
    HRESULT Serialize(CZelSerializer& serializer) override;
    void CopyFrom(const CSnmpVarbindList& other);

    size_t GetCount() const { return m_Varbinds.size(); }
    // An index outside the list throws std::invalid_argument.
    CSnmpVarbind& GetVarbind(size_t index);
    const CSnmpVarbind& GetVarbind(size_t index) const;
    // A new binding at the end: empty OID and NULL value, or the OID of the text, or a copy.
    CSnmpVarbind& AddVarbind()
    {
        // Mostly the current block and the pointer array have room: no call.
        if (m_CurrentBlock < m_Blocks.size() && m_Varbinds.size() < m_Varbinds.capacity())
            if (CBlock& block = m_Blocks[m_CurrentBlock]; block.m_Used < block.m_Capacity)
            {
                CSnmpVarbind* varbind = new (block.m_Slots + block.m_Used) CSnmpVarbind();
                ++block.m_Used;
                m_Varbinds.push_back(varbind);
                return *varbind;
            }
        return AddVarbindInNewRoom();
    }
    CSnmpVarbind& AddVarbind(std::u16string_view oidText);
    CSnmpVarbind& AddVarbind(const CBerDataObjIdString& oid);
    CSnmpVarbind& AppendCopy(const CSnmpVarbind& other);
    // Deletes the bindings, last first.
    void Clear();

    // Index of the first binding whose name has exactly these arcs, or -1.
    int FindIndex(const CBerDataObjIdString& oid) const;
    int FindIndex(std::u16string_view oidText) const;

    // Typed lookups. The OID is base, then ".a" when a >= 0, then ".b" when b >= 0 too.
    // 0 on success; E_FAIL leaving the result alone when no binding has the name or its value
    // is NULL or an exception value; E_FAIL with the result cleared for a value of another kind.
    HRESULT GetInteger(std::u16string_view base, int a, int b, int32_t& value) const;
    HRESULT GetInteger(std::u16string_view oid, int32_t& value) const { return GetInteger(oid, -1, -1, value); }
    // Counter32, Gauge32, TimeTicks and UInteger32.
    HRESULT GetUnsigned(std::u16string_view base, int a, int b, uint32_t& value) const;
    HRESULT GetUnsigned(std::u16string_view oid, uint32_t& value) const { return GetUnsigned(oid, -1, -1, value); }
    // A copy of an OCTET STRING's bytes.
    HRESULT GetBytes(std::u16string_view base, int a, int b, std::vector<uint8_t>& bytes) const;
    HRESULT GetBytes(std::u16string_view oid, std::vector<uint8_t>& bytes) const { return GetBytes(oid, -1, -1, bytes); }
    // An OCTET STRING's UTF-8 text or an OBJECT IDENTIFIER's dotted text.
    HRESULT GetText(std::u16string_view base, int a, int b, std::u16string& text) const;
    HRESULT GetText(std::u16string_view oid, std::u16string& text) const { return GetText(oid, -1, -1, text); }

private:
    // The value of the binding for the lookup's OID, or nullptr when there is no usable value.
    const CBerTripleWithData* FindValue(std::u16string_view base, int a, int b) const;
    // AddVarbind where a block or the pointer array must grow first.
    CSnmpVarbind& AddVarbindInNewRoom();
    void DeleteLast();
    // Writing with the content length computed once by the enclosing PDU or message.
    friend class CSnmpPdu;
    HRESULT Write(CZelSerializer& serializer, uint32_t contentLength);

    // Bindings live in blocks owned by the list, so that fifty bindings read from a datagram
    // cost a few heap blocks, not fifty. Bindings are only ever added at the end and deleted
    // from the end, so the blocks fill and empty like a stack; they are kept for the next read.
    struct CBlock
    {
        CSnmpVarbind* m_Slots;
        size_t m_Capacity;
        size_t m_Used;
    };
    std::vector<CSnmpVarbind*> m_Varbinds;
    CZelSmallArray<CBlock, 4> m_Blocks;
    size_t m_CurrentBlock = 0;
    // The long values of the bindings read; emptied with the list.
    CBerValueRoom m_Room;
};

// A binding list shared between threads; its owner holds the lock around every access.
class CVarbindListThreadSafe : public CSnmpVarbindList
{
public:
    void lock() { m_CriticalSection.lock(); }
    bool try_lock() { return m_CriticalSection.try_lock(); }
    void unlock() { m_CriticalSection.unlock(); }

private:
    std::mutex m_CriticalSection;
};

// In a GetBulkRequest the error status carries the non-repeaters count and the error index the
// max-repetitions count.
class CSnmpPdu : public CBerTripleBase
{
public:
    CSnmpPdu();

    uint32_t GetContentLength() const override;
    HRESULT Serialize(CZelSerializer& serializer) override;

    CBerTripleWithData m_RequestId;
    CBerTripleWithData m_ErrorStatus;
    CBerTripleWithData m_ErrorIndex;
    CSnmpVarbindList m_VarbindList;

private:
    // The binding list's content length is the costly part of every length above it: a message
    // computes it once and hands it down.
    friend class CSnmpMessage;
    uint32_t ContentLength(uint32_t listContentLength) const;
    HRESULT Write(CZelSerializer& serializer, uint32_t listContentLength);
};

class CSnmpMessage : public CBerTripleBase
{
public:
    static constexpr int kVersion1 = 0;
    static constexpr int kVersion2c = 1;

    // Version 1, community "public", a GetRequest PDU with request id 0 and no bindings.
    CSnmpMessage();

    uint32_t GetContentLength() const override;
    HRESULT Serialize(CZelSerializer& serializer) override;

    // 1 selects version 2c, anything else version 1.
    void SetVersion(int version);
    void SetCommunity(std::u16string_view community);
    void SetPduType(uint8_t type) { m_Pdu.SetType(type); }
    void SetRequestId(int32_t id) { m_Pdu.m_RequestId.SetInteger(id); }
    void SetErrorStatus(int32_t status) { m_Pdu.m_ErrorStatus.SetInteger(status); }
    void SetErrorIndex(int32_t index) { m_Pdu.m_ErrorIndex.SetInteger(index); }
    void SetNonRepeaters(int32_t count) { SetErrorStatus(count); }
    void SetMaxRepetitions(int32_t count) { SetErrorIndex(count); }
    CSnmpVarbind& AddVarbind(std::u16string_view oidText) { return m_Pdu.m_VarbindList.AddVarbind(oidText); }
    CSnmpVarbind& AddVarbind(const CBerDataObjIdString& oid) { return m_Pdu.m_VarbindList.AddVarbind(oid); }

    int32_t GetVersion() const { return m_Version.GetInteger(); }
    std::u16string GetCommunity() const { return m_Community.ToText(); }
    uint8_t GetPduType() const { return m_Pdu.m_Type; }
    int32_t GetRequestId() const { return m_Pdu.m_RequestId.GetInteger(); }
    int32_t GetErrorStatus() const { return m_Pdu.m_ErrorStatus.GetInteger(); }
    int32_t GetErrorIndex() const { return m_Pdu.m_ErrorIndex.GetInteger(); }
    CSnmpVarbindList& Varbinds() { return m_Pdu.m_VarbindList; }
    const CSnmpVarbindList& Varbinds() const { return m_Pdu.m_VarbindList; }

    CBerTripleWithData m_Version;
    CBerTripleWithData m_Community;
    CSnmpPdu m_Pdu;

private:
    uint32_t ContentLength(uint32_t listContentLength) const;
};

// The fields of a message up to the bindings, read without decoding the bindings. Reading only.
class CSnmpMessageHeader : public CBerTripleBase
{
public:
    class CSnmpPduHeader : public CBerTripleBase
    {
    public:
        CSnmpPduHeader() : CBerTripleBase(kPduGetRequest) {}

        uint32_t GetContentLength() const override;
        HRESULT Serialize(CZelSerializer& serializer) override;

        CBerTripleWithData m_RequestId;
        CBerTripleWithData m_ErrorStatus;
        CBerTripleWithData m_ErrorIndex;
    };

    CSnmpMessageHeader() : CBerTripleBase(kTypeSequence) {}

    uint32_t GetContentLength() const override;
    HRESULT Serialize(CZelSerializer& serializer) override;

    CBerTripleWithData m_Version;
    CBerTripleWithData m_Community;
    CSnmpPduHeader m_PduHeader;

    // After a read: the PDU tag and the numbers (a field that is not an INTEGER gives 0).
    uint8_t m_PduType = 0;
    uint32_t m_RequestId = 0;
    uint32_t m_ErrorStatus = 0;
    uint32_t m_ErrorIndex = 0;
};

// Writes a whole message into a buffer (StartWriteTo, Serialize, EndWriteTo).
HRESULT WriteMessage(CBerTripleBase& message, CZelSerializingBuffer& buffer);
// Reads a message or a message header from the data of a buffer.
HRESULT ReadMessage(CZelSerializingBuffer& buffer, CBerTripleBase& message);

// The same on contiguous bytes. errorText, when given, receives the serializer's error text.
HRESULT EncodeMessage(CBerTripleBase& message, std::vector<uint8_t>& bytes);
HRESULT DecodeMessage(const uint8_t* data, size_t size, CBerTripleBase& message, std::u16string* errorText = nullptr);

} // namespace ZelSnmp
