// The commands that start, stop and tune the SNMP manager, through the export.
#include "ExportCall.h"

#include <gtest/gtest.h>

namespace {

TEST(ManagerCommandsTest, WithoutAManagerStopCommandsChangeNothing)
{
    // Without a manager, each stop command answers code 0 and no text.
    for (const std::u16string key : {u"Suspend", u"Restart", u"Shutdown"})
    {
        const auto r = CallExport(key);
        EXPECT_EQ(r.code, 0u);
        EXPECT_FALSE(r.text);
    }
}

// The steps run in order, and each depends on the timeout left by the one before. Text, 0, -5,
// 60001 and an overflowing number keep 2000 with code 0, while 1 and 60000 are taken. The key
// ignores case, and blanks around the number are dropped, as "TIMEOUT. 750 " shows.
TEST(ManagerCommandsTest, TimeoutReadsAndSetsWithinItsRange)
{
    struct Step
    {
        const char16_t* key;
        uint32_t code;
        uint32_t timeout;
    } steps[] = {
        {u"Timeout", 0, 500},          {u"Timeout.2000", 0, 2000}, {u"Timeout", 0, 2000},
        {u"Timeout.abc", 0, 2000},     {u"Timeout.0", 0, 2000},    {u"Timeout.-5", 0, 2000},
        {u"Timeout.60001", 0, 2000},   {u"Timeout.99999999999", 0, 2000},
        {u"Timeout.60000", 0, 60000},  {u"Timeout.1", 0, 1},       {u"TIMEOUT. 750 ", 0, 750},
    };
    for (const auto& step : steps)
    {
        const auto r = CallExport(step.key);
        ASSERT_EQ(r.code, step.code);
        EXPECT_EQ(r.value, step.timeout);
        ASSERT_TRUE(r.text);
        // The text is the timeout in decimal; copying the ASCII digits one by one widens them to
        // UTF-16.
        const std::string digits = std::to_string(step.timeout);
        EXPECT_EQ(*r.text, std::u16string(digits.begin(), digits.end()));
    }
    // An extra key part answers 0x20000002 without text and leaves the timeout at 750.
    const auto tooMany = CallExport(u"Timeout.1.2");
    EXPECT_EQ(tooMany.code, 0x20000002u);
    EXPECT_FALSE(tooMany.text);
    EXPECT_EQ(CallExport(u"Timeout").value, 750u);
}

TEST(ManagerCommandsTest, ShutdownForgetsTheManagerAndTheNextCommandMakesANewOne)
{
    EXPECT_EQ(CallExport(u"Test").code, 0u);
    EXPECT_EQ(CallExport(u"Timeout.1234").value, 1234u);
    EXPECT_EQ(CallExport(u"Suspend").code, 0u);
    EXPECT_EQ(CallExport(u"Restart").code, 0u);
    EXPECT_EQ(CallExport(u"Shutdown").code, 0u);
    // Shutdown dropped the manager that held 1234, so the next command builds one with the default
    // of 500.
    EXPECT_EQ(CallExport(u"Timeout").value, 500u); // a new manager with the default
    EXPECT_EQ(CallExport(u"Shutdown").code, 0u);
    // A second Shutdown with no manager still answers 0.
    EXPECT_EQ(CallExport(u"Shutdown").code, 0u);
}

} // namespace
