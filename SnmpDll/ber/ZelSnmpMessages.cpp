/*
 * Writes and reads SNMP version 1 and 2c messages as nested BER tag-length-value triples. A
 * binding pairs an OID name triple with a value triple whose kind can change on every read. The
 * binding list keeps its bindings in reusable raw blocks and its long values in one shared room. A
 * PDU wraps request id, error status, error index and the list, and a message wraps version,
 * community and PDU. Writing measures the list once and passes that length down, while reading
 * descends field by field. Each step stops at the first failure, leaving the error in the
 * serializer and returning its ErrorCode().
 */
#include "ber/ZelSnmpMessages.h"

#include "ZelCStringConversions.h"
#include "base/TextFormat.h"

#include <cctype>
#include <cstring>
#include <locale.h>
#include <new>
#include <stdexcept>
#include <wctype.h>

namespace ZelSnmp {

namespace {

// Letters, digits, punctuation and blanks of the wide-character classification, whatever
// locale the host process has chosen.
bool IsPrintable(char32_t c)
{
    // Built once, on the first call, and shared by every later call; Get() gives null when the
    // platform has no such locale.
    static const CLocaleHandle unicodeLocale(LC_CTYPE_MASK, "C.UTF-8");
    const locale_t unicode = unicodeLocale.Get();
    // Without the Unicode locale only characters below 0x80 can pass, classified by <cctype> as
    // letters, digits, punctuation, space or tab.
    if (!unicode)
        return c < 0x80 && (std::isalnum(static_cast<int>(c)) || std::ispunct(static_cast<int>(c)) || c == ' ' || c == '\t');
    const auto w = static_cast<wint_t>(c);
    return iswalpha_l(w, unicode) || iswdigit_l(w, unicode) || iswpunct_l(w, unicode) || iswblank_l(w, unicode);
}

bool AllPrintable(std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is tested as it stands.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (!IsPrintable(c))
            return false;
    }
    return true;
}

// Well-formed UTF-8 whose zero bytes, if any, are one run at the very end.
bool IsDisplayableUtf8(const CZelByteArray& bytes)
{
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    size_t end = bytes.size();
    // Trailing zero bytes are set aside before the check, so 41 42 00 00 passes as "AB", while 41
    // 00 42 fails at the find below.
    while (end > 0 && data[end - 1] == 0)
        --end;
    const std::string_view text(data, end);
    return text.find('\0') == std::string_view::npos && ZelCStringConversions::IsWellFormedUtf8(text);
}

void ReplaceAll(std::u16string& text, char16_t c, std::u16string_view with)
{
    // The next search starts after the inserted text, so a replacement that itself contains c is
    // never scanned again.
    for (size_t at = text.find(c); at != std::u16string::npos; at = text.find(c, at + with.size()))
        text.replace(at, 1, with);
}

// Out of line and marked cold, so the read paths that reach it only on failure stay small; the
// type's name fills the format's %s.
[[gnu::noinline, gnu::cold]] void SetSerializerError(CZelSerializer& serializer, HRESULT code, const char* format,
                                                     uint8_t type)
{
    serializer.SetError(code, FormatText(format, Narrow(BerTypeName(type)).c_str()));
}

} // namespace

// Display name of a tag for texts and error messages; a tag not listed gives its hex form, so 0x99
// gives "x99 (not recognized)".
std::u16string BerTypeName(uint8_t type)
{
    switch (type)
    {
    case kTypeInteger32: return u"Integer32";
    case kTypeOctetString: return u"OctetString";
    case kTypeNull: return u"Null";
    case kTypeObjId: return u"ObjId";
    case kTypeSequence: return u"Sequence";
    case kTypeIpAddress: return u"IpAddress";
    case kTypeCounter32: return u"Counter32";
    case kTypeGauge32: return u"Gauge32";
    case kTypeTimeTicks: return u"TimeTicks";
    case kTypeOpaque: return u"Opaque";
    case kTypeCounter64: return u"Counter64";
    case kTypeUInteger32: return u"UInteger32";
    case kTypeNoSuchObject: return u"NoSuchObject";
    case kTypeNoSuchInstance: return u"NoSuchInstance";
    case kTypeEndOfMibView: return u"EndOfMibView";
    case kPduGetRequest: return u"Pdu_GetRequest";
    case kPduGetNextRequest: return u"Pdu_GetNextRequest";
    case kPduGetResponse: return u"Pdu_GetResponse";
    case kPduSetRequest: return u"Pdu_SetRequest";
    case kPduGetBulkRequest: return u"Pdu_GetBulkRequest";
    default: return FormatText("x%02x (not recognized)", type);
    }
}

// -1 gives "Unknown"; a number other than the two known versions is shown with "(not recognized)".
std::u16string SnmpVersionText(int version)
{
    switch (version)
    {
    case -1: return u"Unknown";
    case CSnmpMessage::kVersion1: return u"V1";
    case CSnmpMessage::kVersion2c: return u"V2c";
    default: return FormatText("%d (not recognized)", version);
    }
}

// --- CBerTripleBase --------------------------------------------------------------------

