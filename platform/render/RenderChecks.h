// The checks of an XPS package against the render stage's limits, made before anything of it is
// drawn: how deeply the markup of each part nests and the pixel size each image states in its
// header. The number and size of pages are checked as they are drawn.
#pragma once

#include "PrintPipeline.h"
#include "RenderLimits.h"

#include <cstddef>
#include <set>
#include <string>

// Checks the package in the file `fd` (which stays the caller's) against the limits; false,
// with the reason in error, when it goes beyond one of them. Entries whose index is in
// `checked` were checked by the caller as it made the package (CheckPartLimits) and are not
// read again.
bool CheckPackageLimits(int fd, const CRenderLimits& limits, std::string& error,
                        const std::set<size_t>& checked = {});
// Checks one part, read from its stream, against the limits; name is the part's name in the
// package, for the message.
bool CheckPartLimits(IPrintReadStream* part, const std::string& name, const CRenderLimits& limits,
                     std::string& error);
