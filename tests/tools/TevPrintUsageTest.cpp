// What tev-print says when it is asked for help, its version, or given arguments it cannot use.
#include "TevPrintRun.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Outcome
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs tev-print through the shell with standard output and standard error in two temporary files,
// read back after the run, so each stream is checked apart.
Outcome TevPrint(const std::string& arguments)
{
    const CTempFile out;
    const CTempFile err;
    Outcome outcome;
    outcome.status = RunShell(kTevPrint + " " + arguments + " >" + out.Path() + " 2>" + err.Path());
    outcome.out = out.Content();
    outcome.err = err.Content();
    return outcome;
}

TEST(TevPrintUsageTest, UsageErrorsSayWhatWasWrongBeforeTheUsage)
{
    // Every case is a usage error: exit status 2 and nothing on standard output.
    const struct
    {
        std::string arguments;
        std::string reason;
    } cases[] = {
        {"", "tev-print: no command given\n"},
        {"x", "tev-print: unknown command 'x'\n"},
        {"--bogus", "tev-print: unknown command '--bogus'\n"},
        {"expand-ps in.ps out.ps", "tev-print: expand-ps needs --margins M0,M1 first\n"},
        {"expand-ps --margins abc in.ps out.ps", "tev-print: --margins needs two numbers: 'abc'\n"},
        {"expand-ps --margins 10, in.ps out.ps", "tev-print: --margins needs two numbers: '10,'\n"},
        {"expand-ps --margins 10,10 in.ps", "tev-print: expand-ps needs an INPUT and an OUTPUT after the margins\n"},
    };
    for (const auto& c : cases)
    {
        const Outcome r = TevPrint(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
        // rfind at position 0 is a starts-with check: standard error must begin with the reason,
        // followed at once by the usage line.
        EXPECT_EQ(r.err.rfind(c.reason + "usage:\n", 0), 0u) << c.arguments << ": " << r.err;
    }
}

TEST(TevPrintUsageTest, HelpAndVersionGoToStandardOutput)
{
    const Outcome help = TevPrint("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage:\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("tev-print expand-ps --margins M0,M1 INPUT OUTPUT"), std::string::npos) << help.out;

    const Outcome version = TevPrint("--version");
    EXPECT_EQ(version.status, 0);
    // Only the start is fixed; the build text after it varies.
    EXPECT_EQ(version.out.rfind("tev-print 1.0.0 (build ", 0), 0u) << version.out;
    // Writes to /dev/full fail, so help that cannot be written makes tev-print exit 1 instead of
    // 0.
    EXPECT_EQ(RunShell(kTevPrint + " --help >/dev/full 2>/dev/null"), 1);
}

} // namespace
