#include "XpsRender.h"

#include "ImageHeader.h"
#include "ZipArchive.h"

#include <cairo-ps.h>
#include <cairo.h>
#include <expat.h>
#include <gio/gio.h>
#include <libgxps/gxps.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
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

// Page units (1/96 inch) to PostScript points (1/72 inch).
constexpr double kPointsPerUnit = 72.0 / 96.0;

// Words from the package (part names in libgxps's messages) go to a terminal: no control bytes.
std::string Printable(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

std::string Millimetres(double units)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f mm", units * 25.4 / 96.0);
    return text;
}

struct CParserFree
{
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
struct CObjectUnref
{
    void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using CObject = std::unique_ptr<T, CObjectUnref>;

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

struct COutput
{
    IPrintWriteStream* m_Stream;
    // Set when the stage fails: cairo writes its document when the surface goes, and a
    // document of some of the pages must not reach the next stage as if it were whole.
    bool m_Discard = false;
};

cairo_status_t WriteOut(void* closure, const unsigned char* data, unsigned int length)
{
    auto* output = static_cast<COutput*>(closure);
    while (length > 0)
    {
        if (output->m_Discard)
            return CAIRO_STATUS_WRITE_ERROR;
        ULONG written = 0;
        if (FAILED(output->m_Stream->WriteBytes(data, length, &written)) || written == 0 || written > length)
        {
            output->m_Discard = true;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += written;
        length -= written;
    }
    return CAIRO_STATUS_SUCCESS;
}

struct CSurfaceDestroy
{
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CContextDestroy
{
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// libgxps keeps copies of a few attribute texts of the pages it draws that it never frees (some
// bytes a page): not ours to mend, and not to be taken for a leak of ours in sanitized builds.
// glib has no frame pointers, so the stack of such a block as the sanitizer records it ends in
// g_malloc; nothing of ours allocates through glib but libgxps's objects, which are released.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libgxps.so\nleak:g_malloc\n";
}
// The list of the suppressions used would end up among the program's messages.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
#endif

namespace {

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

bool CXpsRenderStage::Fail(std::string reason)
{
    m_Error = std::move(reason);
    return false;
}

bool CXpsRenderStage::Render(IPrintReadStream* package, const std::string& folder, IPrintWriteStream* output,
                             const std::atomic<bool>& running)
{
    m_Pages = 0;
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail("no temporary file for the package can be made in " + folder + ": " + std::strerror(errno));
    struct CCloser
    {
        int fd;
        ~CCloser() { close(fd); }
    } closer{fd};

    std::vector<char> buffer(256 * 1024);
    while (true)
    {
        if (!running.load())
            return Fail("the job was stopped");
        ULONG read = 0;
        BOOL end = FALSE;
        if (FAILED(package->ReadBytes(buffer.data(), static_cast<ULONG>(buffer.size()), &read, &end)) ||
            read > buffer.size())
            return Fail("the package could not be read");
        for (size_t done = 0; done < read;)
        {
            const ssize_t n = write(fd, buffer.data() + done, read - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Fail("the package could not be kept in " + folder + ": " + std::strerror(errno));
            done += static_cast<size_t>(n);
        }
        if (end || read == 0)
            break;
    }
    return Render(fd, output, running);
}

bool CXpsRenderStage::Render(int fd, IPrintWriteStream* output, const std::atomic<bool>& running, bool limitsChecked)
{
    m_Pages = 0;
    m_Error.clear();
    std::string error;
    if (!limitsChecked && !CheckPackageLimits(fd, m_Limits, error))
        return Fail(error);

    // The local file system's own GFile: no modules of other file systems are loaded for it.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    CObject<GFile> file(g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str()));
    GError* failure = nullptr;
    const auto message = [&failure] {
        std::string text = failure ? Printable(failure->message) : "no reason given";
        g_clear_error(&failure);
        return text;
    };
    CObject<GXPSFile> xps(gxps_file_new(file.get(), &failure));
    if (!xps)
        return Fail("the package cannot be read as an XPS document: " + message());

    COutput sink{output};
    std::unique_ptr<cairo_surface_t, CSurfaceDestroy> surface;
    std::unique_ptr<cairo_t, CContextDestroy> context;
    // Whatever ends the stage early, cairo's document of the pages so far goes nowhere.
    struct CDiscardUnlessDone
    {
        COutput& sink;
        bool done = false;
        ~CDiscardUnlessDone()
        {
            if (!done)
                sink.m_Discard = true;
        }
    } guard{sink};

    const unsigned documents = gxps_file_get_n_documents(xps.get());
    for (unsigned d = 0; d < documents; ++d)
    {
        CObject<GXPSDocument> document(gxps_file_get_document(xps.get(), d, &failure));
        if (!document)
            return Fail("document " + std::to_string(d + 1) + " cannot be read: " + message());
        const unsigned pages = gxps_document_get_n_pages(document.get());
        for (unsigned p = 0; p < pages; ++p)
        {
            const std::string which = "page " + std::to_string(p + 1) + " of document " + std::to_string(d + 1);
            if (!running.load())
                return Fail("the job was stopped");
            CObject<GXPSPage> page(gxps_document_get_page(document.get(), p, &failure));
            if (!page)
                return Fail(which + " cannot be read: " + message());
            double width = 0;
            double height = 0;
            gxps_page_get_size(page.get(), &width, &height);
            if (!(width > 0 && height > 0))
                return Fail(which + " has no size");
            if (!(width <= m_Limits.m_MaxPageSide && height <= m_Limits.m_MaxPageSide))
                return Fail(which + " is " + Millimetres(width) + " x " + Millimetres(height) + "; pages up to " +
                            Millimetres(m_Limits.m_MaxPageSide) + " a side are printed");
            if (!surface)
            {
                surface.reset(cairo_ps_surface_create_for_stream(WriteOut, &sink, width * kPointsPerUnit,
                                                                 height * kPointsPerUnit));
                context.reset(cairo_create(surface.get()));
            }
            else
                cairo_ps_surface_set_size(surface.get(), width * kPointsPerUnit, height * kPointsPerUnit);
            cairo_save(context.get());
            cairo_scale(context.get(), kPointsPerUnit, kPointsPerUnit);
            const bool drawn = gxps_page_render(page.get(), context.get(), &failure);
            cairo_restore(context.get());
            if (!drawn)
                return Fail(which + " cannot be drawn: " + message());
            cairo_show_page(context.get());
            if (const cairo_status_t status = cairo_status(context.get()); status != CAIRO_STATUS_SUCCESS)
                return Fail(which + " cannot be drawn: " + cairo_status_to_string(status));
            ++m_Pages;
        }
    }
    if (!surface)
        return Fail("the package has no pages to print");
    context.reset();
    cairo_surface_finish(surface.get());
    if (const cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS)
        return Fail(status == CAIRO_STATUS_WRITE_ERROR ? "the PostScript could not be written"
                                                       : std::string("the PostScript could not be made: ") +
                                                             cairo_status_to_string(status));
    guard.done = true;
    return true;
}
