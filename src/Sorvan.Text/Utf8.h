#pragma once
// UTF-8 decoding shared by the pipe protocol, the Win32 text boundary and the
// configuration's case-insensitive comparison. Ill-formed input is
// replaced, never rejected: each maximal ill-formed subpart, and each encoded
// surrogate half, becomes one U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace Sorvan::Utf8 {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes the code point that starts at text[pos] and moves pos past it.
// Precondition: pos < text.size().
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a code point (surrogates and values above
// U+10FFFF are written as U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace Sorvan::Utf8
