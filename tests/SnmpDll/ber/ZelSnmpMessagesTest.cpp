/*
 * Tests whole SNMP messages. CSnmpMessage is filled through its setters and bindings, turned into
 * bytes with EncodeMessage or WriteMessage, and read back with DecodeMessage or ReadMessage; the
 * tests compare fields, binding texts and re-encoded bytes. CSnmpMessageHeader goes through the
 * same decoding but stops before the binding list and refuses to be written. CSnmpVarbindList
 * lookups take a name prefix plus up to two index numbers and fill a typed result. The hostile
 * tests feed truncated, oversized and out-of-range input and expect a failure code instead of a
 * wrapped value.
 */
#include "base/TextFormat.h"
#include "ber/ZelSnmpMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace ZelSnmp;

namespace {

using Bytes = std::vector<uint8_t>;

// The 40-byte GetRequest for sysDescr.0 of version 2c with community "public" and request id 1.
const Bytes kGetSysDescr = {0x30, 0x26, 0x02, 0x01, 0x01, 0x04, 0x06, 0x70, 0x75, 0x62, 0x6C, 0x69, 0x63, 0xA0,
                            0x19, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C,
                            0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};

// Encodes through the same call an application uses and fails the test unless it returns S_OK.
Bytes Encoded(CBerTripleBase& message)
{
    Bytes bytes;
    EXPECT_EQ(EncodeMessage(message, bytes), S_OK);
    return bytes;
}

// A response with one binding whose value triple is given as raw bytes, as are the name and
// the request id triples.
Bytes ResponseWithValue(const Bytes& valueTriple, const Bytes& name = {0x06, 0x03, 0x2B, 0x06, 0x01},
                        const Bytes& requestId = {0x02, 0x01, 0x07})
{
    Bytes varbind = name;
    varbind.insert(varbind.end(), valueTriple.begin(), valueTriple.end());
    // Every length here is a single byte, so the helper serves only while each part stays under
    // 128 bytes. The outer list length adds 2 for the inner sequence's tag and length byte.
    Bytes list{0x30, static_cast<uint8_t>(varbind.size() + 2), 0x30, static_cast<uint8_t>(varbind.size())};
    list.insert(list.end(), varbind.begin(), varbind.end());
    // The six further bytes are the error status and error index triples, 0x02 0x01 0x00 each.
    Bytes pdu{0xA2, static_cast<uint8_t>(list.size() + requestId.size() + 6)};
    pdu.insert(pdu.end(), requestId.begin(), requestId.end());
    pdu.insert(pdu.end(), {0x02, 0x01, 0x00, 0x02, 0x01, 0x00});
    pdu.insert(pdu.end(), list.begin(), list.end());
    // The outer length adds 3 bytes of version 0, which SnmpVersionText names V1, and 3 bytes of
    // the community 'p'.
    Bytes message{0x30, static_cast<uint8_t>(pdu.size() + 6), 0x02, 0x01, 0x00, 0x04, 0x01, 'p'};
    message.insert(message.end(), pdu.begin(), pdu.end());
    return message;
}

// Sets the type first so the value object matches it; a type without contents such as Null may
// have no data object. Decode's result is ignored, so malformed contents stay exactly as given.
CSnmpVarbind& AddValue(CSnmpVarbindList& list, const char16_t* oid, uint8_t type, const Bytes& contents)
{
    CSnmpVarbind& varbind = list.AddVarbind(oid);
    varbind.m_Value.SetType(type);
    if (CBerCodedData* data = varbind.m_Value.GetData())
    {
        data->m_CodedBytes.assign(contents.data(), contents.size());
        data->Decode();
    }
    return varbind;
}

} // namespace

TEST(SnmpMessage, NewMessageHasTheDefaults)
{
    CSnmpMessage message;
    EXPECT_EQ(message.GetVersion(), 0);
    EXPECT_EQ(message.GetCommunity(), u"public");
    EXPECT_EQ(message.GetPduType(), kPduGetRequest);
    EXPECT_EQ(message.GetRequestId(), 0);
    EXPECT_EQ(message.Varbinds().GetCount(), 0u);
    // A default triple is NULL with no data object and encodes as two bytes, tag and zero length.
    CBerTripleWithData triple;
    EXPECT_EQ(triple.m_Type, kTypeNull);
    EXPECT_EQ(triple.GetData(), nullptr);
    EXPECT_EQ(triple.GetEncodedLength(), 2u);
}

