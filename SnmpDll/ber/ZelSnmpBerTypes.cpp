#include "ber/ZelSnmpBerTypes.h"

#include "ZelCStringConversions.h"
#include "base/TextFormat.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZelSnmp {

namespace {

bool IsTokenSeparator(char16_t c)
{
    // All four are below 64: one bit test.
    constexpr uint64_t kSeparators = (1ull << u'.') | (1ull << u' ') | (1ull << u'+') | (1ull << u'-');
    return c < 64 && ((kSeparators >> c) & 1);
}

// Calls f for every non-empty token between separators.
template <class F>
void ForEachToken(std::u16string_view text, F&& f)
{
    size_t start = 0;
    while (start < text.size())
    {
        while (start < text.size() && IsTokenSeparator(text[start]))
            ++start;
        size_t end = start;
        while (end < text.size() && !IsTokenSeparator(text[end]))
            ++end;
        if (end > start)
            f(text.substr(start, end - start));
        start = end;
    }
}

void AppendDecimal(std::u16string& text, uint32_t value)
{
    char16_t digits[10];
    int n = 0;
    do
    {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        text.push_back(digits[--n]);
}

// Bytes of an arc in base 128: 1 to 5.
int Base128Groups(uint32_t arc) { return arc < 0x80 ? 1 : (std::bit_width(arc) + 6) / 7; }

// Writes the arc in base 128, most significant group first; returns the end.
uint8_t* AppendBase128(uint8_t* out, uint32_t arc)
{
    for (int g = Base128Groups(arc) - 1; g > 0; --g)
        *out++ = static_cast<uint8_t>(((arc >> (7 * g)) & 0x7F) | 0x80);
    *out++ = static_cast<uint8_t>(arc & 0x7F);
    return out;
}

// Eight bytes into eight 32-bit values: unpacked and stored in vector registers where the
// processor has them, rather than one by one.
void WidenEight(uint32_t* to, const uint8_t* from)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i halves = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(halves, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), _mm_unpackhi_epi16(halves, zero));
#else
    for (int k = 0; k < 8; ++k)
        to[k] = from[k];
#endif
}

// The last four bytes of contents of up to five, big-endian, shorter forms extended on the
// left with fill bytes (0x00 or 0xFF): the leading byte of a five-byte form is shifted out.
uint32_t ContentsValue(const CZelByteArray& coded, uint32_t fill)
{
    uint32_t value = fill;
    for (const uint8_t byte : coded)
        value = (value << 8) | byte;
    return value;
}

// Five contents bytes hold a 32-bit value only when the first byte just extends the other
// four: a zero before an unsigned value whose top bit is set, or, for a signed value, 0xFF
// before a negative one. Any other first byte makes a number of 33 bits or more, which must
// not be read as its low 32 bits (2^32 + 42 is not 42).
bool FiveBytesFit(const CZelByteArray& coded, bool isSigned)
{
    return coded[0] == 0x00 || (isSigned && coded[0] == 0xFF && (coded[1] & 0x80));
}

} // namespace

std::u16string HexDumpText(const uint8_t* bytes, size_t count)
{
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text = FormatText("%d bytes: ", static_cast<int>(count));
    const size_t head = text.size();
    text.resize(head + count * 3);
    char16_t* out = text.data() + head;
    for (size_t i = 0; i < count; ++i)
    {
        *out++ = kDigits[bytes[i] >> 4];
        *out++ = kDigits[bytes[i] & 0x0F];
        *out++ = u' ';
    }
    return text;
}

