// Conversions between the UTF-16 texts used at every interface and the UTF-8 bytes used on
// the wire, in settings and inside protected strings. Ill-formed input never fails: each
// maximal ill-formed subsequence becomes one replacement character U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace ZelCStringConversions {

// UTF-8 → UTF-16, up to the first zero byte. Null or empty input gives the empty text.
// Room for the longest result is taken first, so the result is never moved while it grows
// (no copy of a secret text is left behind in freed memory).
std::u16string AtoW(const char* text);
std::u16string AtoW(std::string_view text);

// UTF-16 → UTF-8, up to the first zero unit. Unpaired surrogates become U+FFFD.
std::string WtoA(const char16_t* text);
std::string WtoA(std::u16string_view text);
// The same for secrets (passwords, the plain texts of protected strings): room for the
// longest result is taken first, so the text is never moved while it grows. The caller
// clears the result when done. Throws std::bad_alloc rather than returning another text.
std::string SecretWtoA(std::u16string_view text);

// The same conversions appended to a caller's text, which keeps its capacity from call to call;
// the whole input is converted, zero units included. For streams of many short texts.
void AppendAtoW(std::string_view text, std::u16string& out);
void AppendWtoA(std::u16string_view text, std::string& out);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// beyond U+10FFFF). Zero bytes count as well-formed.
bool IsWellFormedUtf8(std::string_view bytes);

} // namespace ZelCStringConversions

using ZelCStringConversions::AtoW;
using ZelCStringConversions::WtoA;