// GetEncodedLength must predict the 40 bytes before encoding, and the output must match the
// example byte for byte.
TEST(SnmpMessage, GetRequestEncodesToTheFortyByteExample)
{
    CSnmpMessage message;
    message.SetVersion(1);
    message.SetCommunity(u"public");
    message.SetPduType(kPduGetRequest);
    message.SetRequestId(1);
    message.AddVarbind(u"1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(message.GetEncodedLength(), 40u);
    EXPECT_EQ(Encoded(message), kGetSysDescr);
}

// Only 1 is kept as given (V2c); every other number, negative ones included, turns into 0 (V1).
TEST(SnmpMessage, VersionOtherThan2cGivesVersion1)
{
    CSnmpMessage message;
    for (int version : {0, 2, 3, -1})
    {
        message.SetVersion(version);
        EXPECT_EQ(message.GetVersion(), 0) << version;
    }
    message.SetVersion(1);
    EXPECT_EQ(message.GetVersion(), 1);
}

// Decoding fills every header field and the one binding, whose NULL value comes back as a type
// only; re-encoding must give the same 40 bytes.
TEST(SnmpMessage, FortyByteExampleReadsBack)
{
    CSnmpMessage message;
    ASSERT_EQ(DecodeMessage(kGetSysDescr.data(), kGetSysDescr.size(), message), S_OK);
    EXPECT_EQ(message.GetVersion(), 1);
    EXPECT_EQ(message.GetCommunity(), u"public");
    EXPECT_EQ(message.GetPduType(), kPduGetRequest);
    EXPECT_EQ(message.GetRequestId(), 1);
    EXPECT_EQ(message.GetErrorStatus(), 0);
    EXPECT_EQ(message.GetErrorIndex(), 0);
    ASSERT_EQ(message.Varbinds().GetCount(), 1u);
    const CSnmpVarbind& varbind = message.Varbinds().GetVarbind(0);
    EXPECT_EQ(varbind.m_Name.ToText(), u"1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(varbind.m_Value.m_Type, kTypeNull);
    EXPECT_EQ(Encoded(message), kGetSysDescr);
}

// 0x31 replaces the outer SEQUENCE tag; both the full message and the header report the tag
// through BerTypeName's text.
TEST(SnmpMessage, BaseTypeOtherThanASequenceFails)
{
    Bytes bytes = kGetSysDescr;
    bytes[0] = 0x31;
    CSnmpMessage message;
    std::u16string text;
    EXPECT_EQ(DecodeMessage(bytes.data(), bytes.size(), message, &text), E_INVALIDARG);
    EXPECT_EQ(text, u"Error: retrieved SnmpMessage base type is not a sequence: x31 (not recognized)");

    CSnmpMessageHeader header;
    EXPECT_EQ(DecodeMessage(bytes.data(), bytes.size(), header, &text), E_INVALIDARG);
    EXPECT_EQ(text, u"Error: retrieved SnmpMessage base type is not a sequence: x31 (not recognized)");
}

// Each error text names the part being read and the tag found in its place, as BerTypeName prints
// it.
TEST(SnmpMessage, StructuralErrorsNameWhatArrived)
{
    struct Case
    {
        Bytes bytes;
        const char16_t* text;
    };
    const Case cases[] = {
        // The binding name is an OCTET STRING.
        {ResponseWithValue({0x05, 0x00}, {0x04, 0x03, 'a', 'b', 'c'}),
         u"Error retrieving object: Expecting ObjID, received: OctetString"},
        // The binding is an INTEGER instead of a sequence.
        {{0x30, 0x16, 0x02, 0x01, 0x00, 0x04, 0x01, 'p', 0xA2, 0x0E, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01,
          0x00, 0x30, 0x03, 0x02, 0x01, 0x00},
         u"Error: retrieved Varbind base type is not a sequence: Integer32"},
        // The binding list is a SetRequest tag.
        {{0x30, 0x13, 0x02, 0x01, 0x00, 0x04, 0x01, 'p', 0xA2, 0x0B, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01,
          0x00, 0xA3, 0x00},
         u"Error: retrieved VarbindList base type is not a sequence: Pdu_SetRequest"},
    };
    for (const Case& c : cases)
    {
        CSnmpMessage message;
        std::u16string text;
        EXPECT_EQ(DecodeMessage(c.bytes.data(), c.bytes.size(), message, &text), E_INVALIDARG);
        EXPECT_EQ(text, c.text);
    }
}

// A binding list of zero length clears the binding added beforehand instead of keeping it; the PDU
// type comes from the bytes.
TEST(SnmpMessage, EmptyBindingListReadsAsEmpty)
{
    const Bytes bytes{0x30, 0x13, 0x02, 0x01, 0x00, 0x04, 0x01, 'p', 0xA2, 0x0B, 0x02,
                      0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x00};
    CSnmpMessage message;
    message.AddVarbind(u"1.3.6");
    ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), message), S_OK);
    EXPECT_EQ(message.Varbinds().GetCount(), 0u);
    EXPECT_EQ(message.GetPduType(), kPduGetResponse);
}

// Only the outer sequence's declared length is read, so four trailing bytes change nothing.
TEST(SnmpMessage, BytesAfterTheMessageAreIgnored)
{
    Bytes bytes = kGetSysDescr;
    bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    CSnmpMessage message;
    ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), message), S_OK);
    EXPECT_EQ(message.Varbinds().GetCount(), 1u);
}

// Every value type goes out and comes back with edge contents: an octet string holding 0x00 and
// 0xFF, a Counter32 of 2^32 - 1 in five bytes, a six-byte Counter64, opaque raw bytes, and the
// four types without contents.
TEST(SnmpMessage, EveryValueKindRoundTrips)
{
    CSnmpMessage message;
    message.SetVersion(1);
    message.SetCommunity(u"pr\u00efvate");
    message.SetPduType(kPduGetResponse);
    // -2^31 is the smallest Integer32 and encodes as 0x80 0x00 0x00 0x00.
    message.SetRequestId(-2147483647 - 1);
    message.SetErrorStatus(5);
    message.SetErrorIndex(3);
    CSnmpVarbindList& list = message.Varbinds();
    AddValue(list, u"1.3.6.1.2.1.1.1.0", kTypeOctetString, {'L', 'a', 's', 'e', 'r', 0x00, 0xFF});
    AddValue(list, u"1.3.6.1.2.1.1.2.0", kTypeObjId, {0x2B, 0x06, 0x01, 0x04, 0x01, 0x90, 0xCB, 0x54});
    AddValue(list, u"1.3.6.1.2.1.1.3.0", kTypeTimeTicks, {0x00, 0x83, 0xD6, 0x00});
    AddValue(list, u"1.3.6.1.2.1.2.2.1.10.1", kTypeCounter32, {0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    AddValue(list, u"1.3.6.1.2.1.2.2.1.5.1", kTypeGauge32, {0x05, 0xF5, 0xE1, 0x00});
    AddValue(list, u"1.3.6.1.2.1.4.20.1.1.10", kTypeIpAddress, {10, 0, 0, 1});
    AddValue(list, u"1.3.6.1.2.1.43.10.2.1.4.1.1", kTypeInteger32, {0xFF, 0x7F});
    AddValue(list, u"1.3.6.1.2.1.31.1.1.1.6.1", kTypeCounter64, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    AddValue(list, u"1.3.6.1.4.1.9.9.9", kTypeUInteger32, {0x07});
    AddValue(list, u"1.3.6.1.4.1.9.9.10", kTypeOpaque, {0x9F, 0x78, 0x04, 0x3F, 0x80, 0x00, 0x00});
    AddValue(list, u"1.3.6.1.2.1.1.9.0", kTypeNoSuchObject, {});
    AddValue(list, u"1.3.6.1.2.1.1.9.1", kTypeNoSuchInstance, {});
    AddValue(list, u"1.3.6.1.2.1.1.9.2", kTypeEndOfMibView, {});
    AddValue(list, u"1.3.6.1.2.1.1.9.3", kTypeNull, {});

    const Bytes bytes = Encoded(message);
    EXPECT_EQ(bytes.size(), message.GetEncodedLength());

    CSnmpMessage back;
    ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), back), S_OK);
    EXPECT_EQ(back.GetVersion(), 1);
    EXPECT_EQ(back.GetCommunity(), u"pr\u00efvate");
    EXPECT_EQ(back.GetPduType(), kPduGetResponse);
    EXPECT_EQ(back.GetRequestId(), -2147483647 - 1);
    EXPECT_EQ(back.GetErrorStatus(), 5);
    EXPECT_EQ(back.GetErrorIndex(), 3);
    // Bindings are compared by type and full text, and the decoded message must then re-encode to
    // the same bytes.
    ASSERT_EQ(back.Varbinds().GetCount(), list.GetCount());
    for (size_t i = 0; i < list.GetCount(); ++i)
    {
        const CSnmpVarbind& a = list.GetVarbind(i);
        const CSnmpVarbind& b = back.Varbinds().GetVarbind(i);
        EXPECT_EQ(a.m_Value.m_Type, b.m_Value.m_Type) << i;
        EXPECT_EQ(a.ToText(), b.ToText()) << i;
    }
    EXPECT_EQ(Encoded(back), bytes);
}

