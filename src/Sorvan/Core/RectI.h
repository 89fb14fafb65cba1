#pragma once
#include <cstdint>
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

enum class LayoutKind : std::int32_t { Bsp = 0, Columns = 1 };

// Member name as log lines write it: "Bsp" or "Columns".
const char* LayoutKindName(LayoutKind kind);

}  // namespace Sorvan::Core
