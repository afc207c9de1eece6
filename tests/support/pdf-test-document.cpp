// pdf-test-document: writes a test PDF document (see PdfTestDocument.h).
//
//   pdf-test-document [--pages N] [--size W,H] [--page-bytes N] [--image-side N] OUTPUT.pdf
//
// N pages (default 2) of W x H points (default 612,792, US Letter), each filled with a rectangle
// and, with --page-bytes, about N bytes of further vector content; --image-side draws an image
// of N x N pixels over each page. Exit status 0 when written,
// 1 when not, 2 for a usage error.
#include "PdfTestDocument.h"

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
    std::fprintf(stderr, "usage: pdf-test-document [--pages N] [--size W,H] [--page-bytes N] [--image-side N] OUTPUT.pdf\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    size_t pages = 2;
    PdfTest::PagePlan page;
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2)
    {
        const std::string_view option = argv[i], value = argv[i + 1];
        bool ok = true;
        if (option == "--pages")
            ok = Parse(value, pages) && pages > 0;
        else if (option == "--page-bytes")
            ok = Parse(value, page.extraContentBytes);
        else if (option == "--image-side")
            ok = Parse(value, page.imageSide) && page.imageSide >= 0;
        else if (option == "--size")
        {
            const size_t comma = value.find(',');
            ok = comma != std::string_view::npos && Parse(value.substr(0, comma), page.width) &&
                 Parse(value.substr(comma + 1), page.height) && page.width > 0 && page.height > 0;
        }
        else
            ok = false;
        if (!ok)
            return Usage();
    }
    if (i + 1 != argc)
        return Usage();
    const std::string error = PdfTest::WriteDocument(std::vector<PdfTest::PagePlan>(pages, page), argv[i]);
    if (!error.empty())
    {
        std::fprintf(stderr, "pdf-test-document: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