// The PDU tag sits at offset 13. Before it come the tag and length (2 bytes), the version triple
// (3), the community tag and length (2), and the 6 bytes of 'public': 2 + 3 + 2 + 6 = 13.
TEST(SnmpMessage, EveryPduTagIsWrittenAndAccepted)
{
    for (uint8_t tag : {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8})
    {
        CSnmpMessage message;
        message.SetVersion(tag == 0xA4 ? 0 : 1);
        message.SetPduType(tag);
        message.SetRequestId(77);
        // For GetBulk, the non-repeaters and max-repetitions take the places of error status and
        // error index, which is why the read-back checks them through those getters.
        if (tag == kPduGetBulkRequest)
        {
            message.SetNonRepeaters(1);
            message.SetMaxRepetitions(25);
        }
        message.AddVarbind(u"1.3.6.1.2.1.43");
        const Bytes bytes = Encoded(message);
        ASSERT_GT(bytes.size(), 13u);
        EXPECT_EQ(bytes[13], tag);
        CSnmpMessage back;
        ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), back), S_OK);
        EXPECT_EQ(back.GetPduType(), tag);
        EXPECT_EQ(back.GetRequestId(), 77);
        if (tag == kPduGetBulkRequest)
        {
            EXPECT_EQ(back.GetErrorStatus(), 1);
            EXPECT_EQ(back.GetErrorIndex(), 25);
        }
    }
}

// Forty bindings with 0 to 390 'a' characters push the message past 255 bytes. Its length
// therefore takes the 0x82 form, with two big-endian bytes counting everything after the first
// four.
TEST(SnmpMessage, LongMessagesUseLongLengthFields)
{
    CSnmpMessage message;
    message.SetPduType(kPduGetResponse);
    for (int i = 0; i < 40; ++i)
    {
        CSnmpVarbind& varbind = message.AddVarbind(FormatText("1.3.6.1.2.1.43.11.1.1.6.1.%d", i));
        varbind.m_Value.SetType(kTypeOctetString);
        varbind.m_Value.SetText(std::u16string(i * 10, u'a'));
    }
    const Bytes bytes = Encoded(message);
    ASSERT_GT(bytes.size(), 256u + 4);
    EXPECT_EQ(bytes[1], 0x82);
    EXPECT_EQ(size_t{bytes[2]} << 8 | bytes[3], bytes.size() - 4);
    CSnmpMessage back;
    ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), back), S_OK);
    std::u16string text;
    // GetText appends the index numbers to the prefix, and -1 leaves the second one out. So this
    // reads ...6.1.39, whose value is 39 * 10 characters.
    ASSERT_EQ(back.Varbinds().GetText(u"1.3.6.1.2.1.43.11.1.1.6.1", 39, -1, text), S_OK);
    EXPECT_EQ(text, std::u16string(390, u'a'));
}

TEST(SnmpMessage, ReadingReplacesEarlierBindings)
{
    CSnmpMessage message;
    for (int i = 0; i < 3; ++i)
        message.AddVarbind(u"1.3.6.1.9");
    // Decoding drops the three earlier bindings and keeps only the one in the datagram.
    ASSERT_EQ(DecodeMessage(kGetSysDescr.data(), kGetSysDescr.size(), message), S_OK);
    EXPECT_EQ(message.Varbinds().GetCount(), 1u);
}

TEST(SnmpMessage, AMessageReadThroughABufferWithSmallChunks)
{
    // A datagram received into chunks of a few bytes reads the same as one in a single chunk.
    CZelSerializingBuffer buffer;
    // Small chunk sizes spread the 40 bytes over more than ten chunks, so fields cross chunk
    // borders.
    buffer.SetChunkSizes(7, 3);
    ASSERT_EQ(buffer.LoadData(kGetSysDescr.data(), kGetSysDescr.size()), S_OK);
    EXPECT_GT(buffer.GetChunkCount(), 10u);
    CSnmpMessage message;
    ASSERT_EQ(ReadMessage(buffer, message), S_OK);
    EXPECT_EQ(message.Varbinds().GetVarbind(0).m_Name.ToText(), u"1.3.6.1.2.1.1.1.0");

    // Writing into the same buffer after reading it must produce the original datagram.
    ASSERT_EQ(WriteMessage(message, buffer), S_OK);
    EXPECT_EQ(buffer.CopyData(), kGetSysDescr);
}

