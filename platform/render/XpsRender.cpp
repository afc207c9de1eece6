#include "XpsRender.h"

#include "GObjectRef.h"
#include "PostScriptDocument.h"
#include "RenderText.h"

#include <gio/gio.h>
#include <libgxps/gxps.h>

#include <memory>
#include <vector>

namespace {

// Page units (1/96 inch) to PostScript points (1/72 inch).
constexpr double kPointsPerUnit = 72.0 / 96.0;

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


bool CXpsRenderStage::Fail(std::string reason)
{
    m_Error = std::move(reason);
    return false;
}

bool CXpsRenderStage::Render(int fd, int output, const std::atomic<bool>& running, CRenderObserver* observer)
{
    m_Pages = 0;
    m_Error.clear();
    CRenderObserver quiet;
    CRenderObserver& tell = observer ? *observer : quiet;

    // The local file system's own GFile: no modules of other file systems are loaded for it.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    CGObjectRef<GFile> file(g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str()));
    GError* failure = nullptr;
    const auto message = [&failure] {
        std::string text = failure ? Printable(failure->message) : "no reason given";
        g_clear_error(&failure);
        return text;
    };
    CGObjectRef<GXPSFile> xps(gxps_file_new(file.get(), &failure));
    if (!xps)
        return Fail("the package cannot be read as an XPS document: " + message());

    const unsigned documents = gxps_file_get_n_documents(xps.get());
    std::vector<CGObjectRef<GXPSDocument>> opened;
    size_t total = 0;
    for (unsigned d = 0; d < documents; ++d)
    {
        opened.emplace_back(gxps_file_get_document(xps.get(), d, &failure));
        if (!opened.back())
            return Fail("document " + std::to_string(d + 1) + " cannot be read: " + message());
        total += gxps_document_get_n_pages(opened.back().get());
    }
    tell.PagesToDraw(total);

    CPostScriptDocument postScript(output);
    std::string error;
    for (unsigned d = 0; d < documents; ++d)
    {
        GXPSDocument* document = opened[d].get();
        const unsigned pages = gxps_document_get_n_pages(document);
        for (unsigned p = 0; p < pages; ++p)
        {
            const std::string which = "page " + std::to_string(p + 1) + " of document " + std::to_string(d + 1);
            if (!running.load())
                return Fail("the job was stopped");
            CGObjectRef<GXPSPage> page(gxps_document_get_page(document, p, &failure));
            if (!page)
                return Fail(which + " cannot be read: " + message());
            double width = 0;
            double height = 0;
            gxps_page_get_size(page.get(), &width, &height);
            width *= kPointsPerUnit;
            height *= kPointsPerUnit;
            if (!(width > 0 && height > 0))
                return Fail(which + " has no size");
            if (!(width <= m_Limits.m_MaxPageSide && height <= m_Limits.m_MaxPageSide))
                return Fail(which + " is " + Millimetres(width) + " x " + Millimetres(height) + "; pages up to " +
                            Millimetres(m_Limits.m_MaxPageSide) + " a side are printed");
            const size_t number = m_Pages + 1;
            tell.PageStarts(number);
            cairo_t* context = postScript.StartPage(width, height);
            cairo_scale(context, kPointsPerUnit, kPointsPerUnit);
            const bool drawn = gxps_page_render(page.get(), context, &failure);
            if (!drawn)
                return Fail(which + " cannot be drawn: " + message());
            if (!postScript.EndPage(error))
                return Fail(which + " cannot be drawn: " + error);
            if (const std::string shortfall = tell.PageShortfall(number); !shortfall.empty())
                return Fail(which + " could not be drawn whole: " + shortfall);
            ++m_Pages;
            tell.PageDrawn(number);
        }
    }
    if (!postScript.Finish(error))
        return Fail(error);
    return true;
}