HRESULT CBerTripleBase::WriteTypeAndLength(CZelSerializer& serializer, uint32_t contentLength) const
{
    // Short form: the whole header is two bytes, so a 14-byte content length gives 30 0E for a
    // sequence.
    if (contentLength < 0x80)
    {
        const uint8_t head[2] = {m_Type, static_cast<uint8_t>(contentLength)};
        return serializer.Write(head, 2);
    }
    uint8_t head[1 + CBerLengthInteger32::kMaxFieldSize];
    head[0] = m_Type;
    // Long form: 300 gives the field 82 01 2C, so the header is 1 + 3 = 4 bytes.
    const uint32_t size = 1 + CBerLengthInteger32::EncodeField(contentLength, head + 1);
    return serializer.WriteBytes(head, static_cast<int>(size));
}

HRESULT CBerTripleBase::ReadTypeAndLongLength(CZelSerializer& serializer, uint8_t& type, uint32_t& length)
{
    // The sequences around the bindings of a large answer have one or two length bytes; their
    // contents may reach into the next chunks.
    if (const uint8_t* head = serializer.PeekRead(4); head && (head[1] == 0x81 || head[1] == 0x82))
    {
        // For 30 82 01 2C the field is 3 bytes and the value (0x01 << 8) | 0x2C = 300; for 30 81
        // C8 the field is 2 bytes and the value 200.
        const uint32_t fieldSize = head[1] == 0x81 ? 2 : 3;
        const uint32_t value = head[1] == 0x81 ? head[2] : (uint32_t{head[2]} << 8) | head[3];
        // The sum is taken in 64 bits so that it cannot wrap. The fast path is taken only when the
        // header and all of its contents are at hand; otherwise the byte-by-byte reading below
        // makes the checks.
        if (serializer.CanRead(uint64_t{1} + fieldSize + value))
        {
            type = head[0];
            length = value;
            serializer.SkipRead(1 + fieldSize);
            return S_OK;
        }
    }
    // Slow path: the type byte, then a length field with all of ReadField's checks.
    length = 0;
    if (FAILED(serializer.Read(&type, 1)))
        return serializer.ErrorCode();
    return CBerLengthInteger32::ReadField(serializer, length);
}

// --- CBerTripleWithData ----------------------------------------------------------------

CBerTripleWithData::CBerTripleWithData(uint8_t type) : CBerTripleBase(type)
{
    // Every binding starts with an OID name and a NULL value: those two need no dispatch.
    if (type == kTypeObjId)
        m_Data = new (m_Storage) CBerDataObjIdString;
    else if (type != kTypeNull)
        CBerTripleWithData::SetType(type);
}

CBerTripleWithData::~CBerTripleWithData() { DestroyData(); }

void CBerTripleWithData::DestroyData()
{
    if (m_Data)
        m_Data->~CBerCodedData();
    m_Data = nullptr;
}

void CBerTripleWithData::SetType(uint8_t type)
{
    // The old value is destroyed before the new one is built in the same storage; a Null kind
    // leaves m_Data null.
    DestroyData();
    m_Type = type;
    void* at = m_Storage;
    switch (type)
    {
    case kTypeInteger32:
        // Value 0, encoded at once.
        m_Data = new (at) CBerDataInteger32;
        // Contents 00 are the minimal encoding of 0, so a new integer triple can be written
        // without calling Encode.
        m_Data->m_CodedBytes.push_back(0);
        break;
    case kTypeOctetString: m_Data = new (at) CBerDataOctetString; break;
    case kTypeNull: break;
    case kTypeObjId: m_Data = new (at) CBerDataObjIdString; break;
    case kTypeIpAddress: m_Data = new (at) CBerDataIpAddressString; break;
    case kTypeCounter32:
    case kTypeGauge32:
    case kTypeUInteger32: m_Data = new (at) CBerDataUnInteger32; break;
    case kTypeTimeTicks: m_Data = new (at) CBerDataTimeTicks; break;
    // Opaque, Counter64, the exception kinds and unknown tags keep only their raw contents.
    default: m_Data = new (at) CBerCodedData; break;
    }
}

uint32_t CBerTripleWithData::GetContentLength() const
{
    // A Null triple, which has no value object, has content length 0 and is written as its two
    // header bytes.
    return m_Data ? static_cast<uint32_t>(m_Data->m_CodedBytes.size()) : 0;
}

HRESULT CBerTripleWithData::Serialize(CZelSerializer& serializer)
{
    if (serializer.IsWriting())
    {
        if (FAILED(WriteTypeAndLength(serializer)))
            return serializer.ErrorCode();
        // The value writes its contents after the header; a failure lands in the serializer, whose
        // code is returned.
        if (m_Data)
            m_Data->Serialize(serializer, 0);
        return serializer.ErrorCode();
    }
    return Read(serializer, nullptr);
}

HRESULT CBerTripleWithData::Read(CZelSerializer& serializer, CBerValueRoom* room)
{
    uint8_t type = 0;
    uint32_t length = 0;
    if (FAILED(ReadTypeAndLength(serializer, type, length)))
        return serializer.ErrorCode();
    // A value of the same kind is read over: everything it holds comes from the bytes read.
    if (type != m_Type)
        SetType(type);
    if (m_Data)
        m_Data->Read(serializer, length, room);
    return serializer.ErrorCode();
}

