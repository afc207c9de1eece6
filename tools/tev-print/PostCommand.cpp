// tev-print post --queue NAME [--ticket FILE] [--user NAME] [--job-id N] [--document TEXT]
//                [--machine NAME] [--remote] [--print-to-file] [--set KEY=VALUE]...
//                [--set-stdin KEY] INPUT OUTPUT
//
// Runs one PostScript job through the post-filter as the spooler would: the filter library is
// loaded from the library folder, the job is announced to the queue store for the queue NAME,
// and the filter gets the job's property bag (printer, job number, printer handle, the user's
// identity, the job print ticket from FILE, the output file when printing to a file), the input
// and the output. The filter writes the printer's job header ahead of the pages when the ticket
// and the printer allow; this command says on standard error what became of the header. When
// the job asks for the print-time dialog, the filter starts it as the invoking user; it asks on
// the terminal of standard input (TEV_DIALOG_TERMINAL) or from TEV_DIALOG_ANSWERS.
//
// Exit status: 0 when the job was written, 1 when it failed, 2 for a usage error, 3 when the
// user cancelled it in the print-time dialog.
#include "Commands.h"
#include "DialogTerminal.h"
#include "Interrupts.h"
#include "JobContext.h"
#include "JobOutput.h"
#include "PostStage.h"
#include "PrintStreams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

const char* const kPostUsage =
    "  tev-print post --queue NAME [--ticket FILE] [--user NAME] [--job-id N] [--document TEXT]\n"
    "                 [--machine NAME] [--remote] [--print-to-file] [--set KEY=VALUE]...\n"
    "                 [--set-stdin KEY] INPUT OUTPUT\n"
    "      (INPUT PostScript or \"-\"; OUTPUT a file, \"-\" or socket://HOST[:PORT])\n";

int PostCommand(int argc, char** argv)
{
    CPostOptions options;
    if (const int usage = ParsePostOptions(argc, argv, kPostUsage, options))
        return usage;

    CJobContext context;
    if (!context.Prepare(options.m_Job))
        return 1;

    // The print-time dialog asks on the invoking user's terminal (set before any thread is made).
    OfferTerminalToDialog();

    if (!options.m_Settings.Empty())
        if (const int status = ApplySettingOptions(options, kPostUsage, context.Ticket()))
            return status;

    const int inputFd = options.m_Input == "-" ? STDIN_FILENO : open(options.m_Input.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0)
    {
        std::fprintf(stderr, "tev-print: cannot open %s: %s\n", options.m_Input.c_str(), std::strerror(errno));
        return 1;
    }
    const auto input = MakeComObject<CDescriptorReadStream>(inputFd, options.m_Input != "-");

    // Before any thread of the filter library is made.
    CStopSwitch stop;
    CInterruptWatch interrupts(stop);
    if (!context.LoadFilterLibrary())
        return 1;

    CJobOutput target;
    if (!target.Open(options.m_Output, inputFd))
        return 1;
    CPostStage stage(context, options, target);
    stage.Run(input.Get(), stop);
    return stage.Finish(interrupts);
}
