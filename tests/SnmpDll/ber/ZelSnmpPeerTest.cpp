// Our SNMP bytes against real peers: pysnmp/pyasn1 decode what we encode and encode what we
// must decode; tshark dissects our messages without a malformed mark; the datagrams that
// net-snmp's tools and the snmpsim agent exchanged decode to the values the agent served.
#include "base/TextFormat.h"
#include "ber/ZelSnmpMessages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ZelSnmp;

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// TEV_SOURCE_DIR must be defined when this file is compiled. The peer script and the fixtures are
// found under it, so the tests do not depend on the working directory.
const fs::path kSource = TEV_SOURCE_DIR;
// The script is run by python3 with the argument "decode" (hex lines on standard input) or
// "encode" (nothing on standard input). Each answer it prints takes one line of standard output.
const fs::path kPeer = kSource / "tests/SnmpDll/ber/peers/snmp_peer.py";
// The folder holds printer.snmprec, the agent's data, and pairs of captured datagrams named
// "<stem>.request.bin" and "<stem>.response.bin".
const fs::path kFixtures = kSource / "tests/fixtures/snmp";
// tshark's expert severity of a warning; chats and notes lie below it.
constexpr unsigned long kExpertWarning = 0x00600000;

// Writes two lower-case digits per byte, high nibble first, with no separators. For example, bytes
// 0x3F and 0x0A give "3f0a".
std::string Hex(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }

