// Writing print tickets: what the writer puts in reads back through the filter's own ticket
// readers unchanged, the result is well-formed XML (xmllint), a rewrite keeps what it does not
// write, and settings given as text are checked before they are taken.
#include "TempFile.h"
#include "settings/PrintTicket.h"
#include "settings/PrintTicketWriter.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsKeyMap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// setenv with a last argument of 0 keeps a TEV_PROTECT_KEY that is already in the environment. The
// result is kept so that the first test fails when setenv fails.
const bool kKeySet = [] { return setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 0) == 0; }();

// The trailing slash lets fixture file names be appended as they are.
const std::string kFixtures = std::string(TEV_SOURCE_DIR) + "/tests/fixtures/printticket/";

// The XML is written to a temporary file that lives until std::system returns. xmllint --noout
// prints nothing for good input and its messages are discarded, so only the exit status counts.
// Any non-zero status, including xmllint not being found, reads as not well-formed.
bool IsWellFormed(const std::string& xml)
{
    const CTempFile file(xml);
    return std::system(("xmllint --noout " + file.Path() + " 2>/dev/null").c_str()) == 0;
}

// The settings and standard values a ticket gives the post-filter.
struct ReadBack
{
    bool valid;
    AllSettingsDocument settings;
    SchemaItems items;
};

// Fills a ReadBack in three steps. The embedded driver settings go into a document named
// "PrintTicket Settings", and the standard values go into the items. ApplyTicketValues then
// carries the items into the settings, so the tests compare the settings after that overlay.
// back{} starts with valid set to false.
ReadBack Read(const std::string& ticket)
{
    ReadBack back{};
    const PrintTicketTokens tokens;
    back.settings.SetName("PrintTicket Settings");
    back.valid = ReadDriverSettings(tokens, ticket, SettingsDocumentNames(), back.settings);
    ReadTicketValues(tokens, ticket, back.items);
    ApplyTicketValues(back.items, back.settings);
    return back;
}

TEST(PrintTicketWriterTest, WhatIsWrittenReadsBackThroughTheFiltersReaders)
{
    ASSERT_TRUE(kKeySet);
    AllSettingsDocument settings;
    std::string error;
    // User and UserPassword carry markup characters, quotes, non-ASCII bytes and the bar, so
    // escaping is exercised. Each value passes the same checks as any text input.
    for (const auto& [key, value] : {std::pair{"User", "Anna <&> \"Müller\" | 2"},
                                     {"UserPassword", "s3cret|&<"},
                                     {"Copies", "4"},
                                     {"Collation", "Off"},
                                     {"Orientation", "ReverseLandscape"},
                                     {"CurrentPageSize", "914400;1219200"},
                                     {"PageSizeOriginalName", "ARCHE"},
                                     {"MarginMethod", "ExpandPage"},
                                     {"MarginSize", "5000;10000"}})
        ASSERT_TRUE(SetSettingFromText(settings, key, value, error)) << error;
    // The standard items are derived from the same settings, so both parts of the ticket agree
    // before writing.
    const std::string ticket = WritePrintTicket(TicketValuesOfSettings(settings), settings);
    EXPECT_TRUE(IsWellFormed(ticket)) << ticket;

    ReadBack back = Read(ticket);
    EXPECT_TRUE(back.valid);
    // Copies "4" becomes the standard copy count, Collation "Off" becomes the Uncollated option
    // and PageSizeOriginalName becomes the page size option.
    EXPECT_EQ(back.items.m_Copies, 4);
    EXPECT_EQ(back.items.m_CollationOption, "Uncollated");
    EXPECT_EQ(back.items.m_PageSizeOption, "ARCHE");
    // Every key set above must come back unchanged, the password included once it has been read.
    for (const char* key : {"User", "UserPassword", "Copies", "Collation", "Orientation", "CurrentPageSize",
                            "PageSizeOriginalName", "MarginMethod", "MarginSize"})
        EXPECT_EQ(back.settings.GetByName(key), settings.GetByName(key)) << key;
    // The password travels protected only.
    EXPECT_EQ(ticket.find("s3cret"), std::string::npos);
}

TEST(PrintTicketWriterTest, ACustomSizeWinsOverTheMediaExtents)
{
    AllSettingsDocument settings;
    SchemaItems items = TicketValuesOfSettings(settings);
    // The items are changed after they are derived, so the custom flag and size disagree with the
    // settings. A read-back size of 600000;900000 shows that the custom size replaced the default
    // 558800;863600.
    items.m_IsCustomSize = true;
    items.m_CustomWidth = 600000;
    items.m_CustomHeight = 900000;
    const std::string ticket = WritePrintTicket(items, settings);
    EXPECT_TRUE(IsWellFormed(ticket));
    ReadBack back = Read(ticket);
    EXPECT_TRUE(back.items.m_IsCustomSize);
    EXPECT_EQ(back.settings.GetByName("CurrentPageSize"), "600000;900000");
}

