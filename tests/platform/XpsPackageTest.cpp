// XPS packages on the host's side: the structure read through the relationships, the parts in
// document order with their tickets, entries that are not changed written back as the same
// stored bytes, rewritten pages, and packages that are refused with a reason.
#include "TempFile.h"
#include "XpsPackage.h"
#include "XpsTestPackage.h"
#include "ZelCStringConversions.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::unique_ptr<CXpsPackage> OpenPackage(const std::string& path, std::string& error)
{
    // O_CLOEXEC keeps the descriptor from reaching started programs. A refused package comes back
    // null with the reason in error, as the refusal tests check.
    return CXpsPackage::Open(open(path.c_str(), O_RDONLY | O_CLOEXEC), "/tmp", error);
}

// The two byte forms let a test compare entries both as stored, to show bytes were copied
// unchanged, and as unpacked content.
struct StoredEntry
{
    std::string name;
    // The zip compression method, compared so a copied entry also keeps its method.
    int32_t method;
    std::string stored; // the bytes as stored (compressed)
    std::string bytes;  // unpacked
};

std::string ReadZipFile(zip_t* archive, zip_uint64_t index, zip_flags_t flags)
{
    std::string bytes;
    // With ZIP_FL_COMPRESSED libzip hands out the stored bytes without unpacking; with 0 it
    // unpacks them. An entry that cannot be opened reads as '(cannot open)', so a comparison fails
    // visibly.
    zip_file_t* file = zip_fopen_index(archive, index, flags);
    if (!file)
        return "(cannot open)";
    char buffer[65536];
    // Reads 64 KiB at a time until zip_fread returns 0 at the end or a negative value on error.
    for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    zip_fclose(file);
    return bytes;
}

std::vector<StoredEntry> StoredEntries(const std::string& path)
{
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on open. Entries are listed by
    // index, so two lists compare in archive order.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    std::vector<StoredEntry> entries;
    if (!archive)
    {
        ADD_FAILURE() << "not a zip archive: " << path;
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
    {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        entries.push_back({stat.name, stat.comp_method, ReadZipFile(archive, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED),
                           ReadZipFile(archive, static_cast<zip_uint64_t>(i), 0)});
    }
    // zip_discard closes the archive without writing anything back.
    zip_discard(archive);
    return entries;
}

// A zip archive of exactly these entries (deflated), names as given.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // An ASSERT in this void helper returns only from the helper, not from the calling test.
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : entries)
    {
        // freep 0 borrows the buffer, so the entries' strings must live until zip_close, which
        // they do since the caller holds them.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        // Names are written verbatim, so refusal cases can write names such as ../evil.txt.
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    ASSERT_EQ(zip_close(archive), 0);
}

std::string ReadAll(IPrintReadStream* stream, ULONG piece, HRESULT& result)
{
    std::string bytes;
    std::vector<char> buffer(piece);
    result = S_OK;
    // Stops when the stream flags its end, on a failing read, or on a read of zero bytes, which
    // keeps a stream that never sets end from looping forever. result holds the last read's code.
    for (BOOL end = FALSE; !end;)
    {
        ULONG read = 0;
        result = stream->ReadBytes(buffer.data(), piece, &read, &end);
        if (FAILED(result))
            break;
        bytes.append(buffer.data(), read);
        if (read == 0)
            break;
    }
    return bytes;
}

std::string ReadPart(IUnknown* part)
{
    CComRef<IPartBase> base;
    EXPECT_EQ(part->QueryInterface(IPartBase::kIid, base.PutVoid()), S_OK);
    CComRef<IPrintReadStream> stream;
    EXPECT_EQ(base->GetStream(stream.Put()), S_OK);
    HRESULT result;
    // A failed read is recorded by EXPECT, and the bytes read so far are still returned.
    const std::string bytes = ReadAll(stream.Get(), 4096, result);
    EXPECT_EQ(result, S_OK);
    return bytes;
}

std::string Uri(IUnknown* part)
{
    CComRef<IPartBase> base;
    // Objects without IPartBase are shown as (document); the first entry of Parts() is such an
    // object.
    if (FAILED(part->QueryInterface(IPartBase::kIid, base.PutVoid())))
        return "(document)";
    BSTR uri = nullptr;
    base->GetUri(&uri);
    // The BSTR's length comes from SysStringLen, so no terminator is needed; the string is freed
    // after converting.
    const std::string text = WtoA(std::u16string_view(uri, SysStringLen(uri)));
    SysFreeString(uri);
    return text;
}

