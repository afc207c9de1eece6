/*
 * Turns references found inside package parts into absolute part names, and lowers names so they
 * compare without letter case; both work on ASCII bytes as they stand, with no percent-decoding.
 */
#include "XpsPartNames.h"

#include <algorithm>
#include <vector>

std::string LowerPartName(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::optional<std::string> ResolvePartReference(std::string_view base, std::string_view reference)
{
    // Only the text before the first '#' or '?' counts.
    reference = reference.substr(0, reference.find_first_of("#?"));
    const size_t colon = reference.find(':');
    // A colon before the first slash marks a scheme; with no slash at all any colon counts,
    // because find then returns npos.
    if (reference.empty() || (colon != std::string_view::npos && colon < reference.find('/')))
        return std::nullopt;
    std::string path;
    // A base with no slash gives npos + 1, which is 0, so the reference is taken from the root.
    if (reference.front() != '/')
        path = std::string(base.substr(0, base.rfind('/') + 1));
    path += reference;
    std::vector<std::string_view> segments;
    const std::string_view whole = path;
    for (size_t start = 0; start < whole.size();)
    {
        const size_t slash = std::min(whole.find('/', start), whole.size());
        const std::string_view segment = whole.substr(start, slash - start);
        start = slash + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..")
        {
            // Example: base "/D/x.fdoc" and reference "../../p" give the path "/D/../../p": D is
            // pushed, the first ".." pops it, the second finds nothing to pop and the reference is
            // refused.
            if (segments.empty())
                return std::nullopt;
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    if (segments.empty())
        return std::nullopt;
    std::string resolved;
    for (const std::string_view segment : segments)
        (resolved += '/') += segment;
    return resolved;
}

