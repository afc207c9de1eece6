/*
 * Writes XPS packages for tests as zip archives through libzip: content types, relationships, a
 * fixed document sequence, each document's fixed document and pages, print tickets at job,
 * document and page level when given, a font read from disk, a small PNG tile and, if asked, a
 * large TIFF of noise. WritePackage drives everything: it builds each part's text with PageMarkup
 * and Relationships and hands it to CWriter, which keeps the bytes alive until Close writes the
 * archive. CWriter keeps only the first failure, and Close returns it, empty on success.
 * CLargeTiff makes its bytes through a libzip source callback while the archive is written, so
 * they are never held in memory.
 */
#include "XpsTestPackage.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace XpsTest {

namespace {

const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kFontPart = "/Resources/Fonts/DejaVuSans.ttf";
const char* const kTilePart = "/Resources/Images/Tile.png";
const char* const kLargePart = "/Resources/Images/Large.tif";

const char* const kRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const kFixedRepresentation = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
const char* const kPrintTicket = "http://schemas.microsoft.com/xps/2005/06/printticket";
const char* const kRequiredResource = "http://schemas.microsoft.com/xps/2005/06/required-resource";

// "%g" gives at most six significant digits: 612 gives "612", 8.5 gives "8.5", and 1234567 is
// rounded to "1.23457e+06".
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A missing or unreadable file gives an empty string, which WritePackage takes as the font being
// absent.
std::string ReadWhole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Most significant byte first, as PNG lengths, sizes and CRCs are stored: 16 gives 00 00 00 10.
void AppendBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data only; the CRC-32 covers the type and the data together, from zlib's
// starting value 0.
void AppendChunk(std::string& png, const char* type, const std::string& data)
{
    AppendBigEndian(png, static_cast<uint32_t>(data.size()));
    std::string body = type + data;
    png += body;
    AppendBigEndian(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                     static_cast<uInt>(body.size()))));
}

// A 16 x 16 RGB checkerboard of blue and orange squares.
std::string TilePng()
{
    constexpr int kSide = 16;
    std::string raw;
    for (int y = 0; y < kSide; ++y)
    {
        // Each row starts with filter byte 0, so a row is 1 + 16 * 3 = 49 bytes and the image 784
        // bytes before compression.
        raw.push_back('\0'); // no filter
        // (x / 4 + y / 4) % 2 alternates 4 x 4 pixel squares: x = 5, y = 1 gives (1 + 0) % 2 = 1,
        // the blue colour.
        for (int x = 0; x < kSide; ++x)
            raw += ((x / 4 + y / 4) % 2) ? std::string("\x20\x40\xC0", 3) : std::string("\xF0\x90\x20", 3);
    }
    // compressBound is the most compress can need; compress sets packedSize to the real length,
    // and the resize trims the rest.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(packedSize);

    std::string header;
    AppendBigEndian(header, kSide);
    AppendBigEndian(header, kSide);
    // After width and height come bit depth 8, colour type 2 and zeros for compression, filter and
    // interlace methods.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB
    // The fixed eight-byte PNG signature.
    std::string png = "\x89PNG\r\n\x1A\n";
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", "");
    return png;
}

