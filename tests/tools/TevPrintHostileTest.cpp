// tev-print job against documents made to hurt it: parts that inflate without bound, images
// whose headers hide their size, fonts that are not fonts, structures that multiply pages or
// name two documents, markup that hides its depth or breaks the renderer, images left out, PDF
// documents whose pages loop or number a million, and drawing that runs out of its time. Each
// ends as its row says, within a bound of time and memory, with nothing sent, tev-print alive to
// say why, and nothing left behind.
#include "PdfTestDocument.h"
#include "TevPrintRun.h"
#include "XpsTestParts.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using XpsTest::Parts;

// DejaVu Sans from the system's font folder; FontBytes reads it whole, and the test stops early
// with a message when it reads as empty, since the cluster and damaged-font rows need real
// TrueType bytes.
const std::string kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A page showing an image part (64 x 64 pixels) over its top left.
std::string ImagePage(const std::string& image)
{
    // 816 x 1056 is a US Letter page in XPS units of 1/96 inch; the brush takes the image's 64 x
    // 64 top-left region and stretches it over the 100 x 100 square the path fills, so the
    // renderer must open and measure the image part.
    return XpsTest::PageOf(816, 1056,
                           "<Path Data=\"M 0,0 L 100,0 100,100 0,100 Z\"><Path.Fill><ImageBrush ImageSource=\"" + image +
                               "\" Viewbox=\"0,0,64,64\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,100,100\" "
                               "ViewportUnits=\"Absolute\"/></Path.Fill></Path>");
}

// A page with a line of text in a font part.
std::string TextPage(const std::string& font, const std::string& more = "")
{
    // `more` lands inside the Glyphs element as extra attributes, so a caller can add, say, an
    // Indices value; with none the run just shows "Plan" at 24 units from (96, 96).
    return XpsTest::PageOf(816, 1056,
                           "<Glyphs Fill=\"#FF000000\" FontUri=\"" + font +
                               "\" FontRenderingEmSize=\"24\" OriginX=\"96\" OriginY=\"96\" UnicodeString=\"Plan\"" +
                               more + "/>");
}

// Opens depth Canvas elements, then closes them all, so the markup nests exactly depth deep and
// stays well formed: Nested(2) gives "<Canvas><Canvas></Canvas></Canvas>".
std::string Nested(int depth)
{
    std::string markup;
    for (int i = 0; i < depth; ++i)
        markup += "<Canvas>";
    for (int i = 0; i < depth; ++i)
        markup += "</Canvas>";
    return markup;
}

std::string FontBytes()
{
    return ReadFile(kFontFile);
}

// The font with its table directory's length of 'loca' cut to a few bytes: its glyphs then lie
// beyond what the table claims to hold.
std::string DamagedFont()
{
    std::string font = FontBytes();
    // Reads `count` bytes from `at` as a big-endian number, the byte order of TrueType tables.
    const auto read = [&font](size_t at, size_t count) {
        uint32_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = value << 8 | static_cast<uint8_t>(font[at + i]);
        return value;
    };
    // The table count is the 16-bit value at offset 4; table records follow the 12-byte header, 16
    // bytes each: a four-letter tag, a checksum, an offset and a length.
    const uint32_t tables = read(4, 2);
    for (uint32_t i = 0; i < tables; ++i)
        if (font.compare(12 + i * 16, 4, "loca") == 0)
            font.replace(12 + i * 16 + 12, 4, std::string("\0\0\0\x10", 4));
    return font;
}

// A PNG whose image data has a byte turned: its header is whole, its pixels cannot be decoded.
std::string CorruptPng()
{
    std::string png = XpsTest::SmallPng(64, 64);
    // The chunk type follows its 4-byte length, so data + 4 is the first byte of the compressed
    // pixels and data + 8 the fifth; the bound check leaves the PNG untouched when it has no IDAT
    // or the file ends too soon. XOR with 0x5a always changes the byte.
    const size_t data = png.find("IDAT");
    if (data != std::string::npos && data + 10 < png.size())
        png[data + 8] = static_cast<char>(png[data + 8] ^ 0x5a);
    return png;
}