void CBerTripleWithData::CopyFrom(const CBerTripleWithData& other)
{
    // Copying onto itself would destroy the source's value in SetType before reading it.
    if (&other == this)
        return;
    SetType(other.m_Type);
    if (m_Data && other.m_Data)
        m_Data->CopyFrom(*other.m_Data);
}

std::u16string CBerTripleWithData::ToText() const { return m_Data ? m_Data->ToText() : std::u16string(); }

const CBerDataInteger32* CBerTripleWithData::AsInteger32() const
{
    // Each As… accessor gives a typed view chosen by m_Type, or nullptr for any other kind.
    return m_Type == kTypeInteger32 ? static_cast<const CBerDataInteger32*>(m_Data) : nullptr;
}

const CBerDataUnInteger32* CBerTripleWithData::AsUnsigned32() const
{
    // TimeTicks counts here because its value class derives from the unsigned one.
    const bool isUnsigned = m_Type == kTypeCounter32 || m_Type == kTypeGauge32 || m_Type == kTypeTimeTicks ||
                            m_Type == kTypeUInteger32;
    return isUnsigned ? static_cast<const CBerDataUnInteger32*>(m_Data) : nullptr;
}

const CBerDataOctetString* CBerTripleWithData::AsOctetString() const
{
    return m_Type == kTypeOctetString ? static_cast<const CBerDataOctetString*>(m_Data) : nullptr;
}

const CBerDataObjIdString* CBerTripleWithData::AsObjId() const
{
    return m_Type == kTypeObjId ? static_cast<const CBerDataObjIdString*>(m_Data) : nullptr;
}

const CBerDataIpAddressString* CBerTripleWithData::AsIpAddress() const
{
    return m_Type == kTypeIpAddress ? static_cast<const CBerDataIpAddressString*>(m_Data) : nullptr;
}

bool CBerTripleWithData::IsNullOrException() const
{
    return m_Type == kTypeNull || m_Type == kTypeNoSuchObject || m_Type == kTypeNoSuchInstance ||
           m_Type == kTypeEndOfMibView;
}

// Any kind other than INTEGER is left unchanged.
void CBerTripleWithData::SetInteger(int32_t value)
{
    if (m_Type != kTypeInteger32)
        return;
    auto* integer = static_cast<CBerDataInteger32*>(m_Data);
    integer->m_Value = value;
    integer->Encode();
}

void CBerTripleWithData::SetText(std::u16string_view text)
{
    // Only an OCTET STRING takes text; it is stored as UTF-8 without terminator.
    if (m_Type == kTypeOctetString)
        m_Data->SetBytesFromText(text);
}

void CBerTripleWithData::SetArcsFromText(std::u16string_view text)
{
    if (m_Type == kTypeObjId)
        static_cast<CBerDataObjIdString*>(m_Data)->SetArcsFromText(text);
}

void CBerTripleWithData::SetArcs(const CBerDataObjIdString& oid)
{
    if (m_Type != kTypeObjId)
        return;
    // Encoded from the arcs, never copied from bytes that an agent sent in another form.
    auto* own = static_cast<CBerDataObjIdString*>(m_Data);
    own->m_Arcs = oid.m_Arcs;
    own->Encode();
}

// A triple of another kind gives 0, the same as an integer holding 0.
int32_t CBerTripleWithData::GetInteger() const
{
    const CBerDataInteger32* integer = AsInteger32();
    return integer ? integer->m_Value : 0;
}

// --- CBerTripleObjId -------------------------------------------------------------------

HRESULT CBerTripleObjId::Serialize(CZelSerializer& serializer)
{
    // Writing is the same as for any triple; reading adds the check that the name is an OID.
    return serializer.IsWriting() ? CBerTripleWithData::Serialize(serializer) : Read(serializer, nullptr);
}

HRESULT CBerTripleObjId::Read(CZelSerializer& serializer, CBerValueRoom* room)
{
    if (FAILED(CBerTripleWithData::Read(serializer, room)))
        return serializer.ErrorCode();
    // A name of another kind is read whole, then refused with E_INVALIDARG; the triple keeps that
    // other kind.
    if (m_Type != kTypeObjId)
        SetSerializerError(serializer, E_INVALIDARG, "Error retrieving object: Expecting ObjID, received: %s", m_Type);
    return serializer.ErrorCode();
}

void CBerTripleObjId::CopyFrom(const CBerTripleWithData& other)
{
    // From a triple of another kind this becomes a fresh OID with no arcs, so it still holds an
    // OID.
    if (other.m_Type != kTypeObjId)
        SetType(kTypeObjId);
    else
        CBerTripleWithData::CopyFrom(other);
}

std::u16string CBerTripleObjId::ToText() const
{
    const CBerDataObjIdString* oid = AsObjId();
    // The dotted form of the arcs, in place of the hex dump that the base class would give.
    return oid ? oid->ToDottedText() : std::u16string();
}

// --- CSnmpVarbind ----------------------------------------------------------------------

uint32_t CSnmpVarbind::GetContentLength() const { return m_Name.GetEncodedLength() + m_Value.GetEncodedLength(); }

