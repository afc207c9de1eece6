/*
 * Finds the private library folder from the running program's own path in /proc, with links
 * resolved by realpath.
 */
#include "ProgramFolder.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

std::string PrivateLibraryFolder()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    std::string folder(self, static_cast<size_t>(length));
    // Keeps the path up to and including the last slash, dropping the program's file name.
    folder.erase(folder.rfind('/') + 1);
    folder += TEV_PRIVATE_LIBDIR_FROM_BIN;
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved))
        return {};
    return resolved;
}
