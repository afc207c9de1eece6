/*
 * Tests ReadJobContext, which fills a JobDataDocument from a pipeline property bag and, when the
 * bag holds a printer handle and job id, from the spooler's job record and the queue's port and
 * data values. The fixture puts a CFakeSpooler in place through CSpoolerInPlace, builds a queue
 * and job with AddQueue and AddJob, then opens a handle with GiveHandle, which puts it into the
 * bag. Read or a direct ReadJobContext call comes last. The last two tests use a queue folder on
 * disk and a user token, so the reading runs under another identity.
 */
#include "FakeSpooler.h"
#include "Impersonation.h"
#include "PipelineHost.h"
#include "QueueStoreSpooler.h"
#include "frame/JobContextReader.h"
#include "frame/UserImpersonation.h"
#include "settings/PrinterData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::u16string ShortHostName()
{
    // The buffer holds 256 UTF-16 units; the string is cut to the count that GetComputerName
    // leaves in size, not at a terminator.
    char16_t name[256];
    uint32_t size = 256;
    EXPECT_TRUE(GetComputerName(name, &size));
    return std::u16string(name, size);
}

// Sets the time zone for one test and puts the old one back.
class CZone
{
public:
    explicit CZone(const char* zone)
    {
        // An unset TZ is remembered as an empty m_Old, which the destructor turns back into
        // unsetenv.
        if (const char* old = std::getenv("TZ"))
            m_Old = old;
        setenv("TZ", zone, 1);
        // tzset makes the local time conversions in the reader see the new zone at once, not the
        // zone cached at start.
        tzset();
    }
    ~CZone()
    {
        if (m_Old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_Old.c_str(), 1);
        tzset();
    }

private:
    std::string m_Old;
};

class JobContextReaderTest : public ::testing::Test
{
protected:
    // m_Spooler is declared before m_InPlace, so the fake spooler exists before it is put in place
    // and is destroyed after that ends.
    JobContextReaderTest() : m_InPlace(m_Spooler), m_Bag(MakeComObject<CPipelinePropertyBag>()) {}

    ~JobContextReaderTest() override
    {
        // The destructor body runs before the members are destroyed, so the handle is closed while
        // m_Spooler still exists.
        if (m_Printer)
            m_Spooler.ClosePrinter(m_Printer);
    }

    CFakeSpooler::Queue& AddQueue()
    {
        // operator[] creates the entry on first use and returns the same one afterwards, so tests
        // may change values on the returned queue.
        auto& queue = m_Spooler.m_Queues[u"Plotter"];
        queue.record.name = u"Plotter";
        queue.record.port = u"IP_10.0.0.5";
        queue.portHost = u"10.0.0.5";
        return queue;
    }

    void GiveHandle()
    {
        ASSERT_TRUE(m_Spooler.OpenPrinter(u"Plotter", &m_Printer, PRINTER_READ, PRINTER_OPTION_NO_CACHE));
        m_Bag->AddPointer(u"PrinterHandle", m_Printer);
    }

    JobRecord& AddJob(uint32_t id)
    {
        // Jobs are keyed by printer and id, so a second AddJob with the same id overwrites the
        // same record and adds the job id to the bag again.
        auto& job = m_Spooler.m_Jobs[{u"Plotter", id}];
        job.id = id;
        job.printer = u"Plotter";
        job.document = u"plan.pdf";
        job.user = u"anna";
        // A machine of two backslashes and this host's short name makes the default job local.
        job.machine = u"\\\\" + ShortHostName();
        // SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, milliseconds.
        job.submitted = SYSTEMTIME{2024, 3, 0, 14, 9, 26, 53, 589};
        m_Bag->AddNumber(u"PrintJobId", id);
        return job;
    }

    void Read() { ReadJobContext(CComRef<IPrintPipelinePropertyBag>(m_Bag.Get()), m_Document); }

    CFakeSpooler m_Spooler;
    CSpoolerInPlace m_InPlace;
    CComRef<CPipelinePropertyBag> m_Bag;
    HANDLE m_Printer = nullptr;
    JobDataDocument m_Document;
};

TEST_F(JobContextReaderTest, NoBagChangesNothing)
{
    // With a null bag the reader returns before touching the document, so the value set here
    // survives.
    m_Document.PrinterName().Set(u"kept");
    ReadJobContext(nullptr, m_Document);
    EXPECT_EQ(m_Document.GetByName("PrinterName"), "kept");
}

