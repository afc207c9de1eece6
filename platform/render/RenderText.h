// Words of the render stage's messages. Names from a document (part names, the renderers' own
// messages about it) go to a terminal: no control bytes reach it.
#pragma once

#include <cstdio>
#include <string>

inline std::string Printable(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

// A length in points (1/72 inch), in whole millimetres.
inline std::string Millimetres(double points)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f mm", points * 25.4 / 72.0);
    return text;
}