HRESULT CSnmpVarbind::Serialize(CZelSerializer& serializer)
{
    if (!serializer.IsWriting())
        return Read(serializer, nullptr);
    // Nearly every binding has one-byte lengths throughout: where the open window has room
    // for it, it is put there in one pass, the same bytes as writing its three triples.
    const uint32_t nameLength = m_Name.GetContentLength();
    const uint32_t valueLength = m_Value.GetContentLength();
    // Two inner headers of two bytes each plus both contents: a name of 8 bytes and a value of 2
    // give 14, and 16 bytes are written as 30 0E 06 08 … 02 02 ….
    const uint32_t length = 4 + nameLength + valueLength;
    // Since the total is below 0x80, both inner lengths are too, so every length fits one byte.
    // PeekWrite gives nullptr when the window lacks room.
    if (uint8_t* out = length < 0x80 ? serializer.PeekWrite(2 + length) : nullptr)
    {
        out[0] = m_Type;
        out[1] = static_cast<uint8_t>(length);
        out[2] = m_Name.m_Type;
        out[3] = static_cast<uint8_t>(nameLength);
        // nameLength is 0 whenever the name has no value object, so GetData() is dereferenced only
        // when it is set; the same holds for the value below.
        if (nameLength)
            CopySmall(out + 4, m_Name.GetData()->m_CodedBytes.data(), nameLength);
        out += 4 + nameLength;
        out[0] = m_Value.m_Type;
        out[1] = static_cast<uint8_t>(valueLength);
        if (valueLength)
            CopySmall(out + 2, m_Value.GetData()->m_CodedBytes.data(), valueLength);
        serializer.SkipWrite(2 + length);
        return serializer.ErrorCode();
    }
    // Slow path: sequence header, then the name and value triples, each with its own header.
    if (FAILED(WriteTypeAndLength(serializer)) || FAILED(m_Name.Serialize(serializer)))
        return serializer.ErrorCode();
    return m_Value.Serialize(serializer);
}

HRESULT CSnmpVarbind::Read(CZelSerializer& serializer, CBerValueRoom* room)
{
    // Nearly every binding has one-byte lengths throughout, a name that fits the name's own
    // room and all its bytes in the open window. Such a binding is taken from the window in one
    // pass with the checks that reading its three triples one by one makes; any other goes
    // triple by triple.
    // The name's type says that its value is an OID.
    auto* name = static_cast<CBerDataObjIdString*>(m_Name.GetData());
    const uint8_t* at = serializer.PeekRead(4);
    // The name's own room bounds nameLength so that ReadFromWindow never takes the long path.
    if (!at || at[0] != kTypeSequence || at[1] >= 0x80 || at[2] != kTypeObjId || at[3] >= 0x80 ||
        m_Name.m_Type != kTypeObjId || at[3] > name->m_CodedBytes.capacity())
        return ReadByTriples(serializer, room);
    const uint32_t length = at[1];
    const uint32_t nameLength = at[3];
    // The value's header within the binding and the binding within the window.
    if (6 + nameLength > 2 + length || !serializer.PeekRead(2 + length))
        return ReadByTriples(serializer, room);
    // The value's header comes right after the name's contents, at offset 4 + nameLength.
    const uint8_t valueType = at[4 + nameLength];
    const uint32_t valueLength = at[5 + nameLength];
    // A long-form value length, or contents past the binding's end, go to the slow path that
    // handles or refuses them.
    if (valueLength >= 0x80 || 6 + nameLength + valueLength > 2 + length)
        return ReadByTriples(serializer, room);

    // Skips the sequence and name headers; ReadFromWindow then copies and skips the name's
    // contents.
    serializer.SkipRead(4);
    if (FAILED(name->ReadFromWindow(serializer, at + 4, nameLength)))
        return serializer.ErrorCode();
    // Skips the value's two header bytes, already taken from at.
    serializer.SkipRead(2);
    if (valueType != m_Value.m_Type)
        m_Value.SetType(valueType);
    if (CBerCodedData* value = m_Value.GetData())
        value->Read(serializer, valueLength, room);
    return serializer.ErrorCode();
}

HRESULT CSnmpVarbind::ReadByTriples(CZelSerializer& serializer, CBerValueRoom* room)
{
    uint8_t type = 0;
    uint32_t length = 0;
    if (FAILED(ReadTypeAndLength(serializer, type, length)))
        return serializer.ErrorCode();
    if (type != kTypeSequence)
    {
        // The bindings are not read when the outer triple is no sequence.
        SetSerializerError(serializer, E_INVALIDARG, "Error: retrieved Varbind base type is not a sequence: %s", type);
        return serializer.ErrorCode();
    }
    if (FAILED(m_Name.Read(serializer, room)))
        return serializer.ErrorCode();
    return m_Value.Read(serializer, room);
}

void CSnmpVarbind::CopyFrom(const CSnmpVarbind& other)
{
    // The name copies through CBerTripleObjId, so it stays an OID whatever other holds.
    m_Name.CopyFrom(other.m_Name);
    m_Value.CopyFrom(other.m_Value);
}

