// The settings text form: a whole settings document as one line of "|"-separated tokens,
// led by a checksum over everything it carries. Frequent words travel as one-letter codes
// (SettingsVocabulary.h); protected keys travel only in protected form.
//
//   <checksum>|<id>|<value>|<id>|<value>|...      e.g. "...|0|Settings|33|l|"
//
// A "|" inside a value is doubled; a value that is itself a code is written twice.
#pragma once

#include <string>
#include <string_view>

class SettingsDocument;

// Also normalises the document's name: trimmed and cut to 100 bytes, in the document too.
std::string WriteSettingsText(SettingsDocument& document);

// True when the text is well formed and its checksum matches; then the document holds exactly
// the values of the text. A text that is not valid leaves the document as it was, so that no
// caller can go on with a damaged or partly read document.
bool ReadSettingsText(std::string_view text, SettingsDocument& document);
