/*
 * Tests CQueueStoreSpooler, a spooler-style API that keeps each queue in its own "<name>.queue"
 * file inside one folder. OpenPrinter hands out handles only for queue files that exist and are
 * regular files. GetPrinter, EnumPrinters and GetJob fill caller buffers in two calls, first the
 * size and then the data. GetPrinterDataEx and SetPrinterDataEx read and rewrite typed values
 * under "PrinterDriverData", and XcvData answers GetConfigInfo on port monitor handles. Writes
 * take a private ".lock" file with a bounded wait, leave no temporary file behind, keep the owner
 * and mode, and refuse files above kMaxQueueFileBytes. Each test runs in a fresh temporary folder.
 */
#include "QueueFile.h"
#include "QueueStoreSpooler.h"
#include "SystemCodes.h"
#include "SystemMessages.h"
#include "ThreadError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The fixture gives each test its own store over a new folder. The handles that Open returns are
// tracked so TearDown can close them before the folder is removed.
class QueueStoreSpoolerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/tev-queues-XXXXXX";
        m_Folder = mkdtemp(pattern);
        m_Store = std::make_unique<CQueueStoreSpooler>(m_Folder);
    }
    void TearDown() override
    {
        // This closes only the handles opened through Open. Tests that call OpenPrinter directly
        // close their own handles.
        for (HANDLE handle : m_Open)
            m_Store->ClosePrinter(handle);
        fs::remove_all(m_Folder);
    }

    void WriteFile(const std::string& name, const std::string& text)
    {
        // Binary mode writes CR and zero bytes unchanged. The stream is a temporary, so the file
        // is closed and complete once the statement ends.
        std::ofstream(m_Folder + "/" + name, std::ios::binary) << text;
    }
    std::string ReadFile(const std::string& name)
    {
        std::ifstream in(m_Folder + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Defaults to PRINTER_READ, so a test that writes must ask for PRINTER_ALL_ACCESS. Returns
    // nullptr when opening fails.
    HANDLE Open(const char16_t* name, uint32_t access = PRINTER_READ)
    {
        HANDLE handle = nullptr;
        if (!m_Store->OpenPrinter(name, &handle, access, PRINTER_OPTION_NO_CACHE))
            return nullptr;
        m_Open.push_back(handle);
        return handle;
    }

    // Asks in two steps, as the filter does.
    std::vector<uint64_t> Printer(HANDLE handle)
    {
        uint32_t needed = 0;
        // The first call, with no buffer, must fail with ERROR_INSUFFICIENT_BUFFER and set needed.
        EXPECT_FALSE(m_Store->GetPrinter(handle, 2, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        // A uint64_t vector keeps the PRINTER_INFO_2 pointers 8-byte aligned. (needed + 7) / 8
        // rounds up, so a needed of 100 gives 13 words, or 104 bytes.
        std::vector<uint64_t> buffer((needed + 7) / 8);
        EXPECT_TRUE(m_Store->GetPrinter(handle, 2, reinterpret_cast<uint8_t*>(buffer.data()), needed, &needed));
        return buffer;
    }

    uint32_t GetValue(HANDLE handle, const char16_t* name, uint32_t& type, std::vector<uint8_t>& data)
    {
        uint32_t needed = 0;
        // The buffer is zero-filled, so bytes from an earlier read cannot show through a shorter
        // result.
        data.assign(256, 0);
        return m_Store->GetPrinterDataEx(handle, u"PrinterDriverData", name, &type, data.data(), 256, &needed);
    }

    std::string m_Folder;
    std::unique_ptr<CQueueStoreSpooler> m_Store;
    std::vector<HANDLE> m_Open;
};

TEST_F(QueueStoreSpoolerTest, OpensOnlyQueuesThatExist)
{
    WriteFile("Plotter.queue", "driver=TEV\nport=IP_10.0.0.5\ncomment=room 4\n");
    EXPECT_NE(Open(u"Plotter"), nullptr);
    // The handle starts non-null so the test proves OpenPrinter clears it on failure. The last
    // error is cleared so the test proves the call set it.
    HANDLE handle = reinterpret_cast<HANDLE>(1);
    SetLastError(0);
    EXPECT_FALSE(m_Store->OpenPrinter(u"Missing", &handle, PRINTER_READ, PRINTER_OPTION_NO_CACHE));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    // A name never reaches outside the folder.
    WriteFile("../escape.queue", "driver=x\n");
    // "../escape" maps to an escaped file name inside the folder, so the file written one level up
    // is never found.
    EXPECT_EQ(Open(u"../escape"), nullptr);
    // TearDown removes only m_Folder, so the file outside it is deleted here.
    fs::remove(m_Folder + "/../escape.queue");
    EXPECT_EQ(Open(nullptr), nullptr);
    EXPECT_FALSE(m_Store->ClosePrinter(reinterpret_cast<HANDLE>(12345)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(QueueStoreSpoolerTest, PrinterInformationInTwoSteps)
{
    WriteFile("Plotter.queue", "driver=TEV Driver\nport=IP_10.0.0.5\ncomment=room 4\n");
    HANDLE handle = Open(u"Plotter");
    ASSERT_NE(handle, nullptr);
    const auto buffer = Printer(handle);
    const auto& info = *reinterpret_cast<const PRINTER_INFO_2*>(buffer.data());
    // Level 2 leaves the server name null and takes the other strings from the queue's name and
    // its fields.
    EXPECT_EQ(info.pServerName, nullptr);
    EXPECT_EQ(std::u16string(info.pPrinterName), u"Plotter");
    EXPECT_EQ(std::u16string(info.pPortName), u"IP_10.0.0.5");
    EXPECT_EQ(std::u16string(info.pDriverName), u"TEV Driver");
    EXPECT_EQ(std::u16string(info.pComment), u"room 4");
    uint32_t needed = 0;
    // Only level 2 is served. Level 1 fails with ERROR_INVALID_LEVEL.
    EXPECT_FALSE(m_Store->GetPrinter(handle, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

TEST_F(QueueStoreSpoolerTest, PrinterDataValuesAsStored)
{
    WriteFile("Plotter.queue", "data.TevV4DriverSnmpCommunity=REG_SZ:private\n"
                               "data.TevV4DriverSnmpEnabled=REG_DWORD:1\n"
                               "data.Expand=REG_EXPAND_SZ:x\n");
    HANDLE handle = Open(u"Plotter");
    ASSERT_NE(handle, nullptr);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(GetValue(handle, u"TevV4DriverSnmpCommunity", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // A REG_SZ comes back as UTF-16 with a terminator. A DWORD comes back as 4 bytes, and data[0]
    // == 1 assumes little-endian order.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data.data())), u"private");
    ASSERT_EQ(GetValue(handle, u"TevV4DriverSnmpEnabled", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data[0], 1);
    ASSERT_EQ(GetValue(handle, u"Expand", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_EQ(GetValue(handle, u"TevV4DriverMacAddress", type, data), ERROR_FILE_NOT_FOUND);
    uint32_t needed = 0;
    // Only the "PrinterDriverData" key holds values. Any other key reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(m_Store->GetPrinterDataEx(handle, u"OtherKey", u"TevV4DriverSnmpEnabled", &type, data.data(), 256, &needed),
              ERROR_FILE_NOT_FOUND);
    // Too little room: the size needed, and nothing written.
    uint8_t small[4] = {9, 9, 9, 9};
    EXPECT_EQ(m_Store->GetPrinterDataEx(handle, u"PrinterDriverData", u"TevV4DriverSnmpCommunity", &type, small, 4,
                                        &needed),
              ERROR_MORE_DATA);
    // "private" is 7 UTF-16 units plus a terminator, so 8 * 2 = 16 bytes are needed. The 4-byte
    // buffer keeps its 9s.
    EXPECT_EQ(needed, 16u);
    EXPECT_EQ(small[0], 9);
}

TEST_F(QueueStoreSpoolerTest, WritingNeedsAllAccessAndKeepsTheRestOfTheFile)
{
    const std::string original = "# set up by hand\ndriver=TEV\nowner.tool=keep me\ndata.X=REG_DWORD:bad\n";
    WriteFile("Plotter.queue", original);
    const std::u16string mac = u"00-11-22-33-44-55";
    const auto* bytes = reinterpret_cast<const uint8_t*>(mac.data());
    // The size is in bytes with no terminator: 17 characters * 2 = 34.
    const auto size = static_cast<uint32_t>(mac.size() * 2);

    HANDLE reader = Open(u"Plotter");
    // A handle opened with PRINTER_READ cannot write. The file stays byte for byte the same.
    EXPECT_EQ(m_Store->SetPrinterDataEx(reader, u"PrinterDriverData", u"TevV4DriverMacAddress", REG_SZ, bytes, size),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadFile("Plotter.queue"), original);

    HANDLE writer = Open(u"Plotter", PRINTER_ALL_ACCESS);
    ASSERT_EQ(m_Store->SetPrinterDataEx(writer, u"PrinterDriverData", u"TevV4DriverMacAddress", REG_SZ, bytes, size),
              ERROR_SUCCESS);
    // The comment, the unknown key and the unreadable data.X line all stay. The new value is
    // appended.
    EXPECT_EQ(ReadFile("Plotter.queue"), original + "data.TevV4DriverMacAddress=REG_SZ:00-11-22-33-44-55\n");
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // The reader handle was opened before the write, yet it sees the new value.
    ASSERT_EQ(GetValue(reader, u"TevV4DriverMacAddress", type, data), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data.data())), mac);

    // Bad values are refused and change nothing.
    const uint8_t three[3] = {1, 2, 3};
    // A DWORD must be exactly 4 bytes, and a REG_SZ with an odd byte count is invalid. REG_BINARY
    // and keys other than "PrinterDriverData" are not supported.
    EXPECT_EQ(m_Store->SetPrinterDataEx(writer, u"PrinterDriverData", u"N", REG_DWORD, three, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_Store->SetPrinterDataEx(writer, u"PrinterDriverData", u"N", REG_SZ, three, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_Store->SetPrinterDataEx(writer, u"PrinterDriverData", u"N", REG_BINARY, three, 2), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(m_Store->SetPrinterDataEx(writer, u"OtherKey", u"N", REG_DWORD, three, 3), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(ReadFile("Plotter.queue"), original + "data.TevV4DriverMacAddress=REG_SZ:00-11-22-33-44-55\n");
    // No temporary file is left behind.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(m_Folder))
        files.push_back(entry.path().filename().string());
    // Sorting makes the comparison independent of directory order. Only the queue file and the
    // lock remain.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".lock", "Plotter.queue"}));
}

// Writers of different values at the same time: every value arrives, none is lost.
TEST_F(QueueStoreSpoolerTest, ConcurrentWritersLoseNothing)
{
    WriteFile("Plotter.queue", "driver=TEV\n");
    // 4 writers of 25 values give 100 distinct names. A rewrite started from a stale copy of the
    // file would drop another writer's values, so the final count shows that each rewrite starts
    // from the current file.
    constexpr int kWriters = 4;
    constexpr int kValues = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            // Each writer has a store of its own, as separate processes would.
            CQueueStoreSpooler store(m_Folder);
            HANDLE handle = nullptr;
            ASSERT_TRUE(store.OpenPrinter(u"Plotter", &handle, PRINTER_ALL_ACCESS, PRINTER_OPTION_NO_CACHE));
            for (int v = 0; v < kValues; ++v)
            {
                // The name is 'W', then a letter per writer, then a letter per value. For example,
                // w = 1 and v = 2 give "WbC", holding the number 102.
                const std::u16string name = u"W" + std::u16string(1, char16_t(u'a' + w)) + std::u16string(1, char16_t(u'A' + v));
                const uint32_t number = static_cast<uint32_t>(w * 100 + v);
                EXPECT_EQ(store.SetPrinterDataEx(handle, u"PrinterDriverData", name.c_str(), REG_DWORD,
                                                 reinterpret_cast<const uint8_t*>(&number), 4),
                          ERROR_SUCCESS);
            }
            store.ClosePrinter(handle);
        });
    for (auto& writer : writers)
        writer.join();
    CQueueFile file;
    // LoadQueue reads the file into a fresh CQueueFile, independent of any handle.
    ASSERT_TRUE(m_Store->LoadQueue(u"Plotter", file));
    EXPECT_EQ(file.Field(CQueueFile::kDriver), u"TEV");
    EXPECT_EQ(file.ValueNames().size(), size_t{kWriters * kValues});
}

TEST_F(QueueStoreSpoolerTest, RefusesFilesThatAreNoQueueFiles)
{
    // One byte over kMaxQueueFileBytes makes the file unopenable with ERROR_INVALID_DATA. A folder
    // named like a queue is not opened either.
    WriteFile("Huge.queue", std::string(kMaxQueueFileBytes + 1, 'x'));
    fs::create_directory(m_Folder + "/Folder.queue");
    SetLastError(0);
    EXPECT_EQ(Open(u"Huge"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(Open(u"Folder"), nullptr);
    // Binary junk is a queue with nothing readable in it, and is kept as it is.
    const std::string junk("\x00\xFF\n=\n\xC3", 6);
    WriteFile("Junk.queue", junk);
    HANDLE handle = Open(u"Junk", PRINTER_ALL_ACCESS);
    ASSERT_NE(handle, nullptr);
    const auto buffer = Printer(handle);
    // The junk holds no readable port field, so pPortName is null, not an empty string.
    EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_2*>(buffer.data())->pPortName, nullptr);
    const uint32_t one = 1;
    ASSERT_EQ(m_Store->SetPrinterDataEx(handle, u"PrinterDriverData", u"A", REG_DWORD,
                                        reinterpret_cast<const uint8_t*>(&one), 4),
              ERROR_SUCCESS);
    // The junk does not end in a newline, so one is added before the appended line.
    EXPECT_EQ(ReadFile("Junk.queue"), junk + "\ndata.A=REG_DWORD:1\n");
}

// SetNumber writes a 4-byte REG_DWORD. Stat uses lstat, so a symbolic link reports itself rather
// than its target.
class QueueStoreWriteTest : public QueueStoreSpoolerTest
{
protected:
    uint32_t SetNumber(HANDLE handle, const char16_t* name, uint32_t number)
    {
        return m_Store->SetPrinterDataEx(handle, u"PrinterDriverData", name, REG_DWORD,
                                         reinterpret_cast<const uint8_t*>(&number), 4);
    }
    struct stat Stat(const std::string& name)
    {
        struct stat info{};
        EXPECT_EQ(lstat((m_Folder + "/" + name).c_str(), &info), 0) << name;
        return info;
    }
};

TEST_F(QueueStoreWriteTest, TheLockIsPrivateAndNoLinkIsFollowed)
{
    WriteFile("Plotter.queue", "driver=TEV\n");
    HANDLE writer = Open(u"Plotter", PRINTER_ALL_ACCESS);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(SetNumber(writer, u"A", 1), ERROR_SUCCESS);
    // The mask 07777 keeps the permission and special bits and drops the file type bits.
    EXPECT_EQ(Stat(".lock").st_mode & 07777, 0600u);
    // A lock file made open to others (as it once was) is made private at the next write.
    chmod((m_Folder + "/.lock").c_str(), 0644);
    // The lock's mode is loosened to 0644 first. The next write must set it back to 0600.
    ASSERT_EQ(SetNumber(writer, u"A", 2), ERROR_SUCCESS);
    EXPECT_EQ(Stat(".lock").st_mode & 07777, 0600u);
    // A lock that is a link is refused, and what it points at is neither made nor touched.
    fs::remove(m_Folder + "/.lock");
    const std::string elsewhere = m_Folder + "/elsewhere";
    fs::create_symlink(elsewhere, m_Folder + "/.lock");
    const std::string before = ReadFile("Plotter.queue");
    // The lock is now a link to a path that does not exist. The write fails with
    // ERROR_ACCESS_DENIED, the target is never created and the queue stays as it was.
    EXPECT_EQ(SetNumber(writer, u"A", 3), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_EQ(ReadFile("Plotter.queue"), before);
}

// Whoever holds the lock cannot stall the writers: they fail after a bounded wait with a code
// that has words, and change nothing.
TEST_F(QueueStoreWriteTest, AWriterWaitsForTheLockOnlySoLong)
{
    WriteFile("Plotter.queue", "driver=TEV\n");
    HANDLE writer = Open(u"Plotter", PRINTER_ALL_ACCESS);
    ASSERT_NE(writer, nullptr);
    // The test holds the lock through its own descriptor. flock locks belong to the open file
    // description, so the store's own open conflicts with it even inside the same process.
    const int holder = open((m_Folder + "/.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    // Both write paths are checked: SetPrinterDataEx through a handle, and StoreQueue with a whole
    // file.
    CQueueFile replacement = CQueueFile::Parse("driver=other\n");
    auto started = std::chrono::steady_clock::now();
    auto value = std::async(std::launch::async, [&] { return SetNumber(writer, u"A", 1); });
    auto stored = std::async(std::launch::async, [&] {
        const bool ok = m_Store->StoreQueue(u"Plotter", replacement);
        return ok ? ERROR_SUCCESS : GetLastError();
    });
    // Each wait is capped at 30 s, so a writer that never gives up fails the test instead of
    // hanging it. If the first wait times out, && skips the second.
    const bool ended = value.wait_for(std::chrono::seconds(30)) == std::future_status::ready &&
                       stored.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const auto waited = std::chrono::steady_clock::now() - started;
    // Futures from std::async block in their destructors until the task ends, so the lock is
    // released before the ASSERT can leave the test.
    close(holder); // lets a writer that waits for ever end, so the test can report it
    ASSERT_TRUE(ended) << "a writer still waits for the lock";
    EXPECT_EQ(value.get(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(stored.get(), ERROR_SHARING_VIOLATION);
    // A wait of at least 1 s shows that the writers retried rather than failing at once.
    EXPECT_GE(waited, std::chrono::seconds(1));
    std::u16string words;
    // FormatSystemMessage must have text for the code the writers return.
    EXPECT_TRUE(FormatSystemMessage(ERROR_SHARING_VIOLATION, words));
    EXPECT_EQ(ReadFile("Plotter.queue"), "driver=TEV\n");
    // With the lock free again, writing works.
    EXPECT_EQ(SetNumber(writer, u"A", 1), ERROR_SUCCESS);
}

// A write that would make the file larger than readers take is refused: the queue stays
// readable and as it was.
TEST_F(QueueStoreWriteTest, AWriteBeyondTheSizeLimitIsRefused)
{
    // 11 + 2 + (limit - 100) + 1 bytes leaves the file 86 bytes below the limit.
    // "data.Small=REG_DWORD:7\n" is 23 bytes and fits. The 550000-character value does not.
    const std::string original = "driver=TEV\n# " + std::string(kMaxQueueFileBytes - 100, 'x') + "\n";
    WriteFile("Plotter.queue", original);
    HANDLE writer = Open(u"Plotter", PRINTER_ALL_ACCESS);
    ASSERT_NE(writer, nullptr);
    const std::u16string large(550000, u'v');
    EXPECT_EQ(m_Store->SetPrinterDataEx(writer, u"PrinterDriverData", u"Big", REG_SZ,
                                        reinterpret_cast<const uint8_t*>(large.data()),
                                        static_cast<uint32_t>(large.size() * 2)),
              ERROR_FILE_TOO_LARGE);
    // A plain boolean check, so a failure does not print two strings nearly the size of the limit.
    EXPECT_TRUE(ReadFile("Plotter.queue") == original);
    EXPECT_NE(Open(u"Plotter"), nullptr);
    // Up to the limit it is written.
    EXPECT_EQ(SetNumber(writer, u"Small", 7), ERROR_SUCCESS);
    SetLastError(0);
    // A StoreQueue over the limit fails with ERROR_FILE_TOO_LARGE and creates no file.
    EXPECT_FALSE(m_Store->StoreQueue(u"Other", CQueueFile::Parse(std::string(kMaxQueueFileBytes + 1, 'y'))));
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    EXPECT_FALSE(fs::exists(m_Folder + "/Other.queue"));
}

TEST_F(QueueStoreWriteTest, ARewriteKeepsOwnerAndModeAndANewFileIsPrivate)
{
    // chown to another user needs root, so the test is skipped otherwise.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    WriteFile("Private.queue", "data.TevV4DriverSnmpCommunity=REG_SZ:secret\n");
    chmod((m_Folder + "/Private.queue").c_str(), 0600);
    WriteFile("Shared.queue", "driver=TEV\n");
    chmod((m_Folder + "/Shared.queue").c_str(), 0640);
    ASSERT_EQ(chown((m_Folder + "/Shared.queue").c_str(), 65534, 65534), 0);
    for (const char16_t* name : {u"Private", u"Shared"})
    {
        HANDLE writer = Open(name, PRINTER_ALL_ACCESS);
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(SetNumber(writer, u"A", 1), ERROR_SUCCESS);
    }
    // The rewrite keeps 0600 and root as owner for Private, and 0640 with owner and group 65534
    // for Shared. A queue created by StoreQueue gets 0600.
    EXPECT_EQ(Stat("Private.queue").st_mode & 07777, 0600u);
    EXPECT_EQ(Stat("Private.queue").st_uid, 0u);
    EXPECT_EQ(Stat("Shared.queue").st_mode & 07777, 0640u);
    EXPECT_EQ(Stat("Shared.queue").st_uid, 65534u);
    EXPECT_EQ(Stat("Shared.queue").st_gid, 65534u);
    EXPECT_EQ(ReadFile("Shared.queue"), "driver=TEV\ndata.A=REG_DWORD:1\n");
    ASSERT_TRUE(m_Store->StoreQueue(u"New", CQueueFile::Parse("driver=TEV\n")));
    EXPECT_EQ(Stat("New.queue").st_mode & 07777, 0600u);
}

// A link in the queue folder could copy any file the reader may read into a queue that others
// may read: it is no queue.
TEST_F(QueueStoreWriteTest, AQueueFileThatIsALinkIsRefused)
{
    WriteFile("secret", "data.TevV4DriverSnmpCommunity=REG_SZ:root only\n");
    chmod((m_Folder + "/secret").c_str(), 0600);
    fs::create_symlink(m_Folder + "/secret", m_Folder + "/Linked.queue");
    SetLastError(0);
    // A queue file that is a symbolic link is refused by OpenPrinter, LoadQueue and EnumPrinters
    // alike.
    EXPECT_EQ(Open(u"Linked"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    CQueueFile file;
    EXPECT_FALSE(m_Store->LoadQueue(u"Linked", file));
    uint32_t needed = 0, count = 0;
    m_Store->EnumPrinters(PRINTER_ENUM_LOCAL, 2, nullptr, 0, &needed, &count);
    // The extra word keeps data() non-null even when needed comes back 0 because nothing is
    // listed.
    std::vector<uint64_t> buffer((needed + 7) / 8 + 1);
    ASSERT_TRUE(m_Store->EnumPrinters(PRINTER_ENUM_LOCAL, 2, reinterpret_cast<uint8_t*>(buffer.data()), needed,
                                      &needed, &count));
    EXPECT_EQ(count, 0u);
}

// The longest file name a queue can have (255 bytes) is written like any other.
TEST_F(QueueStoreWriteTest, AQueueWithTheLongestFileNameCanBeWritten)
{
    const std::u16string name(249, u'q');
    // 249 'q' plus ".queue" is 255 bytes, the longest a file name can be.
    ASSERT_EQ(QueueFileName(name).size(), 255u);
    ASSERT_TRUE(m_Store->StoreQueue(name, CQueueFile::Parse("driver=TEV\n")));
    HANDLE writer = Open(name.c_str(), PRINTER_ALL_ACCESS);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(SetNumber(writer, u"A", 5), ERROR_SUCCESS);
    CQueueFile file;
    ASSERT_TRUE(m_Store->LoadQueue(name, file));
    EXPECT_EQ(file.Value(u"A")->number, 5u);
}

TEST_F(QueueStoreSpoolerTest, EnumeratesQueuesInNameOrder)
{
    WriteFile("b.queue", "port=P2\n");
    WriteFile("a.queue", "port=P1\n");
    WriteFile("notes.txt", "not a queue\n");
    WriteFile("Huge.queue", std::string(kMaxQueueFileBytes + 1, 'x'));
    uint32_t needed = 0, count = 0;
    // Only "*.queue" files that load are listed, in name order. "a" comes before "b" although it
    // was written later, and notes.txt and the oversized Huge are skipped.
    EXPECT_FALSE(m_Store->EnumPrinters(PRINTER_ENUM_LOCAL, 2, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<uint64_t> buffer((needed + 7) / 8);
    ASSERT_TRUE(m_Store->EnumPrinters(PRINTER_ENUM_LOCAL, 2, reinterpret_cast<uint8_t*>(buffer.data()), needed, &needed, &count));
    ASSERT_EQ(count, 2u);
    const auto* info = reinterpret_cast<const PRINTER_INFO_2*>(buffer.data());
    EXPECT_EQ(std::u16string(info[0].pPrinterName), u"a");
    EXPECT_EQ(std::u16string(info[1].pPortName), u"P2");
}

TEST_F(QueueStoreSpoolerTest, JobsAreKnownWhileTheHostRunsThem)
{
    WriteFile("Plotter.queue", "port=P\n");
    HANDLE handle = Open(u"Plotter");
    JobRecord job;
    job.id = 42;
    job.printer = u"Plotter";
    job.machine = u"\\\\WS1";
    job.user = u"anna";
    job.document = u"plan.pdf";
    // SYSTEMTIME fields run year, month, weekday, day, hour, minute, second, milliseconds. Only
    // wHour (7) is checked.
    job.submitted = SYSTEMTIME{2024, 5, 0, 6, 7, 8, 9, 0};
    // AddJob makes a job known to GetJob until RemoveJob forgets it. An unknown or removed id
    // fails with ERROR_INVALID_PARAMETER.
    m_Store->AddJob(job);
    uint32_t needed = 0;
    EXPECT_FALSE(m_Store->GetJob(handle, 42, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<uint64_t> buffer((needed + 7) / 8);
    ASSERT_TRUE(m_Store->GetJob(handle, 42, 1, reinterpret_cast<uint8_t*>(buffer.data()), needed, &needed));
    const auto& info = *reinterpret_cast<const JOB_INFO_1*>(buffer.data());
    EXPECT_EQ(info.JobId, 42u);
    EXPECT_EQ(std::u16string(info.pDocument), u"plan.pdf");
    EXPECT_EQ(std::u16string(info.pMachineName), u"\\\\WS1");
    EXPECT_EQ(info.Submitted.wHour, 7);
    EXPECT_FALSE(m_Store->GetJob(handle, 43, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    m_Store->RemoveJob(u"Plotter", 42);
    EXPECT_FALSE(m_Store->GetJob(handle, 42, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// ConfigInfo opens a port monitor handle by a ", XcvPort <port>" name and sends GetConfigInfo,
// version 1. It returns the status and the host address, or 0xFFFFFFFF with no address when the
// open fails.
class PortConfigTest : public QueueStoreSpoolerTest
{
protected:
    // The call the filter makes: status and host address.
    std::pair<uint32_t, std::u16string> ConfigInfo(const char16_t* portMonitor)
    {
        HANDLE xcv = nullptr;
        if (!m_Store->OpenPrinter(portMonitor, &xcv, SERVER_READ, 0))
            return {0xFFFFFFFFu, u""};
        CONFIG_INFO_DATA_1 request{};
        request.dwVersion = 1;
        PORT_DATA_1 port{};
        uint32_t needed = 0, status = 0;
        const bool called = m_Store->XcvData(xcv, u"GetConfigInfo", reinterpret_cast<const uint8_t*>(&request),
                                             sizeof request, reinterpret_cast<uint8_t*>(&port), sizeof port, &needed,
                                             &status);
        m_Store->ClosePrinter(xcv);
        EXPECT_TRUE(called);
        return {status, std::u16string(port.sztHostAddress)};
    }
};

TEST_F(PortConfigTest, HostAddressOfANetworkPort)
{
    WriteFile("A.queue", "port=IP_10.0.0.5\n");
    WriteFile("B.queue", "port=IP_10.0.0.5\nport.host=10.0.0.5\n");
    WriteFile("C.queue", "port=LPT1:\n");
    EXPECT_EQ(ConfigInfo(u", XcvPort IP_10.0.0.5"), std::make_pair(uint32_t{0}, std::u16string(u"10.0.0.5")));
    // A port that is not a network port, or that no queue uses, gives a non-zero status.
    EXPECT_NE(ConfigInfo(u", XcvPort LPT1:").first, 0u);
    EXPECT_NE(ConfigInfo(u", XcvPort Nowhere").first, 0u);
    char16_t own[256];
    uint32_t size = 256;
    ASSERT_TRUE(GetComputerName(own, &size));
    // On success GetComputerName sets size to the length without the terminator. A name with this
    // computer's prefix is accepted.
    const std::u16string local = u"\\\\" + std::u16string(own, size) + u"\\, XcvPort IP_10.0.0.5";
    EXPECT_EQ(ConfigInfo(local.c_str()).first, 0u);
    // A name with another server's prefix is not opened at all.
    EXPECT_EQ(ConfigInfo(u"\\\\elsewhere\\, XcvPort IP_10.0.0.5").first, 0xFFFFFFFFu);
}

TEST_F(PortConfigTest, RefusesBadRequests)
{
    WriteFile("B.queue", "port=P\nport.host=" + std::string(50, 'h') + "\n");
    // A host 50 characters long does not fit the reply, so the status is ERROR_INVALID_DATA.
    EXPECT_EQ(ConfigInfo(u", XcvPort P").first, ERROR_INVALID_DATA);
    HANDLE xcv = nullptr;
    ASSERT_TRUE(m_Store->OpenPrinter(u", XcvPort P", &xcv, SERVER_READ, 0));
    CONFIG_INFO_DATA_1 request{};
    PORT_DATA_1 port{};
    uint32_t needed = 0, status = 0;
    request.dwVersion = 2;
    // XcvData itself succeeds here and reports the fault in status: wrong version, wrong input
    // size, a too-small output with needed set to sizeof(PORT_DATA_1), and an unsupported command.
    ASSERT_TRUE(m_Store->XcvData(xcv, u"GetConfigInfo", reinterpret_cast<const uint8_t*>(&request), sizeof request,
                                 reinterpret_cast<uint8_t*>(&port), sizeof port, &needed, &status));
    EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
    request.dwVersion = 1;
    ASSERT_TRUE(m_Store->XcvData(xcv, u"GetConfigInfo", reinterpret_cast<const uint8_t*>(&request), 100,
                                 reinterpret_cast<uint8_t*>(&port), sizeof port, &needed, &status));
    EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(m_Store->XcvData(xcv, u"GetConfigInfo", reinterpret_cast<const uint8_t*>(&request), sizeof request,
                                 reinterpret_cast<uint8_t*>(&port), 100, &needed, &status));
    EXPECT_EQ(status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, sizeof(PORT_DATA_1));
    ASSERT_TRUE(m_Store->XcvData(xcv, u"AddPort", nullptr, 0, nullptr, 0, &needed, &status));
    EXPECT_EQ(status, ERROR_NOT_SUPPORTED);
    // A queue handle is no port monitor handle and the other way round.
    WriteFile("Q.queue", "port=P\n");
    HANDLE queue = Open(u"Q");
    // Each kind of handle is refused by the calls meant for the other kind.
    EXPECT_FALSE(m_Store->XcvData(queue, u"GetConfigInfo", nullptr, 0, nullptr, 0, &needed, &status));
    EXPECT_FALSE(m_Store->GetPrinter(xcv, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    m_Store->ClosePrinter(xcv);
}

TEST(QueueStoreFolderTest, TheSettingNamesTheFolder)
{
    // saved copies the value, because a pointer from getenv may not survive setenv or unsetenv.
    // The old setting is restored at the end.
    const char* old = std::getenv("TEV_QUEUE_DIR");
    const std::string saved = old ? old : "";
    unsetenv("TEV_QUEUE_DIR");
    // Without TEV_QUEUE_DIR the folder is "/etc/tev/queues". With it set, both QueueStoreFolder
    // and a store built with no folder argument use its value.
    EXPECT_EQ(QueueStoreFolder(), "/etc/tev/queues");
    setenv("TEV_QUEUE_DIR", "/srv/queues", 1);
    EXPECT_EQ(QueueStoreFolder(), "/srv/queues");
    EXPECT_EQ(CQueueStoreSpooler().Folder(), "/srv/queues");
    if (old)
        setenv("TEV_QUEUE_DIR", saved.c_str(), 1);
    else
        unsetenv("TEV_QUEUE_DIR");
}

} // namespace
