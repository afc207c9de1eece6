/*
 * Builds small XPS packages from name and content pairs. PageOf and FilledPage make page markup,
 * and OneDocument wraps those pages in the content types, root relationship, sequence and document
 * parts. WriteParts stores the list as a zip archive, and SmallPng makes image bytes to pass as
 * further parts. Names in the list have no leading "/", while the markup refers to parts by
 * absolute or relative paths.
 */
#include "XpsTestParts.h"

#include <cairo.h>
#include <zip.h>

#include <iomanip>
#include <sstream>

namespace XpsTest {

std::string PageOf(double width, double height, const std::string& content)
{
    std::ostringstream page;
    // Ten significant digits keep fractional sizes whole: 1056.123456 is written as 1056.123456,
    // where the stream's default six would give 1056.12.
    page << std::setprecision(10) << "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"" << width << "\" Height=\""
         << height << "\" xml:lang=\"en\">" << content << "</FixedPage>";
    return page.str();
}

std::string FilledPage(double width, double height)
{
    std::ostringstream page;
    // This is a closed rectangle over the whole page; for 816 by 1056 the data reads "M 0,0 L
    // 816,0 816,1056 0,1056 Z".
    page << std::setprecision(10) << "<Path Data=\"M 0,0 L " << width << ",0 " << width << "," << height << " 0," << height
         << " Z\" Fill=\"#FF336699\"/>";
    return PageOf(width, height, page.str());
}

Parts OneDocument(const std::vector<std::string>& pages, const Parts& more)
{
    Parts parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
         "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
         "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
         "<Default Extension=\"png\" ContentType=\"image/png\"/></Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
                        "Target=\"/FixedDocSeq.fdseq\" Id=\"R1\"/></Relationships>"},
        {"FixedDocSeq.fdseq", "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
                              "<DocumentReference Source=\"/Documents/1/FixedDoc.fdoc\"/></FixedDocumentSequence>"},
    };
    std::string document = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
    for (size_t i = 0; i < pages.size(); ++i)
    {
        // Page sources are relative, so they resolve against /Documents/1/. Two pages give entries
        // Documents/1/Pages/1.fpage and 2.fpage, followed by Documents/1/FixedDoc.fdoc.
        document += "<PageContent Source=\"Pages/" + std::to_string(i + 1) + ".fpage\"/>";
        parts.emplace_back("Documents/1/Pages/" + std::to_string(i + 1) + ".fpage", pages[i]);
    }
    parts.emplace_back("Documents/1/FixedDoc.fdoc", document + "</FixedDocument>");
    // Further parts go last, and WriteParts adds with overwrite, so a part named like a structure
    // part replaces it.
    parts.insert(parts.end(), more.begin(), more.end());
    return parts;
}

bool WriteParts(const std::string& path, const Parts& parts)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& [name, bytes] : parts)
    {
        // The buffer is not copied and freep is 0, so the caller's strings must stay alive until
        // zip_close reads them.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0)
        {
            // A source that zip_file_add refused still belongs to the caller; zip_discard drops
            // the archive without writing it.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

std::string SmallPng(int width, int height)
{
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    std::string bytes;
    cairo_surface_write_to_png_stream(
        image,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // The capture-less lambda converts to cairo's write function; each chunk is appended
            // to the string passed as closure.
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(image);
    return bytes;
}

} // namespace XpsTest
