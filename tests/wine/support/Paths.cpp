#include "support/Paths.h"

#include <windows.h>

#include <vector>

namespace Sorvan::WineTest {

std::wstring BinDir() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return L".\\";
        if (n < buf.size()) {
            std::wstring path(buf.data(), n);
            size_t slash = path.find_last_of(L"\\/");
            return slash == std::wstring::npos ? L".\\" : path.substr(0, slash + 1);
        }
        buf.resize(buf.size() * 2);
    }
}

std::wstring BinPath(std::wstring_view exeName) { return BinDir() + std::wstring(exeName); }

}  // namespace Sorvan::WineTest