TEST_F(JobContextReaderTest, BagValuesWithoutAPrinterHandle)
{
    m_Document.PrinterName().Set(u"stale");
    m_Document.PrintFile().Set(u"stale");
    m_Document.IsPrintToFile().Set(1);
    // An empty bag still resets every field it reads: the stale name and print file go, and with
    // no file name IsPrintToFile drops back to 0.
    Read();
    EXPECT_EQ(m_Document.GetByName("PrinterName"), "");
    EXPECT_EQ(m_Document.GetByName("PrintFile"), "");
    EXPECT_EQ(m_Document.GetByName("ConnectionFlags"), "0;0;0;0");
    EXPECT_EQ(m_Document.GetByName("JobId"), "0");
    EXPECT_EQ(m_Document.GetByName("DocumentName"), "Document");

    // The name is given as UTF-16 and read back as UTF-8, é becoming two bytes.
    m_Bag->AddString(u"PrinterName", u"Plotter \u00e9");
    m_Bag->AddString(u"PrintOutputFileName", u"/home/anna/out.prn");
    m_Bag->AddNumber(u"PrintJobId", 17);
    Read();
    EXPECT_EQ(m_Document.GetByName("PrinterName"), "Plotter \xC3\xA9");
    EXPECT_EQ(m_Document.GetByName("PrintFile"), "/home/anna/out.prn");
    EXPECT_EQ(m_Document.IsPrintToFile().Get(), 1);
    EXPECT_EQ(m_Document.JobId().Get(), 17);
    // A bag without PrinterHandle leaves the document without a handle, even when a name and job
    // id are given.
    EXPECT_EQ(m_Document.GetPrinterHandle(), nullptr);
}

// A value of another type than expected counts as absent.
TEST_F(JobContextReaderTest, MistypedPropertiesAreIgnored)
{
    // A VT_I4 variant is not the type the reader takes for the job id or the printer name, so both
    // count as absent.
    CVariant number;
    number->vt = VT_I4;
    number->lVal = 17;
    m_Bag->AddProperty(u"PrintJobId", number.Get());
    m_Bag->AddProperty(u"PrinterName", number.Get());
    m_Bag->AddNumber(u"PrinterHandle", 5);
    m_Bag->AddString(u"UserSecurityToken", u"not a token");
    CVariant nullText;
    nullText->vt = VT_BSTR;
    // A VT_BSTR variant with no string counts as no output file, so IsPrintToFile stays 0.
    m_Bag->AddProperty(u"PrintOutputFileName", nullText.Get());
    Read();
    EXPECT_EQ(m_Document.JobId().Get(), 0);
    EXPECT_EQ(m_Document.GetByName("PrinterName"), "");
    EXPECT_EQ(m_Document.IsPrintToFile().Get(), 0);
    EXPECT_EQ(m_Document.GetPrinterHandle(), nullptr);
}

TEST_F(JobContextReaderTest, JobRecordAndPortInformation)
{
    // With a zero offset, local time equals the submitted time, so CreationDate shows it unchanged
    // without the milliseconds.
    const CZone zone("UTC0");
    auto& queue = AddQueue();
    queue.values[kSnmpCommunityValue] = CFakeSpooler::Text(u"private");
    queue.values[kSnmpEnabledValue] = CFakeSpooler::Number(1);
    queue.values[kMacAddressValue] = CFakeSpooler::Text(u"00-11-22-33-44-55");
    AddJob(42);
    GiveHandle();
    Read();
    EXPECT_EQ(m_Document.GetPrinterHandle(), m_Printer);
    EXPECT_EQ(m_Document.GetByName("DocumentName"), "plan.pdf");
    EXPECT_EQ(m_Document.GetByName("JobUserName"), "anna");
    EXPECT_EQ(m_Document.GetByName("CreationDate"), "2024-03-14T09:26:53");
    EXPECT_EQ(m_Document.JobMachineIsRemote().Get(), 0);
    EXPECT_EQ(m_Document.GetByName("PrinterName"), "Plotter");
    EXPECT_EQ(m_Document.GetByName("PortName"), "IP_10.0.0.5");
    EXPECT_EQ(m_Document.GetByName("IpAddress"), "10.0.0.5");
    EXPECT_EQ(m_Document.GetByName("Server"), "");
    EXPECT_EQ(m_Document.GetByName("SnmpCommunity"), "private");
    EXPECT_EQ(m_Document.GetByName("MacAddress"), "00-11-22-33-44-55");
    // SnmpIsEnabled 1, not to file, no client-side rendering, local.
    EXPECT_EQ(m_Document.GetByName("ConnectionFlags"), "1;0;0;0");
    // The job record was asked for twice: to learn its size, then with 16 bytes to spare.
    ASSERT_EQ(m_Spooler.m_JobSizesAsked.size(), 2u);
    // The first request passes a size of 0 only to learn the size the record needs.
    EXPECT_EQ(m_Spooler.m_JobSizesAsked[0], 0u);
}

