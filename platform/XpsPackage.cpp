/*
 * Opens an XPS package from a zip archive and reads its structure: the package relationships
 * naming the fixed document sequence, the sequence's document references, each document's page
 * contents, and the print tickets related to each. Each structure part is a CZipPartSource. A
 * page's write stream appends new markup to one shared unnamed spool file and, once closed without
 * failure, records that byte range as the page's replacement. Write then copies the archive
 * entries unchanged, except replaced pages, which it adds from their spool ranges, in the order
 * asked. Open builds the state that every other call reads.
 */
#include "XpsPackage.h"

#include "StreamSeek.h"
#include "XpsPartNames.h"
#include "ZelCStringConversions.h"
#include "ZipArchive.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

// Relationship types of XPS 1.0 and of its standardised form.
bool IsFixedRepresentation(std::string_view type)
{
    return type == "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" ||
           type == "http://schemas.openxps.org/oxps/v1.0/fixedrepresentation";
}

bool IsPrintTicket(std::string_view type)
{
    return type == "http://schemas.microsoft.com/xps/2005/06/printticket" ||
           type == "http://schemas.openxps.org/oxps/v1.0/printticket";
}

// An entry name that can be a part's: segments separated by "/", none of them empty, "." or
// "..", no backslash; a trailing "/" marks a folder entry.
bool IsPartEntryName(std::string_view name)
{
    // A leading "/" is refused because part names get their own "/" prefixed; backslashes and NULs
    // never belong to a part name.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    // Only one trailing "/" is dropped, so "a//" still ends in an empty segment and is refused.
    if (name.back() == '/')
        name.remove_suffix(1);
    size_t start = 0;
    // The test is <= so that a final empty segment is checked too; for "a/b" the segments are "a"
    // (0 to 1) and "b" (2 to 3), then start is 4 and the loop ends.
    while (start <= name.size())
    {
        const size_t slash = std::min(name.find('/', start), name.size());
        const std::string_view segment = name.substr(start, slash - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = slash + 1;
    }
    return true;
}

// The relationships part of a part: "/a/b.fpage" has "/a/_rels/b.fpage.rels".
std::string RelationshipsOf(std::string_view part)
{
    // Without a slash npos + 1 wraps to 0, so the whole text is the file name and no folder
    // precedes _rels.
    const size_t slash = part.rfind('/');
    return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

// Calls `visit` with the local name and the attributes of every element of an XML text.
// False with the reason when the text is not well-formed or has a document type declaration.
bool ForEachElement(const std::string& xml,
                    const std::function<void(std::string_view, const char** attributes)>& visit, std::string& error)
{
    struct Context
    {
        const std::function<void(std::string_view, const char**)>* visit;
        XML_Parser parser;
        bool doctype = false;
    };
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return error = "out of memory", false;
    Context context{&visit, parser};
    XML_SetUserData(parser, &context);
    // Parameter entities are never read, and the first document type declaration stops the parser
    // for good, so no entity it declares is expanded; the doctype flag lets the error name that
    // cause instead of the parser's abort code.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler(parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* context = static_cast<Context*>(data);
        context->doctype = true;
        XML_StopParser(context->parser, XML_FALSE);
    });
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
        // The parser runs without namespace processing, so names arrive with their prefix;
        // everything up to the first colon is dropped, so "x:Relationship" and "Relationship"
        // match alike.
        const std::string_view qualified(name);
        const size_t colon = qualified.find(':');
        (*static_cast<Context*>(data)->visit)(colon == std::string_view::npos ? qualified : qualified.substr(colon + 1),
                                               attributes);
    });
    // The whole text is one final buffer, so every handler has run, with context still alive, once
    // this returns.
    const bool parsed = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    if (!parsed)
        error = context.doctype ? "it has a document type declaration"
                                : std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                                      std::to_string(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    return parsed;
}

const char* Attribute(const char** attributes, std::string_view name)
{
    // Expat lists attributes as alternating names and values ending in a null; the first match
    // wins, and null means the attribute is absent.
    for (const char** pair = attributes; pair[0]; pair += 2)
        if (name == pair[0])
            return pair[1];
    return nullptr;
}

