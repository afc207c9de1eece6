#include "RenderChecks.h"

#include "ImageHeader.h"
#include "RenderText.h"
#include "ZipArchive.h"

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct CParserFree
{
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// A part's stream as the image header reader takes its bytes.
class CStreamSource final : public CByteSource
{
public:
    explicit CStreamSource(CComRef<IPrintReadStream> entry) : m_Entry(std::move(entry)) {}

    size_t Read(void* buffer, size_t count) override
    {
        size_t got = 0;
        BOOL end = FALSE;
        while (got < count && !end)
        {
            ULONG read = 0;
            const auto asked = static_cast<ULONG>(std::min<size_t>(count - got, 1u << 20));
            if (FAILED(m_Entry->ReadBytes(static_cast<char*>(buffer) + got, asked, &read, &end)) || read == 0)
                break;
            got += read;
        }
        return got;
    }

    bool Seek(uint64_t position) override
    {
        uint64_t reached = 0;
        return SUCCEEDED(m_Entry->Seek(static_cast<int64_t>(position), STREAM_SEEK_SET, &reached)) &&
               reached == position;
    }

private:
    CComRef<IPrintReadStream> m_Entry;
};

struct CNesting
{
    XML_Parser m_Parser;
    uint32_t m_Depth = 0;
    uint32_t m_Limit;
    bool m_TooDeep = false;
};

void XMLCALL StartElement(void* data, const XML_Char*, const XML_Char**)
{
    auto* nesting = static_cast<CNesting*>(data);
    if (++nesting->m_Depth > nesting->m_Limit)
    {
        nesting->m_TooDeep = true;
        XML_StopParser(nesting->m_Parser, XML_FALSE);
    }
}

void XMLCALL EndElement(void* data, const XML_Char*)
{
    --static_cast<CNesting*>(data)->m_Depth;
}

bool LooksLikeMarkup(const unsigned char* bytes, size_t count)
{
    size_t i = 0;
    if (count >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        i = 3;
    else if (count >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
        return true;
    while (i < count && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return i < count && bytes[i] == '<';
}

// How deeply the markup nests, read to its end or to the first element beyond the limit.
// Markup that is not well-formed is measured up to its fault: libgxps refuses it there too.
bool NestsTooDeeply(CByteSource& entry, uint32_t limit)
{
    std::unique_ptr<XML_ParserStruct, CParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser)
        throw std::bad_alloc();
    CNesting nesting{parser.get(), 0, limit};
    XML_SetUserData(parser.get(), &nesting);
    XML_SetElementHandler(parser.get(), StartElement, EndElement);
    char buffer[65536];
    while (true)
    {
        const size_t got = entry.Read(buffer, sizeof buffer);
        if (XML_Parse(parser.get(), buffer, static_cast<int>(got), got == 0) != XML_STATUS_OK || got == 0)
            return nesting.m_TooDeep;
    }
}

// A part within the limits: an image no larger than they allow by what its header states, and
// markup that does not nest deeper than they allow.
bool CheckLimits(CByteSource& entry, const std::string& name, const CRenderLimits& limits, std::string& error)
{
    const std::string part = Printable(name);
    uint64_t width = 0;
    uint64_t height = 0;
    const ImageHeader image = ReadImageSize(entry, width, height);
    if (image == ImageHeader::Sized)
    {
        if (width > limits.m_MaxImageSide || height > limits.m_MaxImageSide ||
            width * height > limits.m_MaxImagePixels)
        {
            error = "the image " + part + " is " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels; images up to " + std::to_string(limits.m_MaxImageSide) + " pixels a side and " +
                    std::to_string(limits.m_MaxImagePixels) + " pixels are drawn";
            return false;
        }
        return true;
    }
    if (image == ImageHeader::Unsized)
        return true;
    unsigned char start[64];
    if (!entry.Seek(0))
        return true;
    const size_t got = entry.Read(start, sizeof start);
    if (!LooksLikeMarkup(start, got) || !entry.Seek(0))
        return true;
    if (NestsTooDeeply(entry, limits.m_MaxNesting))
    {
        error = "the markup of " + part + " nests more than " + std::to_string(limits.m_MaxNesting) +
                " elements deep";
        return false;
    }
    return true;
}

// The archive in the file `fd` (which stays the caller's), read through a file description of
// its own, so that several readers do not move each other's file position.
std::shared_ptr<CZipInput> OpenOwnArchive(int fd, std::string& error)
{
    const int own = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0)
    {
        error = std::string("the package cannot be read: ") + std::strerror(errno);
        return nullptr;
    }
    std::shared_ptr<CZipInput> archive = CZipInput::Open(own, error);
    if (!archive)
        error = "the package is no zip archive: " + error;
    return archive;
}

// The entries taken by the checking threads, and the first in the archive's order found beyond a
// limit: its reason is the one given, whichever thread came upon it first.
class CEntryChecks
{
public:
    CEntryChecks(size_t count, const std::set<size_t>& checked)
        : m_Count(count), m_Checked(checked), m_FirstFailure(count)
    {
    }

    // Whether the caller checked the entry already.
    bool Checked(size_t index) const { return m_Checked.count(index) != 0; }

    // The next entry to check; false when none is left before the first failure found.
    bool Take(size_t& index)
    {
        index = m_Next.fetch_add(1);
        return index < m_Count && index < m_FirstFailure.load();
    }

    void Failed(size_t index, std::string reason)
    {
        const std::lock_guard<std::mutex> lock(m_Lock);
        if (index < m_FirstFailure.load())
        {
            m_FirstFailure.store(index);
            m_Reason = std::move(reason);
        }
    }

    // The reason of the first failure; empty when every entry is within the limits.
    const std::string& Reason() const { return m_Reason; }

private:
    const size_t m_Count;
    const std::set<size_t>& m_Checked;
    std::atomic<size_t> m_Next{0};
    std::atomic<size_t> m_FirstFailure;
    std::mutex m_Lock;
    std::string m_Reason;
};

void CheckEntries(CZipInput& archive, CEntryChecks& checks, const CRenderLimits& limits)
{
    try
    {
        size_t index = 0;
        while (checks.Take(index))
        {
            std::string error;
            if (checks.Checked(index))
                continue;
            CStreamSource entry(archive.OpenEntry(index));
            if (!CheckLimits(entry, archive.Entries()[index].name, limits, error))
                checks.Failed(index, std::move(error));
        }
    }
    catch (const std::bad_alloc&)
    {
        checks.Failed(0, "the package cannot be checked: out of memory");
    }
}

} // namespace

bool CheckPartLimits(IPrintReadStream* part, const std::string& name, const CRenderLimits& limits,
                     std::string& error)
{
    CStreamSource source{CComRef<IPrintReadStream>(part)};
    return CheckLimits(source, name, limits, error);
}

bool CheckPackageLimits(int fd, const CRenderLimits& limits, std::string& error, const std::set<size_t>& checked)
{
    const std::shared_ptr<CZipInput> archive = OpenOwnArchive(fd, error);
    if (!archive)
        return false;
    // The stage before the render is mostly done when the package is checked: the markup of
    // its pages is read on as many threads as the machine runs at once, each with an archive of
    // its own (libzip reads an archive from one thread at a time).
    const size_t count = archive->Entries().size();
    const size_t helpers = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()) - 1, count / 8);
    CEntryChecks checks(count, checked);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < helpers; ++i)
    {
        std::shared_ptr<CZipInput> own = OpenOwnArchive(fd, error);
        if (!own)
            break;
        try
        {
            threads.emplace_back([own, &checks, &limits] { CheckEntries(*own, checks, limits); });
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
    CheckEntries(*archive, checks, limits);
    for (std::thread& thread : threads)
        thread.join();
    error = checks.Reason();
    return error.empty();
}
