// The data model's own members and the command-argument readers.
#include <gtest/gtest.h>

#include <limits>

#include "RuntimePrinters.h"
#include "Sorvan/Runtime/CommandArgs.h"
#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {
namespace {

// The int32 extremes serve two purposes: they are the parse bounds, and they are reserved edges
// whose plain sums would overflow.
constexpr std::int32_t Max32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Min32 = std::numeric_limits<std::int32_t>::min();

// Builds a window record with only its handle set, so the expectations below compare windows by
// Hwnd alone.
ManagedWindow Window(WindowHandle h) {
    ManagedWindow w;
    w.Hwnd = h;
    return w;
}

// Focused returns a pointer into Tiled only while 0 <= FocusIndex < Tiled.size(), and nullptr
// otherwise. With two windows, index 1 yields 0x20, while 2 and -1 yield nullptr. Callers must
// check before dereferencing.
TEST(Workspace, FocusedReadsOnlyAnIndexInsideTheTiledList) {
    Workspace ws;
    EXPECT_EQ(ws.Focused(), nullptr) << "empty workspace";
    ws.Tiled = {Window(0x10), Window(0x20)};
    ws.FocusIndex = 1;
    ASSERT_NE(ws.Focused(), nullptr);
    EXPECT_EQ(ws.Focused()->Hwnd, 0x20);
    ws.FocusIndex = 2;
    EXPECT_EQ(ws.Focused(), nullptr) << "index equal to the count";
    ws.FocusIndex = -1;
    EXPECT_EQ(ws.Focused(), nullptr) << "negative index";
}

// ClearSizing empties Ratios and Weights but keeps Layout and Tiled, so sizing can be reset
// without losing windows or the layout choice. The first call, on defaults, shows it is harmless
// when there is nothing to clear.
TEST(Workspace, ClearSizingForgetsRatiosAndWeightsOnly) {
    Workspace ws;
    ws.ClearSizing();
    EXPECT_TRUE(ws.Ratios.empty());
    ws.Ratios = {0.3, 0.6};
    ws.Weights = {2.0};
    ws.Layout = LayoutKind::Columns;
    ws.Tiled = {Window(0x10)};
    ws.ClearSizing();
    EXPECT_TRUE(ws.Ratios.empty());
    EXPECT_TRUE(ws.Weights.empty());
    EXPECT_EQ(ws.Layout, LayoutKind::Columns);
    EXPECT_EQ(ws.Tiled.size(), 1u);
}

// Only the bounds and work area vary per case; the handle, device name and flag are fixed.
MonitorDesc Display(RectI bounds, RectI work) { return MonitorDesc{7, "\\\\.\\DISPLAY1", bounds, work, true}; }

// A fresh context has the first workspace active, and ActiveWs refers to that very element rather
// than a copy. Every workspace starts with no tiles, no monocle window and focus index 0, and no
// edges are reserved.
TEST(MonitorCtx, StartsWithNineEmptyWorkspacesAndTheFirstActive) {
    MonitorCtx mon(Display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}));
    EXPECT_EQ(mon.ActiveIndex, 0);
    EXPECT_EQ(&mon.ActiveWs(), &mon.Workspaces[0]);
    for (const Workspace& ws : mon.Workspaces) {
        EXPECT_TRUE(ws.Tiled.empty());
        EXPECT_EQ(ws.MonocleHwnd, 0);
        EXPECT_EQ(ws.FocusIndex, 0);
    }
    EXPECT_EQ(mon.Reserved, ReservedEdges{});
}

