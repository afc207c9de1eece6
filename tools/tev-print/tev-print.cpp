// tev-print: the pipeline host. It plays the spooler's part and runs a job, or one stage of it,
// through the filter's code.
//
//   tev-print expand-ps --margins M0,M1 INPUT OUTPUT
//       Copies PostScript from INPUT to OUTPUT with every page setup enlarged by the margins
//       (M0 and M1 in micrometres, elements 0 and 1 of MarginSize), as the post-filter does
//       for the margin method that expands the page. "-" is standard input or output.
//
// Exit status: 0 when the whole input was written, 1 when reading or writing failed, 2 for a
// usage error.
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

namespace {

void Usage()
{
    std::fprintf(stderr, "usage: tev-print expand-ps --margins M0,M1 INPUT OUTPUT\n"
                         "       (margins in micrometres; \"-\" for standard input or output)\n");
}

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

int ExpandPostScript(int argc, char** argv)
{
    int32_t margin0 = 0;
    int32_t margin1 = 0;
    if (argc != 5 || std::strcmp(argv[1], "--margins") != 0 || !ParseMargins(argv[2], margin0, margin1))
    {
        Usage();
        return 2;
    }
    const std::string inputPath = argv[3];
    const std::string outputPath = argv[4];

    const int inputFd = inputPath == "-" ? STDIN_FILENO : open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0)
    {
        std::fprintf(stderr, "tev-print: cannot open %s: %s\n", inputPath.c_str(), std::strerror(errno));
        return 1;
    }
    const auto input = MakeComObject<CDescriptorReadStream>(inputFd, inputPath != "-");
    const int outputFd =
        outputPath == "-" ? STDOUT_FILENO : open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outputFd < 0)
    {
        std::fprintf(stderr, "tev-print: cannot create %s: %s\n", outputPath.c_str(), std::strerror(errno));
        return 1;
    }
    const auto output = MakeComObject<CDescriptorWriteStream>(outputFd, outputPath != "-");

    const std::atomic<bool> running{true};
    CPostScriptPageSetup rewriter(margin0, margin1, running);
    const bool copied = rewriter.Run(input.Get(), output.Get());
    output->Close();
    if (!copied || !output->Healthy())
    {
        std::fprintf(stderr, "tev-print: the PostScript could not be copied completely\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "expand-ps") == 0)
        return ExpandPostScript(argc - 1, argv + 1);
    Usage();
    return 2;
}