// An uncompressed RGB TIFF of about `bytes` bytes, made as it is read: its pixels are noise,
// so nothing can pack them smaller.
class CLargeTiff
{
public:
    explicit CLargeTiff(uint64_t bytes)
    {
        // Rows are the requested bytes divided by 8192 * 3 = 24576, at least one: 100,000,000
        // bytes gives 4069 rows and 99,999,744 pixel bytes.
        m_Height = static_cast<uint32_t>(std::max<uint64_t>(1, bytes / (kWidth * 3)));
        const uint32_t pixelBytes = kWidth * 3 * m_Height;
        auto put16 = [this](uint16_t v) { m_Header.append(reinterpret_cast<const char*>(&v), 2); };
        auto put32 = [this](uint32_t v) { m_Header.append(reinterpret_cast<const char*>(&v), 4); };
        // "II", then '*' (42) with the zero byte, then 8, the offset of the first directory, which
        // follows this eight-byte header.
        m_Header = "II*";
        m_Header.push_back('\0');
        put32(8);
        constexpr uint16_t kEntries = 10;
        // The directory takes a two-byte count, ten 12-byte entries and a four-byte next offset: 8
        // + 2 + 120 + 4 = 134 for the three bits-per-sample values, whose six bytes put the pixels
        // at 140.
        const uint32_t bitsAt = 8 + 2 + kEntries * 12 + 4;
        const uint32_t pixelsAt = bitsAt + 6;
        put16(kEntries);
        auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
            put16(tag);
            put16(type);
            put32(count);
            put32(value);
        };
        // Entries go in ascending tag order; type 3 is a 16-bit and type 4 a 32-bit value, and tag
        // 258's three values do not fit in the entry, so it holds their offset.
        entry(256, 4, 1, kWidth);        // width
        entry(257, 4, 1, m_Height);      // height
        entry(258, 3, 3, bitsAt);        // 8 bits per sample
        entry(259, 3, 1, 1);             // no compression
        entry(262, 3, 1, 2);             // RGB
        entry(273, 4, 1, pixelsAt);      // the one strip
        entry(277, 3, 1, 3);             // samples per pixel
        entry(278, 4, 1, m_Height);      // rows per strip
        entry(279, 4, 1, pixelBytes);    // strip bytes
        entry(284, 3, 1, 1);             // chunky
        // A zero next offset ends the directory chain; the three 8s then land exactly at bitsAt.
        put32(0);
        put16(8);
        put16(8);
        put16(8);
        m_Size = m_Header.size() + pixelBytes;
    }

    uint64_t Size() const { return m_Size; }

    // libzip's source function with this object as state; once the source exists libzip owns the
    // object, and FREE deletes it.
    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<CLargeTiff*>(state);
        switch (command)
        {
        // OPEN resets the position and the noise seed, so every pass over the source yields the
        // same bytes.
        case ZIP_SOURCE_OPEN: self->m_At = 0; self->m_Noise = 0x9E3779B97F4A7C15ull; return 0;
        case ZIP_SOURCE_READ: return self->Read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE: return 0;
        // STAT reports the total size so libzip knows the entry's length before reading it.
        case ZIP_SOURCE_STAT:
        {
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = self->m_Size;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->m_Error, data, length);
        case ZIP_SOURCE_FREE: delete self; return 0;
        // Any other command fails with an unsupported-operation error, which ERROR then copies
        // out.
        default: zip_error_set(&self->m_Error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

private:
    static constexpr uint32_t kWidth = 8192;

    // Copies header bytes first, then one byte per xorshift step (shifts 13, 7, 17), keeping the
    // state's low byte; the count is clamped to what remains, so the end of data reads as 0.
    zip_int64_t Read(char* data, zip_uint64_t length)
    {
        const uint64_t count = std::min<uint64_t>(length, m_Size - m_At);
        for (uint64_t i = 0; i < count; ++i, ++m_At)
        {
            if (m_At < m_Header.size())
            {
                data[i] = m_Header[m_At];
                continue;
            }
            m_Noise ^= m_Noise << 13;
            m_Noise ^= m_Noise >> 7;
            m_Noise ^= m_Noise << 17;
            data[i] = static_cast<char>(m_Noise);
        }
        return static_cast<zip_int64_t>(count);
    }

    std::string m_Header;
    uint32_t m_Height = 0;
    uint64_t m_Size = 0;
    uint64_t m_At = 0;
    uint64_t m_Noise = 0;
    zip_error_t m_Error{};
};

// Ids run R0, R1 and so on in the given order; types and targets go in as written, without
// escaping.
std::string Relationships(const std::vector<std::pair<std::string, std::string>>& targets)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"" +
                       std::string(kRelationships) + "\">\n";
    int id = 0;
    for (const auto& [type, target] : targets)
        text += "  <Relationship Id=\"R" + std::to_string(id++) + "\" Type=\"" + type + "\" Target=\"" + target +
                "\"/>\n";
    return text + "</Relationships>\n";
}

