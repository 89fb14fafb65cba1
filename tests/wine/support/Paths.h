// Where the built programs are: the Wine suites are built into the same folder
// as sorvand.exe, sorvan.exe, hovix.exe and sorvan-test-driver.exe.
#pragma once

#include <string>
#include <string_view>

namespace Sorvan::WineTest {

// The full path of the running program.
std::wstring SelfPath();
// The folder of the running test program, with a trailing backslash.
std::wstring BinDir();
// BinDir() + name, e.g. BinPath(L"sorvand.exe").
std::wstring BinPath(std::wstring_view exeName);

}  // namespace Sorvan::WineTest
