/*
 * Checks the print-ticket text helpers against worked cases: marker search, reading and writing
 * one element's value inside an outer element, entity encoding and decoding, counted replace-all,
 * a chained checksum and ASCII trimming. GetElementValue and SetElementValue look for the inner
 * element only between the first outer open marker and its close. They decode on read and encode
 * on write, so a written value reads back unchanged. Several tests seed the out parameter with
 * "stale" so that a failed call can be seen to empty it.
 */
#include "settings/ZelXmlText.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZelXmlText;

namespace {

// The string value marker of print tickets and the parameter element around it.
constexpr std::string_view kStringValue = "<psf:Value xsi:type=\"xsd:string\">";
constexpr std::string_view kValueClose = "</psf:Value>";
// Ends before the name's closing quote and '>', so as an open marker it matches the start of the
// element that Parameter("JobData1", ...) builds.
constexpr std::string_view kParam = "<psf:ParameterInit name=\"ns0000:JobData1";
constexpr std::string_view kParamClose = "</psf:ParameterInit>";

// Wraps inner text in a parameter element of the given name; for example, Parameter("N", "x")
// gives <psf:ParameterInit name="ns0000:N">x</psf:ParameterInit>.
std::string Parameter(std::string_view name, std::string_view inner)
{
    return "<psf:ParameterInit name=\"ns0000:" + std::string(name) + "\">" + std::string(inner) +
           "</psf:ParameterInit>";
}

TEST(ZelXmlTextTest, TextBetweenMarkers)
{
    struct Case
    {
        // Each case gives the text, both markers, whether a value is expected and the expected
        // inner text, which is empty whenever found is false.
        std::string_view text, open, close;
        bool found;
        std::string_view inner;
    };
    // In the overlap case the open marker "<a" ends at offset 2 while the close marker "a>" begins
    // at offset 1, so searching from offset 2 finds no close and the call fails; an empty marker
    // never matches.
    const Case cases[] = {
        {"x<a>hello</a>y", "<a>", "</a>", true, "hello"},
        {"<a></a>", "<a>", "</a>", true, ""},
        // The close marker is searched only after the open marker's end.
        {"</a><a>v</a>", "<a>", "</a>", true, "v"},
        {"<a>v</a><a>w</a>", "<a>", "</a>", true, "v"},
        // Markers that overlap in the text: the close marker may not reuse open bytes.
        {"<a>", "<a", "a>", false, ""},
        {"<a>v", "<a>", "</a>", false, ""},
        {"v</a>", "<a>", "</a>", false, ""},
        {"<a>v</a>", "", "</a>", false, ""},
        {"<a>v</a>", "<a>", "", false, ""},
        {"", "<a>", "</a>", false, ""},
        // Byte-wise, case-sensitive.
        {"<A>v</A>", "<a>", "</a>", false, ""},
    };
    for (const Case& c : cases)
    {
        // Seeded with a non-empty value: every call, failing ones too, must overwrite it, so a
        // miss leaves it empty.
        std::string inner = "stale";
        EXPECT_EQ(GetTextBetween(c.text, c.open, c.close, inner), c.found) << c.text;
        EXPECT_EQ(inner, c.inner) << c.text;
    }
}

TEST(ZelXmlTextTest, GetElementValueDecodesTheFirstOuterElementOnly)
{
    // The ticket holds the four entities that the reader must turn back into <, >, & and the
    // double quote.
    const std::string ticket = Parameter("JobData1", std::string(kStringValue) + "a &lt;b&gt; &amp; &quot;c&quot;" +
                                                         std::string(kValueClose));
    std::string value;
    ASSERT_TRUE(GetElementValue(ticket, kParam, kParamClose, kStringValue, kValueClose, value));
    EXPECT_EQ(value, "a <b> & \"c\"");

    // Only the first outer element is searched, even when the inner element is in the second.
    const std::string twice = Parameter("JobData1", "<psf:Other/>") +
                              Parameter("JobData1", std::string(kStringValue) + "second" + std::string(kValueClose));
    value = "stale";
    // The first parameter element closes before the second one holds the string value, so the
    // search stops at that close marker, reports no value and clears the seeded text.
    EXPECT_FALSE(GetElementValue(twice, kParam, kParamClose, kStringValue, kValueClose, value));
    EXPECT_EQ(value, "");

    EXPECT_FALSE(GetElementValue("no ticket here", kParam, kParamClose, kStringValue, kValueClose, value));
    EXPECT_EQ(value, "");
}

// A self-closing inner element counts as found, with an empty value, when its "/>" begins at most
// 19 bytes after the end of the element name taken from the open marker; the name runs up to the
// first space or '>'.
TEST(ZelXmlTextTest, EmptyInnerElementWithinTheReach)
{
    struct Case
    {
        std::string_view inner;
        std::string_view innerOpen;
        bool found;
    };
    const Case cases[] = {
        {"<v/>", "<v>", true},
        {"<v />", "<v>", true},
        {"<v a=\"1\"/>", "<v a=\"1\">", true},
        // "/>" 19 bytes after the name's end is still inside the reach, 20 is not.
        {"<v 123456789012345678/>", "<v>", true},
        {"<v 1234567890123456789/>", "<v>", false},
        // The string value marker written empty: its "/>" starts 22 bytes after the name.
        {"<psf:Value xsi:type=\"xsd:string\"/>", kStringValue, false},
        {"<psf:Value/>", kStringValue, true},
        {"<w/>", "<v>", false},
        {"<v>", "<v>", false},
    };
    for (const Case& c : cases)
    {
        // Wrapping each case in an outer <o> element makes the outer search always succeed, so
        // only the inner rule decides.
        const std::string text = "<o>" + std::string(c.inner) + "</o>";
        std::string value = "stale";
        // Derives the close marker from the open one: for "<v a=\"1\">" the first space is at
        // offset 2, so substr(1, 1) gives "v" and the marker "</v>"; for the string value marker
        // the first space is at offset 10, giving "</psf:Value>".
        const std::string close = "</" + std::string(c.innerOpen.substr(1, c.innerOpen.find_first_of(" >") - 1)) + ">";
        EXPECT_EQ(GetElementValue(text, "<o>", "</o>", c.innerOpen, close, value), c.found) << c.inner;
        // Found or not, an empty element yields an empty value.
        EXPECT_EQ(value, "") << c.inner;
    }
}

TEST(ZelXmlTextTest, SetElementValueReplacesInPlace)
{
    std::string text = "head" + Parameter("JobData1", std::string(kStringValue) + "old" + std::string(kValueClose)) + "tail";
    const std::string value = "a<b & \"c\"";
    // Only the value between the markers changes; "head", "tail" and the parameter element's own
    // markers stay byte for byte.
    ASSERT_TRUE(SetElementValue(text, kParam, kParamClose, kStringValue, kValueClose, value));
    EXPECT_EQ(text, "head" + Parameter("JobData1", std::string(kStringValue) + "a&lt;b &amp; &quot;c&quot;" +
                                                       std::string(kValueClose)) +
                        "tail");
    std::string back;
    ASSERT_TRUE(GetElementValue(text, kParam, kParamClose, kStringValue, kValueClose, back));
    // Encoding on write and decoding on read cancel out.
    EXPECT_EQ(back, value);
}

TEST(ZelXmlTextTest, SetElementValueOpensAnEmptyElement)
{
    std::string text = "<o><v/></o>";
    // A self-closing element is rewritten as an open tag of the bare name, followed by the encoded
    // value and the close marker.
    ASSERT_TRUE(SetElementValue(text, "<o>", "</o>", "<v>", "</v>", "x"));
    EXPECT_EQ(text, "<o><v>x</v></o>");

    // Attributes between the name and "/>" are dropped.
    text = "<o><v a=\"1\" /></o>";
    ASSERT_TRUE(SetElementValue(text, "<o>", "</o>", "<v a=\"1\">", "</v>", "&"));
    EXPECT_EQ(text, "<o><v>&amp;</v></o>");

    text = "<o><psf:Value/></o><psf:Value/>";
    // Only the self-closing element inside the first outer element is rewritten; the one after
    // "</o>" stays as it was.
    ASSERT_TRUE(SetElementValue(text, "<o>", "</o>", kStringValue, kValueClose, "v"));
    EXPECT_EQ(text, "<o><psf:Value>v</psf:Value></o><psf:Value/>");
}

TEST(ZelXmlTextTest, SetElementValueNeverInsertsAMissingElement)
{
    const std::string cases[] = {
        "<x><v>1</v></x>",                        // no outer element
        "<o><w>1</w></o>",                        // no inner element
        "<o>1</o><v>2</v>",                       // inner element outside the outer one
        "<o><v 1234567890123456789/></o>",        // "/>" out of reach
        "<o><psf:Value xsi:type=\"xsd:string\"/></o>",
    };
    for (const std::string& original : cases)
    {
        std::string text = original;
        // Cases that mention "psf:" use the string value markers; all others use the <v> markers.
        const std::string_view open = original.find("psf:") != std::string::npos ? kStringValue : "<v>";
        const std::string_view close = original.find("psf:") != std::string::npos ? kValueClose : "</v>";
        EXPECT_FALSE(SetElementValue(text, "<o>", "</o>", open, close, "new")) << original;
        // A refused write leaves the text exactly as it was.
        EXPECT_EQ(text, original);
    }
}

TEST(ZelXmlTextTest, EntityTextInAValueSurvivesLiterally)
{
    std::string text = "<o><v>x</v></o>";
    // Every ampersand of the value is encoded, including one that already starts an entity, so
    // "&lt;" is written as "&amp;lt;".
    ASSERT_TRUE(SetElementValue(text, "<o>", "</o>", "<v>", "</v>", "&lt; and &amp;"));
    EXPECT_EQ(text, "<o><v>&amp;lt; and &amp;amp;</v></o>");
    std::string back;
    ASSERT_TRUE(GetElementValue(text, "<o>", "</o>", "<v>", "</v>", back));
    EXPECT_EQ(back, "&lt; and &amp;");
}

TEST(ZelXmlTextTest, EncodeAndDecodeEntities)
{
    struct Case
    {
        std::string_view plain, encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
        {"&amp;", "&amp;amp;"},
        {"a&&b", "a&amp;&amp;b"},
        {"\xC3\xA9", "\xC3\xA9"},
    };
    // Each case is checked in both directions, so encoding and decoding must be exact inverses on
    // these texts.
    for (const Case& c : cases)
    {
        EXPECT_EQ(EncodeEntities(c.plain), c.encoded) << c.plain;
        EXPECT_EQ(DecodeEntities(c.encoded), c.plain) << c.encoded;
    }

    // A character to encode is found wherever it stands, among bytes with the high bit set too.
    const Case entities[] = {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"}};
    // The base mixes ASCII with multi-byte UTF-8 sequences. Each of its positions in turn is
    // replaced by the character to encode, and the output may differ from the base only at that
    // position.
    const std::string base = "M 1.5,2 \xC3\xA9\xF0\x9D\x84\x9E 0123456";
    for (const Case& entity : entities)
        for (size_t at = 0; at < base.size(); ++at)
        {
            std::string plain = base, encoded = base;
            plain.replace(at, 1, entity.plain);
            encoded.replace(at, 1, entity.encoded);
            EXPECT_EQ(EncodeEntities(plain), encoded) << at;
        }

    struct Decode
    {
        std::string_view in, out;
    };
    // Decoding is a single left-to-right pass. An unknown name, a lone ampersand or a name without
    // ';' stays as text, so "&quot&apos;" keeps "&quot" but decodes "&apos;".
    const Decode decodes[] = {
        // Each entity once: the ampersand decoded from "&amp;" never starts another entity.
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"&lt;&gt;", "<>"},
        {"&unknown; & &am &", "&unknown; & &am &"},
        {"&quot&apos;", "&quot'"},
    };
    for (const Decode& d : decodes)
        EXPECT_EQ(DecodeEntities(d.in), d.out) << d.in;
}

TEST(ZelXmlTextTest, ReplaceAll)
{
    struct Case
    {
        std::string_view text, from, to;
        size_t count;
        std::string_view result;
    };
    // Matches are taken left to right without overlap. In "aaa" the match at offset 0 consumes two
    // bytes and leaves one 'a', so the count is 1 and the result "ba". An empty search text
    // replaces nothing and returns 0.
    const Case cases[] = {
        {"a-b-c", "-", "+", 2, "a+b+c"},
        {"aaa", "aa", "b", 1, "ba"},
        {"aaaa", "aa", "b", 2, "bb"},
        {"abc", "", "x", 0, "abc"},
        {"abc", "x", "y", 0, "abc"},
        // The replacement is never scanned again.
        {"aa", "a", "aa", 2, "aaaa"},
        {"|", "|", "||", 1, "||"},
        {"xyz", "xyz", "", 1, ""},
    };
    for (const Case& c : cases)
    {
        std::string text(c.text);
        EXPECT_EQ(ReplaceAll(text, c.from, c.to), c.count) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
}

// The checksum folds each byte in as h = h * 31 + byte, in unsigned 32-bit arithmetic starting
// from the seed. It therefore wraps modulo 2^32, and a checksum passed as the next seed continues
// over the joined text.
TEST(ZelXmlTextTest, ChecksumWorkedValues)
{
    // With no bytes, the seed comes back unchanged.
    EXPECT_EQ(TextChecksum("", 23), 23u);
    // For "abc" from 23: 23*31+97 = 810, then 810*31+98 = 25208, then 25208*31+99 = 781547.
    EXPECT_EQ(TextChecksum("abc", 23), 781547u);
    // Bytes are taken as signed: 0xC3 counts as -61 and 0xA9 as -87, so 713-61 = 652 and 652*31-87
    // = 20125.
    EXPECT_EQ(TextChecksum("\xC3\xA9", 23), 20125u);

    // Over unsigned bytes the accented letter would give a different value.
    EXPECT_NE(TextChecksum("\xC3\xA9", 23), (23u * 31u + 0xC3u) * 31u + 0xA9u);

    // Chained texts checksum as one text.
    EXPECT_EQ(TextChecksum("def", TextChecksum("abc", 23)), TextChecksum("abcdef", 23));

    // 32-bit wrap-around.
    EXPECT_EQ(TextChecksum("a", 0xFFFFFFFFu), 0xFFFFFFFFu * 31u + 97u);
}

TEST(ZelXmlTextTest, Trim)
{
    struct Case
    {
        std::string_view in, out;
    };
    // Trim removes space, tab, CR, LF, VT and FF from both ends and keeps blanks in the middle, as
    // in " a b ".
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {" a b ", "a b"},
        {"\t\nx\f\v", "x"},
        {"x", "x"},
        // Only the six ASCII blanks count.
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trim(c.in), c.out);
}

} // namespace