// The archive being written; the texts added stay alive until it is closed.
class CWriter
{
public:
    // ZIP_TRUNCATE replaces an existing file; if the archive cannot be opened, later Adds do
    // nothing and Close returns the message.
    explicit CWriter(const std::string& path)
    {
        int error = 0;
        m_Archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!m_Archive)
            m_Error = "cannot create " + path;
    }
    // A closed archive has m_Archive null, so only an archive that was never written, or whose
    // close failed, is discarded here.
    ~CWriter()
    {
        if (m_Archive)
            zip_discard(m_Archive);
    }

    // partName starts with "/"; the entry's name is the part name without it.
    void Add(const std::string& partName, std::string bytes, bool compress = true)
    {
        if (!m_Archive)
            return;
        // zip_source_buffer neither copies nor frees the bytes and reads them at zip_close, so
        // each string is kept on the heap where growing m_Texts cannot move it.
        m_Texts.push_back(std::make_unique<std::string>(std::move(bytes)));
        const std::string& kept = *m_Texts.back();
        zip_source_t* source = zip_source_buffer(m_Archive, kept.data(), kept.size(), 0);
        AddSource(partName, source, compress);
    }

    void AddSource(const std::string& partName, zip_source_t* source, bool compress)
    {
        // Skipping the first character drops the part name's "/" to give the entry name.
        const zip_int64_t index = source ? zip_file_add(m_Archive, partName.c_str() + 1, source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0)
        {
            zip_source_free(source);
            Fail("cannot add " + partName);
            return;
        }
        // Deflate at level 1, or stored for data that compression cannot shrink.
        zip_set_file_compression(m_Archive, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1);
    }

    zip_t* Archive() const { return m_Archive; }

    // zip_close is tried only when nothing failed before, so any earlier error leaves the archive
    // to be discarded.
    std::string Close()
    {
        if (m_Archive && m_Error.empty())
        {
            if (zip_close(m_Archive) != 0)
                m_Error = std::string("cannot write the archive: ") + zip_strerror(m_Archive);
            else
                m_Archive = nullptr;
        }
        return m_Error;
    }

    // Only the first error is kept, with libzip's current message added while an archive is open.
    void Fail(const std::string& error)
    {
        if (m_Error.empty())
            m_Error = error + (m_Archive ? std::string(": ") + zip_strerror(m_Archive) : std::string());
    }

private:
    zip_t* m_Archive = nullptr;
    std::string m_Error;
    std::vector<std::unique_ptr<std::string>> m_Texts;
};

} // namespace

// PagePartName(2, 3) gives "/Documents/2/Pages/3.fpage".
std::string PagePartName(int document, int page)
{
    return "/Documents/" + std::to_string(document) + "/Pages/" + std::to_string(page) + ".fpage";
}