// EffectiveWorkArea moves X and Y by the left and top edges. Width loses left+right and height
// loses top+bottom, clamped at 0 and saturated at the int32 limits. For example, {10,20,30,40} on
// 1920x1040 gives x 10, y 20, width 1920-10-30=1880 and height 1040-20-40=980. {Max,Max,Min,Min}
// gives width 1920-Max-Min=1921, which shows the sums are not wrapped.
TEST(MonitorCtx, EffectiveWorkArea) {
    struct Case {
        const char* name;
        bool taskbarHidden;
        ReservedEdges reserved;
        RectI expected;
    };
    const Case cases[] = {
        {"work area as probed", false, {}, {0, 0, 1920, 1040}},
        // Without a taskbar measured on this display, nothing of the work area is freed.
        {"taskbars hidden, none measured: the work area", true, {}, {0, 0, 1920, 1040}},
        {"a reserved top edge", false, {0, 40, 0, 0}, {0, 40, 1920, 1000}},
        {"reserved edges on all sides", false, {10, 20, 30, 40}, {10, 20, 1880, 980}},
        {"negative edges widen the area", false, {-5, 0, -5, 0}, {-5, 0, 1930, 1040}},
        {"edges wider than the base: width 0, X still moved", false, {1500, 0, 1500, 0}, {1500, 0, 0, 1040}},
        {"edges taller than the base: height 0, Y still moved", false, {0, 900, 0, 900}, {0, 900, 1920, 0}},
        {"extreme edges saturate instead of overflowing", false, {Max32, Max32, Max32, Max32}, {Max32, Max32, 0, 0}},
        {"extreme edges of opposite signs", false, {Max32, Max32, Min32, Min32}, {Max32, Max32, 1921, 1041}},
        {"extreme negative edges saturate", false, {Min32, Min32, 0, 0}, {Min32, Min32, Max32, Max32}},
    };
    // Each case builds a fresh monitor, so one case's TaskbarHidden or Reserved cannot leak into
    // the next.
    for (const Case& c : cases) {
        MonitorCtx mon(Display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}));
        mon.TaskbarHidden = c.taskbarHidden;
        mon.Reserved = c.reserved;
        EXPECT_EQ(mon.EffectiveWorkArea(), c.expected) << c.name;
    }
}

// TryParseInt32 accepts surrounding blanks (space, tab, CR, LF), one sign directly before ASCII
// digits, and leading zeros. It returns nullopt, never a clamped value, for out-of-range text,
// empty or blank text, a lone or doubled sign, inner spaces, trailing characters, a hex prefix or
// group separators.
TEST(CommandArgs, IntegersInTheInvariantForm) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"5", 5},
        {" 5 ", 5},
        {"\t7\r\n", 7},
        {"+3", 3},
        {"-20", -20},
        {"007", 7},
        {"2147483647", Max32},
        {"-2147483648", Min32},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"- 5", std::nullopt},
        {"5x", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"1,000", std::nullopt},
        {"++1", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit
    };
    // The text is quoted in the failure message so that the blank-only cases stay visible.
    for (const Case& c : cases) EXPECT_EQ(CommandArgs::TryParseInt32(c.text), c.value) << '"' << c.text << '"';
}

// Absent or empty input yields no pieces. Leading, trailing and repeated spaces never produce
// empty pieces.
TEST(CommandArgs, ListsSplitAtBlanksAndDropEmptyPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(CommandArgs::SplitBlanks(std::nullopt), V{});
    EXPECT_EQ(CommandArgs::SplitBlanks(std::string("")), V{});
    EXPECT_EQ(CommandArgs::SplitBlanks(std::string("  0  0 40 ")), (V{"0", "0", "40"}));
    EXPECT_EQ(CommandArgs::SplitBlanks(std::string("right\t5")), (V{"right\t5"})) << "only U+0020 splits";
}

TEST(DirectionParser, WordsInAnyCaseButNotTrimmed) {
    struct Case {
        std::optional<std::string> text;
        std::optional<Direction> direction;
    };
    const Case cases[] = {
        {"left", Direction::Left},   {"RIGHT", Direction::Right}, {"Up", Direction::Up},
        {"dOwN", Direction::Down},   {"R\xC4\xB0GHT", std::nullopt},  // the dotted capital I keeps itself
        {" left", std::nullopt},     {"left ", std::nullopt},    {"", std::nullopt},
        {"north", std::nullopt},     {std::nullopt, std::nullopt},
    };
    // value_or gives the absent case a readable label in the failure message.
    for (const Case& c : cases) EXPECT_EQ(DirectionParser::Parse(c.text), c.direction) << c.text.value_or("<absent>");
}

}  // namespace
}  // namespace Sorvan::Runtime
