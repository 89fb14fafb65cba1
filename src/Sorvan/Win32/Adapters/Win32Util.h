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

}  // namespace Sorvan::Win32
