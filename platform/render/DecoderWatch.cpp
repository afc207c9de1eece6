/*
 * Interposes on the calls that hand libpng, libjpeg and libtiff their error handlers. Each wrapper
 * finds the real function with dlsym(RTLD_NEXT) and installs its own handler in the caller's
 * place. It keeps the caller's handler in a table keyed by the decoder state (the png struct, or
 * the jpeg error manager), or in one slot for libtiff. Each replacement handler adds one to
 * g_Failures, then passes the error on to the kept handler. Failures reads that count.
 */
#include "DecoderWatch.h"

#include <cstdio>
#include <dlfcn.h>
// jpeglib.h needs FILE declared before it.
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

std::atomic<uint64_t> g_Failures{0};

// The handlers the decoders' callers gave, by the decoder state they belong to.
std::mutex g_Lock;
// Keyed by the png struct pointer, which libpng hands to PngError.
std::unordered_map<const void*, png_error_ptr> g_PngHandlers;
// Keyed by the error manager pointer, since that is what JpegError can reach from its argument.
std::unordered_map<const void*, void (*)(j_common_ptr)> g_JpegHandlers;
TIFFErrorHandler g_TiffHandler = nullptr;

template <typename Function>
Function Next(const char* name)
{
    // RTLD_NEXT finds the next definition after this object, which is the library's own function;
    // the result is null when there is none, and each wrapper checks for that.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void PngError(png_structp png, png_const_charp message)
{
    g_Failures.fetch_add(1);
    png_error_ptr handler = nullptr;
    {
        const std::lock_guard lock(g_Lock);
        const auto found = g_PngHandlers.find(png);
        if (found != g_PngHandlers.end())
            handler = found->second;
    }
    // The caller's handler normally longjmps itself; png_longjmp is reached only when it returns
    // or none was given.
    if (handler)
        handler(png, message);
    // A handler must not return: none given, the decoder's own way out.
    png_longjmp(png, 1);
}

void JpegError(j_common_ptr state)
{
    g_Failures.fetch_add(1);
    void (*handler)(j_common_ptr) = nullptr;
    {
        const std::lock_guard lock(g_Lock);
        const auto found = g_JpegHandlers.find(state->err);
        if (found != g_JpegHandlers.end())
            handler = found->second;
    }
    if (handler)
        handler(state);
}

void TiffError(const char* module, const char* format, va_list arguments)
{
    g_Failures.fetch_add(1);
    if (g_TiffHandler)
        g_TiffHandler(module, format, arguments);
}

} // namespace

uint64_t DecoderWatch::Failures()
{
    return g_Failures.load();
}

// Seen by the libraries the program loads, which call these by name.
#define TEV_REPLACES __attribute__((visibility("default")))

extern "C" {

TEV_REPLACES png_structp png_create_read_struct(png_const_charp version, png_voidp errorPointer,
                                                png_error_ptr errorHandler, png_error_ptr warningHandler)
{
    // Resolved once, on the first call, through the static's initialisation.
    static const auto next = Next<png_structp (*)(png_const_charp, png_voidp, png_error_ptr, png_error_ptr)>(
        "png_create_read_struct");
    if (!next)
        return nullptr;
    // libpng gets PngError in place of the caller's handler, while errorPointer still goes through
    // unchanged.
    png_structp png = next(version, errorPointer, PngError, warningHandler);
    if (png)
    {
        const std::lock_guard lock(g_Lock);
        g_PngHandlers[png] = errorHandler;
    }
    return png;
}

TEV_REPLACES void png_destroy_read_struct(png_structpp png, png_infopp info, png_infopp endInfo)
{
    static const auto next = Next<void (*)(png_structpp, png_infopp, png_infopp)>("png_destroy_read_struct");
    if (png && *png)
    {
        const std::lock_guard lock(g_Lock);
        // Erased before the struct is freed, so that a later struct at the same address does not
        // pick up this handler.
        g_PngHandlers.erase(*png);
    }
    if (next)
        next(png, info, endInfo);
}

TEV_REPLACES void jpeg_CreateDecompress(j_decompress_ptr state, int version, size_t size)
{
    static const auto next = Next<void (*)(j_decompress_ptr, int, size_t)>("jpeg_CreateDecompress");
    // The JpegError test stops a second create with the same error manager from storing JpegError
    // as its own handler, which would recurse. This is done before the real call, because that
    // call may already report errors through error_exit.
    if (state->err && state->err->error_exit != JpegError)
    {
        const std::lock_guard lock(g_Lock);
        g_JpegHandlers[state->err] = state->err->error_exit;
        state->err->error_exit = JpegError;
    }
    if (next)
        next(state, version, size);
}

TEV_REPLACES TIFFErrorHandler TIFFSetErrorHandler(TIFFErrorHandler handler)
{
    static const auto next = Next<TIFFErrorHandler (*)(TIFFErrorHandler)>("TIFFSetErrorHandler");
    // libtiff always gets TiffError; the caller gets back its own earlier handler, never
    // TiffError.
    const TIFFErrorHandler previous = g_TiffHandler;
    g_TiffHandler = handler;
    if (next)
        next(TiffError);
    return previous;
}

} // extern "C"