std::u16string CSnmpVarbind::ToText() const
{
    // Format is "name  [Kind]  value".
    std::u16string text = m_Name.ToText();
    text += u"  [";
    text += m_Value.TypeName();
    text += u"]  ";
    const CBerDataOctetString* octets = m_Value.AsOctetString();
    // Every kind other than OCTET STRING shows its own ToText, without the line-break replacement
    // below.
    if (!octets)
        return text + m_Value.ToText();

    if (IsDisplayableUtf8(octets->m_CodedBytes))
    {
        const std::u16string value = octets->ToText();
        // Contents that yield no text, such as 00 00, show as a dump: "2 bytes: 00 00 ".
        if (value.empty())
            text += octets->HexDump();
        else
        {
            text += value;
            // Text with characters that are not letters, digits, punctuation or blanks is followed
            // by the dump of its bytes.
            if (!AllPrintable(value))
            {
                text += u"   ";
                text += octets->HexDump();
            }
        }
    }
    else
        text += octets->HexDump();
    // Line breaks and form feeds become visible marks, so one binding always gives one line.
    ReplaceAll(text, u'\n', u"[LF]");
    ReplaceAll(text, u'\r', u"[CR]");
    ReplaceAll(text, u'\f', u"[FF]");
    return text;
}

// --- CSnmpVarbindList ------------------------------------------------------------------

