#pragma once
// hovix's own text helpers: UTF-8 inside, UTF-16 at the Win32 boundary, and
// the white-space and letter-case rules of the invariant culture, the same on
// every build (no C library locale involved).
#include <string>
#include <string_view>

namespace Hovix {

// UTF-16 code units in a wstring (wchar_t is 16 bits on Windows; elsewhere the
// units are simply stored wider). Ill-formed UTF-8 becomes U+FFFD.
std::wstring Utf8ToUtf16(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::wstring_view utf16);

// The bytes of a small text file as UTF-8 text: a byte-order mark selects
// UTF-8, UTF-16 or UTF-32 (little or big endian) and is dropped; without one
// the bytes are UTF-8. Ill-formed sequences become U+FFFD.
std::string DecodeTextFile(std::string_view bytes);

// The white space that trimming removes: the Unicode space, line and
// paragraph separators, the controls U+0009 to U+000D, U+0085 and U+00A0.
bool IsWhiteSpace(char32_t c);
std::string_view Trim(std::string_view text);
std::string_view TrimStart(std::string_view text);
// True when the text is empty or white space only.
bool IsBlank(std::string_view text);

// The simple (one-to-one) lower-case mapping of the invariant culture.
char32_t SimpleLower(char32_t c);
std::string ToLowerInvariant(std::string_view text);

// Ordinal comparison without regard to letter case against a name written in
// lower-case ASCII (a member name, a file name): every other character of the
// text must fold onto the name's character.
bool EqualsAsciiNameIgnoreCase(std::string_view text, std::string_view asciiLowerName);

}  // namespace Hovix
