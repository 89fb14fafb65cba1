/*
 * Moves and resizes windows with SetWindowPos so that the visible frame, as reported by DWM,
 * rather than the outer rectangle lands on the target. Both calls post their change to the
 * window's thread.
 */
#include "Sorvan/Win32/Adapters/WindowPositioner.h"

#include <windows.h>
#include <dwmapi.h>

#include <optional>

#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"
#include "Sorvan/Win32/FrameInsets.h"

namespace Sorvan::Win32 {

// The header holds these flags as bare numbers and does not include windows.h; these asserts stop
// the build if they ever differ from the SDK's values.
static_assert(WindowPositioner::PlaceFlags ==
              (SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOCOPYBITS | SWP_NOSENDCHANGING | SWP_ASYNCWINDOWPOS));
static_assert(WindowPositioner::NudgeFlags ==
              (SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_ASYNCWINDOWPOS));

Runtime::Placed WindowPositioner::Apply(WindowHandle handle, const Core::RectI& target, bool dryRun) {
    const HWND hwnd = ToHwnd(handle);
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    RECT fr{};
    // frame stays nullopt when DWM cannot report the extended frame bounds, and InsetsBetween is
    // then given no frame to measure against.
    std::optional<Edges> frame;
    if (SUCCEEDED(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &fr, sizeof fr)))
        frame = Edges{fr.left, fr.top, fr.right, fr.bottom};
    const Core::RectI applied =
        WidenByInsets(target, InsetsBetween(Edges{wr.left, wr.top, wr.right, wr.bottom}, frame));
    // A dry run still reads the current geometry, so the logged rectangle is the one a real run
    // would pass.
    if (dryRun) {
        Runtime::Log(DryRunPlacementMessage(handle, target, applied));
        return Runtime::Placed{Posted::Yes, applied};
    }
    // PostedBy reads GetLastError, so nothing may run between SetWindowPos and it.
    return Runtime::Placed{PostedBy(SetWindowPos(hwnd, nullptr, applied.X, applied.Y, applied.W, applied.H, PlaceFlags) != FALSE),
                           applied};
}

void WindowPositioner::Nudge(WindowHandle handle) {
    const HWND hwnd = ToHwnd(handle);
    // The zero position and size are ignored because SWP_NOSIZE and SWP_NOMOVE are set.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, NudgeFlags);
    // Marks the client area for repainting; sends nothing to the window.
    InvalidateRect(hwnd, nullptr, FALSE);
}

}  // namespace Sorvan::Win32
