// Finding a literal marker in a large byte range, as the PostScript rewriter does over every
// window of the job: a filter on the marker's first and last byte looks at many positions at a
// time, and only positions that pass both are compared in full.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// The first position of `marker` in `text`, or std::string_view::npos. An empty marker is
// found at 0, like std::string_view::find.
size_t FindMarker(std::string_view text, std::string_view marker);

// The builds of the search this processor can run, the one FindMarker takes first; all of them
// answer the same, so each can be checked against the others.
using MarkerSearchBuild = size_t (*)(std::string_view text, std::string_view marker);
std::vector<MarkerSearchBuild> MarkerSearchBuilds();