TEST(SnmpMessage, BindingsReadAndWriteTheSameInOneChunkAsAcrossChunks)
{
    // A binding that lies whole in the chunk being read or written is taken or put in one
    // pass; one that crosses chunks goes triple by triple. Both must give the same bindings,
    // results, texts and bytes, whatever the binding holds, well-formed or not.
    auto triple = [](uint8_t type, const Bytes& contents) {
        // Contents of 128 to 255 bytes take the 0x81 long form; no case here needs more.
        Bytes bytes{type};
        if (contents.size() >= 0x80)
            bytes.push_back(0x81);
        bytes.push_back(static_cast<uint8_t>(contents.size()));
        bytes.insert(bytes.end(), contents.begin(), contents.end());
        return bytes;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Bytes sysName0 = triple(kTypeObjId, {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00});
    // Fourteen arcs beyond 127: 28 bytes, past the name's own room.
    Bytes longArcs{0x2B};
    for (int i = 0; i < 14; ++i)
        longArcs.insert(longArcs.end(), {0x81, static_cast<uint8_t>(i)});
    const Bytes text200(200, 'x');
    const Bytes integer = triple(kTypeInteger32, {0xFF, 0x38});

    struct Case
    {
        const char* what;
        Bytes bindings;
    };
    const Case cases[] = {
        {"values of every kind",
         cat({triple(kTypeSequence, cat({sysName0, integer})),
              triple(kTypeSequence, cat({sysName0, triple(kTypeOctetString, Bytes(40, 'a'))})),
              triple(kTypeSequence, cat({sysName0, triple(kTypeObjId, {0x2B, 0x06, 0x01, 0x04, 0x01, 0x90, 0xA5, 0x54})})),
              triple(kTypeSequence, cat({sysName0, triple(kTypeIpAddress, {10, 0, 0, 1})})),
              triple(kTypeSequence, cat({sysName0, triple(kTypeCounter64, {0x01, 0x00, 0x00, 0x00, 0x00, 0x2A})})),
              triple(kTypeSequence, cat({sysName0, triple(kTypeTimeTicks, {0x00, 0x83, 0xD6, 0x00})})),
              triple(kTypeSequence, cat({sysName0, triple(kTypeNoSuchInstance, {})})),
              triple(kTypeSequence, cat({sysName0, triple(kTypeNull, {})}))})},
        {"a name past its own room", triple(kTypeSequence, cat({triple(kTypeObjId, longArcs), integer}))},
        {"a value with a long length field", triple(kTypeSequence, cat({sysName0, triple(kTypeOctetString, text200)}))},
        {"a binding with a long length field around short triples",
         triple(kTypeSequence, cat({sysName0, triple(kTypeOctetString, Bytes(120, 'y'))}))},
        {"a binding longer than its name and value",
         cat({triple(kTypeSequence, cat({sysName0, integer, {0x05, 0x00}})), triple(kTypeSequence, cat({sysName0, integer}))})},
        {"a binding shorter than its name and value",
         cat({{kTypeSequence, 0x08}, sysName0, integer, triple(kTypeSequence, cat({sysName0, integer}))})},
        {"a binding longer than the datagram", cat({{kTypeSequence, 0x81, 0xF0}, sysName0, integer})},
        {"a name reaching past the binding", cat({{kTypeSequence, 0x04, kTypeObjId, 0x08}, sysName0, integer})},
        {"a name of 2^32", triple(kTypeSequence, cat({triple(kTypeObjId, {0x2B, 0x90, 0x80, 0x80, 0x80, 0x00}), integer}))},
        {"a name that is no OID", triple(kTypeSequence, cat({integer, integer}))},
        {"a NULL value with contents", cat({triple(kTypeSequence, cat({sysName0, triple(kTypeNull, {0x30, 0x00})}))})},
        {"a malformed value", triple(kTypeSequence, cat({sysName0, triple(kTypeInteger32, {1, 2, 3, 4, 5, 6})}))},
        {"a binding that is no sequence", cat({triple(kTypeSequence, cat({sysName0, integer})), integer})},
    };
    for (const Case& c : cases)
    {
        // Every case's bindings go inside the same wrapper: GetResponse with request id 7, zero
        // error status and index, version 1 and community 'p'.
        const Bytes list = triple(kTypeSequence, c.bindings);
        const Bytes pdu = triple(kPduGetResponse, cat({triple(kTypeInteger32, {7}), triple(kTypeInteger32, {0}),
                                                       triple(kTypeInteger32, {0}), list}));
        const Bytes bytes = triple(kTypeSequence, cat({triple(kTypeInteger32, {1}), triple(kTypeOctetString, {'p'}), pdu}));

        // The result text joins the HRESULT, the buffer's error text, each binding with its hex
        // dump or 'no value', and the bytes written back. Any difference between chunk sizes
        // therefore shows in one comparison.
        auto read = [&](uint32_t chunkSize) {
            CZelSerializingBuffer buffer;
            buffer.SetChunkSizes(chunkSize, chunkSize);
            EXPECT_EQ(buffer.LoadData(bytes.data(), bytes.size()), S_OK);
            CSnmpMessage message;
            const HRESULT hr = ReadMessage(buffer, message);
            std::u16string text = FormatText("%08x ", static_cast<unsigned>(hr)) + buffer.ErrorText();
            for (size_t i = 0; i < message.Varbinds().GetCount(); ++i)
            {
                const CSnmpVarbind& varbind = message.Varbinds().GetVarbind(i);
                const CBerCodedData* value = varbind.m_Value.GetData();
                text += u"\n" + varbind.ToText() + u" " + (value ? value->HexDump() : u"no value");
            }
            // Writing must succeed even after a failed read, using whatever bindings were kept.
            EXPECT_EQ(WriteMessage(message, buffer), S_OK);
            const Bytes written = buffer.CopyData();
            return text + u"\nwritten " + HexDumpText(written.data(), written.size());
        };
        // A chunk 64 bytes larger than the datagram keeps it whole; the chunk sizes 1, 5 and 16
        // split bindings across chunks.
        const std::u16string whole = read(static_cast<uint32_t>(bytes.size() + 64));
        for (uint32_t chunkSize : {1u, 5u, 16u})
            EXPECT_EQ(read(chunkSize), whole) << c.what << ", chunks of " << chunkSize;
    }
}

TEST(SnmpMessageHeader, ReadsTheNumbersWithoutTheBindings)
{
    CSnmpMessage message;
    message.SetVersion(1);
    message.SetPduType(kPduGetResponse);
    message.SetRequestId(-5);
    message.SetErrorStatus(2);
    message.SetErrorIndex(1);
    message.AddVarbind(u"1.3.6.1.2.1.1.5.0");
    Bytes bytes = Encoded(message);
    // The bindings are never looked at: a broken list does not matter to the header.
    bytes.back() = 0x00;
    // The last two bytes are the NULL value's tag and length; they become 0x99 and 0x00, which the
    // full decode would have to parse.
    bytes[bytes.size() - 2] = 0x99;

    CSnmpMessageHeader header;
    ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), header), S_OK);
    EXPECT_EQ(header.m_PduType, kPduGetResponse);
    // The header keeps the request id unsigned, so -5 reads as 0xFFFFFFFB.
    EXPECT_EQ(header.m_RequestId, 0xFFFFFFFBu);
    EXPECT_EQ(header.m_ErrorStatus, 2u);
    EXPECT_EQ(header.m_ErrorIndex, 1u);
    EXPECT_EQ(header.m_Version.GetInteger(), 1);
}

