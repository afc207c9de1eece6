#include "JobOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <optional>
#include <string_view>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string Directory(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr std::string_view kSocketScheme = "socket://";

// Connects to one address within the time-out; -1 (errno set) when it cannot.
int ConnectWithin(const addrinfo& address, int milliseconds)
{
    // The socket is non-blocking, so connect returns at once and poll can bound the wait.
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0)
        return -1;
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0)
    {
        if (errno != EINPROGRESS)
        {
            const int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        const int ready = poll(&wait, 1, milliseconds);
        if (ready <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        {
            close(fd);
            // A time-out reports ETIMEDOUT. A failed connection reports the SO_ERROR value, and a
            // failing poll or getsockopt leaves its own errno.
            errno = ready == 0 ? ETIMEDOUT : error ? error : errno;
            return -1;
        }
    }
    // The job is written with blocking writes.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

bool ParseSocketOutput(const std::string& output, std::string& host, uint16_t& port)
{
    if (!output.starts_with(kSocketScheme))
        return false;
    std::string_view rest = std::string_view(output).substr(kSocketScheme.size());
    std::optional<std::string_view> portText;
    if (rest.starts_with('['))
    {
        // An IPv6 address, whose colons are its own.
        const size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return false;
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (rest.starts_with(':'))
            portText = rest.substr(1);
        else if (!rest.empty())
            return false;
    }
    else
    {
        const size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos)
            portText = rest.substr(colon + 1);
        if (host.find(':') != std::string::npos)
            return false;
    }
    if (host.empty() || host.find_first_of("/[]") != std::string::npos)
        return false;
    port = kRawPrinterPort;
    if (!portText)
        return true;
    uint32_t number = 0;
    const auto parsed = std::from_chars(portText->data(), portText->data() + portText->size(), number);
    if (portText->empty() || parsed.ec != std::errc() || parsed.ptr != portText->data() + portText->size() ||
        number == 0 || number > 65535)
        return false;
    port = static_cast<uint16_t>(number);
    return true;
}

CJobOutput::~CJobOutput()
{
    if (!m_TempPath.empty())
        unlink(m_TempPath.c_str());
}

bool CJobOutput::Open(const std::string& path, int inputFd)
{
    m_Path = path;
    if (path.starts_with(kSocketScheme))
    {
        std::string host;
        uint16_t port = 0;
        if (!ParseSocketOutput(path, host, port))
        {
            std::fprintf(stderr, "tev-print: %s is not socket://HOST[:PORT]\n", path.c_str());
            return false;
        }
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* addresses = nullptr;
        const std::string service = std::to_string(port);
        if (const int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses); failed != 0)
        {
            std::fprintf(stderr, "tev-print: the printer %s cannot be found: %s\n", host.c_str(), gai_strerror(failed));
            return false;
        }
        int error = 0;
        // Each resolved address is tried in turn, stopping at the first that connects. error keeps
        // the errno of the last failure for the message.
        for (const addrinfo* address = addresses; address && m_Fd < 0; address = address->ai_next)
        {
            m_Fd = ConnectWithin(*address, kConnectTimeoutMilliseconds);
            error = errno;
        }
        freeaddrinfo(addresses);
        if (m_Fd < 0)
        {
            std::fprintf(stderr, "tev-print: the printer's port %s:%u cannot be reached: %s\n", host.c_str(),
                         static_cast<unsigned>(port), std::strerror(error));
            return false;
        }
        m_Socket = true;
        return true;
    }
    struct stat input{};
    // An inputFd of -1, or one that cannot be examined, skips every same-file check below.
    const bool inputKnown = inputFd >= 0 && fstat(inputFd, &input) == 0;
    if (path == "-")
    {
        struct stat output{};
        // Only a regular input is compared, so a pipe or terminal shared by input and output is
        // not refused.
        if (inputKnown && S_ISREG(input.st_mode) && fstat(STDOUT_FILENO, &output) == 0 && SameFile(input, output))
        {
            std::fprintf(stderr, "tev-print: the output is the input file itself\n");
            return false;
        }
        m_Fd = STDOUT_FILENO;
        return true;
    }

    struct stat existing{};
    const bool exists = stat(path.c_str(), &existing) == 0;
    // This check comes before the kind of the existing file is looked at, so a path naming the
    // input is refused whatever it is.
    if (exists && inputKnown && SameFile(input, existing))
    {
        std::fprintf(stderr, "tev-print: %s is the input file itself; name another output\n", path.c_str());
        return false;
    }
    // Only a regular file is replaced by renaming; a device or a pipe (such as /dev/null) is
    // written in place, as there is nothing to protect from a half-written job.
    if (exists && !S_ISREG(existing.st_mode))
    {
        m_Fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_Fd < 0)
        {
            std::fprintf(stderr, "tev-print: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }

    // The temporary lies in the output's own folder, so the rename in Commit stays on one file
    // system and replaces the path in one step.
    std::string temp = Directory(path) + "/.tev-print-XXXXXX";
    m_Fd = mkostemp(temp.data(), O_CLOEXEC);
    if (m_Fd < 0)
    {
        std::fprintf(stderr, "tev-print: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    m_TempPath = temp;
    // The finished file gets the mode a newly created output would have, or the mode of the
    // file it replaces.
    mode_t mode = existing.st_mode & 07777;
    if (!exists)
    {
        // The umask can only be read by setting it, so it is set to 0 and put back at once. With
        // umask 022 the new file gets 0644, and with 077 it gets 0600.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0644 & ~mask;
    }
    fchmod(m_Fd, mode);
    return true;
}

void CJobOutput::CloseSocket(bool wholeJob)
{
    if (!m_Socket || m_Fd < 0)
        return;
    if (!wholeJob)
    {
        // A linger of zero seconds makes close reset the connection instead of ending it in order,
        // so the printer does not take a partial job for a whole one.
        const linger reset{1, 0};
        setsockopt(m_Fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    close(m_Fd);
    m_Fd = -1;
}

bool CJobOutput::Commit()
{
    // A socket, standard output or a device has no temporary file and nothing to rename.
    if (m_TempPath.empty())
        return true;
    // On failure the temporary keeps its path, and the destructor unlinks it.
    if (rename(m_TempPath.c_str(), m_Path.c_str()) != 0)
    {
        std::fprintf(stderr, "tev-print: cannot write %s: %s\n", m_Path.c_str(), std::strerror(errno));
        return false;
    }
    m_TempPath.clear();
    return true;
}