static_assert(alignof(CSnmpVarbind) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

CSnmpVarbindList::~CSnmpVarbindList()
{
    // Bindings are destroyed first; the blocks hold raw memory and are only freed, never
    // destroyed.
    Clear();
    for (const CBlock& block : m_Blocks)
        ::operator delete(block.m_Slots);
}

CSnmpVarbind& CSnmpVarbindList::AddVarbindInNewRoom()
{
    // After Clear the blocks are reused from the first one; full blocks are passed over.
    while (m_CurrentBlock < m_Blocks.size() && m_Blocks[m_CurrentBlock].m_Used == m_Blocks[m_CurrentBlock].m_Capacity)
        ++m_CurrentBlock;
    if (m_CurrentBlock == m_Blocks.size())
    {
        // As many as the list expects (see Serialize), or as many as it holds, at least eight.
        const size_t expected = m_Varbinds.capacity() - m_Varbinds.size();
        // After Serialize reserves 400 / 20 = 20 slots, a first block gets max(8, 0, 20) = 20
        // bindings.
        const size_t capacity = std::max({size_t{8}, m_Varbinds.size(), expected});
        void* slots = ::operator new(capacity * sizeof(CSnmpVarbind));
        // If the block list cannot grow, the new raw memory is freed before the exception goes on.
        try
        {
            m_Blocks.push_back({static_cast<CSnmpVarbind*>(slots), capacity, 0});
        }
        catch (...)
        {
            ::operator delete(slots);
            throw;
        }
    }
    // The slot in the pointer array first: if that cannot grow, nothing was made yet. It grows
    // as the blocks do, from eight, not one slot at a time.
    if (m_Varbinds.size() == m_Varbinds.capacity())
        m_Varbinds.reserve(std::max<size_t>(8, 2 * m_Varbinds.size()));
    m_Varbinds.push_back(nullptr);
    CBlock& block = m_Blocks[m_CurrentBlock];
    // The binding is built in the next free slot of the current block; the slot's pointer is
    // filled only after that succeeds.
    CSnmpVarbind* varbind = new (block.m_Slots + block.m_Used) CSnmpVarbind();
    ++block.m_Used;
    m_Varbinds.back() = varbind;
    return *varbind;
}

void CSnmpVarbindList::DeleteLast()
{
    // The list must not be empty. The last binding lies in the current block or, once that has
    // emptied, in the nearest earlier block with slots in use.
    while (m_Blocks[m_CurrentBlock].m_Used == 0)
        --m_CurrentBlock;
    CBlock& block = m_Blocks[m_CurrentBlock];
    --block.m_Used;
    m_Varbinds.pop_back();
    block.m_Slots[block.m_Used].~CSnmpVarbind();
}

void CSnmpVarbindList::Clear()
{
    // Bindings are destroyed last to first; the blocks stay allocated for the next fill.
    for (size_t b = m_Blocks.size(); b-- > 0;)
    {
        CBlock& block = m_Blocks[b];
        while (block.m_Used)
            block.m_Slots[--block.m_Used].~CSnmpVarbind();
    }
    m_Varbinds.clear();
    // The next AddVarbind starts again in the first block.
    m_CurrentBlock = 0;
}

uint32_t CSnmpVarbindList::GetContentLength() const
{
    uint32_t length = 0;
    // The sum of each binding's full triple, header included.
    for (const CSnmpVarbind* varbind : m_Varbinds)
        length += varbind->GetEncodedLength();
    return length;
}

HRESULT CSnmpVarbindList::Serialize(CZelSerializer& serializer)
{
    if (serializer.IsWriting())
        return Write(serializer, GetContentLength());

    // Reading always replaces the bindings, even when the read fails later.
    Clear();
    uint8_t type = 0;
    uint32_t length = 0;
    if (FAILED(ReadTypeAndLength(serializer, type, length)))
        return serializer.ErrorCode();
    if (type != kTypeSequence)
    {
        SetSerializerError(serializer, E_INVALIDARG, "Error: retrieved VarbindList base type is not a sequence: %s", type);
        return serializer.ErrorCode();
    }
    // Every binding takes at least six bytes, and the length was checked against the bytes at
    // hand, so this loop ends and the list never grows beyond what the datagram holds.
    // Bindings of printer answers take some twenty bytes or more: room for that many at once.
    m_Varbinds.reserve(length / 20);
    // The contents of all bindings together are shorter than the list.
    m_Room.Reset(length);
    const uint64_t start = serializer.ReadPosition();
    // The loop ends once the bytes read since the list's header reach its length; a binding that
    // reads past that end also stops it.
    while (serializer.ReadPosition() - start < length)
        if (FAILED(AddVarbind().Read(serializer, &m_Room)))
        {
            // The binding that failed is removed, so the list holds only bindings read whole; the
            // error stays in the serializer.
            DeleteLast();
            break;
        }
    return serializer.ErrorCode();
}

// contentLength comes from the caller, so the bindings are measured once even for a message's
// nested lengths.
HRESULT CSnmpVarbindList::Write(CZelSerializer& serializer, uint32_t contentLength)
{
    if (FAILED(WriteTypeAndLength(serializer, contentLength)))
        return serializer.ErrorCode();
    // Writing stops at the first binding that fails; the error is in the serializer.
    for (CSnmpVarbind* varbind : m_Varbinds)
        if (FAILED(varbind->Serialize(serializer)))
            break;
    return serializer.ErrorCode();
}

void CSnmpVarbindList::CopyFrom(const CSnmpVarbindList& other)
{
    if (&other == this)
        return;
    // Bindings are copied one by one into this list's own slots.
    Clear();
    for (const CSnmpVarbind* varbind : other.m_Varbinds)
        AppendCopy(*varbind);
}

CSnmpVarbind& CSnmpVarbindList::AppendCopy(const CSnmpVarbind& other)
{
    CSnmpVarbind& varbind = AddVarbind();
    varbind.CopyFrom(other);
    return varbind;
}

// An index outside the list throws std::invalid_argument.
CSnmpVarbind& CSnmpVarbindList::GetVarbind(size_t index)
{
    if (index >= m_Varbinds.size())
        throw std::invalid_argument("binding index outside the list");
    return *m_Varbinds[index];
}

const CSnmpVarbind& CSnmpVarbindList::GetVarbind(size_t index) const
{
    // Shares the checked lookup; the result is only read.
    return const_cast<CSnmpVarbindList*>(this)->GetVarbind(index);
}

CSnmpVarbind& CSnmpVarbindList::AddVarbind(std::u16string_view oidText)
{
    CSnmpVarbind& varbind = AddVarbind();
    // The name is set from dotted text; the value stays Null.
    varbind.m_Name.SetArcsFromText(oidText);
    return varbind;
}

CSnmpVarbind& CSnmpVarbindList::AddVarbind(const CBerDataObjIdString& oid)
{
    CSnmpVarbind& varbind = AddVarbind();
    // The name is encoded from the arcs of oid.
    varbind.m_Name.SetArcs(oid);
    return varbind;
}

int CSnmpVarbindList::FindIndex(const CBerDataObjIdString& oid) const
{
    // A linear scan returning the first binding whose name has the same arcs, or -1.
    for (size_t i = 0; i < m_Varbinds.size(); ++i)
    {
        // A name that is not an OID (null view) never matches.
        const CBerDataObjIdString* name = m_Varbinds[i]->m_Name.AsObjId();
        if (name && name->SameArcs(oid))
            return static_cast<int>(i);
    }
    return -1;
}

int CSnmpVarbindList::FindIndex(std::u16string_view oidText) const
{
    CBerDataObjIdString oid;
    oid.SetArcsFromText(oidText);
    return FindIndex(oid);
}

// The name is base, then ".a" when a ≥ 0 and ".b" when b ≥ 0 as well, so "1.3.6.1.2.1.2.2.1.10"
// with a = 3 and b = -1 looks up "1.3.6.1.2.1.2.2.1.10.3"; b is ignored when a < 0.
const CBerTripleWithData* CSnmpVarbindList::FindValue(std::u16string_view base, int a, int b) const
{
    std::u16string text(base);
    if (a >= 0)
    {
        text += FormatText(".%d", a);
        if (b >= 0)
            text += FormatText(".%d", b);
    }
    const int index = FindIndex(text);
    if (index < 0)
        return nullptr;
    const CBerTripleWithData& value = m_Varbinds[static_cast<size_t>(index)]->m_Value;
    // A Null or exception value counts as not found.
    return value.IsNullOrException() ? nullptr : &value;
}

HRESULT CSnmpVarbindList::GetInteger(std::u16string_view base, int a, int b, int32_t& value) const
{
    const CBerTripleWithData* found = FindValue(base, a, b);
    if (!found)
        return E_FAIL;
    const CBerDataInteger32* integer = found->AsInteger32();
    // A value of another kind gives 0 and E_FAIL.
    value = integer ? integer->m_Value : 0;
    return integer ? S_OK : E_FAIL;
}

HRESULT CSnmpVarbindList::GetUnsigned(std::u16string_view base, int a, int b, uint32_t& value) const
{
    // Counter32, Gauge32, TimeTicks and UInteger32 all count as unsigned.
    const CBerTripleWithData* found = FindValue(base, a, b);
    if (!found)
        return E_FAIL;
    const CBerDataUnInteger32* number = found->AsUnsigned32();
    value = number ? number->m_Value : 0;
    return number ? S_OK : E_FAIL;
}

HRESULT CSnmpVarbindList::GetBytes(std::u16string_view base, int a, int b, std::vector<uint8_t>& bytes) const
{
    // When no binding matches, bytes is left as it was; a value of another kind clears it.
    const CBerTripleWithData* found = FindValue(base, a, b);
    if (!found)
        return E_FAIL;
    const CBerDataOctetString* octets = found->AsOctetString();
    if (!octets)
    {
        bytes.clear();
        return E_FAIL;
    }
    bytes.assign(octets->m_CodedBytes.begin(), octets->m_CodedBytes.end());
    return S_OK;
}

HRESULT CSnmpVarbindList::GetText(std::u16string_view base, int a, int b, std::u16string& text) const
{
    const CBerTripleWithData* found = FindValue(base, a, b);
    if (!found)
        return E_FAIL;
    // An OCTET STRING gives its UTF-8 text up to the first zero; an OID gives its dotted form.
    if (const CBerDataOctetString* octets = found->AsOctetString())
        text = octets->ToText();
    else if (const CBerDataObjIdString* oid = found->AsObjId())
        text = oid->ToDottedText();
    else
    {
        text.clear();
        return E_FAIL;
    }
    return S_OK;
}

// --- CSnmpPdu --------------------------------------------------------------------------

CSnmpPdu::CSnmpPdu()
    : CBerTripleBase(kPduGetRequest), m_RequestId(kTypeInteger32), m_ErrorStatus(kTypeInteger32),
      m_ErrorIndex(kTypeInteger32)
{
}

uint32_t CSnmpPdu::ContentLength(uint32_t listContentLength) const
{
    // The three integer triples plus the list as a whole triple around listContentLength bytes.
    return m_RequestId.GetEncodedLength() + m_ErrorStatus.GetEncodedLength() + m_ErrorIndex.GetEncodedLength() +
           EncodedLength(listContentLength);
}

uint32_t CSnmpPdu::GetContentLength() const { return ContentLength(m_VarbindList.GetContentLength()); }

HRESULT CSnmpPdu::Write(CZelSerializer& serializer, uint32_t listContentLength)
{
    // The PDU's length is derived from the list length handed in, not measured again.
    if (FAILED(WriteTypeAndLength(serializer, ContentLength(listContentLength))) ||
        FAILED(m_RequestId.Serialize(serializer)) || FAILED(m_ErrorStatus.Serialize(serializer)) ||
        FAILED(m_ErrorIndex.Serialize(serializer)))
        return serializer.ErrorCode();
    return m_VarbindList.Write(serializer, listContentLength);
}

HRESULT CSnmpPdu::Serialize(CZelSerializer& serializer)
{
    if (serializer.IsWriting())
        return Write(serializer, m_VarbindList.GetContentLength());
    uint32_t length = 0;
    // The PDU type read is kept in m_Type without a check, so any PDU kind is accepted.
    if (FAILED(ReadTypeAndLength(serializer, m_Type, length)) || FAILED(m_RequestId.Serialize(serializer)) ||
        FAILED(m_ErrorStatus.Serialize(serializer)) || FAILED(m_ErrorIndex.Serialize(serializer)))
        return serializer.ErrorCode();
    return m_VarbindList.Serialize(serializer);
}

// --- CSnmpMessage ----------------------------------------------------------------------

CSnmpMessage::CSnmpMessage() : CBerTripleBase(kTypeSequence), m_Version(kTypeInteger32), m_Community(kTypeOctetString)
{
    // A new message has community "public" until SetCommunity changes it.
    m_Community.SetText(u"public");
}

// Any version other than 2c is written as version 1.
void CSnmpMessage::SetVersion(int version) { m_Version.SetInteger(version == kVersion2c ? kVersion2c : kVersion1); }

void CSnmpMessage::SetCommunity(std::u16string_view community) { m_Community.SetText(community); }

uint32_t CSnmpMessage::ContentLength(uint32_t listContentLength) const
{
    // Version and community triples plus the PDU as a whole triple.
    return m_Version.GetEncodedLength() + m_Community.GetEncodedLength() +
           EncodedLength(m_Pdu.ContentLength(listContentLength));
}

uint32_t CSnmpMessage::GetContentLength() const { return ContentLength(m_Pdu.m_VarbindList.GetContentLength()); }

HRESULT CSnmpMessage::Serialize(CZelSerializer& serializer)
{
    if (serializer.IsWriting())
    {
        // Measured once here and handed to both the message length and the PDU's Write.
        const uint32_t listContentLength = m_Pdu.m_VarbindList.GetContentLength();
        if (FAILED(WriteTypeAndLength(serializer, ContentLength(listContentLength))) ||
            FAILED(m_Version.Serialize(serializer)) || FAILED(m_Community.Serialize(serializer)))
            return serializer.ErrorCode();
        return m_Pdu.Write(serializer, listContentLength);
    }
    uint8_t type = 0;
    uint32_t length = 0;
    if (FAILED(ReadTypeAndLength(serializer, type, length)))
        return serializer.ErrorCode();
    if (type != kTypeSequence)
    {
        // The rest of the message is not read when the outer triple is no sequence.
        SetSerializerError(serializer, E_INVALIDARG, "Error: retrieved SnmpMessage base type is not a sequence: %s", type);
        return serializer.ErrorCode();
    }
    if (FAILED(m_Version.Serialize(serializer)) || FAILED(m_Community.Serialize(serializer)))
        return serializer.ErrorCode();
    return m_Pdu.Serialize(serializer);
}

// --- CSnmpMessageHeader ----------------------------------------------------------------

uint32_t CSnmpMessageHeader::CSnmpPduHeader::GetContentLength() const
{
    // Only the three integer triples; the bindings that follow are not counted.
    return m_RequestId.GetEncodedLength() + m_ErrorStatus.GetEncodedLength() + m_ErrorIndex.GetEncodedLength();
}

HRESULT CSnmpMessageHeader::CSnmpPduHeader::Serialize(CZelSerializer& serializer)
{
    if (serializer.IsWriting())
    {
        // Only a reading serializer is served; writing sets E_FAIL.
        serializer.SetError(E_FAIL, u"Illegal sttempting to store CSnmpPduHeader");
        return serializer.ErrorCode();
    }
    uint32_t length = 0;
    // Reads the PDU header up to the error index; the binding list that follows is left unread.
    if (FAILED(ReadTypeAndLength(serializer, m_Type, length)) || FAILED(m_RequestId.Serialize(serializer)) ||
        FAILED(m_ErrorStatus.Serialize(serializer)))
        return serializer.ErrorCode();
    return m_ErrorIndex.Serialize(serializer);
}

uint32_t CSnmpMessageHeader::GetContentLength() const
{
    return m_Version.GetEncodedLength() + m_Community.GetEncodedLength() + m_PduHeader.GetEncodedLength();
}

HRESULT CSnmpMessageHeader::Serialize(CZelSerializer& serializer)
{
    if (serializer.IsWriting())
    {
        // Like the PDU header, this serves reading only.
        serializer.SetError(E_FAIL, u"Illegal sttempting to store CSnmpMessageHeader");
        return serializer.ErrorCode();
    }
    uint8_t type = 0;
    uint32_t length = 0;
    if (FAILED(ReadTypeAndLength(serializer, type, length)))
        return serializer.ErrorCode();
    if (type != kTypeSequence)
    {
        SetSerializerError(serializer, E_INVALIDARG, "Error: retrieved SnmpMessage base type is not a sequence: %s", type);
        return serializer.ErrorCode();
    }
    if (FAILED(m_Version.Serialize(serializer)) || FAILED(m_Community.Serialize(serializer)) ||
        FAILED(m_PduHeader.Serialize(serializer)))
        return serializer.ErrorCode();

    // An INTEGER is taken as its 32 bits, so -1 gives 0xFFFFFFFF; a triple of another kind gives
    // 0.
    auto number = [](const CBerTripleWithData& field) { return static_cast<uint32_t>(field.GetInteger()); };
    m_PduType = m_PduHeader.m_Type;
    m_RequestId = number(m_PduHeader.m_RequestId);
    m_ErrorStatus = number(m_PduHeader.m_ErrorStatus);
    m_ErrorIndex = number(m_PduHeader.m_ErrorIndex);
    return serializer.ErrorCode();
}

// --- Whole messages --------------------------------------------------------------------

HRESULT WriteMessage(CBerTripleBase& message, CZelSerializingBuffer& buffer)
{
    // The buffer is opened for writing; a failure to open returns before anything is written.
    const HRESULT hr = buffer.StartWriteTo();
    if (FAILED(hr))
        return hr;
    // The result of Serialize is not checked here; what is returned is EndWriteTo's.
    message.Serialize(buffer);
    return buffer.EndWriteTo();
}

HRESULT ReadMessage(CZelSerializingBuffer& buffer, CBerTripleBase& message)
{
    const HRESULT hr = buffer.StartReadFrom();
    if (FAILED(hr))
        return hr;
    message.Serialize(buffer);
    return buffer.EndReadFrom();
}

HRESULT EncodeMessage(CBerTripleBase& message, std::vector<uint8_t>& bytes)
{
    CZelSerializingBuffer buffer;
    // The first chunk is sized to the whole encoded message.
    buffer.SetChunkSizes(message.GetEncodedLength(), CZelSerializingBuffer::kDefaultChunkSize);
    const HRESULT hr = WriteMessage(message, buffer);
    // On failure bytes is emptied rather than left with partial output.
    bytes = SUCCEEDED(hr) ? buffer.CopyData() : std::vector<uint8_t>();
    return hr;
}

HRESULT DecodeMessage(const uint8_t* data, size_t size, CBerTripleBase& message, std::u16string* errorText)
{
    CZelSerializingBuffer buffer;
    // The first chunk is sized to the input, capped below UINT32_MAX so that the size fits the
    // 32-bit parameter.
    buffer.SetChunkSizes(static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX - 1)),
                         CZelSerializingBuffer::kDefaultChunkSize);
    HRESULT hr = buffer.LoadData(data, size);
    if (SUCCEEDED(hr))
        hr = ReadMessage(buffer, message);
    // The error text is filled whether or not reading succeeded.
    if (errorText)
        *errorText = buffer.ErrorText();
    return hr;
}

} // namespace ZelSnmp
