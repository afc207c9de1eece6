// xps-test-package: writes a test XPS package (see XpsTestPackage.h).
//
//   xps-test-package [--method NAME] [--margins TOP,LEFT] [--documents N] [--pages N]
//                    [--page-bytes N] [--image-bytes N] OUTPUT.xps
//
// --method and --margins make the job's print ticket ask for that margin method (ShrinkImage,
// ClipImage, ExpandPage) with MarginSize "TOP;LEFT" in micrometres; without --method the job
// ticket has no driver settings. --documents and --pages (per document) default to 1 and 2;
// --page-bytes grows each page's markup to about N bytes; --image-bytes adds an uncompressed
// image of about N bytes to the first page. Exit status 0 when written, 1 when not, 2 for a
// usage error.
#include "XpsTestPackage.h"
#include "XpsTestTickets.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

template <typename Number>
bool Parse(std::string_view text, Number& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

int Usage()
{
    std::fprintf(stderr, "usage: xps-test-package [--method NAME] [--margins TOP,LEFT] [--documents N] [--pages N]\n"
                         "                        [--page-bytes N] [--image-bytes N] OUTPUT.xps\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string method;
    int32_t top = 0, left = 0;
    int documents = 1, pages = 2;
    size_t pageBytes = 0;
    uint64_t imageBytes = 0;
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2)
    {
        const std::string_view option = argv[i], value = argv[i + 1];
        bool ok = true;
        if (option == "--method")
            method = value;
        else if (option == "--margins")
        {
            const size_t comma = value.find(',');
            ok = comma != std::string_view::npos && Parse(value.substr(0, comma), top) &&
                 Parse(value.substr(comma + 1), left);
        }
        else if (option == "--documents")
            ok = Parse(value, documents) && documents > 0;
        else if (option == "--pages")
            ok = Parse(value, pages) && pages > 0;
        else if (option == "--page-bytes")
            ok = Parse(value, pageBytes);
        else if (option == "--image-bytes")
            ok = Parse(value, imageBytes);
        else
            ok = false;
        if (!ok)
            return Usage();
    }
    if (i + 1 != argc)
        return Usage();

    XpsTest::PackagePlan plan;
    plan.jobTicket = method.empty() ? XpsTest::TicketWithoutSettings() : XpsTest::MarginTicket(method, top, left);
    plan.largeImageBytes = imageBytes;
    plan.documents.resize(static_cast<size_t>(documents));
    for (XpsTest::DocumentPlan& document : plan.documents)
    {
        document.pages.resize(static_cast<size_t>(pages));
        for (XpsTest::PagePlan& page : document.pages)
            page.extraMarkupBytes = pageBytes;
    }
    const std::string error = XpsTest::WritePackage(plan, argv[i]);
    if (!error.empty())
    {
        std::fprintf(stderr, "xps-test-package: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
