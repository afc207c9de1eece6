/*
 * Case-insensitive comparison and lowering that fold only the ASCII letters A to Z. One
 * per-character template serves both the narrow and the UTF-16 overloads.
 */
#include "base/CaseInsensitive.h"

#include <algorithm>

namespace {

template <typename Char>
Char Lower(Char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
bool Equal(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    // The four-iterator std::equal also compares lengths, so "Ab" equals "aB" but not "ab ".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](Char x, Char y) { return Lower(x) == Lower(y); });
}

} // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return Equal(a, b);
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    return Equal(a, b);
}

std::string LowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower<char>);
    return lower;
}