// The ticket's text of a part, "(none)" without one.
template <typename Interface>
std::string TicketOf(IUnknown* part)
{
    CComRef<Interface> typed;
    EXPECT_EQ(part->QueryInterface(Interface::kIid, typed.PutVoid()), S_OK);
    CComRef<IPartPrintTicket> ticket;
    // A part whose GetPrintTicket fails counts as having no ticket.
    if (FAILED(typed->GetPrintTicket(ticket.Put())))
        return "(none)";
    return ReadPart(ticket.Get());
}

class XpsPackageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two documents: the first has two pages, with a ticket only on the second; the second has
        // its own ticket and one 1000-wide page with a ticket. So the package holds 2 documents
        // and 3 pages, with tickets on the job, document 2 and pages 1.2 and 2.1.
        XpsTest::PackagePlan plan;
        plan.jobTicket = "<job/>";
        plan.documents.resize(2);
        plan.documents[0].pages.resize(2);
        plan.documents[0].pages[1].ticket = "<page 1.2/>";
        plan.documents[1].ticket = "<document 2/>";
        plan.documents[1].pages.resize(1);
        plan.documents[1].pages[0].ticket = "<page 2.1/>";
        plan.documents[1].pages[0].width = 1000;
        // Kept so tests can rebuild the expected page markup from the same plan.
        m_Plan = plan;
        // WritePackage returns an empty string on success, otherwise its error text.
        ASSERT_EQ(XpsTest::WritePackage(plan, m_Package.Path()), "");
    }

    XpsTest::PackagePlan m_Plan;
    CTempFile m_Package;
};

TEST_F(XpsPackageTest, PartsComeInDocumentOrderWithTheirTickets)
{
    std::string error;
    const auto package = OpenPackage(m_Package.Path(), error);
    ASSERT_TRUE(package) << error;
    EXPECT_EQ(package->DocumentCount(), 2u);
    EXPECT_EQ(package->PageCount(), 3u);
    const auto parts = package->Parts();
    std::vector<std::string> uris;
    for (const auto& part : parts)
        uris.push_back(Uri(part.Get()));
    // The document object, the sequence, then each fixed document followed by its pages: 1 + 1 + 2
    // + 3 = 7 entries for this plan. URIs carry a leading slash.
    EXPECT_EQ(uris, (std::vector<std::string>{"(document)", "/FixedDocumentSequence.fdseq",
                                              "/Documents/1/FixedDocument.fdoc", "/Documents/1/Pages/1.fpage",
                                              "/Documents/1/Pages/2.fpage", "/Documents/2/FixedDocument.fdoc",
                                              "/Documents/2/Pages/1.fpage"}));
    EXPECT_EQ(TicketOf<IFixedDocumentSequence>(parts[1].Get()), "<job/>");
    EXPECT_EQ(TicketOf<IFixedDocument>(parts[2].Get()), "(none)");
    EXPECT_EQ(TicketOf<IFixedPage>(parts[3].Get()), "(none)");
    EXPECT_EQ(TicketOf<IFixedPage>(parts[4].Get()), "<page 1.2/>");
    EXPECT_EQ(TicketOf<IFixedDocument>(parts[5].Get()), "<document 2/>");
    EXPECT_EQ(TicketOf<IFixedPage>(parts[6].Get()), "<page 2.1/>");
    // PageMarkup takes the page's plan with its document and page numbers, here document 2, page
    // 1.
    EXPECT_EQ(ReadPart(parts[6].Get()), XpsTest::PageMarkup(m_Plan.documents[1].pages[0], 2, 1));

    // A job ticket given to the host takes the sequence's place.
    const auto given = MakeComObject<CPrintTicketPart>(u"/Metadata/Job_PT.xml", "<given/>");
    EXPECT_EQ(TicketOf<IFixedDocumentSequence>(package->Parts(given.Get())[1].Get()), "<given/>");
}

