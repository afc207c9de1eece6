#include "ModulePath.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

std::string ModuleFilePath(const void* addressInModule)
{
    Dl_info info{};
    if (!dladdr(addressInModule, &info) || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    // The main program has no name of its own there, or the one it was started by; /proc
    // knows its file.
    const char* name = info.dli_fname[0] == '/' ? info.dli_fname : "/proc/self/exe";
    if (!realpath(name, resolved))
        return {};
    return resolved;
}
