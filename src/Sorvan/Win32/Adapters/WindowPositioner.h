#pragma once
#include "Sorvan/Core/RectI.h"
#include "Sorvan/Core/Types.h"
#include "Sorvan/Runtime/Platform.h"

namespace Sorvan::Win32 {

struct WindowPositioner {
    // Places the window so that its visible frame covers target; returns the
    // outer rectangle passed (or in dry-run mode, logged instead of passed)
    // to SetWindowPos, and whether the system took the placement (an
    // asynchronous one is posted to the window's thread, whose queue may be
    // full; a window of higher rights denies it).
    static Runtime::Placed Apply(WindowHandle hwnd, const Core::RectI& target, bool dryRun);
    // Recomputes and repaints the frame without moving, sizing, activating
    // or reordering the window.
    static void Nudge(WindowHandle hwnd);

    // SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOCOPYBITS |
    // SWP_NOSENDCHANGING | SWP_ASYNCWINDOWPOS
    static constexpr unsigned PlaceFlags = 0x4534;
    // SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED |
    // SWP_ASYNCWINDOWPOS: posted to the window's thread, so a hung program
    // does not stall the caller.
    static constexpr unsigned NudgeFlags = 0x4037;
};

}  // namespace Sorvan::Win32
