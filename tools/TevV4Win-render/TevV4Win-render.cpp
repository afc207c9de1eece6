// TevV4Win-render: the program that draws a job's document as PostScript, started by tev-print
// for the render stage, never by hand:
//
//   TevV4Win-render xps|pdf [--shrink M0,M1 | --clip M0,M1] [--max-page-side POINTS]
//                   [--max-pages N]
//   TevV4Win-render --help | --version
//
// The document is its standard input (a file), the PostScript goes to its standard output, its
// private folder is descriptor 4 (which TMPDIR names), and it reports on descriptor 3, one line
// each: "pages N" once it knows the document's pages,
// "page N" for each page drawn, "note TEXT" for a page drawn otherwise than asked, "memory" at
// the first allocation refused, "confined TEXT" for the file rules it could use, and
// "fail TEXT" when it could not draw the whole document. --shrink and --clip place a PDF page's
// content within margins of M0 (top and bottom) and M1 (the sides) micrometres, as the
// pre-filter places an XPS page's. Before it reads the document it confines itself to what
// drawing needs (RenderSandbox.h); its process was started with as little as drawing needs
// (RenderProcess.h).
//
// Exit status: 0 when the whole document was written, 1 when not, 2 for a usage error.
#include "AllocationWatch.h"
#include "DecoderWatch.h"
#include "PdfRender.h"
#include "PrivateTemporaryFiles.h"
#include "RenderSandbox.h"
#include "ToolVersion.h"
#include "XpsRender.h"
#include "prefilter/MarginGeometry.h"
#include "settings/PrintTicket.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr int kReportFd = 3;
constexpr int kFolderFd = 4;
constexpr const char* kUsage =
    "usage:\n"
    "  TevV4Win-render xps|pdf [--shrink M0,M1 | --clip M0,M1] [--max-page-side POINTS] [--max-pages N]\n"
    "      (started by tev-print: draws the document on standard input as PostScript)\n"
    "  TevV4Win-render --help | --version\n";

void Report(const std::string& line)
{
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t written = write(kReportFd, text.data() + done, text.size() - done);
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

int UsageError(const std::string& what)
{
    std::fprintf(stderr, "TevV4Win-render: %s\n%s", what.c_str(), kUsage);
    Report("fail the drawing program was called wrongly: " + what);
    return 2;
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "M0,M1", micrometres.
bool ReadMargins(std::string_view text, MarginData& margins)
{
    const size_t comma = text.find(',');
    return comma != std::string_view::npos && ReadNumber(text.substr(0, comma), margins.m_MarginSize[0]) &&
           ReadNumber(text.substr(comma + 1), margins.m_MarginSize[1]) && margins.m_MarginSize[0] >= 0 &&
           margins.m_MarginSize[1] >= 0;
}

// Reports of the drawing, and the pages not drawn whole: memory ran out, or (for XPS, whose
// renderer leaves out an image it cannot decode) an image could not be decoded.
class CReporter final : public CRenderObserver
{
public:
    explicit CReporter(bool watchDecoders) : m_WatchDecoders(watchDecoders) {}

    void PagesToDraw(size_t count) override { Report("pages " + std::to_string(count)); }
    void PageStarts(size_t) override
    {
        m_RefusedBefore = AllocationWatch::Refused();
        m_DecoderFailuresBefore = DecoderWatch::Failures();
    }
    std::string PageShortfall(size_t) override
    {
        if (AllocationWatch::Refused() != m_RefusedBefore)
            return "memory ran out";
        if (m_WatchDecoders && DecoderWatch::Failures() != m_DecoderFailuresBefore)
            return "an image it shows could not be decoded";
        return "";
    }
    void PageDrawn(size_t number) override { Report("page " + std::to_string(number)); }
    void Note(const std::string& text) override { Report("note " + text); }

private:
    const bool m_WatchDecoders;
    uint64_t m_RefusedBefore = 0;
    uint64_t m_DecoderFailuresBefore = 0;
};

// A PDF page's placement in points from the geometry of an XPS page of the same size in page
// units (1/96 inch), with its numbers as the pre-filter writes them into the page.
CPagePlacer MarginPlacer(const MarginData& margins)
{
    return [margins](double width, double height) -> std::optional<CPagePlacement> {
        constexpr double kUnitsPerPoint = 96.0 / 72.0;
        const std::optional<CMarginGeometry> geometry =
            MarginGeometry(width * kUnitsPerPoint, height * kUnitsPerPoint, margins);
        if (!geometry)
            return std::nullopt;
        const CMarginGeometry written = geometry->AsWritten();
        return CPagePlacement{written.m_Scale,
                              written.m_OffsetX / kUnitsPerPoint,
                              written.m_OffsetY / kUnitsPerPoint,
                              written.m_ClipLeft / kUnitsPerPoint,
                              written.m_ClipTop / kUnitsPerPoint,
                              written.m_ClipRight / kUnitsPerPoint,
                              written.m_ClipBottom / kUnitsPerPoint};
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
    {
        std::printf("TevV4Win-render %s (build %s)\n", TEV_VERSION, TEV_BUILD_STAMP);
        return 0;
    }
    if (argc < 2)
        return UsageError("the kind of document is needed");
    const std::string kind = argv[1];
    if (kind != "xps" && kind != "pdf")
        return UsageError("unknown kind of document '" + kind + "'");
    CRenderLimits limits;
    MarginData margins;
    for (int i = 2; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return UsageError(option + " needs a value");
        const std::string_view value = argv[++i];
        if (option == "--shrink" || option == "--clip")
        {
            margins.m_MarginMethod = option == "--shrink" ? 1 : 2;
            margins.m_IsValid = true;
            if (!ReadMargins(value, margins))
                return UsageError("margins are M0,M1 in micrometres, not " + std::string(value));
        }
        else if (option == "--max-page-side")
        {
            if (!ReadNumber(value, limits.m_MaxPageSide) || !(limits.m_MaxPageSide > 0))
                return UsageError("--max-page-side needs a number of points");
        }
        else if (option == "--max-pages")
        {
            if (!ReadNumber(value, limits.m_MaxPages))
                return UsageError("--max-pages needs a whole number");
        }
        else
            return UsageError("unknown option " + option);
    }
    if (lseek(STDIN_FILENO, 0, SEEK_CUR) < 0)
        return UsageError("the document must be a file on standard input");

    AllocationWatch::TellFirstRefusalOn(kReportFd);
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder)
        return UsageError("TMPDIR must name the program's private folder");
    PrivateTemporaryFiles::UseFolder(folder);

    std::string how;
    std::string error;
    if (!ConfineFiles(STDIN_FILENO, kFolderFd, how, error) || !RefuseSystemCalls(error))
    {
        Report("fail the drawing program cannot confine itself: " + error);
        return 1;
    }
    Report("confined " + how);

    CReporter reporter(kind == "xps");
    const std::atomic<bool> running{true};
    bool drawn = false;
    if (kind == "pdf")
    {
        CPdfRenderStage stage(limits, ActsOnPageImage(margins) ? MarginPlacer(margins) : CPagePlacer());
        drawn = stage.Render(STDIN_FILENO, STDOUT_FILENO, running, &reporter);
        error = stage.Error();
    }
    else
    {
        CXpsRenderStage stage(limits);
        drawn = stage.Render(STDIN_FILENO, STDOUT_FILENO, running, &reporter);
        error = stage.Error();
    }
    if (!drawn)
    {
        Report("fail " + error);
        return 1;
    }
    return 0;
}
