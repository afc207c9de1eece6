// What ghostscript makes of a PostScript file, for tests that check where pages went: the size
// of each page and the bounding box of what it shows, in points.
#pragma once

#include "TevPrintRun.h"

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

struct RenderedPage
{
    int width = 0;  // points
    int height = 0;
    std::array<double, 4> box{};  // left, bottom, right, top
};

// The pages of a PostScript file as ghostscript renders them: their sizes, from the bitmaps of
// one pixel per point, and the bounding boxes of what they show.
inline std::vector<RenderedPage> GhostscriptPages(const std::string& postscript)
{
    std::vector<RenderedPage> pages;
    const std::string bitmaps = postscript + ".pgm";
    if (RunShell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r72 -sOutputFile='" + bitmaps + "' '" + postscript +
                 "' 2>/dev/null") != 0)
        return pages;
    std::istringstream images(ReadFile(bitmaps));
    for (std::string magic; images >> magic && magic == "P5";)
    {
        // The header's fields, ghostscript's comment line among them.
        std::vector<int> fields;
        while (fields.size() < 3 && images >> std::ws)
        {
            if (images.peek() == '#')
                images.ignore(1 << 10, '\n');
            else if (int field = 0; images >> field)
                fields.push_back(field);
        }
        if (fields.size() < 3)
            break;
        images.ignore(1);
        images.ignore(static_cast<std::streamsize>(fields[0]) * fields[1]);
        pages.push_back({fields[0], fields[1], {}});
    }
    const std::string measures = postscript + ".bbox";
    RunShell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + postscript + "' 2>'" + measures + "'");
    std::istringstream lines(ReadFile(measures));
    size_t page = 0;
    for (std::string line; std::getline(lines, line) && page < pages.size();)
    {
        std::array<double, 4>& box = pages[page].box;
        if (std::sscanf(line.c_str(), "%%%%HiResBoundingBox: %lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]) == 4)
            ++page;
    }
    return pages;
}
