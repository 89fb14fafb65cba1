#pragma once
// The client's names for the Windows text helpers it shares with the daemon.
#include <string>
#include <string_view>

#include "Sorvan/Win32/Adapters/Text/WideText.h"

namespace Sorvan::Cli::Win32 {

inline std::string ToUtf8(std::wstring_view text) { return Sorvan::Win32::WideToUtf8(text); }
inline std::wstring ToUtf16(std::string_view utf8) { return Sorvan::Win32::Utf8ToWide(utf8); }
// "<system message> (<code>)" on one line.
inline std::string ErrorText(unsigned long code) { return Sorvan::Win32::SystemErrorText(code); }

}  // namespace Sorvan::Cli::Win32
