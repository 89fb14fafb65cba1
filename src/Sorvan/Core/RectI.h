#pragma once
#include <cstdint>
#include <limits>
#include <string>

namespace Sorvan::Core {

// The daemon's rectangle in physical pixels of the virtual screen. Nothing
// clamps it: widths and heights may be negative.
struct RectI {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t W = 0;
    std::int32_t H = 0;

    friend bool operator==(const RectI&, const RectI&) = default;

    // "WxH@X,Y", e.g. 1904x1024@8,8 or 800x600@-1920,0.
    std::string ToString() const;
};

// Pixel sums are formed in 64 bits so that no input overflows; a value that
// leaves the 32-bit range is held at its nearest end when stored.
constexpr std::int32_t SaturateToInt32(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

enum class LayoutKind : std::int32_t { Bsp = 0, Columns = 1 };

// Member name as log lines write it: "Bsp" or "Columns".
const char* LayoutKindName(LayoutKind kind);

}  // namespace Sorvan::Core
