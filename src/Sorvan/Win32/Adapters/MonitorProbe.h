#pragma once
#include <vector>

#include "Sorvan/Core/Types.h"
#include "Sorvan/Core/WindowSnapshot.h"

namespace Sorvan::Win32 {

struct MonitorProbe {
    // The displays, primary first, then by left edge; empty when there is
    // none. Never fails; callable from any thread.
    static std::vector<MonitorDesc> Enumerate();
    // MonitorFromWindow(MONITOR_DEFAULTTONEAREST), as it comes.
    static MonitorHandle MonitorForWindow(WindowHandle hwnd);
};

}  // namespace Sorvan::Win32
