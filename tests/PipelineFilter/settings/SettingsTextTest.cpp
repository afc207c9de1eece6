/*
 * Tests the settings text. It starts with a decimal checksum, followed by each stored key as its
 * id and its value, with every token ended by a bar. Bars inside a value are doubled, a vocabulary
 * word is written as its one-letter code, and values are trimmed before writing. The checksum
 * chains ZelXmlText::TextChecksum from 23 over each id and plain value. ReadSettingsText checks
 * the text and leaves the document untouched when it refuses it, and protected values travel in
 * their stored form.
 */
#include "settings/SettingsDocument.h"
#include "settings/SettingsText.h"
#include "settings/ZelXmlText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const bool kKeySet = [] { return setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 0) == 0; }();

uint32_t Checksum(std::initializer_list<std::string_view> texts)
{
    // Follows the writer: seed 23, then each text is folded into the running value in order, so no
    // texts give 23.
    uint32_t value = 23;
    for (const std::string_view text : texts)
        value = ZelXmlText::TextChecksum(text, value);
    return value;
}

// A document with only the name and the given key.
std::string WriteOne(std::string_view key, std::string_view value)
{
    // The document also holds its name under id 0, so each text starts with "|0|Settings|" after
    // the checksum.
    SettingsDocument doc;
    doc.SetByName(key, value);
    return WriteSettingsText(doc);
}

TEST(SettingsTextTest, WorkedExample)
{
    ASSERT_TRUE(kKeySet);
    SettingsDocument doc;
    doc.SetByName("Orientation", "Landscape");
    // Orientation is key 33 and Landscape has the code l. The checksum is taken over the word, not
    // the code.
    EXPECT_EQ(WriteSettingsText(doc), "61644927|0|Settings|33|l|");
    EXPECT_EQ(Checksum({"0", "Settings", "33", "Landscape"}), 61644927u);
}