int32_t DecimalTextToInt(std::u16string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + static_cast<uint32_t>(text[i] - u'0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// --- CBerCodedData ---------------------------------------------------------------------

std::u16string CBerCodedData::ToText() const { return HexDump(); }

namespace {

// Failures are rare; their texts are made out of the way of the reading code.
[[gnu::noinline, gnu::cold]] HRESULT ContentsBeyondData(CZelSerializer& serializer, uint32_t contentLength)
{
    serializer.SetError(E_OUTOFMEMORY, FormatText("Attempted to read beyond available buffer size, "
                                                  "%u contents bytes declared, %llu left",
                                                  contentLength,
                                                  static_cast<unsigned long long>(serializer.GetReadRemaining())));
    return serializer.ErrorCode();
}

} // namespace

uint8_t* CBerValueRoom::Take(size_t count)
{
    if (count > m_Planned - m_Used)
        return nullptr;
    if (m_Capacity < m_Planned)
    {
        // Nothing is handed out from a block smaller than the plan, so it can go.
        m_Bytes = std::make_unique_for_overwrite<uint8_t[]>(m_Planned);
        m_Capacity = m_Planned;
    }
    uint8_t* bytes = m_Bytes.get() + m_Used;
    m_Used += count;
    return bytes;
}

HRESULT CBerCodedData::Serialize(CZelSerializer& serializer, uint32_t contentLength)
{
    if (serializer.IsWriting())
        return serializer.Write(m_CodedBytes.data(), m_CodedBytes.size());
    return Read(serializer, contentLength, nullptr);
}

[[gnu::noinline, gnu::cold]] HRESULT CBerCodedData::MalformedContents(CZelSerializer& serializer) const
{
    serializer.SetError(E_INVALIDARG, FormatText("Error: malformed BER contents: %s", Narrow(HexDump()).c_str()));
    return serializer.ErrorCode();
}

HRESULT CBerCodedData::ReadElsewhere(CZelSerializer& serializer, uint32_t contentLength, CBerValueRoom* room)
{
    // The length comes from the datagram: the bytes must be there before room is made for them.
    if (!serializer.CanRead(contentLength))
        return ContentsBeyondData(serializer, contentLength);
    uint8_t* borrowed = contentLength > m_CodedBytes.capacity() && room ? room->Take(contentLength) : nullptr;
    if (borrowed)
        m_CodedBytes.borrow_for_overwrite(borrowed, contentLength);
    else
        m_CodedBytes.resize_for_overwrite(contentLength);
    if (FAILED(serializer.Read(m_CodedBytes.data(), contentLength)))
        return serializer.ErrorCode();
    if (FAILED(DecodeRead()))
        return MalformedContents(serializer);
    return serializer.ErrorCode();
}

void CBerCodedData::CopyFrom(const CBerCodedData& other)
{
    m_CodedBytes = other.m_CodedBytes;
    Decode();
}

CBerCodedData& CBerCodedData::Assign(const CBerCodedData& other)
{
    CopyFrom(other);
    return *this;
}

void CBerCodedData::SetBytesFromText(std::u16string_view text)
{
    // Communities and most texts are ASCII, whose UTF-8 is the characters themselves.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; }))
    {
        m_CodedBytes.resize_for_overwrite(text.size());
        std::transform(text.begin(), text.end(), m_CodedBytes.begin(), [](char16_t c) { return static_cast<uint8_t>(c); });
        return;
    }
    const std::string utf8 = WtoA(text);
    m_CodedBytes.assign(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
}

// --- Integer32 -------------------------------------------------------------------------

void CBerDataInteger32::Encode()
{
    const auto v = static_cast<uint32_t>(m_Value);
    const uint8_t four[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                             static_cast<uint8_t>(v)};
    size_t start = 0;
    while (4 - start >= 2)
    {
        const bool nextTopBit = four[start + 1] & 0x80;
        if ((four[start] == 0xFF && nextTopBit) || (four[start] == 0x00 && !nextTopBit))
            ++start;
        else
            break;
    }
    m_CodedBytes.assign(four + start, 4 - start);
}

HRESULT CBerDataInteger32::Decode()
{
    m_Value = 0;
    if (m_CodedBytes.size() > 5 || (m_CodedBytes.size() == 5 && !FiveBytesFit(m_CodedBytes, true)))
        return E_INVALIDARG;
    if (m_CodedBytes.empty())
        return S_OK;
    const size_t first = m_CodedBytes.size() == 5 ? 1 : 0;
    m_Value = static_cast<int32_t>(ContentsValue(m_CodedBytes, (m_CodedBytes[first] & 0x80) ? 0xFFFFFFFFu : 0u));
    return S_OK;
}

std::u16string CBerDataInteger32::ToText() const { return FormatText("%d", m_Value); }

// --- UnInteger32 and TimeTicks -----------------------------------------------------------

void CBerDataUnInteger32::Encode()
{
    const uint32_t v = m_Value;
    const uint8_t five[5] = {0, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                             static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    size_t start = 0;
    while (5 - start >= 2 && five[start] == 0x00 && !(five[start + 1] & 0x80))
        ++start;
    m_CodedBytes.assign(five + start, 5 - start);
}

HRESULT CBerDataUnInteger32::Decode()
{
    m_Value = 0;
    if (m_CodedBytes.size() > 5 || (m_CodedBytes.size() == 5 && !FiveBytesFit(m_CodedBytes, false)))
        return E_INVALIDARG;
    if (!m_CodedBytes.empty())
        m_Value = ContentsValue(m_CodedBytes, 0u);
    return S_OK;
}

std::u16string CBerDataUnInteger32::ToText() const { return FormatText("%u", m_Value); }

std::u16string CBerDataTimeTicks::ToText() const
{
    const uint32_t v = m_Value;
    const std::u16string clock = FormatText("%u:%02u:%02u.%02u", v / 360000, v / 6000 % 60, v / 100 % 60, v % 100);
    return FormatText("%u  %s", v, Narrow(clock).c_str());
}

// --- OctetString -----------------------------------------------------------------------

std::u16string CBerDataOctetString::ToText() const
{
    const auto* bytes = reinterpret_cast<const char*>(m_CodedBytes.data());
    const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, m_CodedBytes.size()));
    return AtoW(std::string_view(bytes, zero ? static_cast<size_t>(zero - bytes) : m_CodedBytes.size()));
}

// --- ObjId -----------------------------------------------------------------------------

void CBerDataObjIdString::Encode()
{
    // Sized exactly first, so that a name of a dozen arcs stays in the inline room.
    const size_t first = m_Arcs.size() >= 2 && m_Arcs[0] == 1 && m_Arcs[1] == 3 ? 2 : 0;
    size_t size = first ? 1 : 0;
    for (size_t i = first; i < m_Arcs.size(); ++i)
        size += Base128Groups(m_Arcs[i]);
    m_CodedBytes.resize_for_overwrite(size);
    uint8_t* out = m_CodedBytes.data();
    if (first)
        *out++ = 0x2B;
    for (size_t i = first; i < m_Arcs.size(); ++i)
        out = AppendBase128(out, m_Arcs[i]);
}

HRESULT CBerDataObjIdString::Decode() { return DecodeArcs(m_CodedBytes.data(), m_CodedBytes.size()); }

HRESULT CBerDataObjIdString::DecodeArcs(const uint8_t* contents, size_t size)
{
    // At most one arc per byte, and two for the leading 0x2B.
    m_Arcs.resize_for_overwrite(size + 1);
    uint32_t* arc = m_Arcs.data();
    const uint8_t* byte = contents;
    const uint8_t* const end = byte + size;
    if (byte != end && *byte == 0x2B)
    {
        *arc++ = 1;
        *arc++ = 3;
        ++byte;
    }
    while (byte != end)
    {
        // Most arcs are below 128, one byte each: eight such bytes in a row are eight arcs.
        for (uint64_t eight; end - byte >= 8; byte += 8, arc += 8)
        {
            std::memcpy(&eight, byte, 8);
            if (eight & 0x8080808080808080u)
                break;
            WidenEight(arc, byte);
        }
        while (byte != end && *byte < 0x80)
            *arc++ = *byte++;
        if (byte == end)
            break;
        // One arc: base-128 groups up to a byte without the top bit. A last arc cut short is
        // dropped; an arc beyond 32 bits is malformed rather than cut to its low bits.
        uint32_t accumulator = 0;
        uint8_t group;
        do
        {
            group = *byte++;
            if (accumulator >> 25)
            {
                m_Arcs.clear();
                return E_INVALIDARG;
            }
            accumulator = (accumulator << 7) | (group & 0x7Fu);
        } while ((group & 0x80) && byte != end);
        if (!(group & 0x80))
            *arc++ = accumulator;
    }
    m_Arcs.resize_for_overwrite(static_cast<size_t>(arc - m_Arcs.data()));
    return S_OK;
}

void CBerDataObjIdString::CopyFrom(const CBerCodedData& other)
{
    if (typeid(other) != typeid(CBerDataObjIdString))
    {
        CBerCodedData::CopyFrom(other);
        return;
    }
    m_CodedBytes = other.m_CodedBytes;
    m_Arcs = static_cast<const CBerDataObjIdString&>(other).m_Arcs;
}

std::u16string CBerDataObjIdString::ToDottedText() const
{
    std::u16string text;
    text.reserve(m_Arcs.size() * 4);
    for (size_t i = 0; i < m_Arcs.size(); ++i)
    {
        if (i)
            text.push_back(u'.');
        AppendDecimal(text, m_Arcs[i]);
    }
    return text;
}

void CBerDataObjIdString::SetArcsFromText(std::u16string_view text)
{
    // One pass over the characters that converts each token and encodes its arc at once, as
    // Encode() would. A token's value is its leading digits: '+' and '-' separate tokens, so
    // none starts with a sign. Tokens have a separator between them, so there are at most half
    // as many as characters, rounded up, and an arc takes no more bytes than its token has
    // characters (10 < 2^7): the bytes of a usual name are made on the stack and then fit the
    // inline room.
    m_Arcs.resize_for_overwrite(text.size() / 2 + 1);
    uint8_t local[128];
    uint8_t* coded = local;
    if (text.size() > sizeof local)
    {
        m_CodedBytes.resize_for_overwrite(text.size());
        coded = m_CodedBytes.data();
    }
    uint32_t* arc = m_Arcs.data();
    uint8_t* out = coded;
    uint32_t value = 0;
    bool inToken = false;
    const char16_t* const end = text.data() + text.size();
    for (const char16_t* c = text.data(); c != end; ++c)
    {
        if (const uint32_t digit = static_cast<uint32_t>(*c) - u'0'; digit <= 9)
        {
            value = value * 10 + digit;
            inToken = true;
        }
        else if (IsTokenSeparator(*c))
        {
            if (inToken)
            {
                *arc++ = value;
                out = AppendBase128(out, value);
                value = 0;
                inToken = false;
            }
        }
        else
        {
            // The rest of the token adds nothing to its value.
            while (c + 1 != end && !IsTokenSeparator(c[1]))
                ++c;
            inToken = true;
        }
    }
    if (inToken)
    {
        *arc++ = value;
        out = AppendBase128(out, value);
    }
    m_Arcs.resize_for_overwrite(static_cast<size_t>(arc - m_Arcs.data()));
    size_t size = static_cast<size_t>(out - coded);
    // 1.3 shares one byte: the two bytes written for them become 0x2B.
    const uint8_t* bytes = coded;
    if (m_Arcs.size() >= 2 && m_Arcs[0] == 1 && m_Arcs[1] == 3)
    {
        coded[1] = 0x2B;
        ++bytes;
        --size;
    }
    if (coded == local)
        m_CodedBytes.assign(bytes, size);
    else
    {
        std::memmove(coded, bytes, size);
        m_CodedBytes.resize_for_overwrite(size);
    }
}

int CBerDataObjIdString::Compare(const CBerDataObjIdString& other) const
{
    const size_t common = std::min(m_Arcs.size(), other.m_Arcs.size());
    for (size_t i = 0; i < common; ++i)
        if (m_Arcs[i] != other.m_Arcs[i])
            return m_Arcs[i] < other.m_Arcs[i] ? 1 : -1;
    if (m_Arcs.size() == other.m_Arcs.size())
        return 0;
    return m_Arcs.size() < other.m_Arcs.size() ? 1 : -1;
}

// --- IpAddress -------------------------------------------------------------------------

void CBerDataIpAddressString::Encode()
{
    m_CodedBytes.clear();
    ForEachToken(m_Text, [this](std::u16string_view token) {
        const int64_t magnitude = std::abs(static_cast<int64_t>(DecimalTextToInt(token)));
        m_CodedBytes.push_back(static_cast<uint8_t>(std::min<int64_t>(magnitude, 255)));
    });
}

HRESULT CBerDataIpAddressString::Decode()
{
    m_Text.clear();
    for (size_t i = 0; i < m_CodedBytes.size(); ++i)
    {
        if (i)
            m_Text.push_back(u'.');
        AppendDecimal(m_Text, m_CodedBytes[i]);
    }
    return S_OK;
}

HRESULT CBerDataIpAddressString::DecodeRead()
{
    m_Text.clear();
    return S_OK;
}

std::u16string CBerDataIpAddressString::ToText() const
{
    CBerDataIpAddressString decoded;
    decoded.m_CodedBytes = m_CodedBytes;
    decoded.Decode();
    return decoded.m_Text;
}

// --- Length ----------------------------------------------------------------------------

uint32_t CBerLengthInteger32::EncodeField(uint32_t length, uint8_t* out)
{
    if (length < 0x80)
    {
        out[0] = static_cast<uint8_t>(length);
        return 1;
    }
    const uint32_t size = FieldSize(length);
    const uint32_t n = size - 1;
    out[0] = static_cast<uint8_t>(0x80 | n);
    for (uint32_t i = 0; i < n; ++i)
        out[1 + i] = static_cast<uint8_t>(length >> (8 * (n - 1 - i)));
    return size;
}

void CBerLengthInteger32::Encode()
{
    uint8_t field[kMaxFieldSize];
    m_CodedBytes.assign(field, EncodeField(m_Value, field));
}

HRESULT CBerLengthInteger32::Decode()
{
    m_Value = 0;
    if (m_CodedBytes.empty())
        return S_OK;
    const uint8_t first = m_CodedBytes[0];
    if (first < 0x80)
    {
        if (m_CodedBytes.size() != 1)
            return E_INVALIDARG;
        m_Value = first;
        return S_OK;
    }
    const size_t n = first & 0x7F;
    // 0x80 is the indefinite form, which SNMP never uses; more than four bytes do not fit.
    if (n == 0 || n > 4 || m_CodedBytes.size() != n + 1)
        return E_INVALIDARG;
    uint32_t value = 0;
    for (size_t i = 1; i <= n; ++i)
        value = (value << 8) | m_CodedBytes[i];
    m_Value = value;
    return S_OK;
}

std::u16string CBerLengthInteger32::ToText() const { return FormatText("%u", m_Value); }

HRESULT CBerLengthInteger32::ReadRestOfField(CZelSerializer& serializer, uint8_t first, uint32_t& length,
                                             CZelByteArray* field)
{
    CBerLengthInteger32 read;
    read.m_CodedBytes.push_back(first);
    length = 0;
    const size_t more = first & 0x7F;
    // A field of more than four length bytes is refused before any of them is read.
    if ((first & 0x80) && more >= 1 && more <= 4)
    {
        for (size_t i = 0; i < more; ++i)
        {
            uint8_t byte = 0;
            if (FAILED(serializer.Read(&byte, 1)))
            {
                if (field)
                    *field = read.m_CodedBytes;
                return serializer.ErrorCode();
            }
            read.m_CodedBytes.push_back(byte);
        }
    }
    if (field)
        *field = read.m_CodedBytes;
    if (FAILED(read.Decode()))
    {
        serializer.SetError(E_INVALIDARG, FormatText("Error: malformed BER length field: %s", Narrow(read.HexDump()).c_str()));
        return serializer.ErrorCode();
    }
    length = read.m_Value;
    // Contents never reach beyond the datagram; a larger length would only make a reader
    // allocate or wait for bytes that are not there.
    if (!serializer.CanRead(length))
        serializer.SetError(E_OUTOFMEMORY, FormatText("Attempted to read beyond available buffer size, "
                                                      "length %u declared, %llu left",
                                                      length,
                                                      static_cast<unsigned long long>(serializer.GetReadRemaining())));
    return serializer.ErrorCode();
}

HRESULT CBerLengthInteger32::Serialize(CZelSerializer& serializer, uint32_t)
{
    if (serializer.IsWriting())
        return serializer.Write(m_CodedBytes.data(), m_CodedBytes.size());
    m_CodedBytes.clear();
    m_Value = 0;
    uint8_t first = 0;
    if (FAILED(serializer.Read(&first, 1)))
        return serializer.ErrorCode();
    return ReadRestOfField(serializer, first, m_Value, &m_CodedBytes);
}

} // namespace ZelSnmp
