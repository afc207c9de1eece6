// Any UTF-16 text as an OID or an IP address: parsing never fails or overflows, the dotted
// text reads back to the same arcs, and the encoded OID decodes to them (the one ambiguity of
// the library's encoding, a first arc of 43 outside 1.3, reads back as 1.3).
#include "ber/ZelSnmpBerTypes.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ZelSnmp;

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));

    CBerDataObjIdString oid;
    oid.SetArcsFromText(text);
    Require(oid.m_Arcs.size() <= text.size());

    CBerDataObjIdString dotted;
    dotted.SetArcsFromText(oid.ToDottedText());
    Require(dotted.SameArcs(oid));
    Require(dotted.Compare(oid) == 0);
    Require(dotted.m_CodedBytes == oid.m_CodedBytes);

    CBerDataObjIdString decoded;
    decoded.m_CodedBytes = oid.m_CodedBytes;
    Require(SUCCEEDED(decoded.Decode()));
    const bool ambiguous = !oid.m_Arcs.empty() && oid.m_Arcs[0] == 43;
    Require(ambiguous || decoded.SameArcs(oid));

    CBerDataObjIdString longer;
    longer.SetArcsFromText(oid.ToDottedText() + u".1");
    Require(oid.Compare(longer) == 1 && longer.Compare(oid) == -1);

    CBerDataIpAddressString ip;
    ip.m_Text = text;
    ip.Encode();
    Require(ip.m_CodedBytes.size() == oid.m_Arcs.size());
    ip.ToText();
    return 0;
}
