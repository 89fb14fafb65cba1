#pragma once
// Small conversions at the Win32 boundary: handles, and (through WideText.h) texts.
#include <windows.h>

#include <cstdint>

#include "Sorvan/Core/Types.h"
#include "Sorvan/Win32/Adapters/Text/WideText.h"

namespace Sorvan::Win32 {

inline HWND ToHwnd(WindowHandle h) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)); }
inline WindowHandle FromHwnd(HWND h) { return static_cast<WindowHandle>(reinterpret_cast<std::intptr_t>(h)); }
inline HMONITOR ToHmonitor(MonitorHandle h) { return reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(h)); }
inline MonitorHandle FromHmonitor(HMONITOR h) { return static_cast<MonitorHandle>(reinterpret_cast<std::intptr_t>(h)); }

// What became of an ask to another program's window, from the call's result
// and, when it failed, the error it left (read before any other call).
inline Posted PostedBy(bool ok) {
    if (ok) return Posted::Yes;
    return GetLastError() == ERROR_ACCESS_DENIED ? Posted::Denied : Posted::Refused;
}

// Whether the window's thread fails to answer within a short bound.
// IsHungAppWindow notices a hang only seconds after it began; the bounded
// probe catches one that began just now and costs at most its bound.
inline bool IsHungWindow(HWND hwnd, UINT boundMs) {
    if (IsHungAppWindow(hwnd)) return true;
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, boundMs, &answer) == 0;
}

}  // namespace Sorvan::Win32