TEST_F(JobContextReaderTest, SnmpDefaults)
{
    struct Case
    {
        std::optional<CFakeSpooler::Value> community;
        std::optional<CFakeSpooler::Value> enabled;
        const char* expectedCommunity;
        int expectedEnabled;
    };
    // A community counts only when it is non-empty text of the plain type; an expand-string value
    // falls back to public. Enabled is taken only from a number: of the numbers tried only 1 is
    // kept, while 0, 2 and the text 1 all leave the default 2.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "public", 2},
        {CFakeSpooler::Text(u""), CFakeSpooler::Number(0), "public", 2},
        {CFakeSpooler::Text(u"private", REG_EXPAND_SZ), CFakeSpooler::Number(2), "public", 2},
        {CFakeSpooler::Text(u"private"), CFakeSpooler::Text(u"1"), "private", 2},
        {CFakeSpooler::Text(u"private"), CFakeSpooler::Number(1), "private", 1},
    };
    auto& queue = AddQueue();
    GiveHandle();
    for (const auto& c : cases)
    {
        // The queue's values are cleared and a new document is used for each case, so no case sees
        // an earlier one's values; the handle is opened once for all.
        queue.values.clear();
        if (c.community)
            queue.values[kSnmpCommunityValue] = *c.community;
        if (c.enabled)
            queue.values[kSnmpEnabledValue] = *c.enabled;
        JobDataDocument document;
        ReadJobContext(CComRef<IPrintPipelinePropertyBag>(m_Bag.Get()), document);
        EXPECT_EQ(document.GetByName("SnmpCommunity"), c.expectedCommunity);
        EXPECT_EQ(document.SnmpIsEnabled().Get(), c.expectedEnabled);
    }
}

TEST_F(JobContextReaderTest, RemoteMachines)
{
    const std::u16string local = ShortHostName();
    std::u16string otherCase = local;
    // Flips the case of ASCII letters by 32 and leaves every other character as it is.
    for (auto& c : otherCase)
        c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    struct Case
    {
        std::u16string machine;
        int remote;
    };
    // Spaces, slashes and backslashes around the machine name are trimmed before comparing, so the
    // first three cases are local.
    std::vector<Case> cases = {
        {u"\\\\" + local, 0},
        {u" /" + local + u"\\ ", 0},
        {local, 0},
        {u"\\\\WS-ELSEWHERE", 1},
    };
    // The case-flipped name is tried only if the host name has a letter; it then counts as remote,
    // showing that the comparison is case-sensitive.
    if (otherCase != local)
        cases.push_back({u"\\\\" + otherCase, 1});
    AddQueue();
    GiveHandle();
    for (const auto& c : cases)
    {
        // AddJob(1) rewrites the same record each round, so only the machine differs between
        // cases.
        AddJob(1).machine = c.machine;
        JobDataDocument document;
        ReadJobContext(CComRef<IPrintPipelinePropertyBag>(m_Bag.Get()), document);
        EXPECT_EQ(document.JobMachineIsRemote().Get(), c.remote);
    }
    EXPECT_FALSE(IsRemoteMachine(u"\\\\a/", u"a"));
    EXPECT_TRUE(IsRemoteMachine(u"a", u"A"));
}

TEST_F(JobContextReaderTest, CreationDateIsLocalTime)
{
    const CZone zone("CET-1");
    AddQueue();
    // CET-1 is one hour east of UTC, so the last half hour of one year becomes the first half hour
    // of the next, and day, month and year all roll over.
    AddJob(5).submitted = SYSTEMTIME{2023, 12, 0, 31, 23, 30, 0, 0};
    GiveHandle();
    Read();
    EXPECT_EQ(m_Document.GetByName("CreationDate"), "2024-01-01T00:30:00");
}

TEST_F(JobContextReaderTest, AFailingSpoolerLeavesTheDefaults)
{
    AddQueue();
    m_Bag->AddString(u"PrinterName", u"From the bag");
    m_Bag->AddNumber(u"PrintJobId", 404);
    // A handle the spooler does not know.
    m_Bag->AddPointer(u"PrinterHandle", reinterpret_cast<void*>(0x1234));
    // The spooler refuses the unknown handle, so every value that comes only from the job record
    // keeps its default.
    Read();
    EXPECT_EQ(m_Document.GetByName("DocumentName"), "Document");
    EXPECT_EQ(m_Document.GetByName("JobUserName"), "");
    EXPECT_EQ(m_Document.GetByName("CreationDate"), "");
    EXPECT_EQ(m_Document.JobMachineIsRemote().Get(), 0);
    // The bag's name stays when the spooler cannot name the printer.
    EXPECT_EQ(m_Document.GetByName("PrinterName"), "From the bag");
}

