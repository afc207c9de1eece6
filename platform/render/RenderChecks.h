// The checks of an XPS package against the render stage's limits, made before anything of it is
// drawn, reading every part as the renderer would read it: each part's data must be what its
// entry in the archive says (no more than its stated size, within the size a part may have and
// the ratio to its packed size); markup must read as the renderer reads it (in UTF-8, whatever it
// declares) and nest no deeper than allowed, and its glyph runs must have no empty clusters;
// images must be measurable from their headers (as their decoders read them) and within the
// pixel limits; fonts must be fonts whose tables hold what they claim; and every image and font
// the markup draws with must be a part of the package that is one. A part stored as interleaved
// pieces is read as the renderer reads it, its pieces one after another. The number and size of
// pages are checked as they are drawn.
#pragma once

#include "PrintPipeline.h"
#include "RenderLimits.h"

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// What the checks found in the parts they read that needs the whole package to judge: what each
// part is, and the images and fonts the markup draws with. Filled from several threads.
class CPackageFindings
{
public:
    enum class Kind
    {
        Image,
        Font,
        Other,
    };

    // A part read; its name as in the archive, without a leading "/".
    void Found(const std::string& part, Kind kind);
    // Markup of `user` draws with the part (its name resolved, with a leading "/").
    void Uses(const std::string& user, const std::string& part, Kind kind);
    // Empty when every image and font the markup draws with is a part the package holds as one;
    // else what is missing, for the first such use (by the user's and then the part's name).
    std::string Unresolved() const;

private:
    struct CUse
    {
        std::string user;
        std::string part;
        Kind kind;
    };
    mutable std::mutex m_Lock;
    std::unordered_map<std::string, Kind> m_Parts;
    std::vector<CUse> m_Uses;
};

// Checks the package in the file `fd` (which stays the caller's); false, with the reason in
// error, when it goes beyond a limit or holds what cannot be drawn whole. Entries whose index is
// in `checked` are checked by the caller as it makes the package (CheckPartLimits) and are not
// read again. With findings given, the caller judges them once every part is checked
// (Unresolved); without, the package is judged whole here.
bool CheckPackageLimits(int fd, const CRenderLimits& limits, std::string& error,
                        const std::set<size_t>& checked = {}, CPackageFindings* findings = nullptr);
// Checks one part, read from its stream; name is the part's name in the package (without a
// leading "/"), for the message and the references inside it.
bool CheckPartLimits(IPrintReadStream* part, const std::string& name, const CRenderLimits& limits,
                     std::string& error, CPackageFindings* findings = nullptr);
