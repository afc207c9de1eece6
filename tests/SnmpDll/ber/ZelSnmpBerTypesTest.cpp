/*
 * Checks the BER building blocks of the SNMP library one type at a time. Each test either fills a
 * value from a number or text, which encodes at once into m_CodedBytes, or fills it from raw
 * contents bytes followed by Decode(). It then compares the bytes, the decoded value and the
 * ToText() form. Integer, unsigned, time-tick, octet-string, object-identifier and IP-address
 * contents are covered, along with the length field read through a CZelSerializingBuffer. Reading
 * from a buffer needs LoadData and then StartReadFrom before any field, and a failure leaves its
 * message in the buffer's ErrorText().
 */
#include "base/TextFormat.h"
#include "ber/ZelSnmpBerTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace ZelSnmp;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the library's byte array into a std::vector so gtest can compare and print it.
Bytes ToBytes(const CZelByteArray& array) { return Bytes(array.begin(), array.end()); }

// Builds a T straight from contents bytes, as a received value would be, and records a failure
// unless Decode() accepts them; the value is still returned, so the caller's own check runs too.
template <class T>
T Decoded(const Bytes& contents)
{
    T value;
    value.m_CodedBytes.assign(contents.data(), contents.size());
    EXPECT_EQ(value.Decode(), S_OK);
    return value;
}

// Reads one length field from bytes followed by `following` further bytes of contents.
HRESULT ReadLength(const Bytes& field, size_t following, uint32_t& length, std::u16string* text = nullptr)
{
    // Pads the datagram with `following` filler bytes of 0x55 so the reader sees exactly that many
    // bytes after the field; only their count matters, since ReadField compares it with the
    // declared length.
    Bytes datagram = field;
    datagram.resize(field.size() + following, 0x55);
    CZelSerializingBuffer buffer;
    EXPECT_EQ(buffer.LoadData(datagram.data(), datagram.size()), S_OK);
    EXPECT_EQ(buffer.StartReadFrom(), S_OK);
    // ReadField starts at the buffer's current position, which StartReadFrom put at the first byte
    // of the field.
    const HRESULT hr = CBerLengthInteger32::ReadField(buffer, length);
    if (text)
        *text = buffer.ErrorText();
    return hr;
}

} // namespace

// Each case is the shortest two's-complement form: 128 needs a leading 0x00 because 0x80 alone has
// the sign bit set and reads as -128, and -129 needs 0xFF 0x7F because 0x7F alone would be +127.
TEST(BerInteger32, EncodesMinimalTwosComplementAndDecodesBack)
{
    struct Case
    {
        int32_t value;
        Bytes contents;
    };
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x00, 0x80}},
        {255, {0x00, 0xFF}},
        {256, {0x01, 0x00}},
        {-1, {0xFF}},
        {-128, {0x80}},
        {-129, {0xFF, 0x7F}},
        {2147483647, {0x7F, 0xFF, 0xFF, 0xFF}},
        {-2147483647 - 1, {0x80, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases)
    {
        // Constructing from a number encodes at once, so m_CodedBytes is filled without a call to
        // Encode().
        CBerDataInteger32 integer(c.value);
        EXPECT_EQ(ToBytes(integer.m_CodedBytes), c.contents) << c.value;
        EXPECT_EQ(Decoded<CBerDataInteger32>(c.contents).m_Value, c.value) << c.value;
        EXPECT_EQ(integer.ToText(), FormatText("%d", c.value));
    }
}

// Decoding accepts forms that are not minimal: a leading 0x00 before four 0xFF bytes still gives
// -1 as a 32-bit value, and empty contents read as 0.
TEST(BerInteger32, DecodesLongAndShortFormsOfPeers)
{
    EXPECT_EQ(Decoded<CBerDataInteger32>({0x00, 0xFF, 0xFF, 0xFF, 0xFF}).m_Value, -1);
    EXPECT_EQ(Decoded<CBerDataInteger32>({0xFF, 0x7F}).m_Value, -129);
    EXPECT_EQ(Decoded<CBerDataInteger32>({}).m_Value, 0);
    // Two bytes with the sign bit set in the first give a negative number, -32768, not 32768.
    EXPECT_EQ(Decoded<CBerDataInteger32>({0x80, 0x00}).m_Value, -32768);
}