// Reads the text two characters at a time, so an odd last character is dropped: "3f0" gives one
// byte, 0x3F. A pair that starts with a non-hex character makes std::stoul throw, which fails the
// test.
Bytes FromHex(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A file that cannot be opened yields an empty vector. The extra parentheses keep the declaration
// from being parsed as a function.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A temporary folder of the test, removed at the end.
class CScratch
{
public:
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable array, not
    // a string literal.
    CScratch()
    {
        char pattern[] = "/tmp/tev-snmp-peer-XXXXXX";
        m_Path = mkdtemp(pattern);
    }
    // Runs when the test body leaves, including early returns from a failed ASSERT, so files
    // written by any test are removed.
    ~CScratch() { fs::remove_all(m_Path); }
    const fs::path& Path() const { return m_Path; }

private:
    fs::path m_Path;
};

// Runs a program (no shell) with a file as standard input and returns its standard output.
std::string RunProgram(const std::vector<std::string>& argv, const fs::path& input = "/dev/null", int* status = nullptr)
{
    int out[2];
    // When no pipe can be made, the output is empty and *status keeps the caller's value.
    if (pipe(out) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0)
    {
        // O_CLOEXEC closes these descriptors at exec. The dup2 copies on 0, 1 and 2 do not carry
        // the flag, so only they reach the program.
        const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (in < 0 || null < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out[1], 1);
        // Standard error goes to /dev/null so that messages from the tools never mix into the
        // lines the tests parse.
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        // execv does no PATH search, so argv[0] must be a full path such as /usr/bin/python3.
        execv(args[0], args.data());
        // Reached only if exec fails. Callers see 127 here, or 126 when the input files could not
        // be opened.
        _exit(127);
    }
    // The parent must close its copy of the write end. Otherwise read never returns 0 and the loop
    // below waits forever.
    close(out[1]);
    std::string output;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
        output.append(chunk, static_cast<size_t>(n));
    close(out[0]);
    int waitStatus = 0;
    // A child killed by a signal reports -1, which no test accepts as success.
    waitpid(child, &waitStatus, 0);
    if (status)
        *status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    return output;
}

// Empty lines are dropped, so a trailing newline or blank line never changes the line counts that
// the tests compare.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The peer script's canonical line, made from our decoded objects.
std::string ValueText(const CBerTripleWithData& value)
{
    const CBerCodedData* data = value.GetData();
    switch (value.m_Type)
    {
    case kTypeNull:
    case kTypeNoSuchObject:
    case kTypeNoSuchInstance:
    // These types carry no content and print as "-".
    case kTypeEndOfMibView: return "-";
    case kTypeOctetString:
    // Octet strings and opaque values print as hex of their raw content. Bytes such as CR, 0xFF or
    // 0x00 then compare exactly.
    case kTypeOpaque: return Hex(data->m_CodedBytes.data(), data->m_CodedBytes.size());
    case kTypeObjId: return Narrow(value.AsObjId()->ToDottedText());
    case kTypeIpAddress: return Narrow(value.ToText());
    case kTypeInteger32: return std::to_string(value.AsInteger32()->m_Value);
    // Folds the content bytes big-endian. {0x01,0,0,0,0} gives 4294967296. In {0x00, eight 0xFF},
    // the leading sign byte is shifted out and the result is 18446744073709551615.
    case kTypeCounter64:
    {
        uint64_t number = 0;
        for (uint8_t byte : data->m_CodedBytes)
            number = number << 8 | byte;
        return std::to_string(number);
    }
    // The remaining types print as unsigned when AsUnsigned32 gives a value, otherwise as "?".
    default: return value.AsUnsigned32() ? std::to_string(value.AsUnsigned32()->m_Value) : "?";
    }
}

// Builds a head "v=.. c=<community hex> t=<pdu tag hex> id= es= ei=". Each varbind then adds " |
// name tag value", with the tag as two hex digits and the value from ValueText.
std::string Canonical(const CSnmpMessage& message)
{
    const auto& community = message.m_Community.GetData()->m_CodedBytes;
    char head[160];
    std::snprintf(head, sizeof head, "v=%d c=%s t=%02x id=%d es=%d ei=%d", message.GetVersion(),
                  Hex(community.data(), community.size()).c_str(), message.GetPduType(), message.GetRequestId(),
                  message.GetErrorStatus(), message.GetErrorIndex());
    std::string line = head;
    const CSnmpVarbindList& list = message.Varbinds();
    for (size_t i = 0; i < list.GetCount(); ++i)
    {
        const CSnmpVarbind& varbind = list.GetVarbind(i);
        char tag[16];
        std::snprintf(tag, sizeof tag, " %02x ", static_cast<unsigned>(varbind.m_Value.m_Type));
        line += " | " + Narrow(varbind.m_Name.ToText()) + tag + ValueText(varbind.m_Value);
    }
    return line;
}

// Sets the type first, then the raw content bytes, then Decode, so the typed value agrees with the
// bytes. A type without a data object gets only its type.
void Add(CSnmpMessage& message, const char16_t* oid, uint8_t type, const Bytes& contents)
{
    CBerTripleWithData& value = message.AddVarbind(oid).m_Value;
    value.SetType(type);
    if (CBerCodedData* data = value.GetData())
    {
        data->m_CodedBytes.assign(contents.data(), contents.size());
        data->Decode();
    }
}

// Each message lives on the heap, so the reference returned here stays valid when the vector grows
// on later calls.
CSnmpMessage& NewMessage(std::vector<std::unique_ptr<CSnmpMessage>>& messages, int version, uint8_t tag, int32_t id,
                         const char16_t* community = u"public")
{
    messages.push_back(std::make_unique<CSnmpMessage>());
    CSnmpMessage& message = *messages.back();
    message.SetVersion(version);
    message.SetPduType(tag);
    message.SetRequestId(id);
    message.SetCommunity(community);
    return message;
}

// Requests of every kind the manager sends and responses with every value kind of each version.
std::vector<std::unique_ptr<CSnmpMessage>> OurMessages()
{
    std::vector<std::unique_ptr<CSnmpMessage>> messages;
    for (int version : {0, 1})
    {
        for (uint8_t tag : {kPduGetRequest, kPduGetNextRequest, kPduGetBulkRequest})
        {
            // GetBulk exists only in version 1 (v2c), so version 0 skips it.
            if (version == 0 && tag == kPduGetBulkRequest)
                continue;
            // The v2c request id is the largest int32, 2147483647, so the longest positive id
            // encoding is covered.
            CSnmpMessage& request = NewMessage(messages, version, tag, version ? 2147483647 : 1, u"printer");
            if (tag == kPduGetBulkRequest)
            {
                request.SetNonRepeaters(1);
                request.SetMaxRepetitions(25);
            }
            request.AddVarbind(u"1.3.6.1.2.1.1.1.0");
            request.AddVarbind(u"1.3.6.1.2.1.43.11.1.1.9.1");
            request.AddVarbind(u"1.3.6.1.4.1.271828.1.1.1.2.1.1");
        }
        // A negative request id checks signed encoding of the id.
        CSnmpMessage& set = NewMessage(messages, version, kPduSetRequest, -5);
        Add(set, u"1.3.6.1.2.1.1.5.0", kTypeOctetString, {'P', 'l', 'o', 't', 't', 'e', 'r'});

        // The community holds a non-ASCII character, so its bytes must pass through both sides
        // unchanged.
        CSnmpMessage& response = NewMessage(messages, version, kPduGetResponse, 123456789, u"\u00e4ffentlich");
        // Carriage return, line feed, 0xFF and 0x00 must survive as raw bytes. The next varbind
        // checks an empty string.
        Add(response, u"1.3.6.1.2.1.1.1.0", kTypeOctetString, {'T', 'e', 'v', 0x0D, 0x0A, 0xFF, 0x00});
        Add(response, u"1.3.6.1.2.1.1.4.0", kTypeOctetString, {});
        // 0x2B is the first two arcs, 1.3. 0x90 0xCB 0x54 is one sub-identifier: 16·16384 + 75·128
        // + 84 = 271828, so the OID is 1.3.6.1.4.1.271828.1.1.
        Add(response, u"1.3.6.1.2.1.1.2.0", kTypeObjId, {0x2B, 6, 1, 4, 1, 0x90, 0xCB, 0x54, 1, 1});
        // The leading 0x00 keeps the top bit from reading as a sign, giving 4294967295.
        Add(response, u"1.3.6.1.2.1.1.3.0", kTypeTimeTicks, {0x00, 0xFF, 0xFF, 0xFF, 0xFF});
        // 0x80000000 is -2147483648, the smallest Integer32. The next line's 0xFD is -3.
        Add(response, u"1.3.6.1.2.1.1.7.0", kTypeInteger32, {0x80, 0x00, 0x00, 0x00});
        Add(response, u"1.3.6.1.2.1.43.11.1.1.9.1.1", kTypeInteger32, {0xFD});
        // 0x3B9ACA00 is 1000000000. The Counter32 below, 0x0080000000, is 2147483648 with a
        // leading zero byte.
        Add(response, u"1.3.6.1.2.1.2.2.1.5.1", kTypeGauge32, {0x3B, 0x9A, 0xCA, 0x00});
        Add(response, u"1.3.6.1.2.1.2.2.1.10.1", kTypeCounter32, {0x00, 0x80, 0x00, 0x00, 0x00});
        Add(response, u"1.3.6.1.2.1.4.20.1.1.10.0.0.5", kTypeIpAddress, {10, 0, 0, 5});
        Add(response, u"1.3.6.1.4.1.271828.1.1.1.9.0", kTypeOpaque, {0x9F, 0x78, 0x04, 0x3F, 0x80, 0x00, 0x00});
        Add(response, u"1.3.6.1.2.1.1.5.0", kTypeNull, {});
        // Counter64 and the three exception values exist only in v2c, so version 0 leaves them
        // out.
        if (version == 1)
        {
            // These are 2^64-1 (with a sign byte) and 2^32.
            Add(response, u"1.3.6.1.2.1.31.1.1.1.6.1", kTypeCounter64, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
            Add(response, u"1.3.6.1.2.1.31.1.1.1.6.2", kTypeCounter64, {0x01, 0x00, 0x00, 0x00, 0x00});
            Add(response, u"1.3.6.1.2.1.1.99.0", kTypeNoSuchObject, {});
            Add(response, u"1.3.6.1.2.1.1.1.1", kTypeNoSuchInstance, {});
            Add(response, u"1.3.6.1.6", kTypeEndOfMibView, {});
        }
        // Error status 2 is noSuchName, and index 1 points at the only varbind.
        CSnmpMessage& error = NewMessage(messages, version, kPduGetResponse, 7);
        error.SetErrorStatus(2);
        error.SetErrorIndex(1);
        error.AddVarbind(u"1.3.6.1.2.1.1.99.0");

        // Long enough for length fields of two and three bytes.
        CSnmpMessage& large = NewMessage(messages, version, kPduGetResponse, 8);
        for (int i = 0; i < 60; ++i)
        {
            CBerTripleWithData& value = large.AddVarbind(FormatText("1.3.6.1.2.1.43.18.1.1.8.1.%d", i)).m_Value;
            value.SetType(kTypeOctetString);
            value.SetText(std::u16string(static_cast<size_t>(i) * 20, u'x'));
        }
    }
    // The tags 0xA6, 0xA7 and 0xA8 are InformRequest, SNMPv2-Trap and Report. Each message uses
    // its tag as its request id.
    for (uint8_t tag : {uint8_t{0xA6}, uint8_t{0xA7}, uint8_t{0xA8}})
    {
        CSnmpMessage& other = NewMessage(messages, 1, tag, tag);
        Add(other, u"1.3.6.1.2.1.1.3.0", kTypeTimeTicks, {0x05});
    }
    // A response with no varbinds checks an empty varbind list.
    NewMessage(messages, 1, kPduGetResponse, 9);
    return messages;
}

// Used only in failure messages, to show every line the tool printed.
std::string Indented(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "  " + line + "\n";
    return text;
}

} // namespace

TEST(SnmpPeer, PysnmpDecodesWhatWeEncode)
{
    CScratch scratch;
    const auto messages = OurMessages();
    std::vector<std::string> expected;
    {
        // The inner scope closes the stream, so the file is flushed before the script reads it.
        std::ofstream input(scratch.Path() / "messages.hex");
        for (const auto& message : messages)
        {
            Bytes bytes;
            ASSERT_EQ(EncodeMessage(*message, bytes), S_OK);
            input << Hex(bytes) << "\n";
            expected.push_back(Canonical(*message));
        }
    }
    int status = -1;
    const auto lines = Lines(RunProgram({"/usr/bin/python3", kPeer.string(), "decode"}, scratch.Path() / "messages.hex", &status));
    ASSERT_EQ(status, 0);
    // The counts must match before the per-line comparison indexes the script's lines.
    ASSERT_EQ(lines.size(), expected.size()) << Indented(lines);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "message " << i;
}

TEST(SnmpPeer, WeDecodeWhatPysnmpEncodes)
{
    int status = -1;
    // The script prints one line per message: the canonical text, a tab, then pysnmp's encoding in
    // hex.
    const auto lines = Lines(RunProgram({"/usr/bin/python3", kPeer.string(), "encode"}, "/dev/null", &status));
    ASSERT_EQ(status, 0);
    // A lower bound, so that a script writing only a few messages cannot pass.
    ASSERT_GE(lines.size(), 15u);
    for (const std::string& line : lines)
    {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const Bytes bytes = FromHex(line.substr(tab + 1));
        CSnmpMessage message;
        std::u16string error;
        ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), message, &error), S_OK) << Narrow(error);
        EXPECT_EQ(Canonical(message), line.substr(0, tab));

        // Our encoding of what we read is pysnmp's byte for byte: both write minimal forms.
        Bytes again;
        ASSERT_EQ(EncodeMessage(message, again), S_OK);
        EXPECT_EQ(Hex(again), line.substr(tab + 1));

        // Decodes only the header, which holds the request id as unsigned. The cast makes a
        // negative id such as -5 compare as 4294967291.
        CSnmpMessageHeader header;
        ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), header), S_OK);
        EXPECT_EQ(header.m_RequestId, static_cast<uint32_t>(message.GetRequestId()));
        EXPECT_EQ(header.m_PduType, message.GetPduType());
    }
}