// The spooler is asked as the submitting user, and the thread is itself again afterwards.
TEST(JobContextFromQueueStoreTest, ReadsARealQueueFileAsTheUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    // mkdtemp replaces the six X characters with a unique name and creates the folder with
    // owner-only access.
    char pattern[] = "/tmp/tev-job-context-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    // The file gives no SNMP enabled value, so the reading later expects the default 2 for it.
    std::ofstream(folder + "/Plotter.queue") << "driver=TEV Driver\n"
                                                "port=IP_10.0.0.5\n"
                                                "port.host=10.0.0.5\n"
                                                "data.TevV4DriverSnmpCommunity=REG_SZ:private\n"
                                                "data.TevV4DriverMacAddress=REG_SZ:00-11-22-33-44-55\n";
    CQueueStoreSpooler store(folder);
    const CSpoolerInPlace inPlace(store);
    JobRecord job;
    job.id = 3;
    job.printer = u"Plotter";
    job.document = u"drawing.dwg";
    job.user = u"nobody";
    job.submitted = SYSTEMTIME{2024, 6, 0, 1, 12, 0, 0, 0};
    store.AddJob(job);
    HANDLE printer = nullptr;
    ASSERT_TRUE(store.OpenPrinter(u"Plotter", &printer, PRINTER_READ, PRINTER_OPTION_NO_CACHE));
    // The reader asks the spooler as uid and gid 65534, not as the root test process.
    UserToken nobody{65534, 65534};

    // Each call builds a fresh bag and reads on a new thread, so the uid check afterwards sees the
    // identity of the very thread that did the reading.
    auto read = [&] {
        auto bag = MakeComObject<CPipelinePropertyBag>();
        bag->AddString(u"PrinterName", u"Plotter");
        bag->AddNumber(u"PrintJobId", 3);
        bag->AddPointer(u"PrinterHandle", printer);
        bag->AddPointer(u"UserSecurityToken", &nobody);
        JobDataDocument document;
        std::thread reader([&] {
            ReadJobContext(CComRef<IPrintPipelinePropertyBag>(bag.Get()), document);
            EXPECT_EQ(CurrentThreadIdentity().uid, 0u);
        });
        reader.join();
        return document;
    };

    // With 0755 the other user may enter the folder and read the queue file; with 0700 only the
    // owner, root, may.
    chmod(folder.c_str(), 0755);
    JobDataDocument readable = read();
    EXPECT_EQ(readable.GetByName("DocumentName"), "drawing.dwg");
    EXPECT_EQ(readable.GetByName("IpAddress"), "10.0.0.5");
    EXPECT_EQ(readable.GetByName("SnmpCommunity"), "private");
    EXPECT_EQ(readable.GetByName("MacAddress"), "00-11-22-33-44-55");
    EXPECT_EQ(readable.SnmpIsEnabled().Get(), 2);

    // A folder the user may not read: the queue is not readable as that user.
    chmod(folder.c_str(), 0700);
    JobDataDocument hidden = read();
    // Only the queue file's values go missing; the document name and the bag's printer name still
    // come through.
    EXPECT_EQ(hidden.GetByName("DocumentName"), "drawing.dwg");
    EXPECT_EQ(hidden.GetByName("IpAddress"), "");
    EXPECT_EQ(hidden.GetByName("PrinterName"), "Plotter");

    store.ClosePrinter(printer);
    std::filesystem::remove_all(folder);
}

// A thread that may not change its identity: the reading is abandoned, as itself.
TEST(JobContextFromQueueStoreTest, RefusedImpersonationAbandonsTheReading)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop the capabilities";
    CFakeSpooler spooler;
    const CSpoolerInPlace inPlace(spooler);
    UserToken nobody{65534, 65534};
    auto bag = MakeComObject<CPipelinePropertyBag>();
    bag->AddString(u"PrinterName", u"Plotter");
    bag->AddPointer(u"UserSecurityToken", &nobody);
    std::thread reader([&] {
        // Capabilities are per thread: this one loses the right to change ids.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        // CAP_SETUID and CAP_SETGID both lie in the first word; clearing their effective bits
        // takes this thread's right to change ids.
        data[0].effective &= ~((1u << CAP_SETUID) | (1u << CAP_SETGID));
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
        JobDataDocument document;
        bool abandoned = false;
        try
        {
            // The reader is expected to throw CImpersonationError here rather than read as root.
            ReadJobContext(CComRef<IPrintPipelinePropertyBag>(bag.Get()), document);
        }
        catch (const CImpersonationError& error)
        {
            abandoned = true;
            EXPECT_EQ(error.Result(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
            EXPECT_EQ(error.Text(), u"Error 0x5: Access is denied.");
        }
        EXPECT_TRUE(abandoned);
        // After the throw the thread still runs as root, so nothing was left half switched.
        EXPECT_EQ(CurrentThreadIdentity().uid, 0u);
    });
    reader.join();
    // The bag reference was given back on the way out.
    EXPECT_EQ(bag->AddRef(), 2u);
    bag->Release();
}

} // namespace