TEST(SnmpMessageHeader, FieldThatIsNotAnIntegerCountsAsZero)
{
    // Request id sent as an OCTET STRING.
    const Bytes bytes{0x30, 0x13, 0x02, 0x01, 0x00, 0x04, 0x01, 'p', 0xA2, 0x0B, 0x04, 0x01,
                      0x01, 0x02, 0x01, 0x03, 0x02, 0x01, 0x04, 0x30, 0x00};
    CSnmpMessageHeader header;
    // The request id triple has tag 0x04. The header stores 0 for it, overwriting the 99 set here,
    // and reads error status 3 and index 4 normally.
    header.m_RequestId = 99;
    ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), header), S_OK);
    EXPECT_EQ(header.m_RequestId, 0u);
    EXPECT_EQ(header.m_ErrorStatus, 3u);
    EXPECT_EQ(header.m_ErrorIndex, 4u);
}

TEST(SnmpMessageHeader, WritingIsRefused)
{
    CSnmpMessageHeader header;
    CZelSerializingBuffer buffer;
    // Writing a header fails with E_FAIL, and the buffer's error text is compared character for
    // character.
    EXPECT_EQ(WriteMessage(header, buffer), E_FAIL);
    EXPECT_EQ(buffer.ErrorText(), u"Illegal sttempting to store CSnmpMessageHeader");

    ASSERT_EQ(buffer.StartWriteTo(), S_OK);
    // The PDU header part refuses on its own too, naming its own class in the text.
    EXPECT_EQ(header.m_PduHeader.Serialize(buffer), E_FAIL);
    EXPECT_EQ(buffer.ErrorText(), u"Illegal sttempting to store CSnmpPduHeader");
}

// FindIndex needs the whole name to match and returns -1 for a shorter or longer name. The typed
// getters append up to two index numbers to a prefix before looking it up.
TEST(SnmpVarbindList, TypedLookups)
{
    CSnmpVarbindList list;
    AddValue(list, u"1.3.6.1.2.1.43.5.1.1.16.1", kTypeOctetString, {'P', 'l', 'o', 't'});
    AddValue(list, u"1.3.6.1.2.1.43.11.1.1.9.1.2", kTypeInteger32, {0xFF, 0x7F});
    AddValue(list, u"1.3.6.1.2.1.43.10.2.1.4.1.1", kTypeCounter32, {0x00, 0xC8});
    AddValue(list, u"1.3.6.1.2.1.1.3.0", kTypeTimeTicks, {0x30, 0x39});
    AddValue(list, u"1.3.6.1.2.1.1.2.0", kTypeObjId, {0x2B, 0x06, 0x01});
    AddValue(list, u"1.3.6.1.2.1.43.11.1.1.9.1.3", kTypeNoSuchInstance, {});
    AddValue(list, u"1.3.6.1.2.1.43.11.1.1.9.1.4", kTypeGauge32, {0x05});
    AddValue(list, u"1.3.6.1.2.1.43.11.1.1.9.1.5", kTypeNull, {});
    AddValue(list, u"1.3.6.1.2.1.43.11.1.1.9.1.6", kTypeEndOfMibView, {});
    AddValue(list, u"1.3.6.1.2.1.43.11.1.1.9.1.7", kTypeUInteger32, {0x09});

    // The TimeTicks binding is the fourth one added, so its index is 3.
    EXPECT_EQ(list.FindIndex(u"1.3.6.1.2.1.1.3.0"), 3);
    EXPECT_EQ(list.FindIndex(u"1.3.6.1.2.1.1.3"), -1);
    EXPECT_EQ(list.FindIndex(u"1.3.6.1.2.1.1.3.0.0"), -1);

    int32_t integer = 42;
    // The prefix plus 1 and 2 names ...9.1.2, the Integer32 0xFF 0x7F, which is -129.
    EXPECT_EQ(list.GetInteger(u"1.3.6.1.2.1.43.11.1.1.9", 1, 2, integer), S_OK);
    EXPECT_EQ(integer, -129);
    // An exception value leaves the result alone; another kind clears it.
    integer = 42;
    EXPECT_EQ(list.GetInteger(u"1.3.6.1.2.1.43.11.1.1.9", 1, 3, integer), E_FAIL);
    EXPECT_EQ(integer, 42);
    // A Gauge32 is not an Integer32, so the lookup fails and sets 0. The NULL and endOfMibView
    // bindings and a missing name fail too, but leave 42 in place.
    EXPECT_EQ(list.GetInteger(u"1.3.6.1.2.1.43.11.1.1.9", 1, 4, integer), E_FAIL);
    EXPECT_EQ(integer, 0);
    integer = 42;
    EXPECT_EQ(list.GetInteger(u"1.3.6.1.2.1.43.11.1.1.9.1.5", integer), E_FAIL);
    EXPECT_EQ(list.GetInteger(u"1.3.6.1.2.1.43.11.1.1.9.1.6", integer), E_FAIL);
    EXPECT_EQ(list.GetInteger(u"1.3.6.1.2.1.43.11.1.1.9.1.99", integer), E_FAIL);
    EXPECT_EQ(integer, 42);

    uint32_t number = 7;
    // GetUnsigned accepts Counter32, TimeTicks, Gauge32 and UInteger32; 0x30 0x39 is 12345, and -1
    // as the second number appends nothing.
    EXPECT_EQ(list.GetUnsigned(u"1.3.6.1.2.1.43.10.2.1.4", 1, 1, number), S_OK);
    EXPECT_EQ(number, 200u);
    EXPECT_EQ(list.GetUnsigned(u"1.3.6.1.2.1.1.3", 0, -1, number), S_OK);
    EXPECT_EQ(number, 12345u);
    EXPECT_EQ(list.GetUnsigned(u"1.3.6.1.2.1.43.11.1.1.9.1", 4, -1, number), S_OK);
    EXPECT_EQ(number, 5u);
    EXPECT_EQ(list.GetUnsigned(u"1.3.6.1.2.1.43.11.1.1.9.1.7", number), S_OK);
    EXPECT_EQ(number, 9u);
    // An Integer32 is refused for an unsigned result, which is then cleared to 0.
    EXPECT_EQ(list.GetUnsigned(u"1.3.6.1.2.1.43.11.1.1.9.1.2", number), E_FAIL);
    EXPECT_EQ(number, 0u);

    // The second number counts only with the first.
    std::vector<uint8_t> bytes{1};
    // -1 as the first number drops both index numbers, so the name is used as given and the 5 is
    // ignored.
    EXPECT_EQ(list.GetBytes(u"1.3.6.1.2.1.43.5.1.1.16.1", -1, 5, bytes), S_OK);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'P', 'l', 'o', 't'}));
    // An OID value is not given out as bytes: the call fails and empties the vector.
    EXPECT_EQ(list.GetBytes(u"1.3.6.1.2.1.1.2.0", bytes), E_FAIL);
    EXPECT_TRUE(bytes.empty());

    std::u16string text = u"x";
    EXPECT_EQ(list.GetText(u"1.3.6.1.2.1.43.5.1.1.16", 1, -1, text), S_OK);
    EXPECT_EQ(text, u"Plot");
    // GetText gives an OID value in dotted form, unlike the value's own ToText, which is a hex
    // dump.
    EXPECT_EQ(list.GetText(u"1.3.6.1.2.1.1.2.0", text), S_OK);
    EXPECT_EQ(text, u"1.3.6.1");
    // A TimeTicks value is refused as text and clears it; the NoSuchInstance binding fails without
    // touching it.
    EXPECT_EQ(list.GetText(u"1.3.6.1.2.1.1.3.0", text), E_FAIL);
    EXPECT_EQ(text, u"");
    text.assign(1, u'x');
    EXPECT_EQ(list.GetText(u"1.3.6.1.2.1.43.11.1.1.9.1.3", text), E_FAIL);
    EXPECT_EQ(text, u"x");
}

