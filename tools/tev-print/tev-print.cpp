// tev-print: the pipeline host. It plays the spooler's part and runs a job, or one stage of it,
// through the filter's code, one sub-command per way a user prints.
#include "Commands.h"
#include "Spooler.h"
#include "ThreadError.h"
#include "ToolVersion.h"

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
    {"ticket", TicketCommand, kTicketUsage},
    {"pre", PreCommand, kPreUsage},
    {"post", PostCommand, kPostUsage},
    {"job", JobCommand, kJobUsage},
    {"expand-ps", ExpandPsCommand, kExpandPsUsage},
};

void Usage(std::FILE* out)
{
    std::fprintf(out, "usage:\n");
    for (const CSubCommand& command : kSubCommands)
        std::fprintf(out, "%s", command.m_Usage);
    std::fprintf(out, "  tev-print --help | --version\n");
}

// Help and version are the program's output: not writing them is a failure.
int Written()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace

// The host's spooler (the queue store) and each thread's last error code, offered to the filter
// library this program loads, so that the job and the printer handle it announces, and the error
// codes of the spooler's calls, mean the same there.
extern "C" __attribute__((visibility("default"))) CSpooler* TevProcessSpooler()
{
    return &ModuleSpooler();
}

extern "C" __attribute__((visibility("default"))) uint32_t* TevThreadLastError()
{
    return ModuleThreadLastError();
}

int UsageError(const std::string& problem, const char* usage, const char* moreUsage)
{
    std::fprintf(stderr, "tev-print: %s\nusage:\n%s%s", problem.c_str(), usage, moreUsage);
    return 2;
}

void TellPagesNotExpanded()
{
    std::fprintf(stderr, "tev-print: the PostScript has no page setup of a form known to the expanding margin "
                         "method: its pages went out unchanged, not expanded by the margins\n");
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "tev-print: no command given\n");
        Usage(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
    {
        Usage(stdout);
        return Written();
    }
    if (std::strcmp(argv[1], "--version") == 0)
    {
        std::printf("tev-print %s (build %s)\n", TEV_VERSION, TEV_BUILD_STAMP);
        return Written();
    }
    for (const CSubCommand& command : kSubCommands)
        if (std::strcmp(argv[1], command.m_Name) == 0)
            return command.m_Run(argc - 1, argv + 1);
    std::fprintf(stderr, "tev-print: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    return 2;
}