TEST(SnmpPeer, TsharkDissectsOurMessagesWithoutMalformedMarks)
{
    CScratch scratch;
    const auto messages = OurMessages();
    std::vector<std::string> requestIds;
    {
        // text2pcap's hex dump: an offset, then the bytes; one dump per packet.
        std::ofstream dump(scratch.Path() / "messages.txt");
        for (const auto& message : messages)
        {
            Bytes bytes;
            ASSERT_EQ(EncodeMessage(*message, bytes), S_OK);
            for (size_t offset = 0; offset < bytes.size(); offset += 16)
            {
                char prefix[32];
                std::snprintf(prefix, sizeof prefix, "%06zx ", offset);
                dump << prefix;
                for (size_t i = offset; i < std::min(bytes.size(), offset + 16); ++i)
                    dump << Hex(&bytes[i], 1) << ' ';
                dump << "\n";
            }
            dump << "\n";
            requestIds.push_back(std::to_string(message->GetRequestId()));
        }
    }
    const fs::path pcap = scratch.Path() / "messages.pcap";
    int status = -1;
    // -u 40000,161 wraps each dump in UDP to port 161, so tshark applies its SNMP dissector by
    // port.
    RunProgram({"/usr/bin/text2pcap", "-q", "-u", "40000,161", (scratch.Path() / "messages.txt").string(), pcap.string()},
        "/dev/null", &status);
    ASSERT_EQ(status, 0);

    // Fields are separated by ';'. A field that occurs several times, like snmp.name, has its
    // values joined with commas.
    const auto fields = Lines(RunProgram({"/usr/bin/tshark", "-n", "-r", pcap.string(), "-T", "fields", "-E", "separator=;",
                                   "-e", "frame.number", "-e", "snmp.request_id", "-e", "_ws.malformed", "-e",
                                   "_ws.expert.severity", "-e", "snmp.name"},
                                  "/dev/null", &status));
    ASSERT_EQ(status, 0);
    ASSERT_EQ(fields.size(), messages.size()) << Indented(fields);
    for (size_t i = 0; i < fields.size(); ++i)
    {
        std::vector<std::string> parts;
        std::stringstream split(fields[i]);
        for (std::string part; std::getline(split, part, ';');)
            parts.push_back(part);
        // getline yields no part after a final ';', so empty trailing fields may be missing.
        // Resizing keeps indexes 1 to 4 valid.
        parts.resize(5);
        EXPECT_EQ(parts[1], requestIds[i]) << fields[i];
        EXPECT_EQ(parts[2], "") << "malformed: " << fields[i];
        // Exception values carry a note; nothing may be a warning or an error.
        std::stringstream severities(parts[3]);
        // An empty severity field yields no part and is not checked.
        for (std::string severity; std::getline(severities, severity, ',');)
            EXPECT_LT(std::stoul(severity), kExpertWarning) << fields[i];
        std::string names;
        const CSnmpVarbindList& list = messages[i]->Varbinds();
        for (size_t k = 0; k < list.GetCount(); ++k)
            names += (k ? "," : "") + Narrow(list.GetVarbind(k).m_Name.ToText());
        EXPECT_EQ(parts[4], names) << fields[i];
    }
}

