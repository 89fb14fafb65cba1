#pragma once
// UTF-16 code units to UTF-8 and back, for the Win32 boundary, and the
// decoding of small text files. Portable, so that the layers below the
// Windows adapters convert the same way. Ill-formed input (an unpaired
// surrogate, a broken UTF-8 sequence) becomes U+FFFD, so every result is
// well-formed.
#include <string>
#include <string_view>

namespace Sorvan::Text {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// The daemon's small text files: UTF-8 unless a byte-order mark selects
// UTF-16 or UTF-32 (either byte order). The mark itself is dropped; the
// result is UTF-8.
std::string DecodeTextFile(std::string_view bytes);

}  // namespace Sorvan::Text
