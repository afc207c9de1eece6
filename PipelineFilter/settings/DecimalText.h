// Decimal integers inside settings values and print tickets, read and written the same way
// whatever the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace DecimalText {

// Base-10 parsing as the settings and tickets expect it: leading white space, an optional sign,
// then digits up to the first other byte. No digits gives 0; a value outside the signed 32-bit
// range is held at the nearest end of it.
int32_t ParseInt32(std::string_view text);

std::string FormatInt32(int32_t value);

} // namespace DecimalText