TEST(SnmpVarbindList, CopiesAreDeepAndIndexesAreChecked)
{
    CSnmpVarbindList list;
    AddValue(list, u"1.3.6.1.2.1.1.5.0", kTypeOctetString, {'P'});
    AddValue(list, u"1.3.6.1.2.1.4.20.1.1.10", kTypeIpAddress, {10, 1, 2, 3});
    CSnmpVarbindList copy;
    AddValue(copy, u"1.3.9", kTypeNull, {});
    // CopyFrom replaces the target's own binding, leaving exactly the two copied ones.
    copy.CopyFrom(list);
    ASSERT_EQ(copy.GetCount(), 2u);
    // Changing the source's first value afterwards must not reach the copy.
    list.GetVarbind(0).m_Value.SetText(u"changed");
    std::u16string text;
    EXPECT_EQ(copy.GetText(u"1.3.6.1.2.1.1.5.0", text), S_OK);
    EXPECT_EQ(text, u"P");
    EXPECT_EQ(copy.GetVarbind(1).m_Value.ToText(), u"10.1.2.3");
    // Index 2 is past the end of two bindings and throws std::invalid_argument instead of
    // returning a reference.
    EXPECT_THROW(copy.GetVarbind(2), std::invalid_argument);

    // An OID triple copied from another kind holds an empty OID.
    CBerTripleObjId name;
    name.SetArcsFromText(u"1.3.6");
    CBerTripleWithData octets(kTypeOctetString);
    // Copying from an octet-string triple keeps the OID type but leaves no arcs, so the text is
    // empty.
    name.CopyFrom(octets);
    EXPECT_EQ(name.m_Type, kTypeObjId);
    EXPECT_EQ(name.ToText(), u"");
}

TEST(SnmpVarbindList, LongValuesOfAReadListKeepTheirBytesThroughChangesCopiesAndRereads)
{
    // Values too long for their own room share one block of the list that read them; each
    // must keep its own bytes when a neighbour grows, in copies, and when the list reads again.
    std::u16string longName = u"1.3.6.1.4.1.271828";
    // Twenty arcs of 200, two bytes each (0x81 0x48), lengthen the name.
    for (int i = 0; i < 20; ++i)
        longName += u".200";
    CBerDataObjIdString longOid;
    longOid.SetArcsFromText(longName);
    // 300 bytes of contents need the 0x82 length form.
    const Bytes first(40, 'a'), second(300, 'b');
    CSnmpMessage sent;
    sent.SetPduType(kPduGetResponse);
    AddValue(sent.Varbinds(), u"1.3.6.1.2.1.1.1.0", kTypeOctetString, first);
    AddValue(sent.Varbinds(), longName.c_str(), kTypeOctetString, second);
    AddValue(sent.Varbinds(), u"1.3.6.1.2.1.1.2.0", kTypeObjId, Bytes(longOid.m_CodedBytes.begin(), longOid.m_CodedBytes.end()));
    const Bytes bytes = Encoded(sent);

    CSnmpMessage read;
    ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), read), S_OK);
    CSnmpVarbindList copy;
    copy.CopyFrom(read.Varbinds());

    // Appending three bytes to the first value must leave the second and third values of the same
    // read unchanged.
    CZelByteArray& grown = read.Varbinds().GetVarbind(0).m_Value.GetData()->m_CodedBytes;
    grown.append(reinterpret_cast<const uint8_t*>("xyz"), 3);
    Bytes firstGrown = first;
    firstGrown.insert(firstGrown.end(), {'x', 'y', 'z'});
    EXPECT_EQ(Bytes(grown.begin(), grown.end()), firstGrown);
    std::vector<uint8_t> value;
    ASSERT_EQ(read.Varbinds().GetBytes(longName, value), S_OK);
    EXPECT_EQ(value, second);
    EXPECT_EQ(read.Varbinds().GetVarbind(2).m_Value.AsObjId()->ToDottedText(), longName);

    // The next read gives the room to other values; the copy keeps its own.
    ASSERT_EQ(DecodeMessage(kGetSysDescr.data(), kGetSysDescr.size(), read), S_OK);
    ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), read), S_OK);
    ASSERT_EQ(copy.GetCount(), 3u);
    ASSERT_EQ(copy.GetBytes(u"1.3.6.1.2.1.1.1.0", value), S_OK);
    EXPECT_EQ(value, first);
    EXPECT_EQ(copy.GetVarbind(1).m_Name.ToText(), longName);
    // The re-read message must encode to the original bytes.
    EXPECT_EQ(Encoded(read), bytes);
}

