#pragma once
// The positioner's arithmetic: how far a window's outer rectangle reaches
// beyond its visible frame, and the target widened by that much.
#include <cstdint>
#include <optional>
#include <string>

#include "Sorvan/Core/RectI.h"
#include "Sorvan/Core/Types.h"
#include "Sorvan/Win32/Edges.h"

namespace Sorvan::Win32 {

struct FrameInsets {
    std::int64_t Left = 0;
    std::int64_t Top = 0;
    std::int64_t Right = 0;
    std::int64_t Bottom = 0;
    friend bool operator==(const FrameInsets&, const FrameInsets&) = default;
};

// frame absent (the frame bounds could not be read): no insets.
FrameInsets InsetsBetween(const Edges& window, const std::optional<Edges>& frame);

// (X - left, Y - top, W + left + right, H + top + bottom), saturated to int32.
Core::RectI WidenByInsets(const Core::RectI& target, const FrameInsets& insets);

// "DRYRUN SetWindowPos hwnd=0x<handle> -> <target> (adjusted <applied>)",
// the message of the dry-run log line.
std::string DryRunPlacementMessage(WindowHandle hwnd, const Core::RectI& target, const Core::RectI& applied);

}  // namespace Sorvan::Win32