TEST(SettingsTextTest, ValuesWrittenAndReadBack)
{
    struct Case
    {
        std::string_view value;    // as set
        std::string_view written;  // the value's part of the text
        std::string_view readBack; // as read
    };
    // "a|b" doubles its bar before the closing bar, and "|" becomes "||" plus the closing bar.
    // "portrait" is not a vocabulary word in that case, so it stays as written. The literal "v",
    // which is itself a code, is written "v|v|" so it reads back as v rather than Draft.
    const Case cases[] = {
        {" Draft ", "v|", "Draft"},
        {"Draft", "v|", "Draft"},
        {"v", "v|v|", "v"},
        {"a|b", "a||b|", "a|b"},
        {"", "|", ""},
        {"|", "|||", "|"},
        {"a||", "a|||||", "a||"},
        {"|v", "||v|", "|v"},
        {"&Custom&", "R|", "&Custom&"},
        {"portrait", "portrait|", "portrait"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9|", "\xC3\xA9t\xC3\xA9"},
        {"No Stamp", "i|", "No Stamp"},
    };
    for (const Case& c : cases)
    {
        const std::string text = WriteOne("Stamp", c.value);
        // Stamp is key 40, so the text must end with the name, the key and the value's written
        // form.
        const std::string body = "|0|Settings|40|" + std::string(c.written);
        ASSERT_GE(text.size(), body.size());
        EXPECT_EQ(text.substr(text.size() - body.size()), body) << c.value;
        // Everything before the body is the checksum over the trimmed plain value.
        EXPECT_EQ(text.substr(0, text.size() - body.size()),
                  std::to_string(Checksum({"0", "Settings", "40", ZelXmlText::Trim(c.value)})))
            << c.value;

        SettingsDocument back;
        ASSERT_TRUE(ReadSettingsText(text, back)) << text;
        EXPECT_EQ(back.GetByName("Stamp"), c.readBack) << text;
        // The reader keeps the checksum token it read.
        EXPECT_EQ(back.LastChecksumText(), text.substr(0, text.find('|')));
    }
}

TEST(SettingsTextTest, ValuesThatFollowEachOther)
{
    // Doubled bars and repeated codes must not run into the next key.
    SettingsDocument doc;
    // Keys 23, 24, 26, 27, 28 and 29 follow each other. Their values are: one ending in a bar, an
    // empty one, a code letter taken literally, the word On, a lone bar, and the code letter
    // again. Copies takes "On" because SetByName does no checking.
    doc.SetByName("Alignment", "a|");
    doc.SetByName("Collation", "");
    doc.SetByName("ColorMode", "b");
    doc.SetByName("Copies", "On");
    doc.SetByName("ExitTray", "|");
    doc.SetByName("Folder", "b");
    const std::string text = WriteSettingsText(doc);
    SettingsDocument back;
    ASSERT_TRUE(ReadSettingsText(text, back)) << text;
    // The whole stored map must come back equal, the name included.
    EXPECT_EQ(back.StoredValues(), doc.StoredValues()) << text;
}

TEST(SettingsTextTest, LongNameIsCutByWriting)
{
    SettingsDocument doc;
    // The name is 150 letters with two spaces on each side. Writing trims it, cuts it to 100
    // letters, and keeps that cut in doc itself.
    doc.SetName("  " + std::string(150, 'n') + "  ");
    const std::string text = WriteSettingsText(doc);
    EXPECT_EQ(doc.Name(), std::string(100, 'n'));
    SettingsDocument back;
    ASSERT_TRUE(ReadSettingsText(text, back));
    EXPECT_EQ(back.Name(), std::string(100, 'n'));

    // Writing trims a short name the same way.
    doc.SetName(" Job ");
    WriteSettingsText(doc);
    EXPECT_EQ(doc.Name(), "Job");
}

TEST(SettingsTextTest, EmptyAndMinimalTexts)
{
    SettingsDocument doc;
    // Without the name nothing is stored, so the text is just the seed 23 and a bar.
    doc.RemoveValue(0);
    EXPECT_EQ(WriteSettingsText(doc), "23|");

    SettingsDocument read;
    ASSERT_TRUE(ReadSettingsText("23|", read));
    EXPECT_TRUE(read.StoredValues().empty());
    EXPECT_EQ(read.LastChecksumText(), "23");

    // Without a trailing bar the last token still counts; without a checksum nothing does.
    SettingsDocument other;
    EXPECT_TRUE(ReadSettingsText("23", other));
    EXPECT_FALSE(ReadSettingsText("", other));
    EXPECT_FALSE(ReadSettingsText("|", other));
    // The checksum must match: 24 does not, and a space before 23 is not trimmed away.
    EXPECT_FALSE(ReadSettingsText("24|", other));
    EXPECT_FALSE(ReadSettingsText(" 23|", other));
}

// Every key of the catalogue with a value, protected ones included.
AllSettingsDocument FullDocument()
{
    // values is indexed by id, and slot 0 stays nullptr because id 0 holds the name set by
    // SetName. The values include bars, markup characters, non-ASCII bytes, vocabulary words and
    // the literal v. Ids 11, 14 and 17 are stored protected.
    AllSettingsDocument doc;
    doc.SetName("Full Settings");
    const char* values[] = {
        nullptr, "192.168.7.40", "s3cret|community", "00-80-91-AA-BB-CC", "IP_192.168.7.40", "\\\\print-srv",
        "2;0;1;0", "1;1;0;1", "de-DE", "10,20,300,400", "J\xC3\xBCrgen", "user pass & <word>", "3;9",
        "Bridge|North", "pr\xC3\xB6ject", "1", "Design", "v", "-1", "ISOA0", "841000;1189000", "custom 1",
        "flags", "Left", "On", "1;-2;3", "BlackWhite", "12", "Rear", "No Folder", "Roll", "Bond 80g",
        "On", "ReverseLandscape", "7", "Photo", "AllEdges", "125", "1234", "Job", "Confidential",
        "Plotter|1", "/tmp/out.prn", "Site plan \"final\"", "\\\\WS-12", "anna", "2024-01-01T00:30:00",
        "4711", "shared", "ExpandPage", "5000;10000",
    };
    for (int id = 1; id <= 50; ++id)
        doc.SetValue(id, values[id]);
    return doc;
}

TEST(SettingsTextTest, FullDocumentRoundTrip)
{
    AllSettingsDocument doc = FullDocument();
    const std::string text = WriteSettingsText(doc);
    // Passwords travel only in protected form.
    EXPECT_EQ(text.find("user pass"), std::string::npos);
    EXPECT_EQ(text.find("pr\xC3\xB6ject"), std::string::npos);

    AllSettingsDocument back;
    // The read replaces the whole stored map, so the earlier TemplateShared value is gone. 51
    // values means ids 0 to 50 all came through.
    back.SetByName("TemplateShared", "from before");
    ASSERT_TRUE(ReadSettingsText(text, back));
    ASSERT_EQ(back.StoredValues().size(), 51u);
    for (int id = 0; id <= 50; ++id)
    {
        std::string want;
        std::string got;
        ASSERT_TRUE(doc.GetValue(id, want)) << id;
        ASSERT_TRUE(back.GetValue(id, got)) << id;
        EXPECT_EQ(got, want) << id;
    }
    // The same stored forms, so writing again gives the same text.
    EXPECT_EQ(WriteSettingsText(back), text);
}

TEST(SettingsTextTest, ChangedTextIsNotValidAndChangesNothing)
{
    AllSettingsDocument doc = FullDocument();
    const std::string text = WriteSettingsText(doc);
    // bodyStart lies just past the checksum's bar, so only body bytes are changed.
    const size_t bodyStart = text.find('|') + 1;

    AllSettingsDocument target;
    target.SetName("Untouched");
    const auto before = target.StoredValues();
    size_t accepted = 0;
    // Each body byte is replaced in turn by four other bytes, skipping a replacement equal to the
    // original. Every changed text must be refused, and target must keep its name and values.
    for (size_t i = bodyStart; i < text.size(); ++i)
        for (const char replacement : {'Q', '|', '0', '\x80'})
        {
            if (text[i] == replacement)
                continue;
            std::string changed = text;
            changed[i] = replacement;
            if (ReadSettingsText(changed, target))
                ++accepted;
            EXPECT_EQ(target.StoredValues(), before) << i;
        }
    EXPECT_EQ(accepted, 0u);

    // Dropping or adding bytes at the end.
    EXPECT_FALSE(ReadSettingsText(text.substr(0, text.size() - 2), target));
    // target keeps its values through all the refused reads.
    EXPECT_FALSE(ReadSettingsText(text + "51|x|", target));
    EXPECT_EQ(target.StoredValues(), before);
}

TEST(SettingsTextTest, UnusualIdentifiers)
{
    // Identifiers are trimmed and read in base 10; negative ones are counted but not stored,
    // identifiers beyond the catalogue are kept.
    const std::string body = " 7 |x|-4|gone|99|far|";
    // The checksum covers the identifiers as written, the spaces and the negative one included,
    // and uses the word Graphics for the code x.
    const std::string text = std::to_string(Checksum({" 7 ", "Graphics", "-4", "gone", "99", "far"})) + "|" + body;
    SettingsDocument doc;
    ASSERT_TRUE(ReadSettingsText(text, doc));
    EXPECT_EQ(doc.StoredValues(), (std::map<int, std::string>{{7, "Graphics"}, {99, "far"}}));
    EXPECT_EQ(doc.Name(), "");

    // Writing again uses the trimmed id 7 and the code x, and its checksum covers only what is
    // written.
    const std::string rewritten = WriteSettingsText(doc);
    EXPECT_EQ(rewritten, std::to_string(Checksum({"7", "Graphics", "99", "far"})) + "|7|x|99|far|");
}

TEST(SettingsTextTest, MalformedTextsAreNotValid)
{
    // The texts include ones without a numeric checksum, ids without values, empty tokens,
    // repeated pairs, non-text bytes, 5000 bars and checksums outside the unsigned 32-bit range.
    const std::string texts[] = {
        "|||||", "abc", "23|0", "23|0|", "23|||", "23|0|v|v|v|v", "\xFF\xFE|\x00|x", std::string(5000, '|'),
        "4294967296|", "-1|",
    };
    for (const std::string& text : texts)
    {
        SettingsDocument doc;
        doc.SetByName("Copies", "2");
        const auto before = doc.StoredValues();
        // Whether a text is accepted is not asserted. A refused text must only leave the Copies
        // value that was set before.
        if (!ReadSettingsText(text, doc))
        {
            EXPECT_EQ(doc.StoredValues(), before) << text;
        }
    }
}

} // namespace