TEST(SnmpVarbindList, ThreadSafeListTakesAScopedLock)
{
    CVarbindListThreadSafe list;
    {
        // The list is used with std::lock_guard and std::unique_lock, so it provides lock, unlock
        // and try_lock. The guard releases at the end of this block, which lets the try below
        // succeed.
        std::lock_guard guard(list);
        list.AddVarbind(u"1.3.6.1");
    }
    std::unique_lock lock(list, std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_EQ(list.GetCount(), 1u);
}

TEST(SnmpVarbind, BindingTexts)
{
    struct Case
    {
        uint8_t type;
        Bytes contents;
        const char16_t* text;
    };
    // Binding text is the dotted name, the bracketed type and the value text, two blanks apart.
    // UTF-8 that decodes is shown as text, with CR, LF and form feed named in brackets and other
    // control bytes shown as they are, then the hex dump; tab and blank get no dump. Trailing
    // zeros are dropped, but a leading or inner zero, overlong UTF-8, an empty value or a lone
    // zero give the dump alone.
    const Case cases[] = {
        {kTypeOctetString,
         {'P', 'l', 'o', 't', 't', 'e', 'r', 0x0D, 0x0A},
         u"1.3.6.1.2.1.1.5.0  [OctetString]  Plotter[CR][LF]   9 bytes: 50 6c 6f 74 74 65 72 0d 0a "},
        {kTypeOctetString, {'P', 'l', 'o', 't', 't', 'e', 'r'}, u"1.3.6.1.2.1.1.5.0  [OctetString]  Plotter"},
        {kTypeOctetString, {'a', 0x0C, 'b'}, u"1.3.6.1.2.1.1.5.0  [OctetString]  a[FF]b   3 bytes: 61 0c 62 "},
        {kTypeOctetString, {0xC3, 0xBC, ' ', '\t', '!'}, u"1.3.6.1.2.1.1.5.0  [OctetString]  \u00fc \t!"},
        {kTypeOctetString, {0xE2, 0x84, 0xA2}, u"1.3.6.1.2.1.1.5.0  [OctetString]  \u2122"},
        {kTypeOctetString, {0xF0, 0x9F, 0x98, 0x80}, u"1.3.6.1.2.1.1.5.0  [OctetString]  \U0001F600"},
        {kTypeOctetString, {'A', 'B', 0x00, 0x00}, u"1.3.6.1.2.1.1.5.0  [OctetString]  AB"},
        {kTypeOctetString, {'A', 0x00, 'B'}, u"1.3.6.1.2.1.1.5.0  [OctetString]  3 bytes: 41 00 42 "},
        {kTypeOctetString, {0x00, 0x1B, 0xA9, 0x0A}, u"1.3.6.1.2.1.1.5.0  [OctetString]  4 bytes: 00 1b a9 0a "},
        {kTypeOctetString, {0xC0, 0x80}, u"1.3.6.1.2.1.1.5.0  [OctetString]  2 bytes: c0 80 "},
        {kTypeOctetString, {0x01, 0x02}, u"1.3.6.1.2.1.1.5.0  [OctetString]  \u0001\u0002   2 bytes: 01 02 "},
        {kTypeOctetString, {}, u"1.3.6.1.2.1.1.5.0  [OctetString]  0 bytes: "},
        {kTypeOctetString, {0x00}, u"1.3.6.1.2.1.1.5.0  [OctetString]  1 bytes: 00 "},
        {kTypeInteger32, {0xFF, 0x7F}, u"1.3.6.1.2.1.1.5.0  [Integer32]  -129"},
        {kTypeTimeTicks, {0x30, 0x39}, u"1.3.6.1.2.1.1.5.0  [TimeTicks]  12345  0:02:03.45"},
        {kTypeGauge32, {0x00, 0xC8}, u"1.3.6.1.2.1.1.5.0  [Gauge32]  200"},
        {kTypeIpAddress, {192, 168, 0, 1}, u"1.3.6.1.2.1.1.5.0  [IpAddress]  192.168.0.1"},
        {kTypeObjId, {0x2B, 0x06}, u"1.3.6.1.2.1.1.5.0  [ObjId]  2 bytes: 2b 06 "},
        {kTypeCounter64, {0x01, 0x00}, u"1.3.6.1.2.1.1.5.0  [Counter64]  2 bytes: 01 00 "},
        {kTypeNull, {}, u"1.3.6.1.2.1.1.5.0  [Null]  "},
        {kTypeNoSuchInstance, {}, u"1.3.6.1.2.1.1.5.0  [NoSuchInstance]  0 bytes: "},
    };
    for (const Case& c : cases)
    {
        CSnmpVarbindList list;
        const CSnmpVarbind& varbind = AddValue(list, u"1.3.6.1.2.1.1.5.0", c.type, c.contents);
        EXPECT_EQ(varbind.ToText(), c.text) << testing::PrintToString(c.contents);
    }
}

TEST(SnmpTexts, TypeNames)
{
    struct Case
    {
        uint8_t type;
        const char16_t* name;
    };
    // Unknown tags print as x and two lower-case hex digits; 0xA7 is among them even though a
    // message with that PDU tag still encodes and decodes.
    const Case cases[] = {
        {0x02, u"Integer32"},          {0x04, u"OctetString"},       {0x05, u"Null"},
        {0x06, u"ObjId"},              {0x30, u"Sequence"},          {0x40, u"IpAddress"},
        {0x41, u"Counter32"},          {0x42, u"Gauge32"},           {0x43, u"TimeTicks"},
        {0x44, u"Opaque"},             {0x46, u"Counter64"},         {0x47, u"UInteger32"},
        {0x80, u"NoSuchObject"},       {0x81, u"NoSuchInstance"},    {0x82, u"EndOfMibView"},
        {0xA0, u"Pdu_GetRequest"},     {0xA1, u"Pdu_GetNextRequest"}, {0xA2, u"Pdu_GetResponse"},
        {0xA3, u"Pdu_SetRequest"},     {0xA5, u"Pdu_GetBulkRequest"}, {0xA7, u"xa7 (not recognized)"},
        {0x00, u"x00 (not recognized)"}, {0x45, u"x45 (not recognized)"}, {0xFF, u"xff (not recognized)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BerTypeName(c.type), c.name);
}

TEST(SnmpTexts, ProtocolVersions)
{
    // Only 0 and 1 have names and -1 is Unknown; any other number prints in decimal followed by
    // the not-recognized suffix.
    EXPECT_EQ(SnmpVersionText(-1), u"Unknown");
    EXPECT_EQ(SnmpVersionText(0), u"V1");
    EXPECT_EQ(SnmpVersionText(1), u"V2c");
    EXPECT_EQ(SnmpVersionText(3), u"3 (not recognized)");
    EXPECT_EQ(SnmpVersionText(-2), u"-2 (not recognized)");
}

TEST(SnmpMessageHostile, EveryCutOfAValidMessageFailsCleanly)
{
    CSnmpMessage message;
    message.SetVersion(1);
    message.SetPduType(kPduGetResponse);
    AddValue(message.Varbinds(), u"1.3.6.1.2.1.1.1.0", kTypeOctetString, {'a', 'b', 'c'});
    AddValue(message.Varbinds(), u"1.3.6.1.2.1.1.3.0", kTypeTimeTicks, {0x30, 0x39});
    const Bytes bytes = Encoded(message);
    // Every prefix of a valid message, from empty to one byte short, must fail; none may read as a
    // shorter valid message.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        CSnmpMessage back;
        const HRESULT hr = DecodeMessage(bytes.data(), cut, back);
        EXPECT_TRUE(FAILED(hr)) << cut;
    }
}

TEST(SnmpMessageHostile, DeclaredLengthsBeyondTheDatagramFailBeforeAllocating)
{
    struct Case
    {
        Bytes bytes;
        HRESULT result;
    };
    // Declared lengths are checked against what the datagram holds before storage is sized from
    // them. Lengths that are malformed rather than too large give E_INVALIDARG instead.
    const Case cases[] = {
        // Message length beyond the datagram.
        {{0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x00}, E_OUTOFMEMORY},
        // Community of 2 GiB in a 20-byte datagram.
        {{0x30, 0x0E, 0x02, 0x01, 0x00, 0x04, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 'p', 'u', 'b', 'l', 'i', 'c', 0, 0, 0},
         E_OUTOFMEMORY},
        // A binding value of 4 GiB - 1.
        {ResponseWithValue({0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}), E_OUTOFMEMORY},
        // Length fields of five bytes and the indefinite form.
        {ResponseWithValue({0x04, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 'x'}), E_INVALIDARG},
        {{0x30, 0x80, 0x02, 0x01, 0x00, 0x00, 0x00}, E_INVALIDARG},
        // An INTEGER of six bytes.
        {ResponseWithValue({0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}), E_INVALIDARG},
        // A binding list longer than what follows it.
        {{0x30, 0x13, 0x02, 0x01, 0x00, 0x04, 0x01, 'p', 0xA2, 0x0B, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01,
          0x00, 0x30, 0x7F},
         E_OUTOFMEMORY},
    };
    for (const Case& c : cases)
    {
        CSnmpMessage message;
        std::u16string text;
        EXPECT_EQ(DecodeMessage(c.bytes.data(), c.bytes.size(), message, &text), c.result)
            << testing::PrintToString(c.bytes) << " " << Narrow(text);
    }
}

TEST(SnmpMessageHostile, NumbersBeyond32BitsFailInsteadOfWrapping)
{
    const Bytes sysName0{0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};
    const Bytes null{0x05, 0x00};
    struct Case
    {
        const char* what;
        Bytes bytes;
        HRESULT result;
        uint32_t requestId; // read by the header when the result is S_OK
    };
    // Each case pushes one 32-bit number one step past its range. The header decode fails only
    // when the request id itself is bad; when the fault lies in a binding, the header still reads
    // id 7.
    const Case cases[] = {
        // 2^32 + 7 would match the request with id 7.
        {"request id 2^32 + 7", ResponseWithValue(null, sysName0, {0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x07}),
         E_INVALIDARG, 0},
        // An unsigned id with its top bit set takes five bytes and stays legal.
        {"request id 2^31 + 7", ResponseWithValue(null, sysName0, {0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x07}), S_OK,
         0x80000007u},
        // sysName.4294967296 would read as sysName.0.
        {"name arc 2^32", ResponseWithValue(null, {0x06, 0x0C, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x90, 0x80, 0x80,
                                                   0x80, 0x00}),
         E_INVALIDARG, 7},
        {"value arc 2^32", ResponseWithValue({0x06, 0x06, 0x2B, 0x90, 0x80, 0x80, 0x80, 0x00}, sysName0), E_INVALIDARG, 7},
        {"Counter32 2^32 + 42", ResponseWithValue({0x41, 0x05, 0x01, 0x00, 0x00, 0x00, 0x2A}, sysName0), E_INVALIDARG, 7},
        {"INTEGER -2^31 - 1", ResponseWithValue({0x02, 0x05, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, sysName0), E_INVALIDARG, 7},
    };
    for (const Case& c : cases)
    {
        CSnmpMessage message;
        std::u16string text;
        EXPECT_EQ(DecodeMessage(c.bytes.data(), c.bytes.size(), message, &text), c.result) << c.what;
        if (FAILED(c.result))
        {
            EXPECT_EQ(text.rfind(u"Error: malformed BER contents: ", 0), 0u) << c.what << ": " << Narrow(text);
        }
        // The header, which matches an answer to its request, reads only up to the bindings.
        CSnmpMessageHeader header;
        const HRESULT headerResult = DecodeMessage(c.bytes.data(), c.bytes.size(), header);
        // A requestId of 0 marks the cases where the header must fail as well.
        if (c.requestId == 0)
            EXPECT_EQ(headerResult, E_INVALIDARG) << c.what;
        else
        {
            EXPECT_EQ(headerResult, S_OK) << c.what;
            EXPECT_EQ(header.m_RequestId, c.requestId) << c.what;
        }
    }
}

TEST(SnmpMessageHostile, NestedSequencesInAValueStayRawBytes)
{
    // A value of 50 nested sequences: values are never parsed deeper than their contents, so
    // nesting costs no recursion.
    Bytes nested;
    // Each level wraps the previous one in 0x30 and a length, adding two bytes: 50 levels make 100
    // bytes, of which the outer contents are 98.
    for (int depth = 0; depth < 50; ++depth)
    {
        Bytes outer{0x30, static_cast<uint8_t>(nested.size())};
        outer.insert(outer.end(), nested.begin(), nested.end());
        nested = outer;
    }
    // The helper's single-byte lengths still hold: binding 105 bytes, list length 109, PDU length
    // 118, message length 126.
    const Bytes bytes = ResponseWithValue(nested);
    CSnmpMessage message;
    ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), message), S_OK);
    const CSnmpVarbind& varbind = message.Varbinds().GetVarbind(0);
    EXPECT_EQ(varbind.m_Value.m_Type, kTypeSequence);
    EXPECT_EQ(varbind.m_Value.GetContentLength(), nested.size() - 2);
}

TEST(SnmpMessageHostile, EmptyAndTinyDatagramsFail)
{
    // Empty input, a lone tag, an empty outer sequence and a datagram cut inside its first field
    // must all fail, for both the message and the header.
    for (const Bytes& bytes : {Bytes{}, Bytes{0x30}, Bytes{0x30, 0x00}, Bytes{0x30, 0x02, 0x02}})
    {
        CSnmpMessage message;
        EXPECT_TRUE(FAILED(DecodeMessage(bytes.data(), bytes.size(), message))) << testing::PrintToString(bytes);
        CSnmpMessageHeader header;
        EXPECT_TRUE(FAILED(DecodeMessage(bytes.data(), bytes.size(), header)));
    }
}
