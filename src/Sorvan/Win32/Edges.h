#pragma once
// Rectangles as Windows reports them (left, top, right, bottom) and their
// conversion to the daemon's RectI. Widths and differences are computed in 64
// bits and saturated, so hostile or broken coordinates never overflow.
#include <cstdint>
#include <limits>

#include "Sorvan/Core/RectI.h"

namespace Sorvan::Win32 {

struct Edges {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    friend bool operator==(const Edges&, const Edges&) = default;
};

using Core::SaturateToInt32;

// left, top, right - left, bottom - top
constexpr Core::RectI ToRect(const Edges& e) {
    return Core::RectI{e.Left, e.Top,
                       SaturateToInt32(static_cast<std::int64_t>(e.Right) - e.Left),
                       SaturateToInt32(static_cast<std::int64_t>(e.Bottom) - e.Top)};
}

}  // namespace Sorvan::Win32
