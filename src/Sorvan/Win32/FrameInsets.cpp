/*
 * Measures how far a window's outer rectangle reaches past its visible frame, then widens a target
 * by that much, so that placing the outer rectangle puts the visible frame on the target. It also
 * formats the dry-run line.
 */
#include "Sorvan/Win32/FrameInsets.h"

namespace Sorvan::Win32 {

FrameInsets InsetsBetween(const Edges& window, const std::optional<Edges>& frame) {
    if (!frame) return {};
    using I = std::int64_t;
    // For example, window left 100 and frame left 107 give a Left inset of 7. The right and bottom
    // insets subtract the other way round, so both come out positive for a frame inside the
    // window.
    return FrameInsets{I{frame->Left} - window.Left, I{frame->Top} - window.Top, I{window.Right} - frame->Right,
                       I{window.Bottom} - frame->Bottom};
}

Core::RectI WidenByInsets(const Core::RectI& target, const FrameInsets& insets) {
    using I = std::int64_t;
    // For example, target X 0, W 800 with Left and Right insets of 7 gives X -7, W 814.
    return Core::RectI{SaturateToInt32(I{target.X} - insets.Left), SaturateToInt32(I{target.Y} - insets.Top),
                       SaturateToInt32(I{target.W} + insets.Left + insets.Right),
                       SaturateToInt32(I{target.H} + insets.Top + insets.Bottom)};
}

std::string DryRunPlacementMessage(WindowHandle hwnd, const Core::RectI& target, const Core::RectI& applied) {
    return "DRYRUN SetWindowPos hwnd=" + HandleText(hwnd) + " -> " + target.ToString() + " (adjusted " +
           applied.ToString() + ")";
}

}  // namespace Sorvan::Win32
