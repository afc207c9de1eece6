/*
 * Builds small PDF files for tests. Document lays out, for each page, a page dictionary, its
 * content stream, an optional deflated image, and for each annotation a Square annotation with its
 * appearance form. It then writes every object with a cross-reference table of their byte offsets
 * and a trailer. WriteDocument saves that text to a path. WriteObjects writes a file from object
 * bodies that the caller supplies, numbered 1 to count, with object 1 named as the root. Both
 * writers return an empty string on success, or a message naming the path.
 */
#include "PdfTestDocument.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>

namespace PdfTest {

namespace {

// Always four decimals, so 612 becomes "612.0000". %f never uses an exponent, which PDF numbers
// cannot hold.
std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string Box(const std::array<double, 4>& box)
{
    return "[" + Number(box[0]) + " " + Number(box[1]) + " " + Number(box[2]) + " " + Number(box[3]) + "]";
}

// /Length counts only data. The newline written before endstream is not part of it.
std::string Stream(const std::string& dictionary, const std::string& data)
{
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

std::string PageContent(const PagePlan& page)
{
    // Without a crop box, the media box from 0,0 to width,height is used for both the fill and the
    // padding.
    const std::array<double, 4> crop = page.cropBox.value_or(std::array<double, 4>{0, 0, page.width, page.height});
    std::string content = page.filled ? "0.2 0.4 0.6 rg " + Number(crop[0]) + " " + Number(crop[1]) + " " +
                                            Number(crop[2] - crop[0]) + " " + Number(crop[3] - crop[1]) + " re f\n"
                                      : "";
    content += page.content;
    // Pads with 6 x 4 rectangles until the content reaches extraContentBytes. Positions step
    // through (i * 37) % 500 and (i * 53) % 700 across the crop box less 10, so each rectangle
    // starts inside it. For example, i = 1 puts x at crop[0] + 37 / 500 * (width - 10). Colours
    // cycle through seven levels of i % 7.
    for (size_t i = 0; content.size() < page.extraContentBytes; ++i)
    {
        const double x = crop[0] + static_cast<double>((i * 37) % 500) / 500 * (crop[2] - crop[0] - 10);
        const double y = crop[1] + static_cast<double>((i * 53) % 700) / 700 * (crop[3] - crop[1] - 10);
        content += Number(static_cast<double>(i % 7) / 7) + " 0.5 0.3 rg " + Number(x) + " " + Number(y) +
                   " 6 4 re f\n";
    }
    return content;
}

// The pixels of a grey image of side x side, deflated.
std::string GreyImage(int side)
{
    z_stream stream{};
    deflateInit(&stream, Z_BEST_SPEED);
    const std::string row(static_cast<size_t>(side) * 3, '\x80');
    std::string out;
    char buffer[65536];
    // The loop runs side + 1 times. The last round feeds no input but calls Z_FINISH, so that
    // deflate writes out the end of the stream.
    for (int y = 0; y <= side; ++y)
    {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        stream.avail_in = y < side ? static_cast<uInt>(row.size()) : 0;
        const int flush = y < side ? Z_NO_FLUSH : Z_FINISH;
        // deflate is called again while it fills the whole buffer, because a full buffer may mean
        // that more output is still pending.
        do
        {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

} // namespace

// Object numbers are indexes + 1. A page's number is taken before its objects are added, its
// content is number + 1, and its image, if any, is number + 2. So the first page is 3, its content
// 4 and an image 5, with its annotations after them.
std::string Document(const std::vector<PagePlan>& pages)
{
    // Objects: 1 the catalog, 2 the page tree, then for each page the page, its content and
    // for each annotation the annotation and its appearance.
    std::vector<std::string> objects(2);
    std::string kids;
    for (const PagePlan& page : pages)
    {
        const size_t pageObject = objects.size() + 1;
        kids += std::to_string(pageObject) + " 0 R ";
        // A placeholder for the page dictionary, filled in at the end of the iteration once the
        // numbers of its annotations are known.
        objects.emplace_back();
        std::string content = PageContent(page);
        std::string resources;
        if (page.imageSide > 0)
        {
            // The cm scales the image's unit square to the whole media box.
            content += "q " + Number(page.width) + " 0 0 " + Number(page.height) + " 0 0 cm /Im0 Do Q\n";
            resources = " /Resources << /XObject << /Im0 " + std::to_string(pageObject + 2) + " 0 R >> >>";
        }
        objects.push_back(Stream("", content));
        if (page.imageSide > 0)
            objects.push_back(Stream("/Type /XObject /Subtype /Image /Width " + std::to_string(page.imageSide) +
                                         " /Height " + std::to_string(page.imageSide) +
                                         " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                     GreyImage(page.imageSide)));
        std::string annotations;
        for (const Annotation& annotation : page.annotations)
        {
            // Each annotation takes two numbers: itself, then its appearance at annotationObject +
            // 1, which its /AP refers to.
            const size_t annotationObject = objects.size() + 1;
            annotations += std::to_string(annotationObject) + " 0 R ";
            const double width = annotation.rect[2] - annotation.rect[0];
            const double height = annotation.rect[3] - annotation.rect[1];
            // /F 4 is the annotation's Print flag. /F 0 leaves the annotation out of printing.
            objects.push_back("<< /Type /Annot /Subtype /Square /Rect " + Box(annotation.rect) + " /F " +
                              (annotation.printable ? "4" : "0") + " /AP << /N " +
                              std::to_string(annotationObject + 1) + " 0 R >> >>");
            objects.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 " + Number(width) + " " +
                                         Number(height) + "]",
                                     "0.9 0.1 0.1 rg 0 0 " + Number(width) + " " + Number(height) + " re f"));
        }
        std::string dictionary = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(page.width) + " " +
                                 Number(page.height) + "]";
        if (page.cropBox)
            dictionary += " /CropBox " + Box(*page.cropBox);
        if (page.rotate)
            dictionary += " /Rotate " + std::to_string(page.rotate);
        dictionary += " /Contents " + std::to_string(pageObject + 1) + " 0 R" + resources;
        if (!annotations.empty())
            dictionary += " /Annots [" + annotations + "]";
        // The index is the object's number minus 1.
        objects[pageObject - 1] = dictionary + " >>";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";

    // The second line is a comment of high bytes after the header.
    std::string bytes = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        // Each offset is taken before its object is appended, so it points at the "N 0 obj" line.
        offsets.push_back(bytes.size());
        bytes += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t table = bytes.size();
    // Entry 0 is the head of the free list. Every entry, written by the format below, is exactly
    // 20 bytes, as PDF's table needs.
    bytes += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets)
    {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        bytes += entry;
    }
    // /Size counts entry 0 as well, and startxref is the byte offset of the xref keyword.
    bytes += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
             std::to_string(table) + "\n%%EOF\n";
    return bytes;
}

std::string WriteDocument(const std::vector<PagePlan>& pages, const std::string& path)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << Document(pages);
    file.close();
    // The stream is tested after close, so a failure while flushing is reported too.
    return file ? "" : "cannot write " + path;
}

} // namespace PdfTest

namespace PdfTest {

// Each object's text is written as soon as it is made. at keeps the running byte count that gives
// each offset and, at the end, the start of the table.
std::string WriteObjects(const std::string& path, size_t count, const std::function<std::string(size_t)>& object)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::string head = "%PDF-1.7\n";
    file << head;
    size_t at = head.size();
    std::vector<size_t> offsets;
    offsets.reserve(count);
    for (size_t n = 1; n <= count; ++n)
    {
        const std::string text = std::to_string(n) + " 0 obj\n" + object(n) + "\nendobj\n";
        offsets.push_back(at);
        file << text;
        at += text.size();
    }
    file << "xref\n0 " << count + 1 << "\n0000000000 65535 f \n";
    char entry[32];
    for (const size_t offset : offsets)
    {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        file << entry;
    }
    // After the loop, at is the number of bytes written before the xref, which is exactly what
    // startxref must give.
    file << "trailer\n<< /Size " << count + 1 << " /Root 1 0 R >>\nstartxref\n" << at << "\n%%EOF\n";
    file.close();
    return file ? "" : "cannot write " + path;
}

} // namespace PdfTest