TEST_F(XpsPackageTest, EntryStreamsReadSeekAndReadAgain)
{
    std::string error;
    const auto package = OpenPackage(m_Package.Path(), error);
    ASSERT_TRUE(package) << error;
    CComRef<IPartBase> page;
    ASSERT_EQ(package->Parts()[3]->QueryInterface(IPartBase::kIid, page.PutVoid()), S_OK);
    CComRef<IPrintReadStream> stream;
    ASSERT_EQ(page->GetStream(stream.Put()), S_OK);
    const std::string expected = XpsTest::PageMarkup(m_Plan.documents[0].pages[0], 1, 1);
    // Each pass seeks back to 0, so reading the whole stream again in pieces from 1 byte to 1 MiB
    // must always give the page's markup.
    for (const ULONG piece : {1u, 7u, 4096u, 1u << 20})
    {
        ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
        HRESULT result;
        EXPECT_EQ(ReadAll(stream.Get(), piece, result), expected) << piece;
        EXPECT_EQ(result, S_OK);
    }
    uint64_t position = 0;
    // Seeking to the end reports the size; 10 back from there leaves the last 10 bytes, which one
    // 100-byte piece reads.
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position, expected.size());
    ASSERT_EQ(stream->Seek(-10, STREAM_SEEK_CUR, &position), S_OK);
    HRESULT result;
    EXPECT_EQ(ReadAll(stream.Get(), 100, result), expected.substr(expected.size() - 10));
    ASSERT_EQ(stream->Seek(5, STREAM_SEEK_SET, nullptr), S_OK);
    // From offset 5, in pieces of 3, the rest of the page must still arrive whole.
    EXPECT_EQ(ReadAll(stream.Get(), 3, result), expected.substr(5));
}

TEST_F(XpsPackageTest, WrittenBackEveryEntryKeepsItsStoredBytes)
{
    std::string error;
    auto package = OpenPackage(m_Package.Path(), error);
    ASSERT_TRUE(package) << error;
    const CTempFile copy;
    {
        // The copy is truncated and written with Write's default packing and order.
        const int fd = open(copy.Path().c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
        ASSERT_TRUE(package->Write(fd, error)) << error;
        close(fd);
    }
    const auto before = StoredEntries(m_Package.Path());
    const auto after = StoredEntries(copy.Path());
    ASSERT_EQ(after.size(), before.size());
    // Compared by index, so names, order, method and stored bytes must all match.
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].method, before[i].method) << before[i].name;
        EXPECT_TRUE(after[i].stored == before[i].stored) << before[i].name;
    }
    // Nothing was rewritten, so no page is listed as replaced.
    EXPECT_TRUE(package->ReplacedPages().empty());
}

