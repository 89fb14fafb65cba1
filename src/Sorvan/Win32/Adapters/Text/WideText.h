#pragma once
// The Windows text helpers that the daemon and the client share: wide
// (UTF-16) strings to UTF-8 and back, and the system's message for an error
// code. wchar_t is one UTF-16 code unit on Windows.
#include <cstddef>
#include <string>
#include <string_view>

namespace Sorvan::Win32 {

// An unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(const wchar_t* text, std::size_t count);
std::string WideToUtf8(std::wstring_view text);
// Ill-formed UTF-8 becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::u16string WideToUnits(const wchar_t* text, std::size_t count);

// The system's message for a Win32 error code on one line, then its code:
// "<message> (<code>)", or "error (<code>)" when the system has none.
std::string SystemErrorText(unsigned long code);

}  // namespace Sorvan::Win32
