// The binding to the query library: loading from the filter's own folder by full path (the real
// library, a folder without it, a file without the export), loads racing each other, and the
// call wrappers against a stand-in export that records the keys.
#include "Bstr.h"
#include "FakeQueryLibrary.h"
#include "SystemCodes.h"
#include "TempFile.h"
#include "query/QueryLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// These are paths into the build tree. The filter library is copied later as a file that Load
// opens but cannot bind, because it has no query export.
const std::string kBuiltQueryLibrary = std::string(TEV_BINARY_DIR) + "/lib/TevV4Win-snmp.so";
const std::string kBuiltFilterLibrary = std::string(TEV_BINARY_DIR) + "/lib/TevV4Win-filter.so";

// Whether a file is mapped into this process.
bool IsMapped(const std::string& path)
{
    // Searches the process's own map listing for the path as a substring. The load tests use it to
    // see whether Load mapped the copied file and whether Unload unmapped it again.
    return ReadFile("/proc/self/maps").find(path) != std::string::npos;
}

class QueryLibraryLoadTest : public ::testing::Test
{
protected:
    // Every install path is built from the temporary folder, so a test stops at once if the folder
    // could not be made.
    void SetUp() override { ASSERT_FALSE(m_Folder.Path().empty()); }

    // The filter "installed" in the temporary folder, beside a query library file when given.
    void Install(const std::string& queryLibraryFile = "")
    {
        // Without a file, only the filter's path is recorded, and Load then finds no query library
        // beside it.
        if (!queryLibraryFile.empty())
            std::filesystem::copy_file(queryLibraryFile, m_Folder.File(kQueryLibraryFileName),
                                       std::filesystem::copy_options::overwrite_existing);
        // The filter file itself is never written. Only the recorded full path matters, because
        // Load looks for the query library in that path's folder.
        m_Binding.RecordFilterFile(m_Folder.File("TevV4Win-filter.so"));
    }

    CTempFolder m_Folder;
    CQueryLibrary m_Binding;
};

TEST_F(QueryLibraryLoadTest, LoadsTheLibraryBesideTheFilterAndAnswersDllBuild)
{
    Install(kBuiltQueryLibrary);
    EXPECT_EQ(m_Binding.Load(), 0u);
    EXPECT_TRUE(IsMapped(m_Folder.File(kQueryLibraryFileName)));
    std::u16string build;
    EXPECT_EQ(m_Binding.CallQuery(u"DllBuild", build), 0u);
    EXPECT_FALSE(build.empty());
    // Loaded once: a second load loads nothing more, and one unload frees it.
    EXPECT_EQ(m_Binding.Load(), 0u);
    m_Binding.Unload();
    EXPECT_FALSE(IsMapped(m_Folder.File(kQueryLibraryFileName)));
    std::u16string text = u"old";
    // After Unload, the call fails as if nothing had been loaded, and the caller's text is
    // emptied.
    EXPECT_EQ(m_Binding.CallQuery(u"DllBuild", text), ERROR_DLL_INIT_FAILED);
    EXPECT_EQ(text, u"");
}

TEST_F(QueryLibraryLoadTest, WithoutTheLibraryEveryCallFailsAndALaterLoadTriesAgain)
{
    Install();
    // The folder holds no query library, so Load reports ERROR_DELAY_LOAD_FAILED.
    EXPECT_EQ(m_Binding.Load(), ERROR_DELAY_LOAD_FAILED);
    std::u16string text = u"old";
    uint32_t value = 7;
    // A failed call empties the text but leaves the integer at 7.
    EXPECT_EQ(m_Binding.CallQuery(u"DllBuild", text, &value), ERROR_DLL_INIT_FAILED);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(m_Binding.SetHeaderText("JobName", "x"), ERROR_DLL_INIT_FAILED);

    // Copying the library in afterwards shows that Load tries again instead of remembering the
    // earlier failure.
    Install(kBuiltQueryLibrary);
    EXPECT_EQ(m_Binding.Load(), 0u);
    EXPECT_EQ(m_Binding.SendQueryCommand(u"DllBuild"), 0u);
}

TEST_F(QueryLibraryLoadTest, AFileWithoutTheExportStaysLoadedUnbound)
{
    Install(kBuiltFilterLibrary);
    // The first Load opens the file but finds no export. The second returns 0 because the file is
    // already open, yet calls still fail since nothing is bound.
    EXPECT_EQ(m_Binding.Load(), ERROR_DELAY_LOAD_FAILED);
    EXPECT_EQ(m_Binding.Load(), 0u);
    EXPECT_EQ(m_Binding.SendQueryCommand(u"DllBuild"), ERROR_DLL_INIT_FAILED);
}

TEST_F(QueryLibraryLoadTest, NothingIsLoadedBeforeTheFiltersFileIsRecorded)
{
    // With no filter file recorded, Load gives up with E_FAIL.
    EXPECT_EQ(m_Binding.Load(), static_cast<uint32_t>(E_FAIL));
    // Never by a name the loader would search for.
    m_Binding.RecordFilterFile("TevV4Win-filter.so");
    EXPECT_EQ(m_Binding.Load(), ERROR_DELAY_LOAD_FAILED);
}

TEST_F(QueryLibraryLoadTest, RacingLoadsLoadTheLibraryOnce)
{
    Install(kBuiltQueryLibrary);
    // Each thread writes only its own slot. The value 99 marks a slot that no thread has written.
    std::vector<uint32_t> codes(8, 99);
    std::vector<std::thread> threads;
    for (uint32_t& code : codes)
        threads.emplace_back([&] { code = m_Binding.Load(); });
    for (std::thread& thread : threads)
        thread.join();
    for (const uint32_t code : codes)
        EXPECT_EQ(code, 0u);
    // A second load of the file would keep it mapped after the one unload.
    m_Binding.Unload();
    EXPECT_FALSE(IsMapped(m_Folder.File(kQueryLibraryFileName)));
}

