// tev-print ticket [--set KEY=VALUE]... [--set-stdin KEY] [--copies N] [--collate on|off]
//                  [--orientation portrait|landscape] [--media-size W,H] [OUTPUT]
//
// Writes a job print ticket, as a print dialog does for a job: the driver's default settings
// with the --set options over them, and the standard values copies, collation, orientation and
// media size, which also set the matching settings keys (they win over --set). OUTPUT is a file
// or "-" (standard output, also without OUTPUT).
#include "Commands.h"
#include "JobOutput.h"
#include "SettingOptions.h"
#include "settings/PrintTicketWriter.h"
#include "settings/SettingsDocument.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

const char* const kTicketUsage =
    "  tev-print ticket [--set KEY=VALUE]... [--set-stdin KEY] [--copies N] [--collate on|off]\n"
    "                   [--orientation portrait|landscape] [--media-size W,H] [OUTPUT]\n"
    "      (media size in micrometres; OUTPUT \"-\" or none for standard output)\n";

namespace {

// Every usage message of this command also carries the setting options' usage.
int UsageError(const std::string& problem)
{
    return ::UsageError(problem, kTicketUsage, kSettingOptionsUsage);
}

// Writes until every byte is out and retries after a signal. A write of zero bytes counts as a
// failure, so the loop cannot spin.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

} // namespace

int TicketCommand(int argc, char** argv)
{
    CSettingOptions settingOptions;
    // Standard values as (settings key, value) in the order given.
    std::vector<std::pair<std::string, std::string>> standard;
    // Without an OUTPUT argument the ticket goes to standard output, the same as "-".
    std::string output = "-";
    bool outputGiven = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string error;
        if (settingOptions.Take(argc, argv, i, error))
        {
            if (!error.empty())
                return UsageError(error);
            continue;
        }
        const std::string option = argv[i];
        const bool takesValue =
            option == "--copies" || option == "--collate" || option == "--orientation" || option == "--media-size";
        if (takesValue)
        {
            // A value option given as the last argument is a usage error.
            if (i + 1 >= argc)
                return UsageError(option + " needs a value");
            const std::string value = argv[++i];
            // --copies is passed on as given, and SetSettingFromText judges it. The other three
            // are checked here. --media-size is split at its first comma, so "210000,297000"
            // becomes "210000;297000", and any later comma stays in the second part.
            if (option == "--copies")
                standard.emplace_back("Copies", value);
            else if (option == "--collate" && (value == "on" || value == "off"))
                standard.emplace_back("Collation", value == "on" ? "On" : "Off");
            else if (option == "--orientation" && (value == "portrait" || value == "landscape"))
                standard.emplace_back("Orientation", value == "portrait" ? "Portrait" : "Landscape");
            else if (option == "--media-size" && value.find(',') != std::string::npos)
                standard.emplace_back("CurrentPageSize", value.substr(0, value.find(',')) + ";" +
                                                             value.substr(value.find(',') + 1));
            else
                return UsageError(option + " does not take '" + value + "'");
            continue;
        }
        // A lone "-" is not taken as an option: it falls through and becomes OUTPUT.
        if (option.size() > 1 && option[0] == '-')
            return UsageError("unknown option '" + option + "'");
        if (outputGiven)
            return UsageError("more than one OUTPUT");
        output = option;
        outputGiven = true;
    }

    // The --set options are applied first and the standard values after them, so --copies and the
    // others win over --set for the same key.
    AllSettingsDocument settings;
    settings.SetName("PrintTicket Settings");
    std::string error;
    if (!settingOptions.Apply(settings, error))
        return UsageError(error);
    for (const auto& [key, value] : standard)
        if (!SetSettingFromText(settings, key, value, error))
            return UsageError(error);
    // Checked on the final settings, so a side of zero or less is refused whether it came from
    // --set, --media-size or the defaults.
    if (settings.GetListElement("CurrentPageSize", 0) <= 0 || settings.GetListElement("CurrentPageSize", 1) <= 0)
        return UsageError("the media size must be two numbers above 0");

    const std::string ticket = WritePrintTicket(TicketValuesOfSettings(settings), settings);
    CJobOutput target;
    if (!target.Open(output, -1))
        return 1;
    const bool written = WriteAll(target.Descriptor(), ticket);
    // Standard output is left open. For a file, the result of close counts as well, because a
    // failed close can mean the data did not land. Commit runs only after both the write and the
    // close succeeded.
    const bool closed = target.IsStandardOutput() || close(target.Descriptor()) == 0;
    if (!written || !closed)
    {
        std::fprintf(stderr, "tev-print: cannot write the ticket to %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    return target.Commit() ? 0 : 1;
}
