// The words that occur as settings values, each abbreviated to a one-letter code in the
// settings text form. Codes and words compare byte-wise and case-sensitively ("a" is not "A",
// "portrait" is not abbreviated). The table is constant for the life of the process.
#pragma once

#include <optional>
#include <string_view>

namespace SettingsVocabulary {

std::optional<std::string_view> WordOfCode(std::string_view code);
std::optional<std::string_view> CodeOfWord(std::string_view word);

} // namespace SettingsVocabulary
