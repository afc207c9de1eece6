// The test document generator for PDF: documents written here byte for byte, so that a test
// controls what poppler gets: pages of any size, turned by /Rotate, with a crop box inside the
// media box, annotations that print and that do not, vector content, and documents damaged
// on purpose. A page's content starts with a rectangle that fills its crop box (unless asked
// not to), so a rendering's bounding box shows where the page's content went.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace PdfTest {

struct Annotation
{
    // left, bottom, right, top in the page's default coordinates (points).
    std::array<double, 4> rect{};
    // The annotation's print flag; without it, printing leaves it out.
    bool printable = true;
};

struct PagePlan
{
    // The media box, points (US Letter by default).
    double width = 612;
    double height = 792;
    // The crop box (left, bottom, right, top); the media box when none.
    std::optional<std::array<double, 4>> cropBox;
    // /Rotate: 0, 90, 180 or 270.
    int rotate = 0;
    // Whether the content starts with the rectangle that fills the crop box.
    bool filled = true;
    // Further content operators, after the rectangle that fills the crop box, and about this
    // many bytes more of small filled rectangles (a vector drawing's bulk).
    std::string content;
    size_t extraContentBytes = 0;
    // Square annotations, drawn by their appearance streams.
    std::vector<Annotation> annotations;
    // An image of this many pixels a side (grey, compressed to little), drawn over the page;
    // 0 for none.
    int imageSide = 0;
};

// The document's bytes, with a cross-reference table whose offsets are right.
std::string Document(const std::vector<PagePlan>& pages);

// Writes the document; an empty text when done, else what went wrong.
std::string WriteDocument(const std::vector<PagePlan>& pages, const std::string& path);

// Writes a document of `count` objects of one's own, object 1 its catalog: object(n) gives the
// text of object n (1 to count), written as it is asked for, so that documents of millions of
// objects need no memory.
std::string WriteObjects(const std::string& path, size_t count, const std::function<std::string(size_t)>& object);

} // namespace PdfTest
