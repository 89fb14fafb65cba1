#include "Sorvan/Win32/Adapters/WindowEnumerator.h"

#include <windows.h>

#include <mutex>

#include "Sorvan/Win32/Adapters/Win32Util.h"

namespace Sorvan::Win32 {
namespace {

struct EnumBuffer {
    std::mutex lock;
    std::vector<WindowHandle> handles;  // reused by every call, never shrunk
};

EnumBuffer& Buffer() {
    static EnumBuffer buffer;
    return buffer;
}

BOOL CALLBACK Callback(HWND hwnd, LPARAM) {
    try {
        Buffer().handles.push_back(FromHwnd(hwnd));
    } catch (...) {
        // The handle is lost; the enumeration goes on.
    }
    return TRUE;
}

}  // namespace

std::vector<WindowHandle> WindowEnumerator::TopLevelWindows() {
    try {
        EnumBuffer& buffer = Buffer();
        std::lock_guard guard(buffer.lock);
        buffer.handles.clear();
        EnumWindows(Callback, 0);
        return buffer.handles;
    } catch (...) {
        return {};
    }
}

}  // namespace Sorvan::Win32
