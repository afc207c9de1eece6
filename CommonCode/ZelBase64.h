// Base64 with the standard alphabet, "=" fill and no line breaks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZelBase64 {

std::string Encode(const uint8_t* bytes, size_t count);
// Decodes text; blanks, tabs and line breaks between characters are skipped. Returns false
// for any other character outside the alphabet, a misplaced "=" or a length that is not a
// whole number of four-character groups.
bool Decode(std::string_view text, std::vector<uint8_t>& bytes);

} // namespace ZelBase64
