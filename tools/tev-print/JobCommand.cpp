// tev-print job --queue NAME [--ticket FILE] [--user NAME] [--job-id N] [--document TEXT]
//               [--machine NAME] [--remote] [--print-to-file] [--set KEY=VALUE]...
//               [--set-stdin KEY] INPUT OUTPUT
//
// Prints a PDF document or an XPS package (INPUT, told by its contents) the whole way, as the
// spooler runs the driver's pipeline (DocumentJob.h), to OUTPUT. The render stage's settings
// come from the environment (RenderStage.h).
//
// A stage that fails ends the job: the message names the stage, the output gets nothing it could
// take for a whole job (a printer's connection is reset, a file output keeps no name), exit 1.
// INPUT that is neither kind of document is a usage error, exit 2. Otherwise the exit status is
// that of tev-print post.
#include "Commands.h"
#include "DialogTerminal.h"
#include "DocumentJob.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

const char* const kJobUsage =
    "  tev-print job --queue NAME [--ticket FILE] [--user NAME] [--job-id N] [--document TEXT]\n"
    "                [--machine NAME] [--remote] [--print-to-file] [--set KEY=VALUE]...\n"
    "                [--set-stdin KEY] INPUT OUTPUT\n"
    "      (INPUT a PDF document or an XPS package; OUTPUT a file, \"-\" or socket://HOST[:PORT])\n";

namespace {

struct CDescriptor
{
    int fd = -1;
    ~CDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

} // namespace

int JobCommand(int argc, char** argv)
{
    CPostOptions options;
    if (const int usage = ParsePostOptions(argc, argv, kJobUsage, options))
        return usage;
    // A document is read with seeks.
    if (options.m_Input == "-")
        return UsageError("INPUT must be a file, not standard input", kJobUsage);

    CRenderSettings renderSettings;
    std::string error;
    if (!renderSettings.Read(error))
    {
        std::fprintf(stderr, "tev-print: %s\n", error.c_str());
        return 1;
    }

    CJobContext context;
    if (!context.Prepare(options.m_Job))
        return 1;

    // The print-time dialog asks on the invoking user's terminal (set before any thread is made).
    OfferTerminalToDialog();

    // Before any thread of the filter library is made.
    CStopSwitch stop;
    CInterruptWatch interrupts(stop);
    if (!context.LoadFilterLibrary())
        return 1;

    CDescriptor input{open(options.m_Input.c_str(), O_RDONLY | O_CLOEXEC)};
    if (input.fd < 0)
    {
        std::fprintf(stderr, "tev-print: cannot open %s: %s\n", options.m_Input.c_str(), std::strerror(errno));
        return 1;
    }
    const std::optional<CDocumentKind> kind = DocumentKindOf(input.fd);
    if (!kind)
        return NeitherKind(options.m_Input);
    // The render stage reads the document, and the checks of its limits read a package, through
    // a descriptor of their own: libzip moves a package to a descriptor of its own and closes
    // the one it is given.
    CDescriptor document{fcntl(input.fd, F_DUPFD_CLOEXEC, 0)};
    if (document.fd < 0)
    {
        std::fprintf(stderr, "tev-print: cannot open %s: %s\n", options.m_Input.c_str(), std::strerror(errno));
        return 1;
    }
    CJobOutput target;
    if (!target.Open(options.m_Output, input.fd))
        return 1;
    const int packageFd = *kind == CDocumentKind::Xps ? std::exchange(input.fd, -1) : -1;
    return RunDocumentJob(context, options, kJobUsage, target, *kind, document.fd, packageFd, renderSettings, stop,
                          interrupts);
}
