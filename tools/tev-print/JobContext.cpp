/*
 * Builds what the filters of a job read. Prepare checks the queue and reads the ticket file, and
 * LoadFilterLibrary loads the library from the private folder. Bag makes the property bag once and
 * fills it from that state. The ticket stream in the bag is filled at once, or, after
 * HoldTicketStream, only when SupplyTicketStream is called.
 */
#include "JobContext.h"

#include "PrintStreams.h"
#include "ProgramFolder.h"
#include "QueueFile.h"
#include "QueueStoreSpooler.h"
#include "ZelCStringConversions.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace {

// A print ticket larger than this is no print ticket.
constexpr std::streamsize kMaxTicketBytes = 64 << 20;

// Reads no more of the file than a ticket may hold.
bool ReadTicketFile(const std::string& path, std::string& ticket)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "tev-print: cannot read the ticket %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    // The text grows with what the file holds, a piece at a time: a ticket of a few kilobytes
    // takes a few kilobytes, and one byte past the cap is read only to refuse the file.
    ticket.clear();
    std::array<char, 64 * 1024> piece;
    // The loop runs while the text is at most the cap. With 64 MiB read exactly, it asks for one
    // more byte: getting none leaves the file accepted, while getting one makes the size cap+1 and
    // the file is refused below.
    while (ticket.size() <= static_cast<size_t>(kMaxTicketBytes))
    {
        const auto wanted = std::min<std::streamsize>(piece.size(), kMaxTicketBytes + 1 - static_cast<std::streamsize>(ticket.size()));
        in.read(piece.data(), wanted);
        ticket.append(piece.data(), static_cast<size_t>(in.gcount()));
        // The stream turns false at end of file (a short read) as well as on an error. bad() below
        // tells the two apart.
        if (!in)
            break;
    }
    if (in.bad())
    {
        std::fprintf(stderr, "tev-print: cannot read the ticket %s\n", path.c_str());
        return false;
    }
    if (ticket.size() > static_cast<size_t>(kMaxTicketBytes))
    {
        std::fprintf(stderr, "tev-print: %s is too large for a print ticket\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool CJobOptions::Take(int argc, char** argv, int& i, std::string& error)
{
    const std::string option = argv[i];
    std::string* text = option == "--queue"    ? &m_Queue
                        : option == "--ticket" ? &m_TicketFile
                        : option == "--user"   ? &m_User
                                               : nullptr;
    // --job-id is the only option here taken as a number rather than as text.
    if (!text && option != "--job-id")
        return false;
    if (i + 1 >= argc)
    {
        error = option + " needs a value";
        // True with error set: the option was recognised, so the caller reports the error instead
        // of taking it for an unknown option.
        return true;
    }
    const std::string value = argv[++i];
    if (text)
    {
        *text = value;
        return true;
    }
    const auto parsed = std::from_chars(value.data(), value.data() + value.size(), m_JobId);
    // m_JobId is unsigned, so "-1" is refused by from_chars, and 4294967295 parses but is refused
    // by the INT32_MAX bound.
    if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() || m_JobId > INT32_MAX)
        error = "--job-id needs a number from 0 to 2147483647: '" + value + "'";
    m_JobIdGiven = true;
    return true;
}

std::string CJobOptions::Missing() const
{
    return m_Queue.empty() ? "--queue NAME is missing" : "";
}

std::string CJobOptions::UserName() const
{
    if (!m_User.empty())
        return m_User;
    if (const passwd* user = getpwuid(getuid()))
        return user->pw_name;
    // A uid with no passwd entry is named by its number.
    return std::to_string(getuid());
}

uint32_t CJobOptions::JobId() const
{
    return m_JobIdGiven ? m_JobId : static_cast<uint32_t>(getpid());
}

CJobContext::~CJobContext() = default;

bool CJobContext::Prepare(const CJobOptions& options)
{
    const CQueueStoreSpooler& store = QueueStore();
    CQueueFile queue;
    // The queue file is loaded only to prove that the queue exists; nothing of it is kept.
    if (!store.LoadQueue(AtoW(options.Queue()), queue))
    {
        std::fprintf(stderr, "tev-print: there is no queue %s in the queue store %s (TEV_QUEUE_DIR)\n",
                     options.Queue().c_str(), store.Folder().c_str());
        return false;
    }
    if (!options.TicketFile().empty() && !ReadTicketFile(options.TicketFile(), m_Ticket))
        return false;
    m_Queue = options.Queue();
    m_JobId = options.JobId();
    // Bag hands out the address of this member as UserSecurityToken, so it must stay in place for
    // as long as the bag is used.
    m_User = {static_cast<uint32_t>(getuid()), static_cast<uint32_t>(getgid())};
    return true;
}

bool CJobContext::LoadFilterLibrary()
{
    m_LibraryFolder = PrivateLibraryFolder();
    if (m_LibraryFolder.empty())
    {
        std::fprintf(stderr, "tev-print: cannot load the filter library: its folder was not found from tev-print's\n");
        return false;
    }
    m_Library = std::make_unique<CFilterLibrary>(m_LibraryFolder + "/TevV4Win-filter.so");
    if (!m_Library->Loaded())
    {
        std::fprintf(stderr, "tev-print: cannot load the filter library: %s\n", m_Library->Error().c_str());
        return false;
    }
    return true;
}

CPipelinePropertyBag& CJobContext::Bag()
{
    // Later calls return the same bag, so entries a command adds after the first call stay in it.
    if (m_Bag)
        return *m_Bag.Get();
    m_Bag = MakeComObject<CPipelinePropertyBag>();
    m_Bag->AddString(u"PrinterName", AtoW(m_Queue));
    m_Bag->AddNumber(u"PrintJobId", m_JobId);
    m_Bag->AddPointer(u"UserSecurityToken", &m_User);
    m_TicketStream = MakeComObject<CReadStreamFactory>();
    // After HoldTicketStream, the factory goes into the bag empty and is filled later by
    // SupplyTicketStream. Otherwise it gets the ticket right away.
    if (!m_TicketHeld)
        SupplyTicketStream();
    m_Bag->AddInterface(u"JobPrintTicket", m_TicketStream.Get());
    return *m_Bag.Get();
}

void CJobContext::SupplyTicketStream()
{
    // Uses the factory that Bag makes, so this must not run before the first Bag() call.
    m_TicketStream->Supply(MakeComObject<CMemoryReadStream>(m_Ticket).Get());
}