// Rewritten pages, one after another in an unnamed file. One page is written at a time: each
// write stream takes the spool from its first write until it is closed.
class CSpool
{
public:
    // Takes the descriptor and closes it when the last owner lets go; read streams, write streams
    // and the package share the spool by shared_ptr.
    explicit CSpool(int fd) : m_Fd(fd) {}
    ~CSpool() { close(m_Fd); }

    static std::shared_ptr<CSpool> Create(const std::string& folder, std::string& error)
    {
        // O_TMPFILE makes a file with no name in folder, which vanishes with its last descriptor;
        // O_RDWR because read streams pread back what writers pwrite.
        int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            // Filesystems without unnamed files: a named one, gone from its folder at once.
            std::string pattern = folder + "/.tev-spool-XXXXXX";
            fd = mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0)
                unlink(pattern.c_str());
        }
        if (fd < 0)
        {
            error = "cannot make a spool file in " + folder + ": " + std::strerror(errno);
            return nullptr;
        }
        return std::make_shared<CSpool>(fd);
    }

    int Fd() const { return m_Fd; }

    // Appends for the writer `owner`; the offset where its bytes began, via start.
    HRESULT Append(const void* owner, const void* bytes, size_t count, uint64_t& start)
    {
        const std::lock_guard lock(m_Lock);
        // A second stream writing while another holds the spool is refused rather than
        // interleaving its bytes into the first page's range.
        if (m_Writer && m_Writer != owner)
            return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
        // Only a writer's first append sets start; its later ones continue at m_End, right after
        // its earlier bytes, since no other writer can append in between.
        if (!m_Writer)
        {
            m_Writer = owner;
            start = m_End;
        }
        for (size_t done = 0; done < count;)
        {
            // Partial writes are continued and EINTR retried, always at m_End, which advances with
            // each byte written.
            const ssize_t n = pwrite(m_Fd, static_cast<const char*>(bytes) + done, count - done,
                                     static_cast<off_t>(m_End));
            if (n < 0 && errno == EINTR)
                continue;
            // A write of nothing or ENOSPC reports a full disk, any other error E_FAIL; bytes
            // written before the failure stay counted in m_End.
            if (n <= 0)
                return n < 0 && errno != ENOSPC ? E_FAIL : HRESULT_FROM_WIN32(ERROR_DISK_FULL);
            done += static_cast<size_t>(n);
            m_End += static_cast<uint64_t>(n);
        }
        return S_OK;
    }

    // The writer is done; the next may begin. The end of its bytes.
    uint64_t Release(const void* owner)
    {
        const std::lock_guard lock(m_Lock);
        // A stream that does not hold the spool changes nothing; the end is still returned, which
        // is where an empty replacement starts.
        if (m_Writer == owner)
            m_Writer = nullptr;
        return m_End;
    }

private:
    const int m_Fd;
    std::mutex m_Lock;
    const void* m_Writer = nullptr;
    uint64_t m_End = 0;
};