// Six contents bytes are refused by both signed and unsigned decoding, even when all but the last
// are zero.
TEST(BerInteger32, MoreThanFiveContentsBytesAreMalformed)
{
    CBerDataInteger32 integer;
    integer.m_CodedBytes.assign(Bytes{0, 0, 0, 0, 0, 1}.data(), 6);
    EXPECT_EQ(integer.Decode(), E_INVALIDARG);
    CBerDataUnInteger32 counter;
    counter.m_CodedBytes.assign(Bytes{0, 0, 0, 0, 0, 1}.data(), 6);
    EXPECT_EQ(counter.Decode(), E_INVALIDARG);
}

TEST(BerInteger32, FiveContentsBytesMustHoldA32BitValue)
{
    // The first of five bytes may only extend the other four; a value of 33 bits or more must
    // not lose its top byte.
    struct Case
    {
        Bytes contents;
        bool fits;
        int32_t integer;   // as Integer32
        bool fitsUnsigned;
        uint32_t unsignedValue;
    };
    // Reading the table: a first byte of 0x00 is accepted by both kinds, and 0xFF only as
    // Integer32 and only when the next byte has its top bit set, since 0xFF 0x7F... would be -2^31
    // - 1. Any other first byte fails both kinds, and a failed decode leaves m_Value at 0.
    const Case cases[] = {
        {{0x00, 0xFF, 0xFF, 0xFF, 0xFF}, true, -1, true, 4294967295u},
        {{0x00, 0x80, 0x00, 0x00, 0x00}, true, -2147483647 - 1, true, 0x80000000u},
        {{0x00, 0x00, 0x00, 0x00, 0x2A}, true, 42, true, 42},
        {{0xFF, 0x80, 0x00, 0x00, 0x00}, true, -2147483647 - 1, false, 0},
        {{0x01, 0x00, 0x00, 0x00, 0x2A}, false, 0, false, 0}, // 2^32 + 42
        {{0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, false, 0, false, 0}, // -2^31 - 1
        {{0x80, 0x00, 0x00, 0x00, 0x00}, false, 0, false, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, -1, false, 0},
    };
    for (const Case& c : cases)
    {
        CBerDataInteger32 integer;
        integer.m_CodedBytes.assign(c.contents.data(), c.contents.size());
        EXPECT_EQ(integer.Decode(), c.fits ? S_OK : E_INVALIDARG) << testing::PrintToString(c.contents);
        EXPECT_EQ(integer.m_Value, c.integer) << testing::PrintToString(c.contents);
        // TimeTicks follows the unsigned 32-bit rule, so it is checked against the unsigned
        // columns.
        CBerDataTimeTicks ticks;
        ticks.m_CodedBytes.assign(c.contents.data(), c.contents.size());
        EXPECT_EQ(ticks.Decode(), c.fitsUnsigned ? S_OK : E_INVALIDARG) << testing::PrintToString(c.contents);
        EXPECT_EQ(ticks.m_Value, c.unsignedValue) << testing::PrintToString(c.contents);
    }
}

// A value with the top bit set gets a leading 0x00 so it cannot read as negative: 200 becomes 0x00
// 0xC8, and 0x80000000 takes five bytes.
TEST(BerUnInteger32, EncodesMinimalNonNegativeFormsAndDecodesBack)
{
    struct Case
    {
        uint32_t value;
        Bytes contents;
    };
    const Case cases[] = {
        {0, {0x00}},
        {5, {0x05}},
        {127, {0x7F}},
        {200, {0x00, 0xC8}},
        {0x80000000u, {0x00, 0x80, 0x00, 0x00, 0x00}},
        {4294967295u, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x7FFFFFFFu, {0x7F, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases)
    {
        CBerDataUnInteger32 number(c.value);
        EXPECT_EQ(ToBytes(number.m_CodedBytes), c.contents) << c.value;
        EXPECT_EQ(Decoded<CBerDataUnInteger32>(c.contents).m_Value, c.value) << c.value;
        EXPECT_EQ(number.ToText(), FormatText("%u", c.value));
    }
    // Short forms extend with zeros even when the top bit is set (some agents send them).
    EXPECT_EQ(Decoded<CBerDataUnInteger32>({0xC8}).m_Value, 200u);
}

// The clock form counts hundredths of a second and does not wrap hours into days. For example,
// 12345 is 123.45 s, which is 0:02:03.45, and 4294967295 is 42949672.95 s, which is 11930 h 27 min
// 52.95 s.
TEST(BerTimeTicks, TextAddsTheClockForm)
{
    struct Case
    {
        uint32_t ticks;
        const char16_t* text;
    };
    const Case cases[] = {
        {12345, u"12345  0:02:03.45"},
        {36000000, u"36000000  100:00:00.00"},
        {8640000, u"8640000  24:00:00.00"},
        {0, u"0  0:00:00.00"},
        {4294967295u, u"4294967295  11930:27:52.95"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBerDataTimeTicks(c.ticks).ToText(), c.text);
}

TEST(BerOctetString, TextIsUtf8UpToTheFirstZero)
{
    // ToText stops at the first zero byte, so the 'C' after 0x00 is not shown.
    CBerDataOctetString octets;
    octets.m_CodedBytes.assign(Bytes{0x41, 0x42, 0x00, 0x43}.data(), 4);
    EXPECT_EQ(octets.ToText(), u"AB");

    // SetBytesFromText stores UTF-8: ü and ß take two bytes each and the euro sign three, 11 bytes
    // in all.
    octets.SetBytesFromText(u"Gr\u00fc\u00dfe \u20ac");
    EXPECT_EQ(ToBytes(octets.m_CodedBytes), (Bytes{'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e', ' ', 0xE2, 0x82, 0xAC}));
    EXPECT_EQ(octets.ToText(), u"Gr\u00fc\u00dfe \u20ac");

    // Invalid sequences become replacement characters, never a failure.
    octets.m_CodedBytes.assign(Bytes{'a', 0xFF, 'b'}.data(), 3);
    EXPECT_EQ(octets.ToText(), u"a\ufffdb");
}

TEST(BerCodedData, HexDumpIsLowerCaseWithABlankAfterEachByte)
{
    // The byte count comes first, then each byte as two lower-case hex digits with a blank after
    // it, so even an empty value ends in the blank after the colon.
    CBerCodedData raw;
    raw.m_CodedBytes.assign(Bytes{0x01, 0xAB, 0xFF}.data(), 3);
    EXPECT_EQ(raw.ToText(), u"3 bytes: 01 ab ff ");
    EXPECT_EQ(CBerCodedData().ToText(), u"0 bytes: ");
}

TEST(BerCodedData, CopyFromCopiesBytesAndDecodes)
{
    CBerDataInteger32 source(-129);
    CBerDataInteger32 copy;
    // Assign copies the coded bytes and decodes them, so m_Value follows without a separate
    // Decode().
    copy.Assign(source);
    EXPECT_EQ(copy.m_Value, -129);

    // A long value leaves the inline storage; copies stay independent.
    CBerDataOctetString longText;
    longText.SetBytesFromText(std::u16string(200, u'x'));
    CBerDataOctetString copied;
    copied.CopyFrom(longText);
    // Changing the source after the copy must not show in the copy, so the 200 bytes were
    // duplicated rather than shared.
    longText.m_CodedBytes[0] = 'y';
    EXPECT_EQ(copied.ToText(), std::u16string(200, u'x'));
}

// Only a leading 1.3 merges into one byte, 40 * 1 + 3 = 0x2B. Every other arc is base 128 with the
// high bit set on all its bytes but the last. So 300 = 2 * 128 + 44 gives 0x82 0x2C, and 16384 =
// 128^2 gives 0x81 0x80 0x00.
TEST(BerObjId, EncodesArcsBase128AndCombinesOnlyThePrefix13)
{
    struct Case
    {
        const char16_t* text;
        Bytes contents;
    };
    const Case cases[] = {
        {u"1.3.6.1.2.1.1.5.0", {0x2B, 6, 1, 2, 1, 1, 5, 0}},
        {u"1.3.6.1.4.1.271828.1.1.1.2.1.1", {0x2B, 6, 1, 4, 1, 0x90, 0xCB, 0x54, 1, 1, 1, 2, 1, 1}},
        {u"1.3.0.127.128.300.16384", {0x2B, 0x00, 0x7F, 0x81, 0x00, 0x82, 0x2C, 0x81, 0x80, 0x00}},
        {u"1.3.4294967295", {0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
        // Outside 1.3 every arc stands alone: the library's peers know its OIDs in this form.
        {u"2.5", {0x02, 0x05}},
        {u"1.2.840", {0x01, 0x02, 0x86, 0x48}},
        {u"1", {0x01}},
        {u"", {}},
    };
    for (const Case& c : cases)
    {
        CBerDataObjIdString oid;
        oid.SetArcsFromText(c.text);
        EXPECT_EQ(ToBytes(oid.m_CodedBytes), c.contents) << Narrow(c.text);
        // Decoding the expected bytes must give back the exact input text. A leading 0x2B reads
        // back as 1.3, while any other first byte reads as one arc, as in 2.5 and 1.2.840.
        const auto back = Decoded<CBerDataObjIdString>(c.contents);
        EXPECT_EQ(back.ToDottedText(), c.text);
    }
}

TEST(BerObjId, DecodingDropsAnIncompleteLastArc)
{
    // 0x81 announces a further byte that never comes, so the unfinished arc is dropped instead of
    // failing the decode; a lone 0x2B still reads as 1.3.
    const auto oid = Decoded<CBerDataObjIdString>({0x2B, 0x06, 0x01, 0x81});
    EXPECT_EQ(oid.ToDottedText(), u"1.3.6.1");
    EXPECT_EQ(Decoded<CBerDataObjIdString>({0x2B}).ToDottedText(), u"1.3");
}

// A copy of a name takes its arcs as they are instead of decoding the bytes again: it must be
// what decoding them gives, also for bytes whose last arc is cut short, a long name past the
// inline room, and contents that arrive as raw bytes of another kind.
TEST(BerObjId, ACopyIsWhatDecodingTheBytesGives)
{
    // Forty arcs of 0x81 0x80 0x01, each 16385, make a 121-byte name.
    Bytes longName = {0x2B};
    for (int arc = 0; arc < 40; ++arc)
        longName.insert(longName.end(), {0x81, 0x80, 0x01});
    const Bytes cases[] = {{0x2B, 6, 1, 2, 1, 1, 5, 0}, {0x2B, 0x06, 0x01, 0x81}, {}, longName};
    for (const Bytes& contents : cases)
    {
        const auto source = Decoded<CBerDataObjIdString>(contents);
        CBerDataObjIdString copy;
        // The target starts with other arcs so that any leftovers from them would show in the
        // checks.
        copy.SetArcsFromText(u"9.9.9");
        copy.CopyFrom(source);
        EXPECT_EQ(ToBytes(copy.m_CodedBytes), contents);
        EXPECT_EQ(copy.ToDottedText(), source.ToDottedText());
        EXPECT_TRUE(copy.SameArcs(source));

        // A plain CBerCodedData carries no arcs, so copying from it must decode the bytes to reach
        // the same dotted form.
        CBerCodedData raw;
        raw.m_CodedBytes.assign(contents.data(), contents.size());
        CBerDataObjIdString fromRaw;
        fromRaw.CopyFrom(raw);
        EXPECT_EQ(fromRaw.ToDottedText(), source.ToDottedText()) << testing::PrintToString(contents);
    }
}

// Arcs are limited to 32 bits. 0x90 0x80 0x80 0x80 0x00 is 16 * 128^4 = 2^32 and fails, while 0x8F
// 0xFF 0xFF 0xFF 0x7F is 2^32 - 1 and reads. A failed decode leaves no arcs, so the dotted text is
// empty.
TEST(BerObjId, AnArcOf2To32OrMoreIsMalformed)
{
    struct Case
    {
        Bytes contents;
        const char16_t* dotted; // nullptr: malformed
    };
    const Case cases[] = {
        {{0x2B, 0x90, 0x80, 0x80, 0x80, 0x00}, nullptr},             // 2^32
        {{0x2B, 0x06, 0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}, nullptr}, // 2^39 - 1
        {{0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x05}, u"1.3.4294967295.5"},
        // Leading zero groups add no bits.
        {{0x2B, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, u"1.3.1"},
    };
    for (const Case& c : cases)
    {
        CBerDataObjIdString oid;
        oid.m_CodedBytes.assign(c.contents.data(), c.contents.size());
        EXPECT_EQ(oid.Decode(), c.dotted ? S_OK : E_INVALIDARG) << testing::PrintToString(c.contents);
        EXPECT_EQ(oid.ToDottedText(), c.dotted ? c.dotted : u"") << testing::PrintToString(c.contents);
    }
}

// Each piece of text becomes one arc through the decimal conversion: empty pieces vanish, letters
// end a number (12abc is 12, abc is 0), and 4294967296 wraps to 0 in 32 bits. In these cases
// blanks, plus and minus signs separate arcs just as dots do.
TEST(BerObjId, TextParsingFollowsTheDecimalConversion)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* dotted;
    };
    const Case cases[] = {
        {u".1.3.6.1.", u"1.3.6.1"},
        {u"1 3+6-1", u"1.3.6.1"},
        {u"1..3", u"1.3"},
        {u"1.3.abc.7", u"1.3.0.7"},
        {u"1.3.12abc.7", u"1.3.12.7"},
        {u"1.3.4294967296", u"1.3.0"},
        {u"1.3.4294967295", u"1.3.4294967295"},
    };
    for (const Case& c : cases)
    {
        CBerDataObjIdString oid;
        oid.SetArcsFromText(c.text);
        EXPECT_EQ(oid.ToDottedText(), c.dotted) << Narrow(c.text);
    }
}

TEST(BerObjId, TextGivesTheBytesThatEncodingItsArcsGives)
{
    // Reading a text encodes its arcs on the way; the bytes must be those of Encode().
    std::u16string longText = u"1.3.6.1.4.1.271828";
    // Each .16384 adds three bytes, so the name grows well past the inline room.
    for (int i = 0; i < 40; ++i)
        longText += u".16384";
    const std::u16string texts[] = {u"1.3.6.1.2.1.1.5.0", u"1.3", u"1 3", u"1.3abc.6", u"1.2.3", u"3.1",
                                    u"1.3.4294967295.128.0", u"1.3.4294967296", u"..1.3..", u"+-", u"x", longText};
    for (const std::u16string& text : texts)
    {
        CBerDataObjIdString fromText;
        fromText.SetArcsFromText(text);
        CBerDataObjIdString fromArcs;
        fromArcs.m_Arcs = fromText.m_Arcs;
        fromArcs.Encode();
        EXPECT_EQ(ToBytes(fromText.m_CodedBytes), ToBytes(fromArcs.m_CodedBytes)) << Narrow(text);
    }
    CBerDataObjIdString big;
    big.SetArcsFromText(longText);
    EXPECT_EQ(big.m_Arcs.size(), 47u);
    EXPECT_EQ(big.m_CodedBytes.size(), 1u + 4 + 3 + 40 * 3);
}

TEST(BerObjId, TextIsTheHexDumpNotTheDottedForm)
{
    CBerDataObjIdString oid;
    oid.SetArcsFromText(u"1.3.6");
    EXPECT_EQ(oid.ToText(), u"2 bytes: 2b 06 ");
}

// Compare returns +1 when the left name sorts first and -1 when it sorts after. Arcs compare as
// numbers, so 2 precedes 10, and a name that is a prefix of the other precedes it.
TEST(BerObjId, CompareSortsTheSmallerArcFirst)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int result;
    };
    const Case cases[] = {
        {u"1.3.6.1", u"1.3.6.1", 0},
        {u"1.3.6.1", u"1.3.6.2", +1},
        {u"1.3.6.2", u"1.3.6.1", -1},
        {u"1.3.6", u"1.3.6.1", +1},
        {u"1.3.6.1", u"1.3.6", -1},
        {u"1.3.2", u"1.3.10", +1},
        {u"1.3.4294967295", u"1.3.1", -1},
        {u"", u"", 0},
    };
    for (const Case& c : cases)
    {
        CBerDataObjIdString a, b;
        a.SetArcsFromText(c.a);
        b.SetArcsFromText(c.b);
        EXPECT_EQ(a.Compare(b), c.result) << Narrow(c.a) << " vs " << Narrow(c.b);
    }
}

// Each dotted token becomes one byte, with values above 255 stored as 255, and the byte count
// follows the token count, so 1.2.3 gives three bytes and empty text none. Decoding rebuilds the
// dotted text from the bytes, so a capped token reads back as 255.
TEST(BerIpAddress, EveryTokenIsOneByteCappedAt255)
{
    struct Case
    {
        const char16_t* text;
        Bytes contents;
        const char16_t* decoded;
    };
    const Case cases[] = {
        {u"192.168.1.300", {0xC0, 0xA8, 0x01, 0xFF}, u"192.168.1.255"},
        {u"10.0.0.1", {10, 0, 0, 1}, u"10.0.0.1"},
        {u"1.2.3", {1, 2, 3}, u"1.2.3"},
        {u"1.2.3.2147483648", {1, 2, 3, 255}, u"1.2.3.255"},
        {u"", {}, u""},
    };
    for (const Case& c : cases)
    {
        CBerDataIpAddressString ip;
        ip.m_Text = c.text;
        ip.Encode();
        EXPECT_EQ(ToBytes(ip.m_CodedBytes), c.contents) << Narrow(c.text);
        EXPECT_EQ(ip.ToText(), c.decoded);
        const auto back = Decoded<CBerDataIpAddressString>(c.contents);
        EXPECT_EQ(back.m_Text, c.decoded);
    }
}

// Lengths up to 127 take one byte. Above that, the first byte is 0x80 plus the count of big-endian
// bytes that follow, using as few as possible: 300 = 0x012C gives 0x82 0x01 0x2C. FieldSize
// predicts the field's byte count without encoding.
TEST(BerLength, EncodesShortAndLongForms)
{
    struct Case
    {
        uint32_t value;
        Bytes field;
    };
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x80}},
        {255, {0x81, 0xFF}},
        {300, {0x82, 0x01, 0x2C}},
        {65536, {0x83, 0x01, 0x00, 0x00}},
        {0xFFFFFFFFu, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases)
    {
        CBerLengthInteger32 length(c.value);
        EXPECT_EQ(ToBytes(length.m_CodedBytes), c.field) << c.value;
        EXPECT_EQ(CBerLengthInteger32::FieldSize(c.value), c.field.size());
        EXPECT_EQ(Decoded<CBerLengthInteger32>(c.field).m_Value, c.value);
        EXPECT_EQ(length.ToText(), FormatText("%u", c.value));
    }
    // Peers may pad the long form; it still reads.
    EXPECT_EQ(Decoded<CBerLengthInteger32>({0x82, 0x00, 0x05}).m_Value, 5u);
}

TEST(BerLength, ReadingChecksTheFieldAndTheBytesThatFollow)
{
    struct Case
    {
        Bytes field;
        size_t following;
        HRESULT result;
        uint32_t length;
    };
    // ReadField checks the declared length against the bytes left after the field: 5 with only 4
    // behind it fails with E_OUTOFMEMORY but still reports 5. The indefinite form 0x80, a count of
    // five bytes and 0xFF fail as malformed, and a field cut short reports length 0.
    const Case cases[] = {
        {{0x05}, 5, S_OK, 5},
        {{0x82, 0x01, 0x2C}, 300, S_OK, 300},
        {{0x81, 0x80}, 200, S_OK, 128},
        // Declared beyond the datagram.
        {{0x05}, 4, E_OUTOFMEMORY, 5},
        {{0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 10, E_OUTOFMEMORY, 0xFFFFFFFFu},
        // Indefinite form and more than four length bytes.
        {{0x80}, 10, E_INVALIDARG, 0},
        {{0x85, 0x00, 0x00, 0x00, 0x00, 0x01}, 10, E_INVALIDARG, 0},
        {{0xFF}, 200, E_INVALIDARG, 0},
        // Cut short inside the field.
        {{0x82, 0x01}, 0, E_OUTOFMEMORY, 0},
    };
    for (const Case& c : cases)
    {
        // The start value differs from every expected result, so a missing write of the length
        // would show.
        uint32_t length = 12345;
        std::u16string text;
        EXPECT_EQ(ReadLength(c.field, c.following, length, &text), c.result) << testing::PrintToString(c.field);
        if (c.result == E_INVALIDARG)
        {
            // rfind with position 0 checks that the error text starts with this prefix.
            EXPECT_EQ(text.rfind(u"Error: malformed BER length field: ", 0), 0u) << Narrow(text);
            continue;
        }
        EXPECT_EQ(length, c.length) << testing::PrintToString(c.field);
        if (c.result == E_OUTOFMEMORY)
        {
            EXPECT_EQ(text.rfind(u"Attempted to read beyond available buffer size, ", 0), 0u) << Narrow(text);
        }
    }
}

// 0xFF asks for 127 length bytes; Serialize refuses after taking only that first byte, so the read
// position stays at 1.
TEST(BerLength, LongFieldIsRefusedBeforeItsBytesAreRead)
{
    const Bytes datagram{0xFF, 0x01, 0x02, 0x03};
    CZelSerializingBuffer buffer;
    ASSERT_EQ(buffer.LoadData(datagram.data(), datagram.size()), S_OK);
    ASSERT_EQ(buffer.StartReadFrom(), S_OK);
    CBerLengthInteger32 length;
    EXPECT_EQ(length.Serialize(buffer), E_INVALIDARG);
    EXPECT_EQ(buffer.GetReadPosition(), 1u);
}

// Reading takes exactly the declared count of contents bytes and decodes them: 0x00 0xC8 gives 200
// and leaves one byte in the buffer.
TEST(BerCodedData, SerializeReadsTheDeclaredContentsAndRefusesMore)
{
    const Bytes datagram{0x00, 0xC8, 0x01};
    CZelSerializingBuffer buffer;
    ASSERT_EQ(buffer.LoadData(datagram.data(), datagram.size()), S_OK);
    ASSERT_EQ(buffer.StartReadFrom(), S_OK);
    CBerDataUnInteger32 number;
    ASSERT_EQ(number.Serialize(buffer, 2), S_OK);
    EXPECT_EQ(number.m_Value, 200u);

    CBerDataOctetString octets;
    // Asking for more bytes than remain fails before anything is stored.
    EXPECT_EQ(octets.Serialize(buffer, 0x7FFFFFFF), E_OUTOFMEMORY);
    EXPECT_TRUE(octets.m_CodedBytes.empty());

    ASSERT_EQ(buffer.StartReadFrom(), S_OK);
    CBerDataInteger32 tooLong;
    const Bytes six{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    ASSERT_EQ(buffer.LoadData(six.data(), six.size()), S_OK);
    ASSERT_EQ(buffer.StartReadFrom(), S_OK);
    EXPECT_EQ(tooLong.Serialize(buffer, 6), E_INVALIDARG);
    EXPECT_EQ(buffer.ErrorText(), u"Error: malformed BER contents: 6 bytes: 01 02 03 04 05 06 ");

    // In write mode Serialize appends only the contents, with no tag or length, so -129 comes out
    // as 0xFF 0x7F.
    ASSERT_EQ(buffer.StartWriteTo(), S_OK);
    CBerDataInteger32 value(-129);
    ASSERT_EQ(value.Serialize(buffer, 0), S_OK);
    EXPECT_EQ(buffer.CopyData(), (Bytes{0xFF, 0x7F}));
}

// The conversion reads an optional sign and the digits up to the first other character, and
// returns 0 when no digit comes first. It keeps 32 bits, so 4294967295 comes back as -1.
TEST(DecimalTextToInt, ReadsSignAndDigitsUpToTheFirstOtherCharacter)
{
    EXPECT_EQ(DecimalTextToInt(u"123"), 123);
    EXPECT_EQ(DecimalTextToInt(u"-17x"), -17);
    EXPECT_EQ(DecimalTextToInt(u"+5"), 5);
    EXPECT_EQ(DecimalTextToInt(u"x5"), 0);
    EXPECT_EQ(DecimalTextToInt(u""), 0);
    EXPECT_EQ(DecimalTextToInt(u"4294967295"), -1);
}
