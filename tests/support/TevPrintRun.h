// Running the pipeline host as a user does, through the shell, and reading what it wrote.
#pragma once

#include "TempFile.h"

#include <sys/wait.h>

#include <cstdlib>
#include <string>

inline const std::string kTevPrint = std::string(TEV_BINARY_DIR) + "/bin/tev-print";

// The command's exit status, or -1 when it did not exit.
inline int RunShell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
