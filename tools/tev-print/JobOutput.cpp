#include "JobOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

} // namespace

CJobOutput::~CJobOutput()
{
    if (!m_TempPath.empty())
        unlink(m_TempPath.c_str());
}

bool CJobOutput::Open(const std::string& path, int inputFd)
{
    m_Path = path;
    struct stat input{};
    const bool inputKnown = inputFd >= 0 && fstat(inputFd, &input) == 0;
    if (path == "-")
    {
        struct stat output{};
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
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0644 & ~mask;
    }
    fchmod(m_Fd, mode);
    return true;
}

bool CJobOutput::Commit()
{
    if (m_TempPath.empty())
        return true;
    if (rename(m_TempPath.c_str(), m_Path.c_str()) != 0)
    {
        std::fprintf(stderr, "tev-print: cannot write %s: %s\n", m_Path.c_str(), std::strerror(errno));
        return false;
    }
    m_TempPath.clear();
    return true;
}
