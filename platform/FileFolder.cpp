#include "FileFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

CFileFolder::CFileFolder(const std::string& path) : m_Fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

CFileFolder::~CFileFolder()
{
    if (m_Fd >= 0)
        close(m_Fd);
}

int CFileFolder::CreateNew(const std::string& name) const
{
    if (m_Fd < 0)
    {
        errno = EBADF;
        return -1;
    }
    // O_EXCL with O_CREAT fails on any existing name, a symbolic link included.
    return openat(m_Fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}