namespace {

struct CServedValue
{
    // The tag number read from the data, compared with the decoded value's type.
    uint8_t type;
    std::string text;
};

// The agent's data: "oid|tag|value", the tag with an "x" when the value is hexadecimal.
std::map<std::string, CServedValue> ServedValues()
{
    std::map<std::string, CServedValue> served;
    std::ifstream in(kFixtures / "printer.snmprec");
    for (std::string line; std::getline(in, line);)
    {
        // The OID is the text before the first '|'. For example, "…|4x|0d0a" has tag 4 and two
        // bytes, CR and LF, as its text.
        const size_t first = line.find('|');
        const size_t second = line.find('|', first + 1);
        std::string tag = line.substr(first + 1, second - first - 1);
        std::string value = line.substr(second + 1);
        if (tag.back() == 'x')
        {
            tag.pop_back();
            // The temporary vector lives until the end of the full expression, so its bytes are
            // copied before it is destroyed. Half the hex length is its byte count.
            value = std::string(reinterpret_cast<const char*>(FromHex(value).data()), value.size() / 2);
        }
        // A repeated OID keeps the later line.
        served[line.substr(0, first)] = {static_cast<uint8_t>(std::stoi(tag)), value};
    }
    return served;
}

std::string ServedText(const CBerTripleWithData& value)
{
    // Octet strings compare as raw characters, which is how ServedValues stores them, including
    // hex-decoded values. Other types use ValueText.
    if (const CBerDataOctetString* octets = value.AsOctetString())
        return std::string(octets->m_CodedBytes.begin(), octets->m_CodedBytes.end());
    return ValueText(value);
}

} // namespace

