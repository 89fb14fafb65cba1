/*
 * Tests the frame-inset helpers. InsetsBetween takes a window's outer edges and its visible frame
 * edges, or nothing when the frame was unreadable, and yields per-side insets. WidenByInsets grows
 * a target X, Y, W, H rectangle by those insets so the visible frame lands on the target.
 * DryRunPlacementMessage formats the placement as text instead of making it.
 */
#include <gtest/gtest.h>

#include "Sorvan/Win32/FrameInsets.h"

using namespace Sorvan;
using Core::RectI;
using Win32::Edges;

namespace {

struct Case {
    const char* what;
    Edges window;
    std::optional<Edges> frame;
    RectI target;
    RectI applied;
};

// Seven-pixel case: insets are left 107-100=7, top 0, right 914-907=7, bottom 657-650=7. The
// target becomes x 8-7=1, w 948+14=962, h 1024+7=1031. When the frame is larger than the window,
// the insets are negative (-2, -1, -3, -4), which shrinks the target to {2, 1, 95, 95}.
TEST(FrameInsets, WidensTheTargetByTheInvisibleBorder) {
    const Case cases[] = {
        // 7 px invisible border left, right and bottom, none at the top.
        {"seven-pixel border", {100, 50, 914, 657}, Edges{107, 50, 907, 650}, {8, 8, 948, 1024}, {1, 8, 962, 1031}},
        {"no border", {0, 0, 800, 600}, Edges{0, 0, 800, 600}, {8, 8, 948, 1024}, {8, 8, 948, 1024}},
        {"frame not readable", {0, 0, 800, 600}, std::nullopt, {8, 8, 948, 1024}, {8, 8, 948, 1024}},
        {"frame larger than window", {10, 10, 20, 20}, Edges{8, 9, 23, 24}, {0, 0, 100, 100}, {2, 1, 95, 95}},
        {"negative target", {0, 0, 10, 10}, Edges{1, 1, 9, 9}, {-1920, -10, 0, 0}, {-1921, -11, 2, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Win32::WidenByInsets(c.target, Win32::InsetsBetween(c.window, c.frame)), c.applied) << c.what;
    }
}

// Insets are 64-bit, so the difference of two extreme 32-bit edges fits. Widening then clamps each
// result field to the 32-bit range instead of wrapping.
TEST(FrameInsets, ExtremeValuesSaturate) {
    const auto insets = Win32::InsetsBetween(Edges{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                                             Edges{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN});
    EXPECT_EQ(insets.Left, std::int64_t{INT32_MAX} - INT32_MIN);
    EXPECT_EQ(Win32::WidenByInsets(RectI{INT32_MIN, 0, INT32_MAX, 0}, insets),
              (RectI{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
    const auto negative = Win32::InsetsBetween(Edges{0, 0, 0, 0}, Edges{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    EXPECT_EQ(Win32::WidenByInsets(RectI{INT32_MAX, INT32_MAX, 0, 0}, negative),
              (RectI{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}));
}

// The handle prints as 0x with at least eight upper-case hex digits. Rectangles print as WxH@X,Y,
// the requested one first and the adjusted one in parentheses.
TEST(FrameInsets, DryRunMessage) {
    EXPECT_EQ(Win32::DryRunPlacementMessage(0x1A2B, RectI{8, 8, 948, 1024}, RectI{1, 8, 962, 1031}),
              "DRYRUN SetWindowPos hwnd=0x00001A2B -> 948x1024@8,8 (adjusted 962x1031@1,8)");
    EXPECT_EQ(Win32::DryRunPlacementMessage(0x123456789A, RectI{-1920, 0, 800, 600}, RectI{-1927, 0, 814, 607}),
              "DRYRUN SetWindowPos hwnd=0x123456789A -> 800x600@-1920,0 (adjusted 814x607@-1927,0)");
}

}  // namespace
