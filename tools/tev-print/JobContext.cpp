#include "JobContext.h"

#include "PrintStreams.h"
#include "ProgramFolder.h"
#include "QueueFile.h"
#include "QueueStoreSpooler.h"
#include "ZelCStringConversions.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace {

// A print ticket is a few kilobytes; a larger file is no ticket.
constexpr std::streamsize kMaxTicketBytes = 16 << 20;

bool ReadTicket(const std::string& path, std::string& ticket)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "tev-print: cannot read the ticket %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    ticket.resize(static_cast<size_t>(kMaxTicketBytes) + 1);
    in.read(ticket.data(), kMaxTicketBytes + 1);
    ticket.resize(static_cast<size_t>(in.gcount()));
    if (in.bad() || ticket.size() > static_cast<size_t>(kMaxTicketBytes))
    {
        std::fprintf(stderr, "tev-print: the ticket %s cannot be read or is larger than 16 MiB\n", path.c_str());
        return false;
    }
    return true;
}

bool FindUser(const std::string& name, UserToken& user)
{
    if (name.empty())
    {
        user = {static_cast<uint32_t>(getuid()), static_cast<uint32_t>(getgid())};
        return true;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    {
        std::fprintf(stderr, "tev-print: there is no user %s\n", name.c_str());
        return false;
    }
    user = {static_cast<uint32_t>(found->pw_uid), static_cast<uint32_t>(found->pw_gid)};
    return true;
}

} // namespace

CJobOptionResult TakeJobOption(int argc, char** argv, int& i, CJobOptions& options)
{
    const std::string_view option = argv[i];
    if (option != "--queue" && option != "--ticket" && option != "--user" && option != "--job-id")
        return CJobOptionResult::NotMine;
    if (i + 1 >= argc || !*argv[i + 1])
        return CJobOptionResult::Malformed;
    const std::string_view value = argv[++i];
    ++i;
    if (option == "--queue")
        options.queue = value;
    else if (option == "--ticket")
        options.ticketFile = value;
    else if (option == "--user")
        options.user = value;
    else
    {
        const auto parsed = std::from_chars(value.data(), value.data() + value.size(), options.jobId);
        if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size())
            return CJobOptionResult::Malformed;
    }
    return CJobOptionResult::Taken;
}

CJobContext::~CJobContext() = default;

bool CJobContext::Prepare(const CJobOptions& options)
{
    const CQueueStoreSpooler store;
    CQueueFile queue;
    if (!store.LoadQueue(AtoW(options.queue), queue))
    {
        std::fprintf(stderr, "tev-print: there is no print queue \"%s\" in the queue store %s (TEV_QUEUE_DIR)\n",
                     options.queue.c_str(), store.Folder().c_str());
        return false;
    }
    if (!FindUser(options.user, m_User))
        return false;
    if (!options.ticketFile.empty() && !ReadTicket(options.ticketFile, m_Ticket))
        return false;

    m_Bag->AddString(u"PrinterName", AtoW(options.queue));
    m_Bag->AddNumber(u"PrintJobId", options.jobId);
    m_Bag->AddPointer(u"UserSecurityToken", &m_User);
    if (!options.ticketFile.empty())
    {
        const auto factory = MakeComObject<CReadStreamFactory>();
        factory->Supply(MakeComObject<CMemoryReadStream>(m_Ticket).Get());
        m_Bag->AddInterface(u"JobPrintTicket", factory.Get());
    }
    return true;
}

bool CJobContext::LoadFilterLibrary()
{
    const std::string folder = PrivateLibraryFolder();
    if (folder.empty())
    {
        std::fprintf(stderr, "tev-print: cannot load the filter library: its folder was not found from tev-print's\n");
        return false;
    }
    const std::string path = folder + "/TevV4Win-filter.so";
    m_Library = std::make_unique<CFilterLibrary>(path);
    if (!m_Library->Loaded())
    {
        std::fprintf(stderr, "tev-print: cannot load the filter library %s: %s\n", path.c_str(),
                     m_Library->Error().c_str());
        return false;
    }
    return true;
}