TEST(PrintTicketWriterTest, ARewriteReplacesOnlyWhatTheWriterWrites)
{
    // Stops the test when nothing was read from the fixture.
    std::string ticket = ReadFile(kFixtures + "portrait_a4.xml");
    ASSERT_FALSE(ticket.empty());
    ReadBack before = Read(ticket);
    AllSettingsDocument& settings = before.settings;
    std::string error;
    ASSERT_TRUE(SetSettingFromText(settings, "Copies", "7", error));
    ASSERT_TRUE(SetSettingFromText(settings, "Stamp", "Draft", error));
    SchemaItems items = before.items;
    // Both changes go into the settings first and are then taken into the items, so the rewrite
    // gets the new Copies and Stamp from both sides.
    TakeTicketValueOfSetting(settings, "Copies", items);
    TakeTicketValueOfSetting(settings, "Stamp", items);

    ASSERT_TRUE(RewritePrintTicket(ticket, items, settings));
    EXPECT_TRUE(IsWellFormed(ticket)) << ticket;
    // The snapshot and the colour stay; each written element is there once.
    EXPECT_NE(ticket.find("PageDevmodeSnapshot"), std::string::npos);
    // Each pattern ends with a quote, so only a complete attribute value matches and not a longer
    // name that starts the same way.
    for (const char* once : {"ns0000:JobData1\"", "psk:JobCopiesAllDocuments\"", "psk:PageMediaSize\"",
                             "psk:DocumentCollate\"", "psk:PageOutputColor\""})
    {
        // A second search starting one past the first hit must find nothing, so each element
        // appears exactly once.
        const size_t first = ticket.find(once);
        EXPECT_NE(first, std::string::npos) << once;
        EXPECT_EQ(ticket.find(once, first + 1), std::string::npos) << once;
    }
    ReadBack after = Read(ticket);
    EXPECT_TRUE(after.valid);
    EXPECT_EQ(after.settings.GetByName("Copies"), "7");
    EXPECT_EQ(after.settings.GetByName("Stamp"), "Draft");
    // Values the rewrite does not write come from the fixture: the margin method, monochrome
    // colour, uncollated output and the size 210000;297000.
    EXPECT_EQ(after.settings.GetByName("MarginMethod"), "ExpandPage");
    EXPECT_EQ(after.items.m_ColorOption, "Monochrome");
    EXPECT_EQ(after.items.m_CollationOption, "Uncollated");
    EXPECT_EQ(after.settings.GetByName("CurrentPageSize"), "210000;297000");

    // A text that is not a print ticket is refused and must come back unchanged.
    std::string notATicket = "<html></html>";
    EXPECT_FALSE(RewritePrintTicket(notATicket, items, settings));
    EXPECT_EQ(notATicket, "<html></html>");
}

TEST(PrintTicketWriterTest, SettingsFromTextAreCheckedBeforeTheyAreTaken)
{
    struct Case
    {
        const char* key;
        std::string value;
        bool taken;
    } cases[] = {
        {"Stamp", "Confidential", true},
        {"Stamp", "", true},
        {"NoSuchKey", "1", false},
        {"stamp", "Draft", false},
        {"Copies", "12", true},
        {"Copies", "0", false},
        {"Copies", "-2", false},
        {"Copies", "3x", false},
        {"Copies", "99999999999", false},
        {"CurrentPageSize", "914400;1219200", true},
        {"CurrentPageSize", "914400", false},
        {"CurrentPageSize", "914400;x", false},
        {"UIFlags", "0;1;0;1", true},
        {"UIFlags", "0;1;0", false},
        {"UserOID", "5", true},
        {"UserOID", "", false},
        {"MarginMethod", "ClipImage", true},
        {"MarginMethod", "clipimage", false},
        {"Orientation", "Landscape", true},
        {"Orientation", "Sideways", false},
        {"User", "line\nbreak", false},
        {"User", "\xC3\x28", false},
        {"User", std::string("nul\0byte", 8), false},
        {"UserPassword", "pw", true},
    };
    // Each case gets a fresh document, so an accepted case cannot change the before value of the
    // next one. Refused values include Copies 0, -2, 3x and 99999999999, and a page size with one
    // number or a non-number. Three UIFlags instead of four, an empty UserOID, and a key or word
    // in the wrong case are refused too. For User, a line break, the escaped byte pair and a NUL
    // kept by the explicit length 8 are all refused.
    for (const Case& c : cases)
    {
        AllSettingsDocument settings;
        const std::string before = settings.GetByName(c.key);
        std::string error;
        EXPECT_EQ(SetSettingFromText(settings, c.key, c.value, error), c.taken) << c.key << "=" << c.value;
        if (c.taken)
        {
            // A value that is taken is stored exactly as given, an empty Stamp included.
            EXPECT_EQ(settings.GetByName(c.key), c.value);
        }
        else
        {
            // A refusal names the key in the error and leaves the value that was there before.
            EXPECT_NE(error.find(c.key), std::string::npos) << error;
            EXPECT_EQ(settings.GetByName(c.key), before);
        }
    }
}

} // namespace