TEST_F(XpsPackageTest, ARewrittenPageIsWrittenWithItsNewMarkup)
{
    std::string error;
    auto package = OpenPackage(m_Package.Path(), error);
    ASSERT_TRUE(package) << error;
    const auto parts = package->Parts();
    const std::string markup = "<FixedPage Width=\"1\" Height=\"1\"/>";
    // An ASSERT inside the lambda returns only from the lambda, not from the test.
    auto rewrite = [&](size_t index, bool close) {
        CComRef<IFixedPage> page;
        ASSERT_EQ(parts[index]->QueryInterface(IFixedPage::kIid, page.PutVoid()), S_OK);
        CComRef<IPrintWriteStream> stream;
        ASSERT_EQ(page->GetWriteStream(stream.Put()), S_OK);
        ULONG written = 0;
        // The markup goes in two writes, 10 bytes then the rest, so the second must append to the
        // first.
        ASSERT_EQ(stream->WriteBytes(markup.data(), 10, &written), S_OK);
        ASSERT_EQ(stream->WriteBytes(markup.data() + 10, static_cast<ULONG>(markup.size() - 10), &written), S_OK);
        if (close)
            stream->Close();
    };
    rewrite(4, true);
    // A rewrite that is never closed leaves its page as it was.
    rewrite(6, false);
    // After Close, reading parts[4], /Documents/1/Pages/2.fpage, gives the new markup. It is the
    // only replaced page, since the rewrite of parts[6] was never closed.
    EXPECT_EQ(ReadPart(parts[4].Get()), markup);
    EXPECT_EQ(package->ReplacedPages(), std::vector<std::string>{"/Documents/1/Pages/2.fpage"});

    const CTempFile copy;
    const int fd = open(copy.Path().c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    ASSERT_TRUE(package->Write(fd, error)) << error;
    close(fd);
    const auto before = StoredEntries(m_Package.Path());
    const auto after = StoredEntries(copy.Path());
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
    {
        ASSERT_EQ(after[i].name, before[i].name);
        // Zip entry names carry no leading slash. The replaced page is checked by its unpacked
        // bytes, since it was packed anew; every other entry, the unclosed rewrite included, keeps
        // its stored bytes.
        if (before[i].name == "Documents/1/Pages/2.fpage")
            EXPECT_EQ(after[i].bytes, markup);
        else
            EXPECT_TRUE(after[i].stored == before[i].stored) << before[i].name;
    }
}

// For a renderer that looks for each part from the archive's start: what the pages share first,
// then the pages in document order (a rewritten one with its new markup, stored), then each
// page's own relationships and print ticket. Every other entry keeps its stored bytes.
TEST_F(XpsPackageTest, ForARendererThePagesComeAfterWhatTheyShare)
{
    std::string error;
    auto package = OpenPackage(m_Package.Path(), error);
    ASSERT_TRUE(package) << error;
    const auto parts = package->Parts();
    CComRef<IFixedPage> page;
    ASSERT_EQ(parts[4]->QueryInterface(IFixedPage::kIid, page.PutVoid()), S_OK);
    CComRef<IPrintWriteStream> stream;
    ASSERT_EQ(page->GetWriteStream(stream.Put()), S_OK);
    const std::string markup = "<FixedPage Width=\"1\" Height=\"1\"/>";
    ULONG written = 0;
    ASSERT_EQ(stream->WriteBytes(markup.data(), static_cast<ULONG>(markup.size()), &written), S_OK);
    stream->Close();

    const CTempFile copy;
    const int fd = open(copy.Path().c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    // CZipPacking::Stored applies to the rewritten page, which must come out uncompressed.
    // CXpsEntryOrder::PagesLast sets the order listed below.
    ASSERT_TRUE(package->Write(fd, error, CZipPacking::Stored, CXpsEntryOrder::PagesLast)) << error;
    close(fd);
    const auto before = StoredEntries(m_Package.Path());
    const auto after = StoredEntries(copy.Path());
    std::vector<std::string> names;
    for (const StoredEntry& entry : after)
        names.push_back(entry.name);
    const std::vector<std::string> expected = {
        "[Content_Types].xml", "_rels/.rels", "FixedDocumentSequence.fdseq", "_rels/FixedDocumentSequence.fdseq.rels",
        "Metadata/Job_PT.xml", "Documents/1/FixedDocument.fdoc", "Documents/2/FixedDocument.fdoc",
        "Documents/2/_rels/FixedDocument.fdoc.rels", "Documents/2/Metadata/Document_PT.xml",
        "Resources/Fonts/DejaVuSans.ttf", "Resources/Images/Tile.png",
        // The pages.
        "Documents/1/Pages/1.fpage", "Documents/1/Pages/2.fpage", "Documents/2/Pages/1.fpage",
        // What belongs to one page.
        "Documents/1/Pages/_rels/1.fpage.rels", "Documents/1/Metadata/Page2_PT.xml",
        "Documents/1/Pages/_rels/2.fpage.rels", "Documents/2/Metadata/Page1_PT.xml",
        "Documents/2/Pages/_rels/1.fpage.rels"};
    EXPECT_EQ(names, expected);
    for (const StoredEntry& entry : after)
    {
        if (entry.name == "Documents/1/Pages/2.fpage")
        {
            EXPECT_EQ(entry.bytes, markup);
            EXPECT_EQ(entry.method, ZIP_CM_STORE);
            continue;
        }
        // The order changed, so each entry is matched to its source by name, not by index.
        const auto same = std::find_if(before.begin(), before.end(),
                                       [&](const StoredEntry& old) { return old.name == entry.name; });
        ASSERT_NE(same, before.end()) << entry.name;
        EXPECT_EQ(entry.method, same->method) << entry.name;
        EXPECT_TRUE(entry.stored == same->stored) << entry.name;
    }
}

TEST_F(XpsPackageTest, APageWithDamagedDataFailsToReadButTheRestOpens)
{
    // The page's stored bytes changed in the middle: its CRC (or its deflate stream) shows it.
    const std::string original = ReadFile(m_Package.Path());
    const std::string page = XpsTest::PageMarkup(m_Plan.documents[0].pages[0], 1, 1);
    const auto entries = StoredEntries(m_Package.Path());
    std::string stored;
    for (const auto& entry : entries)
        if (entry.name == "Documents/1/Pages/1.fpage")
            stored = entry.stored;
    // The first page's stored bytes are located in the raw file.
    const size_t at = original.find(stored);
    ASSERT_NE(at, std::string::npos);
    std::string damaged = original;
    // One byte in the middle of those stored bytes is flipped with a mask. The zip directory and
    // the structure parts are left alone, so the package must still open.
    damaged[at + stored.size() / 2] = static_cast<char>(damaged[at + stored.size() / 2] ^ 0x55);
    const CTempFile file(damaged);
    std::string error;
    const auto package = OpenPackage(file.Path(), error);
    ASSERT_TRUE(package) << error;
    CComRef<IPartBase> part;
    ASSERT_EQ(package->Parts()[3]->QueryInterface(IPartBase::kIid, part.PutVoid()), S_OK);
    CComRef<IPrintReadStream> stream;
    ASSERT_EQ(part->GetStream(stream.Put()), S_OK);
    HRESULT result;
    const std::string read = ReadAll(stream.Get(), 4096, result);
    // Reading fails, and whatever was read before the failure is not the page.
    EXPECT_TRUE(FAILED(result));
    EXPECT_NE(read, page);
}

TEST(XpsPackageRefusalTest, BadPackagesAreRefusedWithAReason)
{
    // A minimal package: root relationships naming the sequence, the sequence naming one document,
    // and that document naming one page. It has no content types entry, and the good case must
    // still open.
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/"
                             "fixedrepresentation\" Target=\"/FixedDocumentSequence.fdseq\"/></Relationships>";
    const std::string sequence = "<FixedDocumentSequence><DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/>"
                                 "</FixedDocumentSequence>";
    // Builds a fixed document with one page reference whose Source is inserted as given, so a case
    // can point it anywhere.
    auto document = [](const std::string& source) {
        return "<FixedDocument><PageContent Source=\"" + source + "\"/></FixedDocument>";
    };
    using Entries = std::vector<std::pair<std::string, std::string>>;
    const Entries good = {{"_rels/.rels", rels},
                          {"FixedDocumentSequence.fdseq", sequence},
                          {"Documents/1/FixedDocument.fdoc", document("Pages/1.fpage")},
                          {"Documents/1/Pages/1.fpage", "<FixedPage Width=\"1\" Height=\"1\"/>"}};
    // with() replaces the entry of that name or, if there is none, appends it; without() drops it.
    // Both start from good each time.
    auto with = [&](const std::string& name, const std::string& bytes) {
        Entries entries = good;
        bool replaced = false;
        for (auto& entry : entries)
            if (entry.first == name)
                entry.second = bytes, replaced = true;
        if (!replaced)
            entries.push_back({name, bytes});
        return entries;
    };
    auto without = [&](const std::string& name) {
        Entries entries;
        for (const auto& entry : good)
            if (entry.first != name)
                entries.push_back(entry);
        return entries;
    };
    struct Case
    {
        Entries entries;
        std::string reason;
    };
    // Each case gives text expected in the error. The good case's empty reason is found at 0, and
    // that package must open. References that climb out of the package or use another scheme are
    // refused, as are an external ticket relationship, entry names with .. or . segments, and two
    // entries whose names differ only in letter case. A structure part padded past
    // kMaxStructurePartBytes is refused by size, and one that is not well formed is reported with
    // its part name in front.
    const Case cases[] = {
        {good, ""},
        {without("_rels/.rels"), "has no fixed document sequence"},
        {with("_rels/.rels", "<Relationships/>"), "has no fixed document sequence"},
        {without("FixedDocumentSequence.fdseq"), "has no part /FixedDocumentSequence.fdseq"},
        {without("Documents/1/Pages/1.fpage"), "has no part /Documents/1/Pages/1.fpage"},
        {with("Documents/1/FixedDocument.fdoc", document("../../../../etc/passwd")), "leaves the package"},
        {with("Documents/1/FixedDocument.fdoc", document("file:///etc/passwd")), "leaves the package"},
        {with("Documents/1/FixedDocument.fdoc", "<FixedDocument><PageContent/></FixedDocument>"), "names no part"},
        {with("_rels/FixedDocumentSequence.fdseq.rels",
              "<Relationships><Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/printticket\" "
              "Target=\"http://example.org/t.xml\" TargetMode=\"External\"/></Relationships>"),
         "outside the package"},
        {with("../evil.txt", "x"), "which is no part name"},
        {with("Documents/./1.fpage", "x"), "which is no part name"},
        {with("documents/1/PAGES/1.fpage", "x"), "two entries named"},
        {with("_rels/.rels", "<!DOCTYPE r [<!ENTITY a \"b\">]>" + rels), "document type declaration"},
        {with("FixedDocumentSequence.fdseq", "<FixedDocumentSequence>"), "/FixedDocumentSequence.fdseq: "},
        {with("Documents/1/FixedDocument.fdoc",
              document("Pages/1.fpage") + "<!--" + std::string(CXpsPackage::kMaxStructurePartBytes, ' ') + "-->"),
         "larger than the 16 MiB"},
    };
    // Each case writes a fresh archive, so its entry names and bytes are exactly those of the
    // case.
    for (const Case& c : cases)
    {
        const CTempFile file;
        WriteZip(file.Path(), c.entries);
        std::string error;
        const auto package = OpenPackage(file.Path(), error);
        // A null package is expected exactly when a reason is given.
        EXPECT_EQ(package == nullptr, !c.reason.empty()) << c.reason << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << "expected \"" << c.reason << "\", got \"" << error << "\"";
    }
}

TEST(XpsPackageRefusalTest, WhatIsNoZipArchiveIsRefused)
{
    XpsTest::PackagePlan plan;
    plan.documents.resize(1);
    plan.documents[0].pages.resize(1);
    const CTempFile whole;
    ASSERT_EQ(XpsTest::WritePackage(plan, whole.Path()), "");
    const std::string bytes = ReadFile(whole.Path());
    // Text that is no zip, an empty file, the first half of a valid package, and all of it but the
    // last 10 bytes; the last two cut into the end record that closes a zip archive. Each must
    // fail as not a readable zip archive.
    for (const std::string& text : {std::string("not a zip"), std::string(), bytes.substr(0, bytes.size() / 2),
                                    bytes.substr(0, bytes.size() - 10)})
    {
        const CTempFile file(text);
        std::string error;
        EXPECT_EQ(OpenPackage(file.Path(), error), nullptr) << text.size();
        EXPECT_NE(error.find("not a readable zip archive"), std::string::npos) << error;
    }
}

TEST_F(XpsPackageTest, WrittenWhileAnotherThreadReadsItsParts)
{
    // The render stage's checks read the pages of a job while the package is written for it.
    XpsTest::PackagePlan plan;
    plan.documents.resize(1);
    // Twelve pages and a 1 MiB image make each Write long enough for the reader thread to overlap
    // it.
    plan.documents[0].pages.resize(12);
    plan.largeImageBytes = 1 << 20;
    const CTempFile input;
    ASSERT_EQ(XpsTest::WritePackage(plan, input.Path()), "");
    std::string error;
    auto package = OpenPackage(input.Path(), error);
    ASSERT_TRUE(package) << error;
    const auto parts = package->Parts();
    std::vector<std::string> expected;
    // Expected contents are read once before writing starts; the document object and any null part
    // get an empty string and are skipped.
    for (const auto& part : parts)
        expected.push_back(part && Uri(part.Get()) != "(document)" ? ReadPart(part.Get()) : "");

    std::atomic<bool> writing{true};
    std::atomic<int> wrongReads{0};
    // Keeps rereading every part while writes run, counting each read whose bytes differ.
    std::thread reader([&] {
        while (writing.load())
            for (size_t i = 0; i < parts.size(); ++i)
                if (!expected[i].empty() && ReadPart(parts[i].Get()) != expected[i])
                    ++wrongReads;
    });
    const CTempFile copy;
    bool written = false;
    // Five writes into the same copy, each truncating it; the first failure stops the loop with
    // its reason in error.
    for (int round = 0; round < 5; ++round)
    {
        const int fd = open(copy.Path().c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
        written = package->Write(fd, error);
        close(fd);
        if (!written)
            break;
    }
    // The flag is cleared and the thread joined before any ASSERT can return, since destroying a
    // joinable std::thread calls std::terminate.
    writing.store(false);
    reader.join();
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(wrongReads.load(), 0);
    const auto before = StoredEntries(input.Path());
    const auto after = StoredEntries(copy.Path());
    ASSERT_EQ(after.size(), before.size());
    // The last copy must match the input entry for entry, both stored and unpacked.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(after[i].stored == before[i].stored && after[i].bytes == before[i].bytes) << before[i].name;
}

} // namespace
