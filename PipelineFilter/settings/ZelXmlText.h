// Marker-based operations on XML text (print tickets, settings text): the filter never runs a
// full XML parser over these texts. Markers are literal byte strings (angle brackets and any
// attributes included); the first occurrence wins and nothing is aware of nesting, so what
// these operations can find decides what the rest of the filter can read and write.
//
// All texts are UTF-8 bytes; comparisons are byte-wise and case-sensitive. An empty marker
// counts as a missing one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZelXmlText {

// The text between the first `open` and the first `close` at or after its end. `inner` is
// cleared first and may come out empty on success.
bool GetTextBetween(std::string_view text, std::string_view open, std::string_view close, std::string& inner);

// The decoded value of the inner element inside the first outer element. An inner element
// written as an empty element ("<name/>", "<name attrs/>") within a short reach of its name
// reads as found and empty. `value` is empty whenever the result is false.
bool GetElementValue(std::string_view text, std::string_view outerOpen, std::string_view outerClose,
                     std::string_view innerOpen, std::string_view innerClose, std::string& value);

// Replaces the value of the inner element inside the first outer element with the encoded
// `value`; an empty inner element is opened up (its attributes are dropped). Never inserts a
// missing element: false leaves `text` unchanged.
bool SetElementValue(std::string& text, std::string_view outerOpen, std::string_view outerClose,
                     std::string_view innerOpen, std::string_view innerClose, std::string_view value);

// The five character entities, ampersand first so that nothing is encoded twice.
std::string EncodeEntities(std::string_view text);
// The same appended to `out` (markup built piece by piece).
void AppendEncodedEntities(std::string_view text, std::string& out);
// Every entity of the input is decoded exactly once; a decoded character is never part of a
// further entity, so DecodeEntities(EncodeEntities(x)) == x.
std::string DecodeEntities(std::string_view text);

// Replaces every non-overlapping occurrence of `from`, left to right; returns how many.
// An empty `from` replaces nothing.
size_t ReplaceAll(std::string& text, std::string_view from, std::string_view to);

// value = value * 31 + byte over the bytes taken as signed 8-bit numbers, 32-bit wrap-around.
// Chaining calls (the result as the next seed) checksums several texts as one.
uint32_t TextChecksum(std::string_view text, uint32_t seed);

// Without white space (space, tab, CR, LF, VT, FF) at both ends.
std::string_view Trim(std::string_view text);

} // namespace ZelXmlText