TEST(SnmpPeer, RealAgentAnswersDecodeToTheServedValues)
{
    const auto served = ServedValues();
    ASSERT_EQ(served.size(), 23u);
    size_t exchanges = 0, values = 0, exceptions = 0;
    for (const auto& entry : fs::directory_iterator(kFixtures))
    {
        const std::string name = entry.path().filename().string();
        const std::string suffix = ".request.bin";
        // Only request files are visited. Each one is paired with the response file of the same
        // stem.
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        SCOPED_TRACE(name);
        ++exchanges;
        const Bytes requestBytes = ReadFile(entry.path());
        const Bytes responseBytes =
            ReadFile(kFixtures / (name.substr(0, name.size() - suffix.size()) + ".response.bin"));

        CSnmpMessage request, response;
        std::u16string error;
        ASSERT_EQ(DecodeMessage(requestBytes.data(), requestBytes.size(), request, &error), S_OK) << Narrow(error);
        ASSERT_EQ(DecodeMessage(responseBytes.data(), responseBytes.size(), response, &error), S_OK) << Narrow(error);
        EXPECT_EQ(request.GetCommunity(), u"printer");
        EXPECT_EQ(response.GetCommunity(), u"printer");
        EXPECT_EQ(response.GetVersion(), request.GetVersion());
        EXPECT_EQ(response.GetPduType(), kPduGetResponse);
        EXPECT_EQ(response.GetRequestId(), request.GetRequestId());
        // A stem whose second character is '1' (v1) holds a version 0 request. Others, such as
        // v2c-…, hold version 1.
        EXPECT_EQ(request.GetVersion(), name[1] == '1' ? 0 : 1);

        // The tools' requests and the agent's answers are what we would write ourselves.
        Bytes again;
        ASSERT_EQ(EncodeMessage(request, again), S_OK);
        // The captured bytes must equal our re-encoding exactly, so our minimal forms match the
        // tools' and the agent's.
        EXPECT_EQ(again, requestBytes);
        ASSERT_EQ(EncodeMessage(response, again), S_OK);
        EXPECT_EQ(again, responseBytes);

        CSnmpMessageHeader header;
        ASSERT_EQ(DecodeMessage(responseBytes.data(), responseBytes.size(), header), S_OK);
        EXPECT_EQ(header.m_RequestId, static_cast<uint32_t>(request.GetRequestId()));

        const CSnmpVarbindList& list = response.Varbinds();
        // Only a Get answer must repeat the requested names in order. GetNext and GetBulk answer
        // with the following names.
        if (request.GetPduType() == kPduGetRequest)
        {
            ASSERT_EQ(list.GetCount(), request.Varbinds().GetCount());
            for (size_t i = 0; i < list.GetCount(); ++i)
                EXPECT_EQ(list.GetVarbind(i).m_Name.ToText(), request.Varbinds().GetVarbind(i).m_Name.ToText());
        }
        for (size_t i = 0; i < list.GetCount(); ++i)
        {
            const CSnmpVarbind& varbind = list.GetVarbind(i);
            const std::string oid = Narrow(varbind.m_Name.ToText());
            const auto found = served.find(oid);
            if (varbind.m_Value.IsNullOrException())
            {
                // A version 1 error answer echoes the requested names with NULL values.
                ++exceptions;
                // Without an error status, a null or exception value may only stand for an OID the
                // agent does not serve, or for endOfMibView.
                if (response.GetErrorStatus() == 0)
                {
                    EXPECT_TRUE(found == served.end() || varbind.m_Value.m_Type == kTypeEndOfMibView) << oid;
                }
                continue;
            }
            // Every ordinary value must be one the agent serves, with the same type and text.
            ASSERT_NE(found, served.end()) << oid;
            ++values;
            EXPECT_EQ(varbind.m_Value.m_Type, found->second.type) << oid;
            EXPECT_EQ(ServedText(varbind.m_Value), found->second.text) << oid;
        }
    }
    // Lower bounds, so that an empty or stripped fixture folder cannot pass with nothing checked.
    EXPECT_GE(exchanges, 20u);
    EXPECT_GE(values, 60u);
    EXPECT_GE(exceptions, 5u);
}