class QueryLibraryCallTest : public ::testing::Test
{
protected:
    // Binds the calls directly to the fake's export, so nothing is loaded from a file and m_Fake
    // sees every key sent.
    void SetUp() override { m_Binding.UseExport(&CFakeQueryLibrary::Export); }

    CFakeQueryLibrary m_Fake;
    CQueryLibrary m_Binding;
};

TEST_F(QueryLibraryCallTest, HeaderShortcutsBuildTheirKeys)
{
    m_Fake.SetDefault(0);
    // In each case, one shortcut call is paired with the exact key it should send:
    // "TevHeader.Set.", then the name, a dot and the value. The value is kept as given, including
    // dots, an empty text, non-ASCII letters and INT32_MIN in signed decimal.
    struct Case
    {
        uint32_t (*send)(CQueryLibrary&);
        const char* key;
    } cases[] = {
        {[](CQueryLibrary& q) { return q.SetHeaderText("JobName", "My job. v2"); }, "TevHeader.Set.JobName.My job. v2"},
        {[](CQueryLibrary& q) { return q.SetHeaderText("JobName", ""); }, "TevHeader.Set.JobName."},
        {[](CQueryLibrary& q) { return q.SetHeaderText("UserName", "Jürgen"); }, "TevHeader.Set.UserName.Jürgen"},
        {[](CQueryLibrary& q) { return q.SetHeaderNumber("Copies", -1); }, "TevHeader.Set.Copies.-1"},
        {[](CQueryLibrary& q) { return q.SetHeaderNumber("Copies", INT32_MIN); }, "TevHeader.Set.Copies.-2147483648"},
    };
    for (const Case& c : cases)
    {
        // The keys are cleared before each case, so the comparison sees only the single key that
        // this case sent.
        m_Fake.ClearKeys();
        EXPECT_EQ(c.send(m_Binding), 0u);
        EXPECT_EQ(m_Fake.Keys(), std::vector<std::string>{c.key});
    }
}

TEST_F(QueryLibraryCallTest, ResultsArriveOnlyOnSuccess)
{
    m_Fake.On("Tev.User.Access", 0, "four", 4);
    // This answer fails but still fills in a text and an integer, to show that the binding drops
    // both.
    m_Fake.On("Printer.Name", 0x2000000a, "stale", 9);
    uint32_t value = 0;
    std::u16string text;
    EXPECT_EQ(m_Binding.CallQuery(u"Tev.User.Access", text, &value), 0u);
    EXPECT_EQ(text, u"four");
    EXPECT_EQ(value, 4u);
    // A failed call hands out neither its text nor its integer (the fake's text is still freed).
    EXPECT_EQ(m_Binding.CallQuery(u"Printer.Name", text, &value), 0x2000000au);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(value, 4u);
    // QueryInteger takes a narrow key and, on success, writes the integer that the call returned.
    EXPECT_EQ(m_Binding.QueryInteger("Tev.User.Access", value), 0u);
    EXPECT_EQ(value, 4u);
}

TEST_F(QueryLibraryCallTest, AFailingHeaderLeavesTheDocumentEmpty)
{
    // The job header is fetched with the key "TevHeader.Get". A failing answer empties the earlier
    // document, even though the export supplied a text.
    m_Fake.On("TevHeader.Get", 0x2000000a, "<PrintJob/>");
    std::u16string document = u"earlier";
    EXPECT_EQ(m_Binding.GetJobHeader(document), 0x2000000au);
    EXPECT_EQ(document, u"");
    m_Fake.On("TevHeader.Get", 0, "<PrintJob/>");
    EXPECT_EQ(m_Binding.GetJobHeader(document), 0u);
    EXPECT_EQ(document, u"<PrintJob/>");
}

// Hands back 12 units with a zero after "before". CallQuery keeps only the part ahead of the first
// zero.
uint32_t ExportWithEmbeddedZero(const char16_t*, char16_t** text, uint32_t* value)
{
    static const char16_t kText[] = u"before\0after";
    *text = SysAllocStringLen(kText, 12);
    *value = 3;
    return 0;
}

// The exception crosses into the binding, which returns E_FAIL instead of passing it on.
uint32_t ThrowingExport(const char16_t*, char16_t**, uint32_t*)
{
    throw std::runtime_error("broken library");
}

TEST(QueryLibraryExportTest, TextEndsAtItsFirstZeroAndExceptionsBecomeFailures)
{
    CQueryLibrary binding;
    binding.UseExport(&ExportWithEmbeddedZero);
    std::u16string text;
    EXPECT_EQ(binding.CallQuery(u"k", text), 0u);
    EXPECT_EQ(text, u"before");

    binding.UseExport(&ThrowingExport);
    text = u"old";
    EXPECT_EQ(binding.CallQuery(u"k", text), static_cast<uint32_t>(E_FAIL));
    EXPECT_EQ(text, u"");
    // SetHeaderNumber also turns the thrown exception into E_FAIL.
    EXPECT_EQ(binding.SetHeaderNumber("Copies", 2), static_cast<uint32_t>(E_FAIL));

    // A null export behaves like an unloaded library, so every call fails with
    // ERROR_DLL_INIT_FAILED.
    binding.UseExport(nullptr);
    EXPECT_EQ(binding.CallQuery(u"k", text), ERROR_DLL_INIT_FAILED);
}

} // namespace
