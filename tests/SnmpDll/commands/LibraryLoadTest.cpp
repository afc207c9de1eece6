// The shipped library, loaded the way its callers load it.
#include "ExportCall.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <string>

namespace {

// This is the built library under the binary directory, opened below exactly as a caller would
// open it.
const std::string kLibrary = std::string(TEV_BINARY_DIR) + "/lib/TevV4Win-snmp.so";

// Returns the command's standard output. If popen fails, the loop guard stops at once and the
// result is empty. The pclose deleter closes the pipe on return.
std::string RunCommand(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

TEST(LibraryLoadTest, ExportsOnlyTheEntryPoint)
{
    // nm lists the defined dynamic symbols and awk keeps only the third column, the name. So the
    // expected text is a single name followed by a newline.
    const std::string symbols = RunCommand("nm -D --defined-only " + kLibrary + " | awk '{print $3}'");
    EXPECT_EQ(symbols, "TevkSnmpDllMain\n");
}

TEST(LibraryLoadTest, StateLivesFromLoadToUnload)
{
    // Two rounds of load and unload. The second round would fail its default checks if the
    // "private" community or the header changes from the first round outlived dlclose.
    for (int round = 0; round < 2; ++round)
    {
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so this copy is reached
        // only through the function pointer from dlsym.
        void* library = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto function = reinterpret_cast<ExportFunction>(dlsym(library, "TevkSnmpDllMain"));
        ASSERT_NE(function, nullptr);
        // Settings start fresh after every load and carry from call to call within one.
        EXPECT_EQ(*CallExport(u"SnmpCommunity", function).text, u"public");
        EXPECT_EQ(*CallExport(u"SnmpCommunity.private", function).text, u"private");
        EXPECT_EQ(*CallExport(u"SnmpCommunity", function).text, u"private");
        // So does the job header: a fresh load answers with its defaults.
        EXPECT_EQ(CallExport(u"Printer.Set.TevDefaultPrinter", function).code, 0u);
        // value_or turns a missing text into an empty one, so the line checks fail instead of
        // dereferencing an empty optional.
        const std::u16string ticket = CallExport(u"TevHeader.Get", function).text.value_or(u"");
        for (const char16_t* line : {u"<JobName>Document</JobName>", u"<JobSource>TEV Job</JobSource>",
                                     u"<NumberOfCopies>1</NumberOfCopies>"})
            EXPECT_NE(ticket.find(line), std::u16string::npos) << round;
        // These changes must not show up in the next round's defaults.
        EXPECT_EQ(CallExport(u"TevHeader.Set.Copies.3", function).code, 0u);
        EXPECT_EQ(CallExport(u"TevHeader.Set.JobName.Plan", function).code, 0u);
        setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 1);
        const auto made = CallExport(u"Encrypt.x", function);
        EXPECT_EQ(made.code, 0u);
        // dlclose returns 0 when it succeeds.
        EXPECT_EQ(dlclose(library), 0);
    }
    unsetenv("TEV_PROTECT_KEY");
}

} // namespace
