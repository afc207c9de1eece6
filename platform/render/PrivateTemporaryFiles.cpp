#include "PrivateTemporaryFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string g_Folder = "/tmp";

} // namespace

void PrivateTemporaryFiles::UseFolder(const std::string& folder)
{
    g_Folder = folder;
}

// Seen by the libraries the program loads, which call these by name.
#define TEV_REPLACES __attribute__((visibility("default")))

extern "C" {

TEV_REPLACES FILE* tmpfile(void)
{
    // Unnamed from the start, so nothing is left behind whatever ends the program.
    const int fd = open(g_Folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "w+");
    if (!file)
    {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
}

TEV_REPLACES FILE* tmpfile64(void)
{
    return tmpfile();
}

} // extern "C"