// Starts with a grey path covering Width x Height, then adds the text, the tile, the large image
// and filler as asked, and ownMarkup just before the closing tag.
std::string PageMarkup(const PagePlan& page, int document, int number, bool largeImage)
{
    const std::string w = Number(page.width), h = Number(page.height);
    std::string markup =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
        "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" Width=\"" +
        w + "\" Height=\"" + h + "\" xml:lang=\"en-US\">\r\n"
        "  <FixedPage.Resources>\r\n    <ResourceDictionary>\r\n"
        "      <SolidColorBrush x:Key=\"Ink\" Color=\"#FF102040\"/>\r\n"
        "    </ResourceDictionary>\r\n  </FixedPage.Resources>\r\n"
        "  <Path Data=\"M 0,0 L " + w + ",0 " + w + "," + h + " 0," + h + " Z\" Fill=\"#FFD8D8D8\"/>\r\n";
    // The entities make the text read "Document 1, page 2 & <more>"; the font is named relative to
    // the page part.
    if (page.text)
        markup += "  <Glyphs Fill=\"{StaticResource Ink}\" FontUri=\"../../../Resources/Fonts/DejaVuSans.ttf\" "
                  "FontRenderingEmSize=\"32\" OriginX=\"96\" OriginY=\"160\" UnicodeString=\"Document " +
                  std::to_string(document) + ", page " + std::to_string(number) + " &amp; &lt;more&gt;\"/>\r\n";
    if (page.image)
        markup += "  <Path Data=\"M 96,240 L 352,240 352,496 96,496 Z\">\r\n    <Path.Fill>\r\n"
                  "      <ImageBrush ImageSource=\"" + std::string(kTilePart) +
                  "\" Viewbox=\"0,0,16,16\" ViewboxUnits=\"Absolute\" Viewport=\"96,240,256,256\" "
                  "ViewportUnits=\"Absolute\"/>\r\n    </Path.Fill>\r\n  </Path>\r\n";
    // The whole 8192-pixel-wide image is squeezed into a 256-point square.
    if (largeImage)
        markup += "  <Path Data=\"M 400,240 L 656,240 656,496 400,496 Z\"><Path.Fill><ImageBrush ImageSource=\"" +
                  std::string(kLargePart) + "\" Viewbox=\"0,0,8192,8192\" ViewboxUnits=\"Absolute\" "
                  "Viewport=\"400,240,256,256\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>\r\n";
    // Vector work of a drawing: many small paths and runs of text, line after line.
    for (size_t line = 0; markup.size() < page.extraMarkupBytes; ++line)
    {
        const std::string y = std::to_string(520 + line % 480);
        const std::string x = std::to_string(96 + (line * 37) % 600);
        markup += "  <Path Stroke=\"#FF000000\" StrokeThickness=\"0.5\" Data=\"M " + x + "," + y + " L " +
                  std::to_string(96 + (line * 53) % 600) + "," + y + " l 3.25,1.5 -1.75,2.125 z\"/>\r\n"
                  "  <Glyphs Fill=\"#FF000000\" FontUri=\"/Resources/Fonts/DejaVuSans.ttf\" FontRenderingEmSize=\"6\" "
                  "OriginX=\"" + x + "\" OriginY=\"" + y + "\" UnicodeString=\"Line " + std::to_string(line) +
                  " of the drawing\"/>\r\n";
    }
    return markup + page.ownMarkup + "</FixedPage>\r\n";
}

