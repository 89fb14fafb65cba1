// UTF-8 <-> UTF-16 at the Win32 boundary of the Wine tests.
#pragma once

#include <string>
#include <string_view>

namespace Sorvan::WineTest {

// Invalid UTF-8 becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

}  // namespace Sorvan::WineTest
