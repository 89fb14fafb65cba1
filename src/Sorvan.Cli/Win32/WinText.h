#pragma once
// UTF-16 <-> UTF-8 at the client's Win32 boundary, and error texts.
#include <string>
#include <string_view>

namespace Sorvan::Cli::Win32 {

std::string ToUtf8(std::wstring_view text);      // unpaired surrogates become U+FFFD
std::wstring ToUtf16(std::string_view utf8);     // invalid sequences become U+FFFD
// The system's one-line message for a Win32 error code.
std::string ErrorText(unsigned long code);

}  // namespace Sorvan::Cli::Win32
