/*
 * Finds the running executable's path and the folder beside it, where other test binaries are
 * looked up by name.
 */
#include "support/Paths.h"

#include <windows.h>

#include <vector>

namespace Sorvan::WineTest {

std::wstring SelfPath() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        // A result equal to the buffer size means the path was cut off, so the buffer doubles
        // (260, 520, ...) and the call repeats.
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return std::wstring(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

std::wstring BinDir() {
    const std::wstring path = SelfPath();
    const size_t slash = path.find_last_of(L"\\/");
    // A path with no separator falls back to ".\", the current folder.
    return slash == std::wstring::npos ? L".\\" : path.substr(0, slash + 1);
}

std::wstring BinPath(std::wstring_view exeName) { return BinDir() + std::wstring(exeName); }

}  // namespace Sorvan::WineTest
