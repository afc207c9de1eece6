// Comparisons of names and words that ignore the case of ASCII letters (driver names, host
// names, MAC addresses, print ticket and settings words); other bytes and units compare exactly.
#pragma once

#include <string>
#include <string_view>

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);
// ASCII letters lowered, everything else unchanged.
std::string LowerCase(std::string_view text);