// A JPEG header of 30000 x 30000 pixels behind a stray byte after the start of the image.
std::string StrayByteJpeg()
{
    // The length 22 is given because the bytes hold zeros; without it the string would end at the
    // first one.
    return std::string("\xff\xd8\x00\xff\xc0\x00\x11\x08\x75\x30\x75\x30\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 22);
}

// A TIFF directory whose width and height are signed longs of 40000.
std::string SignedTiff()
{
    // A little-endian TIFF header pointing at its first directory at offset 8, then that
    // directory's entry count of two.
    std::string tiff("II*\0\x08\0\0\0\x02\0", 10);
    // One 12-byte entry each for tags 256 and 257, image width and length in the TIFF standard;
    // the tag's two bytes are copied in the host's byte order.
    for (const uint16_t tag : {256, 257})
        tiff += std::string(reinterpret_cast<const char*>(&tag), 2) + std::string("\x09\0\x01\0\0\0\x40\x9c\0\0", 10);
    // A next-directory offset of zero ends the chain after this single directory.
    return tiff + std::string(4, '\0');
}

// A PNG of 40000 x 40000 pixels stored as two interleaved pieces, its header across them.
Parts InterleavedPng()
{
    std::string png = XpsTest::SmallPng(4, 4);
    // The PNG signature takes 8 bytes and IHDR's length and type bytes 8 to 15, so bytes 16 to 23
    // are its width and height; the explicit length 8 keeps the zero bytes.
    png.replace(16, 8, std::string("\0\0\x9c\x40\0\0\x9c\x40", 8));
    // Cutting at 12 leaves only the signature and IHDR's length in the first piece, so the chunk
    // type and the sizes are in the last piece and the size is found only when the pieces are
    // joined in order.
    return {{"Resources/big.png/[0].piece", png.substr(0, 12)}, {"Resources/big.png/[1].last.piece", png.substr(12)}};
}

// Sets the unpacked size that an entry states, in its local header and in the central
// directory, to `size`.
bool StateEntrySize(const std::string& path, const std::string& name, uint32_t size)
{
    // A local header has the name at 30 and the unpacked size at 22; a central record has them at
    // 46 and 24. Only the stated size changes; the compressed data stays, so the entry then holds
    // more than it claims.
    std::string bytes = ReadFile(path);
    const std::string local("PK\x03\x04", 4);
    const std::string central("PK\x01\x02", 4);
    int patched = 0;
    // Each search resumes 4 bytes past the last signature found; a header matches when its name
    // field starts with `name`, compared for name.size() bytes only.
    for (size_t at = bytes.find(local); at != std::string::npos; at = bytes.find(local, at + 4))
        if (at + 30 + name.size() <= bytes.size() && bytes.compare(at + 30, name.size(), name) == 0)
        {
            // The size is copied in host byte order into a field the ZIP format stores
            // little-endian.
            std::memcpy(&bytes[at + 22], &size, 4);
            ++patched;
        }
    for (size_t at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 4))
        if (at + 46 + name.size() <= bytes.size() && bytes.compare(at + 46, name.size(), name) == 0)
        {
            std::memcpy(&bytes[at + 24], &size, 4);
            ++patched;
        }
    // The archive is rewritten even when nothing matched.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // True only when exactly two headers were patched, normally the entry's local header and its
    // central record; zero, one or more than two gives false.
    return patched == 2;
}

