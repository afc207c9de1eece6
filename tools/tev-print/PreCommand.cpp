// tev-print pre --queue NAME [--ticket FILE] [--user NAME] [--job-id N] INPUT.xps OUTPUT.xps
//
// Runs the pre-filter of the filter library over an XPS package as the pipeline would: the
// package's parts in document order (document, sequence, each fixed document and its pages,
// with the print tickets the package's relationships give them; --ticket's in place of the
// sequence's own), and writes the package again with the pages the filter rewrote. Every other
// entry keeps its stored bytes. Pages the filter could not rewrite go on unchanged, and each is
// named on standard error. "-" writes the package to standard output.
#include "Commands.h"
#include "Interrupts.h"
#include "JobContext.h"
#include "JobOutput.h"
#include "PreStage.h"
#include "XpsPackage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

const char* const kPreUsage =
    "  tev-print pre --queue NAME [--ticket FILE] [--user NAME] [--job-id N] INPUT.xps OUTPUT.xps\n"
    "      (\"-\" for standard output)\n";

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool CopyAll(int from, int to)
{
    char buffer[1 << 16];
    for (;;)
    {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        for (ssize_t done = 0; done < n;)
        {
            const ssize_t written = write(to, buffer + done, static_cast<size_t>(n - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            done += written;
        }
    }
}

// A zip archive is written with seeks: standard output gets the package through an unnamed
// file, whatever it is (a pipe, or a file that may not start at its beginning).
bool WritePackage(CXpsPackage& package, const CJobOutput& target, std::string& error)
{
    if (!target.IsStandardOutput())
        return package.Write(target.Descriptor(), error);
    const int staged = open(TemporaryFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (staged < 0)
        return error = std::string("cannot make a temporary file: ") + std::strerror(errno), false;
    bool written = package.Write(staged, error);
    if (written && (lseek(staged, 0, SEEK_SET) != 0 || !CopyAll(staged, target.Descriptor())))
    {
        error = std::string("cannot write to standard output: ") + std::strerror(errno);
        written = false;
    }
    close(staged);
    return written;
}

} // namespace

int PreCommand(int argc, char** argv)
{
    CJobOptions options;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i)
    {
        std::string error;
        if (options.Take(argc, argv, i, error))
        {
            if (!error.empty())
                return UsageError(error, kPreUsage);
            continue;
        }
        if (argv[i][0] == '-' && argv[i][1])
            return UsageError(std::string("unknown option '") + argv[i] + "'", kPreUsage);
        paths.emplace_back(argv[i]);
    }
    if (const std::string missing = options.Missing(); !missing.empty())
        return UsageError(missing, kPreUsage);
    if (paths.size() != 2)
        return UsageError("INPUT.xps and OUTPUT.xps are needed", kPreUsage);
    const std::string& inputPath = paths[0];
    const std::string& outputPath = paths[1];
    // A package is read and written with seeks: from a file, to a file or standard output.
    if (inputPath == "-")
        return UsageError("INPUT.xps must be a file, not standard input", kPreUsage);
    std::string host;
    uint16_t port = 0;
    if (ParseSocketOutput(outputPath, host, port))
        return UsageError("OUTPUT.xps must be a file or standard output, not a printer's port", kPreUsage);

    CJobContext context;
    if (!context.Prepare(options))
        return 1;
    // Before any thread of the filter library is made.
    CStopSwitch stop;
    CInterruptWatch interrupts(stop);
    if (!context.LoadFilterLibrary())
        return 1;
    const int inputFd = open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0)
    {
        std::fprintf(stderr, "tev-print: cannot open %s: %s\n", inputPath.c_str(), std::strerror(errno));
        return 1;
    }
    CJobOutput target;
    if (!target.Open(outputPath, inputFd))
    {
        close(inputFd);
        return 1;
    }
    std::string error;
    const std::string spoolFolder = target.IsStandardOutput() ? TemporaryFolder() : FolderOf(outputPath);
    const std::unique_ptr<CXpsPackage> package = CXpsPackage::Open(inputFd, spoolFolder, error);
    if (!package)
    {
        std::fprintf(stderr, "tev-print: %s: %s\n", inputPath.c_str(), error.c_str());
        return 1;
    }

    CComRef<IPartPrintTicket> jobTicket;
    if (!options.TicketFile().empty())
        jobTicket = CComRef<IPartPrintTicket>(
            MakeComObject<CPrintTicketPart>(u"/Metadata/Job_PT.xml", context.Ticket()).Get());
    const bool filtered = RunPreFilter(context, package->Parts(jobTicket.Get()), stop, error);
    if (interrupts.Interrupted())
    {
        std::fprintf(stderr, "tev-print: interrupted; nothing complete was written\n");
        return 1;
    }
    if (!filtered)
    {
        std::fprintf(stderr, "tev-print: %s: %s\n", inputPath.c_str(), error.c_str());
        return 1;
    }
    ReportPageFailures(context.Bag());

    const bool written = WritePackage(*package, target, error);
    const bool closed = target.IsStandardOutput() || close(target.Descriptor()) == 0;
    if (interrupts.Interrupted())
    {
        std::fprintf(stderr, "tev-print: interrupted; nothing complete was written\n");
        return 1;
    }
    if (!written || !closed)
    {
        std::fprintf(stderr, "tev-print: cannot write %s: %s\n", outputPath.c_str(),
                     written ? std::strerror(errno) : error.c_str());
        return 1;
    }
    return target.Commit() ? 0 : 1;
}