TEST(SnmpPeer, RealAnswersGiveTheLookupsAndTextsOfTheirValues)
{
    const Bytes bytes = ReadFile(kFixtures / "v2c-bulk-all-1.response.bin");
    CSnmpMessage message;
    ASSERT_EQ(DecodeMessage(bytes.data(), bytes.size(), message), S_OK);
    const CSnmpVarbindList& list = message.Varbinds();
    ASSERT_EQ(list.GetCount(), 30u);

    std::u16string text;
    EXPECT_EQ(list.GetText(u"1.3.6.1.2.1.1.1.0", text), S_OK);
    EXPECT_EQ(text, u"Tev Plotter 4000 PS, firmware 2.14");
    EXPECT_EQ(list.GetText(u"1.3.6.1.2.1.1.6.0", text), S_OK);
    EXPECT_EQ(text, u"Geb\u00e4ude 3, Raum \u20ac");
    EXPECT_EQ(list.GetText(u"1.3.6.1.2.1.1.2.0", text), S_OK);
    EXPECT_EQ(text, u"1.3.6.1.4.1.271828.1.1");
    int32_t level = 0;
    EXPECT_EQ(list.GetInteger(u"1.3.6.1.2.1.43.11.1.1.9.1", 4, -1, level), S_OK);
    // Written as -2147483647 - 1 to get the smallest int32 without an out-of-range literal.
    EXPECT_EQ(level, -2147483647 - 1);
    uint32_t counter = 0;
    EXPECT_EQ(list.GetUnsigned(u"1.3.6.1.2.1.2.2.1.10", 1, -1, counter), S_OK);
    // 4294967295 is the largest Counter32.
    EXPECT_EQ(counter, 4294967295u);
    std::vector<uint8_t> mac;
    EXPECT_EQ(list.GetBytes(u"1.3.6.1.2.1.2.2.1.6.1", mac), S_OK);
    EXPECT_EQ(mac, (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0xFF}));

    EXPECT_EQ(list.GetVarbind(list.FindIndex(u"1.3.6.1.2.1.1.5.0")).ToText(),
              u"1.3.6.1.2.1.1.5.0  [OctetString]  Plotter[CR][LF]   9 bytes: 50 6c 6f 74 74 65 72 0d 0a ");
    // TimeTicks count hundredths of a second: 8640123 is 86401.23 s, shown as 24:00:01.23.
    EXPECT_EQ(list.GetVarbind(list.FindIndex(u"1.3.6.1.2.1.1.3.0")).ToText(),
              u"1.3.6.1.2.1.1.3.0  [TimeTicks]  8640123  24:00:01.23");
    EXPECT_EQ(list.GetVarbind(list.FindIndex(u"1.3.6.1.2.1.4.20.1.1.10.0.0.5")).ToText(),
              u"1.3.6.1.2.1.4.20.1.1.10.0.0.5  [IpAddress]  10.0.0.5");
    // The answer's last varbind, index 29, is the endOfMibView that ends the walk. It has no
    // content bytes.
    EXPECT_EQ(list.GetVarbind(29).ToText(), u"1.3.6.1.4.1.271828.1.1.1.4.0  [EndOfMibView]  0 bytes: ");
}