// The bytes [offset, offset + length) of the spool.
class CSpoolReadStream final : public CComObject<IPrintReadStream>
{
public:
    CSpoolReadStream(std::shared_ptr<CSpool> spool, uint64_t offset, uint64_t length)
        : m_Spool(std::move(spool)), m_Offset(offset), m_Length(length)
    {
    }

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override
    {
        if (!SeekTarget(m_Position, m_Length, move, origin, m_Position))
            return E_INVALIDARG;
        if (newPosition)
            *newPosition = m_Position;
        return S_OK;
    }

    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override
    {
        if (!read || !endOfFile || (!buffer && requested))
            return E_POINTER;
        // count is clamped to the rest of the range: length 100, position 90 and 50 requested give
        // 10; at or past the end it is 0.
        const auto count =
            static_cast<ULONG>(std::min<uint64_t>(requested, m_Position < m_Length ? m_Length - m_Position : 0));
        for (ULONG done = 0; done < count;)
        {
            // Positions are relative to the range, so the spool offset is m_Offset plus the
            // position.
            const ssize_t n = pread(m_Spool->Fd(), static_cast<char*>(buffer) + done, count - done,
                                    static_cast<off_t>(m_Offset + m_Position + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return E_FAIL;
            done += static_cast<ULONG>(n);
        }
        // End of file means fewer bytes than asked: a read ending exactly at the end reports
        // FALSE, and the next one returns 0 with TRUE.
        m_Position += count;
        *read = count;
        *endOfFile = count < requested ? TRUE : FALSE;
        return S_OK;
    }

private:
    std::shared_ptr<CSpool> m_Spool;
    const uint64_t m_Offset;
    const uint64_t m_Length;
    uint64_t m_Position = 0;
};

// A part stored in the package's archive, whose bytes a page's rewrite may replace.
class CZipPartSource final : public CPartSource, public std::enable_shared_from_this<CZipPartSource>
{
public:
    struct Range
    {
        uint64_t offset;
        uint64_t length;
    };

    // The URI is the entry name with a leading "/", the part's name in the package.
    CZipPartSource(std::shared_ptr<CZipInput> input, size_t index, std::shared_ptr<CSpool> spool)
        : m_Input(std::move(input)), m_Index(index), m_Spool(std::move(spool)),
          m_Uri(AtoW("/" + m_Input->Entries()[index].name))
    {
    }

    HRESULT GetUri(BSTR* uri) const override
    {
        if (!uri)
            return E_POINTER;
        *uri = SysAllocStringLen(m_Uri.data(), static_cast<uint32_t>(m_Uri.size()));
        return *uri ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT GetStream(IPrintReadStream** stream) const override
    {
        if (!stream)
            return E_POINTER;
        // After a successful rewrite the part's bytes come from its spool range, otherwise from
        // the archive entry.
        if (const std::optional<Range> range = Replacement())
            *stream = MakeComObject<CSpoolReadStream>(m_Spool, range->offset, range->length).Detach();
        else
            *stream = m_Input->OpenEntry(m_Index).Detach();
        return S_OK;
    }

    HRESULT GetWriteStream(IPrintWriteStream** stream) override;

    void Replace(Range range)
    {
        // The range is locked on both sides so a reader never sees a half-stored one while a write
        // stream closes.
        const std::lock_guard lock(m_Lock);
        m_Replacement = range;
    }
    std::optional<Range> Replacement() const
    {
        const std::lock_guard lock(m_Lock);
        return m_Replacement;
    }
    size_t Index() const { return m_Index; }

private:
    std::shared_ptr<CZipInput> m_Input;
    const size_t m_Index;
    std::shared_ptr<CSpool> m_Spool;
    const std::u16string m_Uri;
    mutable std::mutex m_Lock;
    std::optional<Range> m_Replacement;
};

// A page's new markup into the spool; it becomes the page's markup when closed.
class CSpoolWriteStream final : public CComObject<IPrintWriteStream>
{
public:
    CSpoolWriteStream(std::shared_ptr<CSpool> spool, std::shared_ptr<CZipPartSource> page)
        : m_Spool(std::move(spool)), m_Page(std::move(page))
    {
    }

    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override
    {
        if (!written || (!buffer && count))
            return E_POINTER;
        *written = 0;
        // A closed stream takes no more bytes, and after a failure each write returns that failure
        // again, so the page is never completed from partial markup.
        if (m_Closed)
            return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
        if (FAILED(m_Failure))
            return m_Failure;
        // Append fills start only when this stream first takes the spool; m_Start keeps it for
        // Close.
        uint64_t start = m_Start;
        m_Failure = m_Spool->Append(this, buffer, count, start);
        if (FAILED(m_Failure))
            return m_Failure;
        if (!m_Started)
        {
            m_Start = start;
            m_Started = true;
        }
        *written = count;
        return S_OK;
    }

    // A stream that failed, or was never closed, leaves the page as it was.
    void Close() override
    {
        if (m_Closed)
            return;
        m_Closed = true;
        const uint64_t end = m_Spool->Release(this);
        // A stream that never wrote gets the empty range at the spool's end, {end, 0}, so closing
        // without writing leaves the page empty.
        if (SUCCEEDED(m_Failure))
            m_Page->Replace({m_Started ? m_Start : end, m_Started ? end - m_Start : 0});
    }

private:
    // Dropping a stream without Close frees the spool for the next page and leaves this page's
    // markup as it was.
    ~CSpoolWriteStream() override { m_Spool->Release(this); }

    std::shared_ptr<CSpool> m_Spool;
    std::shared_ptr<CZipPartSource> m_Page;
    bool m_Started = false;
    bool m_Closed = false;
    uint64_t m_Start = 0;
    HRESULT m_Failure = S_OK;
};

HRESULT CZipPartSource::GetWriteStream(IPrintWriteStream** stream)
{
    // shared_from_this needs this source to be owned by a shared_ptr, as CState::Source makes each
    // one.
    if (!stream)
        return E_POINTER;
    *stream = MakeComObject<CSpoolWriteStream>(m_Spool, shared_from_this()).Detach();
    return S_OK;
}

} // namespace

struct CXpsPackage::CState
{
    struct Page
    {
        std::shared_ptr<CZipPartSource> source;
        std::shared_ptr<CZipPartSource> ticket;
    };
    struct Document
    {
        std::shared_ptr<CZipPartSource> source;
        std::shared_ptr<CZipPartSource> ticket;
        std::vector<Page> pages;
    };

    std::shared_ptr<CZipInput> input;
    std::shared_ptr<CSpool> spool;
    std::unordered_map<std::string, size_t> entries; // lower-case part name -> entry
    std::shared_ptr<CZipPartSource> sequence;
    // The package's relationships name no fixed document sequence: no XPS document.
    bool noSequence = false;
    std::shared_ptr<CZipPartSource> sequenceTicket;
    std::vector<Document> documents;

    std::optional<size_t> Find(std::string_view partName) const
    {
        // Keys and lookups go through the same LowerPartName, so part names match whatever their
        // letter case.
        const auto found = entries.find(LowerPartName(partName));
        return found == entries.end() ? std::nullopt : std::optional<size_t>(found->second);
    }

    std::shared_ptr<CZipPartSource> Source(size_t index) const
    {
        // Each call makes a new source; the structure keeps the ones made while reading, and
        // replacements live on those objects.
        return std::make_shared<CZipPartSource>(input, index, spool);
    }

    bool ReadStructurePart(const std::string& partName, std::string& xml, std::string& error) const
    {
        const std::optional<size_t> index = Find(partName);
        if (!index)
            return error = "the package has no part " + partName, false;
        // Structure parts are read whole, up to kMaxStructurePartBytes; the failure text is
        // ReadEntry's.
        return input->ReadEntry(*index, kMaxStructurePartBytes, xml, error);
    }

    // The part that the first relationship of a matching type in the relationships of
    // `source` names; nullptr when there is none (or no relationships part). `only`, for the
    // package's fixed document sequence: a second one is refused (renderers take the last where
    // this reader takes the first, so the pages printed would not be the pages filtered).
    template <typename IsType>
    bool FindRelated(const std::string& source, IsType isType, std::shared_ptr<CZipPartSource>& related,
                     std::string& error, bool only = false) const
    {
        related = nullptr;
        const std::string relationships = source == "/" ? "/_rels/.rels" : RelationshipsOf(source);
        // No relationships part is not an error: related stays null and the caller decides.
        if (!Find(relationships))
            return true;
        std::string xml;
        if (!ReadStructurePart(relationships, xml, error))
            return false;
        std::optional<std::string> target;
        std::string targetError;
        const bool parsed = ForEachElement(
            xml,
            [&](std::string_view name, const char** attributes) {
                const char* type = Attribute(attributes, "Type");
                const char* reference = Attribute(attributes, "Target");
                const char* mode = Attribute(attributes, "TargetMode");
                // After the first error the rest is skipped; elements without Type or Target, or
                // of another type, are ignored.
                if (!targetError.empty() || name != "Relationship" || !type || !reference || !isType(type))
                    return;
                // Later matches are ignored, except for the package's sequence, where any second
                // one is an error.
                if (target)
                {
                    if (only)
                        targetError = "it names more than one fixed document sequence; packages of one are printed";
                    return;
                }
                if (mode && std::string_view(mode) == "External")
                {
                    targetError = "it names a part outside the package (" + std::string(reference) + ")";
                    return;
                }
                // The reference is resolved against the source's own name; no result is refused as
                // leaving the package.
                target = ResolvePartReference(source, reference);
                if (!target)
                    targetError = "its reference " + std::string(reference) + " leaves the package";
            },
            error);
        // The error names the relationships part, followed by either the parser's reason or the
        // first refused relationship.
        if (!parsed || !targetError.empty())
            return error = relationships + ": " + (parsed ? targetError : error), false;
        if (!target)
            return true;
        const std::optional<size_t> index = Find(*target);
        // A target that resolves but names no entry is an error, not a missing relationship.
        if (!index)
            return error = "the package has no part " + *target + " (named by " + relationships + ")", false;
        related = Source(*index);
        return true;
    }

    // The parts that the elements `element` of `partName` name in their attribute `attribute`.
    bool References(const std::string& partName, std::string_view element, std::vector<size_t>& parts,
                    std::string& error) const
    {
        std::string xml;
        if (!ReadStructurePart(partName, xml, error))
            return false;
        std::string referenceError;
        const bool parsed = ForEachElement(
            xml,
            [&](std::string_view name, const char** attributes) {
                // Every `element` must name a part in Source, resolved against partName; parts are
                // kept in document order, repeats included.
                const char* reference = Attribute(attributes, "Source");
                if (!referenceError.empty() || name != element)
                    return;
                if (!reference)
                {
                    referenceError = "a " + std::string(element) + " names no part";
                    return;
                }
                const std::optional<std::string> target = ResolvePartReference(partName, reference);
                if (!target)
                    referenceError = "its reference " + std::string(reference) + " leaves the package";
                else if (const std::optional<size_t> index = Find(*target))
                    parts.push_back(*index);
                else
                    referenceError = "the package has no part " + *target;
            },
            error);
        // Errors are prefixed with the structure part that holds the reference.
        if (!parsed || !referenceError.empty())
            return error = partName + ": " + (parsed ? referenceError : error), false;
        return true;
    }

    std::string PartName(const std::shared_ptr<CZipPartSource>& source) const
    {
        // The part name is the entry name with a leading "/", the same text the sources' URIs
        // carry.
        return "/" + input->Entries()[source->Index()].name;
    }

    // The indexes of the archive's entries in the order asked.
    std::vector<size_t> EntryOrder(CXpsEntryOrder order) const
    {
        const size_t count = input->Entries().size();
        std::vector<size_t> indexes;
        indexes.reserve(count);
        if (order == CXpsEntryOrder::AsRead)
        {
            for (size_t i = 0; i < count; ++i)
                indexes.push_back(i);
            return indexes;
        }
        // 0: ahead of the pages, 1: a page, 2: a page's own.
        std::vector<int> group(count, 0);
        std::vector<size_t> pages;
        for (const Document& document : documents)
            for (const Page& page : document.pages)
            {
                const size_t index = page.source->Index();
                // A page entry is listed once, in reading order, even if a later document names it
                // again.
                if (group[index] != 1)
                    pages.push_back(index);
                group[index] = 1;
            }
        for (const Document& document : documents)
            for (const Page& page : document.pages)
            {
                // Only entries still in group 0 move to 2, so a page's ticket that is itself a
                // page stays among the pages.
                if (page.ticket && group[page.ticket->Index()] == 0)
                    group[page.ticket->Index()] = 2;
                if (const std::optional<size_t> relationships = Find(RelationshipsOf(PartName(page.source))))
                    if (group[*relationships] == 0)
                        group[*relationships] = 2;
            }
        // The result is group 0 in archive order, the pages in reading order, then page tickets
        // and page relationships in archive order; archive [/_rels/.rels, seq, doc, p2, p1, p1
        // rels] with pages p1, p2 gives [.rels, seq, doc, p1, p2, p1 rels].
        for (size_t i = 0; i < count; ++i)
            if (group[i] == 0)
                indexes.push_back(i);
        indexes.insert(indexes.end(), pages.begin(), pages.end());
        for (size_t i = 0; i < count; ++i)
            if (group[i] == 2)
                indexes.push_back(i);
        return indexes;
    }

    bool ReadStructure(std::string& error)
    {
        // Every entry must be a valid part name, unique ignoring letter case, before any
        // relationship is followed, so Find maps each part name to one entry.
        for (size_t i = 0; i < input->Entries().size(); ++i)
        {
            const std::string& name = input->Entries()[i].name;
            if (!IsPartEntryName(name))
                return error = "the package has an entry named \"" + name + "\", which is no part name", false;
            if (!entries.emplace(LowerPartName("/" + name), i).second)
                return error = "the package has two entries named /" + name + " (part names ignore letter case)",
                       false;
        }
        // only is set here: a package naming two sequences is refused.
        if (!FindRelated("/", IsFixedRepresentation, sequence, error, true))
            return false;
        if (!sequence)
        {
            // Recorded so Open can tell a package with no XPS document apart from a broken one.
            noSequence = true;
            return error = "the package has no fixed document sequence (/_rels/.rels names none)", false;
        }
        if (!FindRelated(PartName(sequence), IsPrintTicket, sequenceTicket, error))
            return false;
        std::vector<size_t> documentParts;
        if (!References(PartName(sequence), "DocumentReference", documentParts, error))
            return false;
        // Each part of the structure stands in it once: references repeated would multiply the
        // pages without bound while the structure is read.
        std::unordered_set<size_t> named;
        size_t pageCount = 0;
        for (const size_t documentPart : documentParts)
        {
            // named holds documents and pages alike, so an entry used both as a document and as a
            // page is refused as well.
            if (!named.insert(documentPart).second)
                return error = PartName(sequence) + ": it names the document /" + input->Entries()[documentPart].name +
                               " more than once",
                       false;
            Document document{Source(documentPart), nullptr, {}};
            const std::string name = PartName(document.source);
            std::vector<size_t> pageParts;
            if (!FindRelated(name, IsPrintTicket, document.ticket, error) ||
                !References(name, "PageContent", pageParts, error))
                return false;
            for (const size_t pagePart : pageParts)
            {
                if (!named.insert(pagePart).second)
                    return error = name + ": the page /" + input->Entries()[pagePart].name +
                                   " stands in the package's documents more than once",
                           false;
                // The page limit is checked before the page's relationships are read, so a package
                // over it stops here.
                if (++pageCount > kMaxPages)
                    return error = "the package has more than " + std::to_string(kMaxPages) +
                                   " pages; documents of up to " + std::to_string(kMaxPages) + " pages are printed",
                           false;
                Page page{Source(pagePart), nullptr};
                if (!FindRelated(PartName(page.source), IsPrintTicket, page.ticket, error))
                    return false;
                document.pages.push_back(std::move(page));
            }
            documents.push_back(std::move(document));
        }
        return true;
    }
};

CXpsPackage::CXpsPackage(std::unique_ptr<CState> state) : m_State(std::move(state))
{
}

CXpsPackage::~CXpsPackage() = default;

std::unique_ptr<CXpsPackage> CXpsPackage::Open(int fd, const std::string& spoolFolder, std::string& error,
                                               bool* noDocument)
{
    if (noDocument)
        *noDocument = false;
    auto state = std::make_unique<CState>();
    state->input = CZipInput::Open(fd, error);
    if (!state->input)
    {
        error = "not a readable zip archive: " + error;
        return nullptr;
    }
    // The parts found in the structure take the spool for their new markup.
    state->spool = CSpool::Create(spoolFolder, error);
    bool read = false;
    try
    {
        // A spool that could not be made leaves Create's error and skips the structure.
        read = state->spool && state->ReadStructure(error);
    }
    catch (const std::bad_alloc&)
    {
        // Reading the structure allocates for every reference; running out of memory fails the
        // open with a message instead of leaving it by an exception.
        error = "its structure cannot be read: out of memory";
    }
    if (!read)
    {
        // noDocument is true only when the package's relationships name no sequence, not for any
        // other failure.
        if (noDocument)
            *noDocument = state->noSequence;
        return nullptr;
    }
    return std::unique_ptr<CXpsPackage>(new CXpsPackage(std::move(state)));
}

std::vector<CComRef<IUnknown>> CXpsPackage::Parts(IPartPrintTicket* jobTicket) const
{
    const auto ticket = [](const std::shared_ptr<CZipPartSource>& source) {
        return source ? MakeComObject<CPrintTicketPart>(source) : CComRef<CPrintTicketPart>();
    };
    // Parts come in reading order: the XPS document, the sequence, then each document followed by
    // its pages.
    std::vector<CComRef<IUnknown>> parts;
    parts.emplace_back(MakeComObject<CXpsDocumentPart>().Get());
    // A job ticket given by the caller takes the place of the sequence's own ticket.
    CComRef<IPartPrintTicket> sequenceTicket(jobTicket);
    if (!sequenceTicket)
        sequenceTicket = CComRef<IPartPrintTicket>(ticket(m_State->sequenceTicket).Get());
    parts.emplace_back(MakeComObject<CFixedDocumentSequencePart>(m_State->sequence, sequenceTicket.Get()).Get());
    for (const CState::Document& document : m_State->documents)
    {
        parts.emplace_back(MakeComObject<CFixedDocumentPart>(document.source, ticket(document.ticket).Get()).Get());
        for (const CState::Page& page : document.pages)
            parts.emplace_back(MakeComObject<CFixedPagePart>(page.source, ticket(page.ticket).Get()).Get());
    }
    return parts;
}

bool CXpsPackage::JobTicket(std::string& ticket, std::string& error) const
{
    ticket.clear();
    // With no sequence ticket the result is true and ticket stays empty.
    return !m_State->sequenceTicket ||
           m_State->ReadStructurePart(m_State->PartName(m_State->sequenceTicket), ticket, error);
}

size_t CXpsPackage::DocumentCount() const
{
    return m_State->documents.size();
}

size_t CXpsPackage::PageCount() const
{
    size_t count = 0;
    for (const CState::Document& document : m_State->documents)
        count += document.pages.size();
    return count;
}

std::vector<std::string> CXpsPackage::ReplacedPages() const
{
    std::vector<std::string> names;
    // Only pages whose write stream closed without failure have a replacement.
    for (const CState::Document& document : m_State->documents)
        for (const CState::Page& page : document.pages)
            if (page.source->Replacement())
                names.push_back(m_State->PartName(page.source));
    return names;
}

std::set<size_t> CXpsPackage::PageEntries() const
{
    std::set<size_t> entries;
    for (const CState::Document& document : m_State->documents)
        for (const CState::Page& page : document.pages)
            entries.insert(page.source->Index());
    return entries;
}

bool CXpsPackage::Write(int fd, std::string& error, CZipPacking pages, CXpsEntryOrder order)
{
    // The last replacement of each entry (a page may be referred to twice).
    std::unordered_map<size_t, CZipPartSource::Range> replaced;
    // Later pages overwrite earlier ones of the same entry, so the last replacement wins.
    for (const CState::Document& document : m_State->documents)
        for (const CState::Page& page : document.pages)
            if (const auto range = page.source->Replacement())
                replaced[page.source->Index()] = *range;

    CZipOutput output(fd);
    const auto& entries = m_State->input->Entries();
    // EntryOrder lists every entry once, so each one is written once.
    for (const size_t i : m_State->EntryOrder(order))
    {
        const auto range = replaced.find(i);
        // Unreplaced entries are copied as stored; a replaced page is added from its spool range
        // under its own name and modification time, packed as `pages` says.
        const bool added = range == replaced.end()
                               ? output.CopyEntry(*m_State->input, i, error)
                               : output.AddSpooled(entries[i].name, m_State->spool->Fd(), range->second.offset,
                                                   range->second.length, entries[i].modified, pages, error);
        if (!added)
        {
            // The error is prefixed with the failing part's name.
            error = "/" + entries[i].name + ": " + error;
            return false;
        }
    }
    // Close finishes the archive; its failure fails the write.
    return output.Close(error);
}