// Adds an entry of `bytes` zero bytes, deflated, made as it is read.
bool AddZeros(const std::string& path, const std::string& name, uint64_t bytes)
{
    int code = 0;
    // Flags 0 open an existing archive only, so a missing file makes AddZeros return false.
    zip_t* archive = zip_open(path.c_str(), 0, &code);
    if (!archive)
        return false;
    // The source's state: the total it will give and how much it has given since the last open.
    struct CZeros
    {
        uint64_t total;
        uint64_t given = 0;
    };
    // From here the state belongs to the source, and ZIP_SOURCE_FREE deletes it.
    auto* zeros = new CZeros{bytes};
    zip_source_t* source = zip_source_function(
        archive,
        [](void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) -> zip_int64_t {
            auto* self = static_cast<CZeros*>(state);
            switch (command)
            {
            // Opening resets the count, so libzip may read the entry again from its start.
            case ZIP_SOURCE_OPEN: self->given = 0; return 0;
            case ZIP_SOURCE_READ:
            {
                // Each read fills at most `length` bytes and returns 0 once `total` are out, which
                // libzip takes as the end; the reads add up to exactly `total` zeros.
                const uint64_t n = std::min<uint64_t>(length, self->total - self->given);
                std::memset(data, 0, n);
                self->given += n;
                return static_cast<zip_int64_t>(n);
            }
            case ZIP_SOURCE_CLOSE: return 0;
            // The full size is reported before any read, as the only valid field.
            case ZIP_SOURCE_STAT:
            {
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = self->total;
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_FREE: delete self; return 0;
            case ZIP_SOURCE_SUPPORTS:
                // Lists the commands answered; any other command gets -1.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_FREE, -1);
            default: return -1;
            }
        },
        zeros);
    // The entry gets libzip's default compression, so the zeros are deflated; on failure the
    // source is freed and the archive discarded unchanged.
    if (!source || zip_file_add(archive, name.c_str(), source, 0) < 0)
    {
        zip_source_free(source);
        zip_discard(archive);
        return false;
    }
    // Nothing is written until zip_close, which is when the callback is read; its result is the
    // function's.
    return zip_close(archive) == 0;
}

Parts TwoSequences()
{
    Parts parts = XpsTest::OneDocument({XpsTest::FilledPage(816, 1056)});
    for (auto& [name, bytes] : parts)
        if (name == "_rels/.rels")
            bytes = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
                    "Target=\"/FixedDocSeq.fdseq\" Id=\"R1\"/>"
                    "<Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
                    "Target=\"/Other.fdseq\" Id=\"R2\"/></Relationships>";
    parts.emplace_back("Other.fdseq", "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
                                      "<DocumentReference Source=\"/Documents/1/FixedDoc.fdoc\"/>"
                                      "</FixedDocumentSequence>");
    return parts;
}

// The sequence names its document a thousand times: a million pages of a thousand.
Parts RepeatedDocument()
{
    // A thousand pages of 96 x 96 units, one inch square; named 1000 times, the document would
    // give 1000 x 1000 = 1,000,000 pages.
    Parts parts = XpsTest::OneDocument(std::vector<std::string>(1000, XpsTest::FilledPage(96, 96)));
    for (auto& [name, bytes] : parts)
        if (name == "FixedDocSeq.fdseq")
        {
            bytes = "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
            for (int i = 0; i < 1000; ++i)
                bytes += "<DocumentReference Source=\"/Documents/1/FixedDoc.fdoc\"/>";
            bytes += "</FixedDocumentSequence>";
        }
    return parts;
}

// A page tree that holds itself.
std::string LoopingPages(size_t n)
{
    // n is the object being written, as the references show; object 2 holds 3 and 4, and 4 is a
    // Pages node whose only kid is 2 again, so walking down from 2 comes back to it.
    switch (n)
    {
    case 1: return "<< /Type /Catalog /Pages 2 0 R >>";
    case 2: return "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>";
    case 3: return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    default: return "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 2 >>";
    }
}

// A million empty pages: a thousand page trees of a thousand pages each.
std::string MillionPages(size_t n)
{
    // Objects: 1 the catalog, 2 the root, 3 to 1002 a thousand middle nodes, 1003 on the pages.
    if (n == 1)
        return "<< /Type /Catalog /Pages 2 0 R >>";
    if (n == 2)
    {
        std::string kids;
        for (size_t node = 3; node < 1003; ++node)
            kids += std::to_string(node) + " 0 R ";
        return "<< /Type /Pages /Kids [" + kids + "] /Count 1000000 >>";
    }
    if (n < 1003)
    {
        std::string kids;
        // Node n holds the thousand pages from 1003 + (n - 3) * 1000: node 3 holds 1003 to 2002,
        // node 4 2003 to 3002, node 1002 1000003 to 1001002.
        const size_t first = 1003 + (n - 3) * 1000;
        for (size_t page = first; page < first + 1000; ++page)
            kids += std::to_string(page) + " 0 R ";
        return "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count 1000 >>";
    }
    // A page finds its node by the same arithmetic in reverse: page 2500 gives 3 + 1497 / 1000 =
    // 4, and page 1003 gives 3.
    return "<< /Type /Page /Parent " + std::to_string(3 + (n - 1003) / 1000) + " 0 R /MediaBox [0 0 10 10] >>";
}

class TevPrintHostileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty path means the folder could not be made; every file below lives in it.
        ASSERT_FALSE(m_Folder.Path().empty());
        fs::create_directory(m_Folder.File("queues"));
        fs::create_directory(m_Folder.File("tmp"));
        // The queue file that tev-print finds through TEV_QUEUE_DIR; every run names Plotter.
        std::ofstream(m_Folder.File("queues/Plotter.queue"))
            << "driver=TEV Large Format\nport=IP_10.77.0.5\nport.host=10.77.0.5\n"
               "data.TevV4DriverSnmpEnabled=REG_DWORD:1\n";
    }

    // A failed write is reported under the name but the path is still returned, so that row fails
    // later instead of the whole test stopping.
    std::string Xps(const std::string& name, const Parts& parts)
    {
        const std::string path = m_Folder.File(name);
        EXPECT_TRUE(XpsTest::WriteParts(path, parts)) << name;
        return path;
    }

    // What Print fills in: the exit status, tev-print's standard error, wall seconds and largest
    // resident size in MiB.
    struct Outcome
    {
        int status;
        std::string errors;
        double seconds;
        double megabytes;
    };

    // tev-print job of the document to a file, timed by GNU time: its wall time and the largest
    // resident size of tev-print and its drawing process.
    Outcome Print(const std::string& document, const std::string& settings)
    {
        const std::string measures = m_Folder.File("time.txt");
        // Dialog variables are removed so no answers or terminal reach tev-print; standard input
        // is /dev/null and standard error goes to err.txt. The private queue folder and TMPDIR let
        // ExpectNothingLeft see what a run leaves.
        const int status = RunShell("env -u TEV_DIALOG_ANSWERS -u TEV_DIALOG_TERMINAL TEV_QUEUE_DIR='" +
                                    m_Folder.File("queues") + "' TMPDIR='" + m_Folder.File("tmp") + "' " + settings +
                                    " /usr/bin/time -f '%e %M' -o '" + measures + "' " + kTevPrint +
                                    " job --queue Plotter '" + document + "' '" + m_Folder.File("out.prn") +
                                    "' </dev/null 2>'" + m_Folder.File("err.txt") + "'");
        Outcome outcome{status, ReadFile(m_Folder.File("err.txt")), 0, 0};
        // GNU time writes '%e %M', elapsed seconds and the maximum resident set in kilobytes; if
        // the file cannot be parsed the fields stay 0.
        std::istringstream(ReadFile(measures)) >> outcome.seconds >> outcome.megabytes;
        // Kilobytes to MiB: 2097152 gives 2048, over a row's default bound of 1024.
        outcome.megabytes /= 1024;
        return outcome;
    }

    void ExpectNothingLeft(const std::string& name)
    {
        // out.prn must never appear: every row ends in failure.
        EXPECT_FALSE(fs::exists(m_Folder.File("out.prn"))) << name;
        EXPECT_TRUE(fs::is_empty(m_Folder.File("tmp"))) << name;
        // Any file in the test folder with ".tev-print-" in its name counts as left behind, as
        // does anything in tmp.
        for (const auto& entry : fs::directory_iterator(m_Folder.Path()))
            EXPECT_EQ(entry.path().filename().string().find(".tev-print-"), std::string::npos) << name;
    }

    CTempFolder m_Folder;
};