std::string WritePackage(const PackagePlan& plan, const std::string& path)
{
    // Without the font nothing is created and the error returns at once.
    const std::string font = ReadWhole(kFontFile);
    if (font.empty())
        return std::string("the test font ") + kFontFile + " is missing (scripts/setup installs it)";

    CWriter writer(path);
    // Parts are typed by extension alone, so every .xml part is typed as a print ticket.
    writer.Add("/[Content_Types].xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
               "  <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
               "  <Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>\n"
               "  <Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>\n"
               "  <Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>\n"
               "  <Default Extension=\"ttf\" ContentType=\"application/vnd.ms-opentype\"/>\n"
               "  <Default Extension=\"png\" ContentType=\"image/png\"/>\n"
               "  <Default Extension=\"tif\" ContentType=\"image/tiff\"/>\n"
               "  <Default Extension=\"xml\" ContentType=\"application/vnd.ms-printing.printticket+xml\"/>\n"
               "</Types>\n");
    // The package's root relationship names the sequence as the fixed representation.
    writer.Add("/_rels/.rels", Relationships({{kFixedRepresentation, "/FixedDocumentSequence.fdseq"}}));

    std::string sequence = "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n";
    for (size_t d = 1; d <= plan.documents.size(); ++d)
        sequence += "  <DocumentReference Source=\"/Documents/" + std::to_string(d) + "/FixedDocument.fdoc\"/>\n";
    writer.Add("/FixedDocumentSequence.fdseq", sequence + "</FixedDocumentSequence>\n");
    // The job ticket hangs from the sequence's relationships; its relative target resolves to
    // /Metadata/Job_PT.xml.
    if (!plan.jobTicket.empty())
    {
        writer.Add("/_rels/FixedDocumentSequence.fdseq.rels", Relationships({{kPrintTicket, "Metadata/Job_PT.xml"}}));
        writer.Add("/Metadata/Job_PT.xml", plan.jobTicket);
    }

    for (size_t d = 1; d <= plan.documents.size(); ++d)
    {
        const DocumentPlan& document = plan.documents[d - 1];
        const std::string folder = "/Documents/" + std::to_string(d);
        std::string fixedDocument = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n";
        // Page sources are relative to the document's folder and carry each page's size.
        for (size_t p = 1; p <= document.pages.size(); ++p)
            fixedDocument += "  <PageContent Source=\"Pages/" + std::to_string(p) + ".fpage\" Width=\"" +
                             Number(document.pages[p - 1].width) + "\" Height=\"" +
                             Number(document.pages[p - 1].height) + "\"/>\n";
        writer.Add(folder + "/FixedDocument.fdoc", fixedDocument + "</FixedDocument>\n");
        if (!document.ticket.empty())
        {
            writer.Add(folder + "/_rels/FixedDocument.fdoc.rels",
                       Relationships({{kPrintTicket, folder + "/Metadata/Document_PT.xml"}}));
            writer.Add(folder + "/Metadata/Document_PT.xml", document.ticket);
        }
        for (size_t p = 1; p <= document.pages.size(); ++p)
        {
            const PagePlan& page = document.pages[p - 1];
            // Only page 1 of document 1 draws the large image, and only when largeImageBytes is
            // not zero.
            const bool largeImage = plan.largeImageBytes && d == 1 && p == 1;
            const int di = static_cast<int>(d), pi = static_cast<int>(p);
            writer.Add(PagePartName(di, pi), PageMarkup(page, di, pi, largeImage));
            std::vector<std::pair<std::string, std::string>> relationships;
            if (page.text)
                relationships.push_back({kRequiredResource, "../../../Resources/Fonts/DejaVuSans.ttf"});
            if (page.image)
                relationships.push_back({kRequiredResource, kTilePart});
            if (largeImage)
                relationships.push_back({kRequiredResource, kLargePart});
            if (!page.ticket.empty())
            {
                // Page tickets live in the document's Metadata folder, reached from Pages/_rels
                // with "../".
                const std::string ticketName = "Metadata/Page" + std::to_string(p) + "_PT.xml";
                relationships.push_back({kPrintTicket, "../" + ticketName});
                writer.Add(folder + "/" + ticketName, page.ticket);
            }
            // A page with neither resources nor ticket gets no relationship part.
            if (!relationships.empty())
                writer.Add(folder + "/Pages/_rels/" + std::to_string(p) + ".fpage.rels", Relationships(relationships));
        }
    }

    // Shared resources go in once, after all pages; the PNG is stored, as its data is already
    // compressed.
    writer.Add(kFontPart, font);
    writer.Add(kTilePart, TilePng(), false);
    if (plan.largeImageBytes && writer.Archive())
    {
        // If the source cannot be made, the TIFF is deleted here and AddSource records the failure
        // for the null source.
        auto* tiff = new CLargeTiff(plan.largeImageBytes);
        zip_source_t* source = zip_source_function(writer.Archive(), &CLargeTiff::Callback, tiff);
        if (!source)
            delete tiff;
        writer.AddSource(kLargePart, source, false);
    }
    return writer.Close();
}

} // namespace XpsTest
