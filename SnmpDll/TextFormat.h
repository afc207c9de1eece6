// printf-style formatting into UTF-16 texts. Arguments for "%s" are UTF-8; use Narrow() to
// pass a UTF-16 text. Numbers are formatted in the C locale whatever the process set.
#pragma once

#include <string>
#include <string_view>

std::u16string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// UTF-8 form of a UTF-16 text, for "%s".
std::string Narrow(std::u16string_view text);
