// tev-print: the pipeline host. It plays the spooler's part and runs a job, or one stage of it,
// through the filter's code, one sub-command per way a user prints.
#include "Commands.h"

#include <cstdio>
#include <cstring>

namespace {

struct CSubCommand
{
    const char* m_Name;
    int (*m_Run)(int argc, char** argv);
    const char* const& m_Usage;
};

const CSubCommand kSubCommands[] = {
    {"expand-ps", ExpandPsCommand, kExpandPsUsage},
};

void Usage()
{
    std::fprintf(stderr, "usage:\n");
    for (const CSubCommand& command : kSubCommands)
        std::fprintf(stderr, "%s", command.m_Usage);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2)
        for (const CSubCommand& command : kSubCommands)
            if (std::strcmp(argv[1], command.m_Name) == 0)
                return command.m_Run(argc - 1, argv + 1);
    Usage();
    return 2;
}
