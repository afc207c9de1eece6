// TevV4Win-extension: the print-time dialog program. The filter starts it as the job's user:
//
//   TevV4Win-extension <PrintTime> NAME
//   TevV4Win-extension --help | --version
//
// It connects to the filter's channel NAME, receives the job's settings, lets the user check
// and change the accounting fields and the main settings, and answers with the changed
// settings or "<Cancel>". Where it asks:
//
//   TEV_DIALOG_ANSWERS=FILE   answers from FILE ("Key=Value" lines, or "cancel"), unattended
//   TEV_DIALOG_TERMINAL=TTY   otherwise questions on the user's terminal TTY: Enter keeps a
//                             value, "cancel" or the end of input cancels; passwords are read
//                             without echo and never shown
//
// Exit status: 0 once it answered (also with a cancellation) and for --help and --version, 1
// when it could not (no job on the channel, no terminal and no answers, unusable answers, the
// job gone), 2 for a usage error.
#include "DialogClient.h"
#include "DialogForm.h"
#include "DialogTerminal.h"
#include "ToolVersion.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsText.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "TevV4Win-extension";
constexpr const char* kUsage = "usage:\n"
                               "  TevV4Win-extension <PrintTime> NAME   (started by the filter: answers the print\n"
                               "                                        job waiting on the channel NAME)\n"
                               "  TevV4Win-extension --help | --version\n";
constexpr std::string_view kCancelAnswer = "<Cancel>";

// Where the program's own messages go: the terminal when it has one, else standard error
// (which the filter points at nothing).
CDialogTerminal* g_Terminal = nullptr;

void Report(const std::string& message)
{
    const std::string line = std::string(kProgram) + ": " + message + "\n";
    if (g_Terminal && g_Terminal->IsOpen())
        g_Terminal->Write(line);
    else
        std::fputs(line.c_str(), stderr);
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

DialogDecision AskOnTerminal(CDialogTerminal& terminal, AllSettingsDocument& settings, WaitableHandle job,
                             std::string& error)
{
    terminal.Write("\nPrint-time dialog: \"" + settings.GetByName("DocumentName") + "\" on " +
                   settings.GetByName("PrinterName") + "\n" +
                   "Press Enter to keep a value; type \"cancel\" (or end the input) to cancel the job.\n\n");
    for (const DialogField& field : DialogFields())
    {
        std::string line;
        switch (terminal.Ask("  " + std::string(field.m_Label) + " [" + ShownValue(settings, field) + "]: ", line,
                             field.m_Secret, job))
        {
        case TerminalRead::Line:
            break;
        case TerminalRead::EndOfInput:
            terminal.Write("\n");
            return DialogDecision::Cancel;
        case TerminalRead::JobGone:
            error = "the print job no longer waits for an answer";
            terminal.Write("\n");
            return DialogDecision::Error;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "cancel")
            return DialogDecision::Cancel;
        if (!line.empty() && !SetFieldValue(settings, field.m_Key, line, error))
            return DialogDecision::Error;
    }
    return DialogDecision::Print;
}

DialogDecision AskFromFile(const std::string& path, AllSettingsDocument& settings, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot read the answers file " + path;
        return DialogDecision::Error;
    }
    std::stringstream text;
    text << file.rdbuf();
    return ApplyAnswersFile(text.str(), settings, error);
}

// Help and version are the program's output: not writing them is a failure.
int Written()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

int UsageError(const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\n%s", kProgram, problem.c_str(), kUsage);
    return 2;
}

// Nothing when the arguments name a channel to answer on; otherwise the exit status, after the
// help, the version or the usage error.
std::optional<int> OtherThanADialog(int argc, char** argv)
{
    if (argc < 2)
        return UsageError("no arguments given");
    const std::string first = argv[1];
    if (argc == 2 && (first == "--help" || first == "-h"))
    {
        std::fputs(kUsage, stdout);
        return Written();
    }
    if (argc == 2 && first == "--version")
    {
        std::printf("%s %s (build %s)\n", kProgram, TEV_VERSION, TEV_BUILD_STAMP);
        return Written();
    }
    if (first != "<PrintTime>")
        return UsageError((first.starts_with("-") ? "unknown option '" : "unknown mode '") + first + "'");
    if (argc < 3)
        return UsageError("<PrintTime> needs the channel's NAME");
    if (argc > 3)
        return UsageError("unexpected argument '" + std::string(argv[3]) + "'");
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> status = OtherThanADialog(argc, argv))
        return *status;

    CDialogTerminal terminal;
    const std::string answersPath = Environment("TEV_DIALOG_ANSWERS");
    if (answersPath.empty())
        terminal.Open(Environment("TEV_DIALOG_TERMINAL"));
    g_Terminal = &terminal;

    try
    {
        CDialogClient client;
        std::string error;
        std::vector<std::string> group;
        if (!client.Connect(argv[2], error) || !client.ReceiveMessageGroup(group, error))
        {
            Report(error);
            return 1;
        }
        AllSettingsDocument settings;
        if (group.empty() || !ReadSettingsText(group.front(), settings))
        {
            Report("the print job's settings do not read as valid");
            return 1;
        }

        DialogDecision decision;
        if (!answersPath.empty())
            decision = AskFromFile(answersPath, settings, error);
        else if (terminal.IsOpen())
            decision = AskOnTerminal(terminal, settings, client.JobHandle(), error);
        else
        {
            decision = DialogDecision::Error;
            error = "no terminal to ask on (TEV_DIALOG_TERMINAL) and no answers file (TEV_DIALOG_ANSWERS)";
        }
        if (decision == DialogDecision::Error)
        {
            Report(error);
            return 1;
        }

        const std::string answer =
            decision == DialogDecision::Cancel ? std::string(kCancelAnswer) : WriteSettingsText(settings);
        if (!client.SendAnswer(answer))
        {
            Report("the print job went away before it got the answer");
            return 1;
        }
        if (terminal.IsOpen())
            terminal.Write(decision == DialogDecision::Cancel ? "The job is cancelled.\n" : "The job goes on.\n");
        client.AwaitClose();
        return 0;
    }
    catch (const std::exception&)
    {
        Report("the dialog failed");
        return 1;
    }
}
