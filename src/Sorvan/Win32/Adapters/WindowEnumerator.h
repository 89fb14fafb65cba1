#pragma once
#include <vector>

#include "Sorvan/Core/Types.h"

namespace Sorvan::Win32 {

struct WindowEnumerator {
    // Every top-level window, visible or not, in Z order (topmost first), as
    // a fresh list of the caller's. Callable from any thread at once.
    static std::vector<WindowHandle> TopLevelWindows();
};

}  // namespace Sorvan::Win32