TEST_F(TevPrintHostileTest, EachHostileDocumentEndsAsItsRowSays)
{
    // Parts that inflate without bound: one that claims a thousand bytes and holds 64 MiB of
    // zeros, and one that says so but is more than the drawing may read whole.
    const std::string bomb = Xps("bomb.xps", XpsTest::OneDocument({XpsTest::FilledPage(816, 1056)}));
    // 64u << 20 is 67108864 bytes; the zeros are added first because StateEntrySize edits the
    // archive that zip_close wrote.
    ASSERT_TRUE(AddZeros(bomb, "Resources/bomb.bin", 64u << 20));
    // The entry now claims 1000 bytes while its deflated data still unpacks to 64 MiB.
    ASSERT_TRUE(StateEntrySize(bomb, "Resources/bomb.bin", 1000));
    const std::string large = Xps("large.xps", XpsTest::OneDocument({XpsTest::FilledPage(816, 1056)}));
    // The same 64 MiB of zeros with its true size; its row sets TEV_RENDER_MEMORY_MB=64 and
    // expects the 32 MB read limit in the message.
    ASSERT_TRUE(AddZeros(large, "Resources/large.bin", 64u << 20));

    // 300 nested Canvas elements, past the 256 the row names, behind an XML declaration whose
    // encoding a parser will not know.
    std::string deep = "<?xml version=\"1.0\" encoding=\"x-unheard-of\"?>" +
                       XpsTest::PageOf(816, 1056, Nested(300));
    Parts interleaved = InterleavedPng();
    // The two pieces go in as extra parts; the page names /Resources/big.png, which exists only as
    // those pieces.
    Parts withPieces = XpsTest::OneDocument({ImagePage("/Resources/big.png")}, interleaved);
    const std::string font = FontBytes();
    ASSERT_FALSE(font.empty()) << kFontFile << " is missing (scripts/setup installs it)";

    PdfTest::PagePlan image;
    // One image of 6000 pixels a side, drawn under the 1-second processor limit its row sets.
    image.imageSide = 6000;
    ASSERT_EQ(PdfTest::WriteDocument({image}, m_Folder.File("slow.pdf")), "");
    // Object counts: 4 for LoopingPages, and 1003 + 1000000 for MillionPages' catalog, root,
    // middle nodes and pages.
    ASSERT_EQ(PdfTest::WriteObjects(m_Folder.File("loop.pdf"), 4, LoopingPages), "");
    ASSERT_EQ(PdfTest::WriteObjects(m_Folder.File("million.pdf"), 1003 + 1000000, MillionPages), "");

    struct Case
    {
        std::string name;
        std::string document;
        std::string words;
        std::string settings = "";
        // Each row must stay within 30 wall seconds and 1024 MiB; no row here changes these
        // defaults.
        double seconds = 30;
        double megabytes = 1024;
    };
    // Each row: a name for messages, the document, words its error output must hold, and extra
    // environment settings.
    const Case cases[] = {
        {"a part that holds more than it claims", bomb,
         "the part Resources/bomb.bin cannot be read: its data is damaged or not what its entry says"},
        {"a part larger than the drawing may read", large,
         "the part Resources/large.bin unpacks to 64 MB; parts up to 32 MB are read", "TEV_RENDER_MEMORY_MB=64"},
        {"a JPEG header behind a stray byte",
         Xps("stray.xps", XpsTest::OneDocument({ImagePage("/Resources/stray.jpg")},
                                               {{"Resources/stray.jpg", StrayByteJpeg()}})),
         "the image Resources/stray.jpg is 30000 x 30000 pixels"},
        {"TIFF sizes as signed longs",
         Xps("signed.xps", XpsTest::OneDocument({ImagePage("/Resources/signed.tif")},
                                                {{"Resources/signed.tif", SignedTiff()}})),
         "the image Resources/signed.tif is 40000 x 40000 pixels"},
        {"an image in interleaved pieces", Xps("pieces.xps", withPieces),
         "the image Resources/big.png is 40000 x 40000 pixels"},
        {"an image that cannot be measured",
         Xps("cut.xps", XpsTest::OneDocument({ImagePage("/Resources/cut.png")},
                                             {{"Resources/cut.png", XpsTest::SmallPng(4, 4).substr(0, 14)}})),
         "the image Resources/cut.png cannot be measured"},
        {"a font that is no font",
         Xps("words.xps", XpsTest::OneDocument({TextPage("/Resources/words.ttf")},
                                               {{"Resources/words.ttf", "these are only words"}})),
         "uses the font /Resources/words.ttf, which is no font"},
        {"a damaged font",
         Xps("damaged.xps", XpsTest::OneDocument({TextPage("/Resources/damaged.ttf")},
                                                 {{"Resources/damaged.ttf", DamagedFont()}})),
         "the font Resources/damaged.ttf is damaged: its table 'loca' holds fewer places than it has glyphs"},
        {"two fixed document sequences", Xps("two.xps", TwoSequences()),
         "more than one fixed document sequence"},
        {"a document named a thousand times", Xps("repeated.xps", RepeatedDocument()),
         "it names the document /Documents/1/FixedDoc.fdoc more than once"},
        {"nesting behind an unknown encoding", Xps("deep.xps", XpsTest::OneDocument({deep})),
         "the markup of Documents/1/Pages/1.fpage nests more than 256 elements deep"},
        {"an image the package does not hold", Xps("missing.xps", XpsTest::OneDocument({ImagePage("/Resources/gone.png")})),
         "Documents/1/Pages/1.fpage shows the image /Resources/gone.png, which the package does not hold"},
        {"an image in a format that is not drawn",
         Xps("wdp.xps", XpsTest::OneDocument({ImagePage("/Resources/photo.wdp")},
                                             {{"Resources/photo.wdp", std::string("II\xbc\x01", 4) + "photo"}})),
         "shows the image /Resources/photo.wdp, which is no PNG, JPEG or TIFF image"},
        {"an image that cannot be decoded",
         Xps("corrupt.xps", XpsTest::OneDocument({ImagePage("/Resources/corrupt.png")},
                                                 {{"Resources/corrupt.png", CorruptPng()}})),
         "page 1 of document 1 could not be drawn whole: an image it shows could not be decoded"},
        {"a glyph run with an empty cluster",
         Xps("cluster.xps", XpsTest::OneDocument({TextPage("/Resources/font.ttf", " Indices=\"(1:0)\"")},
                                                 {{"Resources/font.ttf", font}})),
         "has a glyph run with a cluster of no characters or no glyphs"},
        {"path data the renderer stops at",
         Xps("path.xps", XpsTest::OneDocument({XpsTest::PageOf(
                             816, 1056, "<Path Data=\"M 0,0 X 10,10\" Fill=\"#FF000000\"/>")})),
         "has path data that cannot be read (Data of Path)"},
        {"a PDF page tree that holds itself", m_Folder.File("loop.pdf"), "the render stage failed: page 2 cannot be read"},
        {"a PDF of a million empty pages", m_Folder.File("million.pdf"),
         "the PDF document has 1000000 pages; documents of up to 100000 pages are printed"},
        {"drawing that runs out of its processor time", m_Folder.File("slow.pdf"),
         "the drawing process used up its processor time (1 s: TEV_RENDER_CPU_SECONDS) while drawing page 1 of 1",
         "TEV_RENDER_CPU_SECONDS=1"},
    };
    // Rows run one after another in the same folder; each Print overwrites err.txt and time.txt.
    for (const Case& c : cases)
    {
        const Outcome outcome = Print(c.document, c.settings);
        // Status 1, a failed job, for every row.
        EXPECT_EQ(outcome.status, 1) << c.name << ": " << outcome.errors;
        // The render stage's faults name it; a package whose structure is refused never reaches it.
        const bool structure = c.words.find("fixed document sequence") != std::string::npos ||
                               c.words.find("more than once") != std::string::npos;
        // The two structure rows need only the "tev-print: " prefix; every other row must come
        // through the render stage's failure line.
        EXPECT_NE(outcome.errors.find(structure ? "tev-print: " : "tev-print: the job failed: the render stage failed: "),
                  std::string::npos)
            << c.name << ": " << outcome.errors;
        EXPECT_NE(outcome.errors.find(c.words), std::string::npos) << c.name << ": " << outcome.errors;
        // Each row's bounds on time and memory, the defaults unless the row sets its own.
        EXPECT_LE(outcome.seconds, c.seconds) << c.name;
        EXPECT_LE(outcome.megabytes, c.megabytes) << c.name;
        // Checked after each row, so a leftover is blamed on the row that made it.
        ExpectNothingLeft(c.name);
    }
}

} // namespace
