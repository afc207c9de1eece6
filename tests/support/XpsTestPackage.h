// The test package generator: XPS packages with print tickets at each level (job, document,
// page), several documents and pages, a resource dictionary, an embedded font, a small image
// and, when asked, a large image and large pages. Every page starts with a rectangle that fills
// it, so a rendering's bounding box shows where the page's content went.
//
// Part names (documents and pages counted from 1):
//   /FixedDocumentSequence.fdseq           ticket /Metadata/Job_PT.xml
//   /Documents/D/FixedDocument.fdoc        ticket /Documents/D/Metadata/Document_PT.xml
//   /Documents/D/Pages/P.fpage             ticket /Documents/D/Metadata/PageP_PT.xml
//   /Resources/Fonts/DejaVuSans.ttf, /Resources/Images/Tile.png, /Resources/Images/Large.tif
// The references use absolute and relative forms alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace XpsTest {

struct PagePlan
{
    // Page units, 1/96 inch (US Letter by default).
    double width = 816;
    double height = 1056;
    // The page's own print ticket; empty for none.
    std::string ticket;
    // A line of text in the embedded font, and the small image.
    bool text = true;
    bool image = true;
    // Further Path and Glyphs markup, about this many bytes of it.
    size_t extraMarkupBytes = 0;
    // Markup put in as it is, last on the page.
    std::string ownMarkup;
};

struct DocumentPlan
{
    std::vector<PagePlan> pages;
    std::string ticket;
};

struct PackagePlan
{
    std::vector<DocumentPlan> documents;
    // The print ticket of the document sequence (the job's); empty for none.
    std::string jobTicket;
    // An uncompressed TIFF of about this many bytes, shown on the first page; 0 for none.
    uint64_t largeImageBytes = 0;
};

std::string PagePartName(int document, int page);

// The markup of a page as the generator writes it (document and page numbered from 1).
std::string PageMarkup(const PagePlan& page, int document, int number, bool largeImage = false);

// Writes the package to path; an empty text when done, else what went wrong.
std::string WritePackage(const PackagePlan& plan, const std::string& path);

} // namespace XpsTest
