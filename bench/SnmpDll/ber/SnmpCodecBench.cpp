// Encode and decode of a GetBulk answer with 50 bindings of mixed kinds, ours beside net-snmp's
// library building and parsing the same message, plus heap allocations per decoded message.
// Every heap block of the program goes through the counting malloc below, so C++ operator new
// (ours) and net-snmp's malloc/calloc/strdup are counted alike.
#include "BenchReport.h"
#include "ber/ZelSnmpMessages.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// These are glibc's own allocator entry points; the overrides below forward to them rather than to
// malloc, which would call the override again.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

// Counting stays off outside AllocationsPerCall, so setup and the timed benchmarks add nothing to
// the tally.
std::atomic<bool> g_Counting{false};
std::atomic<uint64_t> g_Allocations{0};

// Relaxed ordering is enough because the total is read only after the counted calls, on the same
// thread.
void Count()
{
    if (g_Counting.load(std::memory_order_relaxed))
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

// This malloc replaces the C library's for the whole program, so operator new and net-snmp's
// allocations both pass through Count.
extern "C" void* malloc(size_t size)
{
    Count();
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    Count();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size)
{
    Count();
    return __libc_realloc(block, size);
}

// Frees are not counted, so the figure is heap blocks taken per message.
extern "C" void free(void* block) { __libc_free(block); }

namespace {

using namespace ZelSnmp;

constexpr int kBindings = 50;
// The same request id goes into both encoders, which SameMessage needs for identical bytes.
constexpr long kRequestId = 0x12345678;

// One binding of the answer: a printer-table OID and a value of one of ten kinds, with the
// OIDs ready in the form each library takes them (dotted text for ours, arc arrays for net-snmp).
struct CBinding
{
    // Printer-table name 1.3.6.1.2.1.43.11.1.1.<i % 10 + 1>.1.<i>, so no two bindings share an
    // OID.
    std::vector<uint32_t> arcs;
    uint8_t type;
    // Holds the value for every integer kind, Counter64 included; the other kinds use text,
    // oidValue or ip.
    int64_t number;
    std::string text;
    std::vector<uint32_t> oidValue;
    uint8_t ip[4];
    std::u16string nameText;
    std::u16string oidValueText;
    // The same arcs widened to net-snmp's oid type, since snmp_pdu_add_variable takes an oid
    // array.
    std::vector<oid> peerName;
    std::vector<oid> peerOidValue;
};

std::u16string DottedText(const std::vector<uint32_t>& arcs);

// Cycles the ten cases by i % 10; for example i = 13 takes case 3, a Gauge32 of 13000 named
// ...43.11.1.1.4.1.13.
std::vector<CBinding> MakeBindings()
{
    std::vector<CBinding> bindings;
    for (int i = 0; i < kBindings; ++i)
    {
        CBinding b{};
        b.arcs = {1, 3, 6, 1, 2, 1, 43, 11, 1, 1, static_cast<uint32_t>(i % 10 + 1), 1, static_cast<uint32_t>(i)};
        switch (i % 10)
        {
        case 0: b.type = kTypeOctetString; b.text = "Tev Plotter 4000 PostScript Series, tray " + std::to_string(i); break;
        case 1: b.type = kTypeInteger32; b.number = -(i * 1000 + 17); break;
        // The multiplication wraps modulo 2^32 before widening, so the Counter32 stays in range: i
        // = 42 gives 5185185138 - 4294967296 = 890217842.
        case 2: b.type = kTypeCounter32; b.number = static_cast<uint32_t>(i * 123456789u); break;
        case 3: b.type = kTypeGauge32; b.number = i * 1000; break;
        case 4: b.type = kTypeTimeTicks; b.number = 8640000 + i; break;
        case 5: b.type = kTypeObjId; b.oidValue = {1, 3, 6, 1, 4, 1, 271828, 1, 1, 1, 2, 1, static_cast<uint32_t>(i)}; break;
        case 6: b.type = kTypeIpAddress; b.ip[0] = 10; b.ip[1] = 0; b.ip[2] = static_cast<uint8_t>(i); b.ip[3] = 1; break;
        // Shifting by 40 puts the value above 32 bits, so the high half is never zero; i = 7 gives
        // 7 << 40 plus 7.
        case 7: b.type = kTypeCounter64; b.number = (int64_t{i} << 40) + i; break;
        case 8: b.type = kTypeOctetString; b.text = "A4"; break;
        default: b.type = kTypeInteger32; b.number = i; break;
        }
        b.nameText = DottedText(b.arcs);
        // Kinds other than ObjId have an empty oidValue, which yields empty text and an empty peer
        // array.
        b.oidValueText = DottedText(b.oidValue);
        b.peerName.assign(b.arcs.begin(), b.arcs.end());
        b.peerOidValue.assign(b.oidValue.begin(), b.oidValue.end());
        bindings.push_back(b);
    }
    return bindings;
}

// Writes each arc in decimal with dots between and widens the ASCII digits to char16_t, so {1, 3,
// 6} becomes u"1.3.6".
std::u16string DottedText(const std::vector<uint32_t>& arcs)
{
    std::u16string text;
    for (uint32_t arc : arcs)
    {
        if (!text.empty())
            text += u'.';
        for (char c : std::to_string(arc))
            text += static_cast<char16_t>(c);
    }
    return text;
}

// Minimal non-negative contents of a 64-bit counter, made in place as a caller of the library
// would, so that the benchmark does not time a helper's heap blocks as the library's.
struct CCounter64Contents
{
    uint8_t bytes[9];
    size_t size;
};

// Lays the value out big-endian in bytes 1 to 8 behind a zero byte 0, then drops leading zero
// bytes while the next byte's top bit is clear, keeping the result non-negative: 0x80 leaves 00 80
// (size 2), and 0 leaves a single 00.
CCounter64Contents Counter64Contents(uint64_t value)
{
    CCounter64Contents contents{{0}, 9};
    for (int i = 1; i < 9; ++i)
        contents.bytes[i] = static_cast<uint8_t>(value >> (8 * (8 - i)));
    size_t start = 0;
    while (start < 8 && contents.bytes[start] == 0 && !(contents.bytes[start + 1] & 0x80))
        ++start;
    std::memmove(contents.bytes, contents.bytes + start, 9 - start);
    contents.size = 9 - start;
    return contents;
}

// Octet strings and IP addresses are copied raw into the coded bytes; unsigned kinds set m_Value
// and call Encode to produce them; ObjId values are parsed from dotted text.
void BuildOurs(CSnmpMessage& message, const std::vector<CBinding>& bindings)
{
    message.SetVersion(CSnmpMessage::kVersion2c);
    message.SetCommunity(u"public");
    message.SetPduType(kPduGetResponse);
    message.SetRequestId(kRequestId);
    for (const CBinding& b : bindings)
    {
        CBerTripleWithData& value = message.AddVarbind(b.nameText).m_Value;
        value.SetType(b.type);
        CBerCodedData* data = value.GetData();
        switch (b.type)
        {
        case kTypeOctetString: data->m_CodedBytes.assign(reinterpret_cast<const uint8_t*>(b.text.data()), b.text.size()); break;
        case kTypeInteger32: value.SetInteger(static_cast<int32_t>(b.number)); break;
        case kTypeCounter32:
        case kTypeGauge32:
        case kTypeTimeTicks:
            // The cast assumes the data object behind a Counter32, Gauge32 or TimeTicks value is a
            // CBerDataUnInteger32.
            static_cast<CBerDataUnInteger32*>(data)->m_Value = static_cast<uint32_t>(b.number);
            data->Encode();
            break;
        case kTypeObjId: value.SetArcsFromText(b.oidValueText); break;
        case kTypeIpAddress: data->m_CodedBytes.assign(b.ip, 4); break;
        case kTypeCounter64:
        {
            const auto contents = Counter64Contents(static_cast<uint64_t>(b.number));
            data->m_CodedBytes.assign(contents.bytes, contents.size);
            break;
        }
        }
    }
}

// Supplies version and community to snmp_build and snmp_parse; main fills it in before anything
// else runs.
netsnmp_session g_Session;

// Builds the same header and bindings in the same order through net-snmp, and the caller frees the
// returned PDU with snmp_free_pdu.
netsnmp_pdu* BuildPeer(const std::vector<CBinding>& bindings)
{
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
    pdu->version = SNMP_VERSION_2c;
    pdu->reqid = kRequestId;
    // The community is a heap copy with no terminating zero; community_len gives its length.
    pdu->community = static_cast<u_char*>(malloc(6));
    std::memcpy(pdu->community, "public", 6);
    pdu->community_len = 6;
    for (const CBinding& b : bindings)
    {
        oid* name = const_cast<oid*>(b.peerName.data());
        switch (b.type)
        {
        case kTypeOctetString:
            snmp_pdu_add_variable(pdu, name, b.peerName.size(), ASN_OCTET_STR, b.text.data(), b.text.size());
            break;
        case kTypeInteger32:
        {
            // net-snmp reads an INTEGER value as a long, so the number is passed at that width.
            const long v = b.number;
            snmp_pdu_add_variable(pdu, name, b.peerName.size(), ASN_INTEGER, &v, sizeof v);
            break;
        }
        case kTypeCounter32:
        case kTypeGauge32:
        case kTypeTimeTicks:
        {
            const u_long v = static_cast<u_long>(b.number);
            const u_char type = b.type == kTypeCounter32 ? ASN_COUNTER : b.type == kTypeGauge32 ? ASN_GAUGE : ASN_TIMETICKS;
            snmp_pdu_add_variable(pdu, name, b.peerName.size(), type, &v, sizeof v);
            break;
        }
        case kTypeObjId:
        {
            snmp_pdu_add_variable(pdu, name, b.peerName.size(), ASN_OBJECT_ID, b.peerOidValue.data(),
                                  b.peerOidValue.size() * sizeof(oid));
            break;
        }
        case kTypeIpAddress: snmp_pdu_add_variable(pdu, name, b.peerName.size(), ASN_IPADDRESS, b.ip, 4); break;
        case kTypeCounter64:
        {
            counter64 v;
            // net-snmp's counter64 holds two 32-bit halves; i = 7 gives high 7 << 8 = 1792 and low
            // 7.
            v.high = static_cast<uint64_t>(b.number) >> 32;
            v.low = static_cast<uint64_t>(b.number) & 0xFFFFFFFFu;
            snmp_pdu_add_variable(pdu, name, b.peerName.size(), ASN_COUNTER64, &v, sizeof v);
            break;
        }
        }
    }
    return pdu;
}

// net-snmp's own way to encode: snmp_build into a reused packet buffer (reverse encoding puts
// the message at the buffer's end).
struct CPeerPacket
{
    // The buffer comes from malloc because snmp_build is handed its address and size and may
    // replace both.
    u_char* buffer = static_cast<u_char*>(malloc(4096));
    size_t size = 4096;
    ~CPeerPacket() { free(buffer); }

    bool Build(netsnmp_pdu* pdu, const u_char*& data, size_t& length)
    {
        size_t offset = 0;
        if (snmp_build(&buffer, &size, &offset, &g_Session, pdu) != 0)
            return false;
        // Reverse encoding fills the buffer from its end, so offset counts bytes written; with
        // size 4096 and offset 1500 the message starts at byte 2596.
        data = buffer + size - offset;
        length = offset;
        return true;
    }
};

// Our encoding of the fixed message serves as the datagram for both decoders and as the reference
// in SameMessage.
std::vector<uint8_t> OurBytes()
{
    CSnmpMessage message;
    BuildOurs(message, MakeBindings());
    std::vector<uint8_t> bytes;
    EncodeMessage(message, bytes);
    return bytes;
}

// The message is built once, outside the loop, so only WriteMessage into the reused buffer is
// timed.
void OursEncode(benchmark::State& state)
{
    CSnmpMessage message;
    BuildOurs(message, MakeBindings());
    CZelSerializingBuffer buffer;
    for (auto _ : state)
    {
        WriteMessage(message, buffer);
        benchmark::DoNotOptimize(buffer.GetChunkData(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OursEncode);

// The PDU is built once and encoded again on each iteration into the same packet buffer, matching
// OursEncode.
void PeerEncode(benchmark::State& state)
{
    netsnmp_pdu* pdu = BuildPeer(MakeBindings());
    CPeerPacket packet;
    for (auto _ : state)
    {
        const u_char* data = nullptr;
        size_t length = 0;
        if (!packet.Build(pdu, data, length))
            state.SkipWithError("snmp_build failed");
        benchmark::DoNotOptimize(data);
    }
    snmp_free_pdu(pdu);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PeerEncode);

// A fresh message is built on each iteration, so construction, binding setup and encoding are all
// timed together.
void OursBuildAndEncode(benchmark::State& state)
{
    const auto bindings = MakeBindings();
    CZelSerializingBuffer buffer;
    for (auto _ : state)
    {
        CSnmpMessage message;
        BuildOurs(message, bindings);
        WriteMessage(message, buffer);
        benchmark::DoNotOptimize(buffer.GetChunkData(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OursBuildAndEncode);

void PeerBuildAndEncode(benchmark::State& state)
{
    const auto bindings = MakeBindings();
    CPeerPacket packet;
    for (auto _ : state)
    {
        netsnmp_pdu* pdu = BuildPeer(bindings);
        const u_char* data = nullptr;
        size_t length = 0;
        if (!packet.Build(pdu, data, length))
            state.SkipWithError("snmp_build failed");
        benchmark::DoNotOptimize(data);
        snmp_free_pdu(pdu);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PeerBuildAndEncode);

// One received datagram: into the buffer as the socket would put it, then decoded into a new
// message object.
__attribute__((noinline)) bool OursDecodeOnce(CZelSerializingBuffer& buffer, const std::vector<uint8_t>& datagram)
{
    // LoadData puts the datagram into the reused buffer on every call, as a socket receive would
    // before decoding.
    buffer.LoadData(datagram.data(), datagram.size());
    CSnmpMessage message;
    // Success needs both a successful ReadMessage and exactly kBindings decoded bindings.
    return SUCCEEDED(ReadMessage(buffer, message)) && message.Varbinds().GetCount() == kBindings;
}

// net-snmp's receive path: a new PDU, snmp_parse on the datagram, then the PDU freed.
__attribute__((noinline)) bool PeerDecodeOnce(std::vector<uint8_t>& datagram)
{
    // The zeroed PDU comes from calloc, so it counts as one of net-snmp's allocations per message.
    auto* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    const int rc = snmp_parse(nullptr, &g_Session, pdu, datagram.data(), datagram.size());
    int count = 0;
    for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable)
        ++count;
    snmp_free_pdu(pdu);
    // The bindings are counted before the PDU is freed, and the result needs both rc 0 and all
    // kBindings present.
    return rc == 0 && count == kBindings;
}

void OursDecode(benchmark::State& state)
{
    const auto datagram = OurBytes();
    CZelSerializingBuffer buffer;
    for (auto _ : state)
        if (!OursDecodeOnce(buffer, datagram))
            state.SkipWithError("decode failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OursDecode);

void PeerDecode(benchmark::State& state)
{
    // The copy is not const because PeerDecodeOnce takes mutable bytes.
    auto datagram = OurBytes();
    for (auto _ : state)
        if (!PeerDecodeOnce(datagram))
            state.SkipWithError("snmp_parse failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PeerDecode);

template <class F>
double AllocationsPerCall(F&& call)
{
    constexpr int kCalls = 1000;
    call(); // warm: buffers reach their size
    g_Allocations = 0;
    g_Counting = true;
    for (int i = 0; i < kCalls; ++i)
        call();
    g_Counting = false;
    return static_cast<double>(g_Allocations.load()) / kCalls;
}

// Both libraries must agree on the message before their speeds mean anything.
bool SameMessage()
{
    netsnmp_pdu* pdu = BuildPeer(MakeBindings());
    CPeerPacket packet;
    const u_char* data = nullptr;
    size_t length = 0;
    const bool built = packet.Build(pdu, data, length);
    snmp_free_pdu(pdu);
    const auto ours = OurBytes();
    // A failed build counts as different; otherwise the bytes must match in both length and
    // content.
    const bool same = built && std::vector<uint8_t>(data, data + length) == ours;
    std::printf("DETAIL snmp_message %zu bytes, %d bindings, net-snmp encodes %s\n", ours.size(), kBindings,
                same ? "the same bytes" : "DIFFERENT bytes");
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    // The shared session must be set up before SameMessage and the benchmarks use it; the static
    // array keeps the community alive for the whole program.
    snmp_sess_init(&g_Session);
    g_Session.version = SNMP_VERSION_2c;
    static char community[] = "public";
    g_Session.community = reinterpret_cast<u_char*>(community);
    g_Session.community_len = 6;

    if (!SameMessage())
        return 1;

    // Each entry pairs our benchmark with net-snmp's under one report name and unit, and the
    // status becomes the program's exit code.
    const int status = bench::RunAndCompare(argc, argv,
                                            {{"snmp_encode", "OursEncode", "PeerEncode", "msg/s"},
                                             {"snmp_decode", "OursDecode", "PeerDecode", "msg/s"},
                                             {"snmp_build_encode", "OursBuildAndEncode", "PeerBuildAndEncode", "msg/s"}});

    const auto ourDatagram = OurBytes();
    // The peer gets its own mutable copy because PeerDecodeOnce takes non-const bytes.
    auto peerDatagram = ourDatagram;
    CZelSerializingBuffer buffer;
    // The buffer is captured by reference and shared by the warm-up and counted calls, so its
    // growth happens before counting starts.
    const double ours = AllocationsPerCall([&] { OursDecodeOnce(buffer, ourDatagram); });
    const double peer = AllocationsPerCall([&] { PeerDecodeOnce(peerDatagram); });
    // Fewer is better, so the ratio is theirs over ours.
    std::printf("BENCH snmp_decode_allocations ours=%.1f allocs/msg peer=%.1f allocs/msg ratio=%.3f\n", ours, peer,
                ours > 0 ? peer / ours : 0.0);
    return status;
}
