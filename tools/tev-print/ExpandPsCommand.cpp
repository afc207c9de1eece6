// tev-print expand-ps --margins M0,M1 INPUT OUTPUT
//
// Copies PostScript from INPUT to OUTPUT with every page setup enlarged by the margins (M0 and M1
// in micrometres, elements 0 and 1 of MarginSize), as the post-filter does for the margin
// method that expands the page. "-" is standard input or output. PostScript without a page setup
// of a known form goes out unchanged, and standard error says so.
#include "Commands.h"
#include "JobOutput.h"
#include "PrintStreams.h"
#include "postfilter/PostScriptPageSetup.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

const char* const kExpandPsUsage = "  tev-print expand-ps --margins M0,M1 INPUT OUTPUT\n"
                                   "      (margins in micrometres; \"-\" for standard input or output)\n";

namespace {

bool ParseMargin(std::string_view text, int32_t& margin)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), margin);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseMargins(std::string_view text, int32_t& margin0, int32_t& margin1)
{
    const size_t comma = text.find(',');
    return comma != std::string_view::npos && ParseMargin(text.substr(0, comma), margin0) &&
           ParseMargin(text.substr(comma + 1), margin1);
}

} // namespace

int ExpandPsCommand(int argc, char** argv)
{
    int32_t margin0 = 0;
    int32_t margin1 = 0;
    if (argc < 3 || std::strcmp(argv[1], "--margins") != 0)
        return UsageError("expand-ps needs --margins M0,M1 first", kExpandPsUsage);
    if (!ParseMargins(argv[2], margin0, margin1))
        return UsageError("--margins needs two numbers: '" + std::string(argv[2]) + "'", kExpandPsUsage);
    if (argc != 5)
        return UsageError("expand-ps needs an INPUT and an OUTPUT after the margins", kExpandPsUsage);
    const std::string inputPath = argv[3];
    const std::string outputPath = argv[4];

    const int inputFd = inputPath == "-" ? STDIN_FILENO : open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0)
    {
        std::fprintf(stderr, "tev-print: cannot open %s: %s\n", inputPath.c_str(), std::strerror(errno));
        return 1;
    }
    const auto input = MakeComObject<CDescriptorReadStream>(inputFd, inputPath != "-");
    CJobOutput target;
    if (!target.Open(outputPath, inputFd))
        return 1;
    const auto output = MakeComObject<CDescriptorWriteStream>(target.Descriptor(), !target.IsStandardOutput());

    const std::atomic<bool> running{true};
    CPostScriptPageSetup rewriter(margin0, margin1, running);
    const bool copied = rewriter.Run(input.Get(), output.Get());
    output->Close();
    if (!copied || !output->Healthy())
    {
        std::fprintf(stderr, "tev-print: the PostScript could not be copied completely\n");
        return 1;
    }
    if (!target.Commit())
        return 1;
    if (rewriter.SectionsRewritten() == 0)
        TellPagesNotExpanded();
    return 0;
}
