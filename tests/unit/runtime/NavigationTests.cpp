// "focus" and "move" with a direction: the neighbouring tile by its cell, the
// neighbouring monitor by its work area, and the crossing onto it.
#include <gtest/gtest.h>

#include <limits>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

using Runtime::Direction;

// The expected arrays in the cases below are indexed in this order: left, right, up, down.
constexpr Direction AllDirections[] = {Direction::Left, Direction::Right, Direction::Up, Direction::Down};
// Gives each direction a label for failure messages; "?" is returned only for a value outside the
// four listed directions.
const char* Name(Direction d) {
    switch (d) {
        case Direction::Left: return "left";
        case Direction::Right: return "right";
        case Direction::Up: return "up";
        case Direction::Down: return "down";
    }
    return "?";
}

// A cell of 100x100 whose centre is (x, y).
RectI CentredAt(std::int32_t x, std::int32_t y) { return RectI{x - 50, y - 50, 100, 100}; }

// Position i of the tiled list gets cells[i]. The focus index is stored as given, so a test can
// pass one past the end or a negative one.
Workspace WithCells(const std::vector<RectI>& cells, std::int32_t focus) {
    Workspace ws;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        ManagedWindow w;
        // Each position gets a distinct handle, 0x100 plus its index.
        w.Hwnd = 0x100 + i;
        w.Cell = cells[i];
        ws.Tiled.push_back(w);
    }
    ws.FocusIndex = focus;
    return ws;
}

// ---- the geometry ----

TEST(DirectionalTarget, TheConeOfEachDirectionIncludesItsDiagonals) {
    // Boot gives the window manager that DirectionalTarget is called on; the workspace under test
    // is passed to it directly.
    WmHarness t;
    t.Boot();
    // The focused tile (position 0) is centred at (1000, 500); the expected
    // positions are for left, right, up and down.
    struct Case {
        const char* what;
        std::vector<RectI> others;
        // Each entry is the position DirectionalTarget should return, or -1 for none. The focused
        // tile is position 0, so the first of the others is 1.
        std::array<std::int32_t, 4> expected;
    };
    // Offsets from the focus at (1000, 500), with y growing downwards. (200, 200) has |dx| equal
    // to |dy|, so it is both right and down. (200, 201) is only down. A zero offset is in no cone.
    // Right of (300, 0) and (200, 150), the latter is nearer, at 250. (200, 100) and (200, -100)
    // tie at 50000 squared, and position 1 wins either way round. The last case has left (-300,
    // 0), down (0, 400), up (0, -300) and right (400, 0).
    const Case cases[] = {
        {"straight right", {CentredAt(1200, 500)}, {-1, 1, -1, -1}},
        {"straight up", {CentredAt(1000, 100)}, {-1, -1, 1, -1}},
        {"on the down-right diagonal", {CentredAt(1200, 700)}, {-1, 1, -1, 1}},
        {"on the up-left diagonal", {CentredAt(800, 300)}, {1, -1, 1, -1}},
        {"one pixel below the diagonal", {CentredAt(1200, 701)}, {-1, -1, -1, 1}},
        {"the same centre", {CentredAt(1000, 500)}, {-1, -1, -1, -1}},
        {"the nearer one wins", {CentredAt(1300, 500), CentredAt(1200, 650)}, {-1, 2, -1, -1}},
        {"on equal distances the earlier wins", {CentredAt(1200, 600), CentredAt(1200, 400)}, {-1, 1, -1, -1}},
        {"the same, listed the other way", {CentredAt(1200, 400), CentredAt(1200, 600)}, {-1, 1, -1, -1}},
        {"one on each side", {CentredAt(700, 500), CentredAt(1000, 900), CentredAt(1000, 200), CentredAt(1400, 500)},
         {1, 4, 3, 2}},
    };
    for (const Case& c : cases) {
        // The focused tile is always inserted first, so focus index 0 refers to it.
        std::vector<RectI> cells{CentredAt(1000, 500)};
        cells.insert(cells.end(), c.others.begin(), c.others.end());
        const Workspace ws = WithCells(cells, 0);
        for (std::size_t d = 0; d < 4; ++d) {
            EXPECT_EQ(t.wm().DirectionalTarget(ws, AllDirections[d]), c.expected[d])
                << c.what << ", " << Name(AllDirections[d]);
        }
    }
}

// Centres come from the cell's own rectangle with halves rounded down. Any focus index outside the
// list, and an empty workspace, give no target.
TEST(DirectionalTarget, CentresAreTheCellsOwnAndTheFocusedTileIsNoCandidate) {
    WmHarness t;
    t.Boot();
    // Odd sizes: the halves drop their remainders, so (0, 0, 101, 101) is
    // centred at (50, 50) and (150, 0, 101, 101) at (200, 50): straight right.
    Workspace ws = WithCells({{150, 0, 101, 101}, {0, 0, 101, 101}, {0, 0, 101, 101}}, 1);
    // Position 0 is centred at (200, 50), an offset of (150, 0) from the focus at (50, 50).
    EXPECT_EQ(t.wm().DirectionalTarget(ws, Direction::Right), 0);
    EXPECT_EQ(t.wm().DirectionalTarget(ws, Direction::Left), -1) << "position 2 has the same centre";
    // Index 3 is one past the three tiles, and -1 is negative; neither names a focused tile.
    for (const std::int32_t focus : {3, -1}) {
        ws.FocusIndex = focus;
        EXPECT_EQ(t.wm().DirectionalTarget(ws, Direction::Right), -1) << "focus index " << focus;
    }
    EXPECT_EQ(t.wm().DirectionalTarget(Workspace{}, Direction::Right), -1);
}

// Position 0 sits at the minimum corner, so every other cell lies right, down or down-right of it,
// and none lies to the left.
TEST(DirectionalTarget, CellsAtTheEndsOfTheCoordinateRangeDoNotOverflow) {
    WmHarness t;
    t.Boot();
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    // Offsets of about 2^32 in both axes: their squares add up beyond 64 bits.
    const Workspace ws = WithCells({{lo, lo, 100, 100}, {hi - 100, hi - 100, 100, 100}, {hi - 100, lo, 100, 100},
                                    {hi, hi, hi, hi}},
                                   0);
    // Position 2 is offset by about 2^32 on x alone, so its squared distance still fits in 64
    // bits. Positions 1 and 3 lie on the down-right diagonal with squared sums beyond that.
    EXPECT_EQ(t.wm().DirectionalTarget(ws, Direction::Right), 2) << "straight right is nearer than the diagonal";
    // Position 3's centre, hi plus hi/2, lies past the 32-bit range itself. The expected results
    // hold only if centres and distances are compared without wrapping.
    EXPECT_EQ(t.wm().DirectionalTarget(ws, Direction::Down), 1) << "two diagonals, both beyond 64 bits: the earlier";
    EXPECT_EQ(t.wm().DirectionalTarget(ws, Direction::Left), -1);
}

// EdgeWindow picks the tile nearest the edge a crossing comes in by. Moving left enters a monitor
// from its right side, so the rightmost tile is chosen. Positions 1 and 2 share x 1438, and the
// earlier one wins.
TEST(EdgeWindow, ACrossingEntersAtTheTileNearestTheCrossedEdge) {
    const Workspace three = WithCells(BspCellsOfThree, 0);  // centres (482, 520), (1438, 262), (1438, 778)
    EXPECT_EQ(WindowManager::EdgeWindow(three, Direction::Left), 1) << "rightmost, the first of two";
    EXPECT_EQ(WindowManager::EdgeWindow(three, Direction::Right), 0) << "leftmost";
    EXPECT_EQ(WindowManager::EdgeWindow(three, Direction::Up), 2) << "lowest";
    EXPECT_EQ(WindowManager::EdgeWindow(three, Direction::Down), 1) << "highest";
    // A workspace without tiles gives -1 in every direction.
    for (Direction d : AllDirections) EXPECT_EQ(WindowManager::EdgeWindow(Workspace{}, d), -1) << Name(d);
}

// The focused monitor's work area centre is the origin. Monitor 1 is offset (800, 1100), which is
// down because |dy| > |dx|, at a distance of about 1360. Monitor 2 is offset (1260, -20), which is
// right, at about 1260. The nearer one is not a candidate for down.
TEST(MonitorInDirection, TheConeDecidesBeforeTheDistance) {
    WmHarness t;
    // Only the three monitors added below exist, and the asserts check that their indices follow
    // the order they were added in.
    t.desktop.RemoveMonitor(t.primary);
    // 0: (0, 0) centred at (960, 520); 1 below, shifted right, centred at
    // (1760, 1620): down. 2 to the right, centred at (2220, 500): nearer, but right.
    t.desktop.AddMonitor("\\\\.\\DISPLAY1", RectI{0, 0, 1920, 1080}, RectI{0, 0, 1920, 1040}, true);
    t.desktop.AddMonitor("\\\\.\\DISPLAY2", RectI{800, 1080, 1920, 1080}, RectI{800, 1080, 1920, 1080}, false);
    t.desktop.AddMonitor("\\\\.\\DISPLAY3", RectI{1920, 300, 600, 400}, RectI{1920, 300, 600, 400}, false);
    t.Boot();
    ASSERT_EQ(t.Monitor(1).Desc.Device, "\\\\.\\DISPLAY2");
    ASSERT_EQ(t.Monitor(2).Desc.Device, "\\\\.\\DISPLAY3");
    EXPECT_EQ(t.wm().MonitorInDirection(0, Direction::Down), 1);
    EXPECT_EQ(t.wm().MonitorInDirection(0, Direction::Right), 2);
    EXPECT_EQ(t.wm().MonitorInDirection(0, Direction::Left), -1);
    EXPECT_EQ(t.wm().MonitorInDirection(0, Direction::Up), -1);
    EXPECT_EQ(t.wm().MonitorInDirection(1, Direction::Up), 2) << "both are up; (460, -1120) is nearer";
    // From monitor 2, monitor 0 is offset (-1260, 20), which is left. Monitor 1 is offset (-460,
    // 1120), which is down, not left.
    EXPECT_EQ(t.wm().MonitorInDirection(2, Direction::Left), 0);
}

TEST(MonitorInDirection, TheSystemWorkAreaCountsNotTheReservedOne) {
    WmHarness t;
    t.AddSecondMonitor();
    t.Boot();
    // A negative reserve stretches monitor 1's effective area far down, which
    // would put its centre below monitor 0's; the probe's work area counts.
    ASSERT_TRUE(t.Command("reserve", "1 0 0 0 -5000").Ok);
    ASSERT_EQ(t.Monitor(1).EffectiveWorkArea(), (RectI{1920, 0, 1280, 6000}));
    // The direction is judged from the system work area, so monitor 1 stays to the right and not
    // below.
    EXPECT_EQ(t.wm().MonitorInDirection(0, Direction::Right), 1);
    EXPECT_EQ(t.wm().MonitorInDirection(0, Direction::Down), -1);
    EXPECT_EQ(t.wm().MonitorInDirection(1, Direction::Left), 0);
    // An index with no monitor behind it gives -1.
    EXPECT_EQ(t.wm().MonitorInDirection(5, Direction::Left), -1);
}

// ---- the commands ----

struct Directions : WmFixture {
    // Handles in layout order: left[0] is a, the left tile, and left[1] is b.
    V left;  // monitor 0: two tiles side by side

    // Making a the foreground before boot leaves focus index 0 on a. Subscribing and clearing
    // after boot lets the tests check only the events and records their commands cause.
    void Boot() {
        left = OpenInLayoutOrder(t.desktop, {"a", "b"});
        t.desktop.SetForeground(left[0]);
        t.Boot();
        SubscribeAndClear();
    }
    // The same with the second display holding c and, on top of it, d: d is
    // adopted first and becomes the left tile there.
    std::pair<WindowHandle, WindowHandle> BootWithTwoOnSecond() {
        t.AddSecondMonitor();
        const WindowHandle c = OpenOnSecond("c");
        const WindowHandle d = OpenOnSecond("d");
        // Both windows on the second display are opened before Boot, so they are adopted together
        // with a and b.
        Boot();
        return {c, d};
    }
};

TEST_F(Directions, TheDirectionWordInAnyCaseAndNothingElse) {
    Boot();
    for (const char* word : {"focus", "move"}) {
        for (const std::optional<std::string>& bad : {std::optional<std::string>("sideways"),
                                                      std::optional<std::string>(" right"),
                                                      std::optional<std::string>("right "),
                                                      std::optional<std::string>(""), std::optional<std::string>()}) {
            // value_or("") makes an absent argument and an empty one give the same reply, with ''
            // quoted.
            EXPECT_EQ(t.Command(word, bad), Err("unknown direction '" + bad.value_or("") + "' (left|right|up|down)"))
                << word << " " << bad.value_or("<absent>");
        }
    }
    for (const char* right : {"right", "RIGHT", "Right"}) {
        EXPECT_EQ(t.Command("focus", right), Ok("focus " + WmHarness::Hex(left[1]))) << right;
    }
    // No foreground event follows, so the focus index stays on a and each spelling targets b
    // again, giving three focus requests for b.
    EXPECT_EQ(t.desktop.FocusCalls, (V{left[1], left[1], left[1]}));
}

// A focus inside the workspace only requests the foreground. The focus index, the border, the
// events and the log change only once the system reports the new window.
TEST_F(Directions, FocusWithinTheWorkspaceOnlyAsksForTheForeground) {
    Boot();
    EXPECT_EQ(t.Command("focus", "right"), Ok("focus " + WmHarness::Hex(left[1])));
    EXPECT_EQ(t.desktop.FocusCalls, V{left[1]});
    EXPECT_EQ(t.ActiveWs().FocusIndex, 0) << "the focus event moves the focus index";
    EXPECT_EQ(t.wm().BorderHwnd(), left[0]);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(t.log.Lines().empty());

    // As the system then reports the new foreground window.
    t.Event(Ev::Foreground, left[1]);
    EXPECT_EQ(t.ActiveWs().FocusIndex, 1);
    EXPECT_EQ(t.Command("focus", "Left"), Ok("focus " + WmHarness::Hex(left[0])));
}

// The error echoes the direction word as typed, upper case included. Neither command changes the
// order, asks for focus or publishes anything.
TEST_F(Directions, WithoutATileOrAMonitorInTheDirection) {
    Boot();
    EXPECT_EQ(t.Command("focus", "LEFT"), Err("no window or monitor LEFT of focused"));
    EXPECT_EQ(t.Command("move", "up"), Err("no window or monitor up of focused"));
    EXPECT_EQ(t.TiledOrder(), left);
    EXPECT_TRUE(t.desktop.FocusCalls.empty());
    EXPECT_TRUE(Events().empty());
}

TEST_F(Directions, MoveWithinTheWorkspaceSwapsTheTwoCells) {
    Boot();
    const std::vector<RectI> cells = t.Cells();
    // b is the only tile to the right of a, so the two swap positions.
    EXPECT_EQ(t.Command("move", "right"), Ok("moved"));
    EXPECT_EQ(t.TiledOrder(), (V{left[1], left[0]}));
    EXPECT_EQ(t.ActiveWs().FocusIndex, 1) << "the focus follows the moved window";
    EXPECT_EQ(t.Managed(left[0]).Cell, cells[1]);
    // Pump delivers the queued placements to the fake desktop.
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(left[0]).Rect, cells[1]);
    EXPECT_EQ(t.desktop.Window(left[1]).Rect, cells[0]);
    EXPECT_EQ(Events(), Lines{"move"});
    EXPECT_TRUE(t.log.Lines().empty());
    EXPECT_TRUE(t.desktop.FocusCalls.empty());
}

// After the resize, the two cells differ in width. A swap that moved sizes with windows would
// change the cell list, and this one must not.
TEST_F(Directions, MoveKeepsTheSizesWithThePositions) {
    Boot();
    ASSERT_TRUE(t.Command("resize", "right 100").Ok);
    const std::vector<RectI> cells = t.Cells();
    ASSERT_EQ(cells[0].W, 1048);
    ASSERT_EQ(t.Command("move", "right"), Ok("moved"));
    EXPECT_EQ(t.Cells(), cells);
    EXPECT_EQ(t.Managed(left[0]).Cell, cells[1]);
}

// Monitor 1's remembered focus is set to c, the right tile. The crossing must ignore it and enter
// at the edge tile d.
TEST_F(Directions, FocusCrossesToTheEdgeTileOfTheNextMonitor) {
    const auto [c, d] = BootWithTwoOnSecond();
    ASSERT_EQ(t.TiledOrder(1), (V{d, c}));
    Focus(left[1]);
    WindowManagerProbe::Monitor(t.wm(), 1).Workspaces[0].FocusIndex = 1;
    t.desktop.ClearRecords();
    Events();

    // Entering from the left takes the leftmost tile. Unlike a focus inside the workspace, the
    // target monitor's focus index is set at once.
    EXPECT_EQ(t.Command("focus", "right"), Ok("focus " + WmHarness::Hex(d) + " (monitor 1)"));
    EXPECT_EQ(t.wm().FocusedMonitor(), 1);
    EXPECT_EQ(t.ActiveWs(1).FocusIndex, 0);
    EXPECT_EQ(t.desktop.FocusCalls, V{d});
    EXPECT_TRUE(Events().empty()) << "the focus event publishes";

    // From monitor 1's left tile back: monitor 0 entered at its rightmost tile.
    WindowManagerProbe::Monitor(t.wm(), 0).Workspaces[0].FocusIndex = 0;
    EXPECT_EQ(t.Command("focus", "left"), Ok("focus " + WmHarness::Hex(left[1]) + " (monitor 0)"));
    EXPECT_EQ(t.wm().FocusedMonitor(), 0);
    EXPECT_EQ(t.ActiveWs(0).FocusIndex, 1);

    // From monitor 1's right tile, leftwards: the neighbouring tile first.
    WindowManagerProbe::SetFocusedMonitor(t.wm(), 1);
    WindowManagerProbe::Monitor(t.wm(), 1).Workspaces[0].FocusIndex = 1;
    EXPECT_EQ(t.Command("focus", "left"), Ok("focus " + WmHarness::Hex(d)));
}

// A float rule for f.exe is inserted first, so both windows on the second display float instead of
// tiling.
TEST_F(Directions, FocusOntoAMonitorWithOnlyFloatingWindowsTakesTheLastOfThem) {
    t.AddSecondMonitor();
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("f.exe"));
    const WindowHandle f1 = OpenOnSecond("f");
    const WindowHandle f2 = OpenOnSecond("f");  // adopted first
    Boot();
    ASSERT_EQ(t.FloatingOrder(1), (V{f2, f1}));
    Focus(left[1]);
    // With no tiles to enter at, the last window in the floating order is focused, which is f1.
    EXPECT_EQ(t.Command("focus", "right"), Ok("focus " + WmHarness::Hex(f1) + " (monitor 1)"));
    EXPECT_EQ(t.ActiveWs(1).FocusIndex, 0);
    EXPECT_EQ(t.wm().FocusedMonitor(), 1);
}

TEST_F(Directions, FocusOntoAnEmptyMonitorFocusesTheDesktop) {
    t.AddSecondMonitor();
    Boot();
    Focus(left[1]);
    ASSERT_EQ(t.wm().BorderHwnd(), left[1]);
    Events();
    t.desktop.ClearRecords();

    // Crossing onto a monitor with no windows removes b's border, focuses the desktop once and
    // publishes a single focus_change.
    EXPECT_EQ(t.Command("focus", "right"), Ok("focused monitor 1 (empty)"));
    EXPECT_EQ(t.wm().FocusedMonitor(), 1);
    EXPECT_EQ(t.wm().BorderHwnd(), 0);
    EXPECT_EQ(t.desktop.BorderCalls, (std::vector<BorderCall>{{left[1], std::nullopt}}));
    EXPECT_EQ(t.desktop.FocusDesktopCalls, 1);
    EXPECT_EQ(Events(), Lines{"focus_change"});

    // There the workspace has no focused tile: "move" has nothing to carry.
    EXPECT_EQ(t.Command("move", "left"), Err("no tiled window focused"));
    // From the empty monitor, the crossing back enters monitor 0 at its rightmost tile, b.
    EXPECT_EQ(t.Command("focus", "left"), Ok("focus " + WmHarness::Hex(left[1]) + " (monitor 0)"));
}

TEST_F(Directions, FocusOntoAMonocledWorkspaceTakesTheMonocledWindow) {
    const auto [c, d] = BootWithTwoOnSecond();
    Focus(c);
    ASSERT_EQ(t.Command("monocle"), Ok("monocle " + WmHarness::Hex(c)));
    // The remembered focus is set to d, which the monocle keeps hidden. The crossing must still go
    // to the monocled c.
    WindowManagerProbe::Monitor(t.wm(), 1).Workspaces[0].FocusIndex = 0;
    Focus(left[1]);
    EXPECT_EQ(t.Command("focus", "right"), Ok("focus " + WmHarness::Hex(c) + " (monitor 1)"));
    // The focus index becomes c's position, 1, and d stays hidden.
    EXPECT_EQ(t.ActiveWs(1).FocusIndex, 1);
    EXPECT_EQ(t.ActiveWs(1).MonocleHwnd, c) << "focusing keeps the monocle";
    EXPECT_TRUE(t.wm().IsHiddenByUs(d));
}

// A window the daemon holds hidden, its show refused, is not brought to the
// foreground, and the reply says so: nothing changes, the keys and the
// focused monitor stay where they were.
TEST_F(Directions, FocusOntoAWindowThatCannotTakeTheFocusIsRefused) {
    const auto [c, d] = BootWithTwoOnSecond();
    // With the held window's show made to fail, ending the monocle leaves that window hidden by
    // the daemon.
    const auto holdHidden = [&](WindowHandle shown, WindowHandle held) {
        Focus(shown);
        ASSERT_EQ(t.Command("monocle"), Ok("monocle " + WmHarness::Hex(shown)));
        t.desktop.Window(held).ShowFailures = -1;
        ASSERT_EQ(t.Command("monocle"), Ok("monocle off"));
        ASSERT_TRUE(t.wm().IsHiddenByUs(held));
    };
    // d stays hidden on monitor 1 with c visible. b stays hidden on monitor 0, and a is focused.
    holdHidden(c, d);
    holdHidden(left[0], left[1]);
    t.desktop.ClearRecords();
    Events();

    // From a, the target b is inside the workspace and is refused without any foreground request.
    EXPECT_EQ(t.Command("focus", "right"), Err("cannot focus " + WmHarness::Hex(left[1]) + " — hidden or gone"));
    // From b, the right tile, the crossing finds d.
    WindowManagerProbe::Monitor(t.wm(), 0).Workspaces[0].FocusIndex = 1;
    EXPECT_EQ(t.Command("focus", "right"), Err("cannot focus " + WmHarness::Hex(d) + " — hidden or gone"));
    EXPECT_EQ(t.wm().FocusedMonitor(), 0);
    EXPECT_EQ(t.ActiveWs(1).FocusIndex, 1) << "still c";
    EXPECT_TRUE(t.desktop.FocusCalls.empty());
    EXPECT_EQ(t.desktop.FocusDesktopCalls, 0);
    EXPECT_EQ(t.desktop.Foreground(), left[0]);
    EXPECT_TRUE(Events().empty());
}

TEST_F(Directions, InDryRunModeFocusingIsOnlyLogged) {
    // In dry-run mode, the reply is the same as for a real focus, but the desktop receives no
    // focus call.
    t.dryRun = true;
    t.AddSecondMonitor();
    Boot();
    EXPECT_EQ(t.Command("focus", "right"), Ok("focus " + WmHarness::Hex(left[1])));
    t.desktop.SetForeground(left[1]);  // as if the user had clicked it
    t.Event(Ev::Foreground, left[1]);
    // With b reported as foreground, right crosses to the empty monitor. Judging by the log assert
    // below, this crossing writes no line starting with "DRYRUN focus".
    EXPECT_EQ(t.Command("focus", "right"), Ok("focused monitor 1 (empty)"));
    EXPECT_EQ(t.Command("focus", "left"), Ok("focus " + WmHarness::Hex(left[1]) + " (monitor 0)"));
    EXPECT_EQ(t.log.StartingWith("DRYRUN focus"),
              (Lines{"DRYRUN focus " + WmHarness::Hex(left[1]), "DRYRUN focus " + WmHarness::Hex(left[1])}));
    EXPECT_TRUE(t.desktop.FocusCalls.empty());
    EXPECT_EQ(t.desktop.FocusDesktopCalls, 0);
}

TEST_F(Directions, MoveCarriesTheWindowToTheSideItEntersBy) {
    t.AddSecondMonitor();
    const WindowHandle c = OpenOnSecond("c");
    Boot();
    Focus(left[1]);
    Events();
    t.desktop.ClearRecords();
    // Taken before the command, so the pending retile can be checked as due at start plus 300.
    const Tick start = t.desktop.Now();

    EXPECT_EQ(t.Command("move", "right"), Ok("moved to monitor 1"));
    EXPECT_EQ(t.TiledOrder(0), V{left[0]});
    // The focus index was 1, now past the end of the shortened list, so it points at the new last
    // tile.
    EXPECT_EQ(t.ActiveWs(0).FocusIndex, 0) << "past the end: the new last tile";
    EXPECT_EQ(t.TiledOrder(1), (V{left[1], c})) << "entering from the left: first";
    EXPECT_EQ(t.ActiveWs(1).FocusIndex, 0);
    EXPECT_EQ(t.wm().LocationOf(left[1]), (WindowLocation{1, 0}));
    EXPECT_EQ(t.wm().FocusedMonitor(), 1);
    EXPECT_EQ(t.log.Lines(), Lines{"move " + WmHarness::Hex(left[1]) + " -> monitor 1 ws 1"});
    EXPECT_EQ(Events(), Lines{"move"});
    EXPECT_EQ(t.desktop.FocusCalls, V{left[1]});
    // Both monitors laid out: a alone on monitor 0, the two halves of monitor 1.
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(left[0]).Rect, WholeInnerArea);
    // Two halves of monitor 1, with 8 pixels between them: 1928 + 628 + 8 = 2564.
    EXPECT_EQ(t.desktop.Window(left[1]).Rect, (RectI{1928, 8, 628, 984}));
    EXPECT_EQ(t.desktop.Window(c).Rect, (RectI{2564, 8, 628, 984}));
    EXPECT_EQ(WindowManagerProbe::PendingRetiles(t.wm()), (std::vector<std::pair<Tick, std::int32_t>>{{start + 300, 1}}));

    // Monitor 1 is laid out once more at the first tick 300 ms later.
    t.desktop.ClearRecords();
    t.TickAfter(250);
    EXPECT_TRUE(t.desktop.Placements.empty());
    // The retile falls due at 300 ms and places both windows of monitor 1, one placement each.
    t.TickAfter(50);
    EXPECT_EQ(t.desktop.Placements.size(), 2u);
    EXPECT_EQ(t.desktop.PlacementsOf(left[1]).size(), 1u);
    EXPECT_EQ(WindowManagerProbe::PendingRetileCount(t.wm()), 0u);

    // Back to the left: entering from the right, it goes last.
    EXPECT_EQ(t.Command("move", "left"), Ok("moved to monitor 0"));
    EXPECT_EQ(t.TiledOrder(0), (V{left[0], left[1]}));
    EXPECT_EQ(t.ActiveWs(0).FocusIndex, 1);
    EXPECT_EQ(t.TiledOrder(1), V{c});
}

TEST_F(Directions, MovingDownEntersAtTheTopAndMovingUpAtTheBottom) {
    // The second display below the primary one.
    t.desktop.AddMonitor("\\\\.\\DISPLAY2", RectI{0, 1080, 1920, 1080}, RectI{0, 1080, 1920, 1040}, false);
    WindowSpec below;
    below.Exe = "c.exe";
    // The rectangle lies inside the lower display, so c is adopted onto monitor 1.
    below.Rect = RectI{100, 1200, 600, 500};
    const WindowHandle c = t.desktop.Open(below);
    Boot();
    ASSERT_EQ(t.TiledOrder(1), V{c});
    EXPECT_EQ(t.Command("move", "down"), Ok("moved to monitor 1"));
    // Moving down enters the lower monitor from its top, so a is put first.
    EXPECT_EQ(t.TiledOrder(1), (V{left[0], c}));
    EXPECT_EQ(t.ActiveWs(1).FocusIndex, 0);
    EXPECT_EQ(t.Command("move", "up"), Ok("moved to monitor 0"));
    // Moving up enters monitor 0 from its bottom, so a goes last, after b.
    EXPECT_EQ(t.TiledOrder(0), (V{left[1], left[0]}));
    EXPECT_EQ(t.ActiveWs(0).FocusIndex, 1);
}

TEST_F(Directions, MoveEndsTheMonoclesOfBothWorkspaces) {
    const auto [c, d] = BootWithTwoOnSecond();
    Focus(d);
    ASSERT_EQ(t.Command("monocle"), Ok("monocle " + WmHarness::Hex(d)));
    ASSERT_TRUE(t.wm().IsHiddenByUs(c));
    Focus(left[1]);
    ASSERT_EQ(t.Command("monocle"), Ok("monocle " + WmHarness::Hex(left[1])));
    ASSERT_TRUE(t.wm().IsHiddenByUs(left[0]));

    // The monocled window of monitor 0 moves onto monitor 1's monocle.
    EXPECT_EQ(t.Command("move", "right"), Ok("moved to monitor 1"));
    EXPECT_EQ(t.ActiveWs(0).MonocleHwnd, 0);
    EXPECT_EQ(t.ActiveWs(1).MonocleHwnd, 0);
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_FALSE(t.desktop.Window(c).Cloaked);
    EXPECT_FALSE(t.desktop.Window(left[0]).Cloaked);
    EXPECT_EQ(t.TiledOrder(1), (V{left[1], d, c}));
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(left[0]).Rect, WholeInnerArea);
}

TEST_F(Directions, WhileMonocledTheMonocledWindowMovesNotTheFocusedTileItHides) {
    // The second display to the left of the primary.
    t.desktop.AddMonitor("\\\\.\\DISPLAY2", RectI{-1280, 0, 1280, 1024}, RectI{-1280, 0, 1280, 1000}, false);
    Boot();
    t.desktop.SetForeground(left[1]);
    ASSERT_EQ(t.Command("monocle"), Ok("monocle " + WmHarness::Hex(left[1])));
    // Monocle makes b the monocled window, but the focus index was never moved off a.
    ASSERT_EQ(t.ActiveWs().FocusIndex, 0) << "the focus stays on a, which the monocle hid";
    ASSERT_TRUE(t.wm().IsHiddenByUs(left[0]));
    t.desktop.Pump();

    // The monocled b moves, not a, the tile that the focus index still names.
    EXPECT_EQ(t.Command("move", "left"), Ok("moved to monitor 1"));
    EXPECT_EQ(t.TiledOrder(1), V{left[1]});
    EXPECT_EQ(t.TiledOrder(0), V{left[0]});
    EXPECT_EQ(t.ActiveWs(0).MonocleHwnd, 0) << "the monocle went with its window";
    EXPECT_FALSE(t.wm().IsHiddenByUs(left[0]));
    EXPECT_FALSE(t.desktop.Window(left[0]).Cloaked);
    t.desktop.Pump();
    // 8 pixels in from each edge of the work area (-1280, 0, 1280, 1000).
    EXPECT_EQ(t.desktop.Window(left[1]).Rect, (RectI{-1272, 8, 1264, 984}));
    EXPECT_EQ(t.desktop.Window(left[0]).Rect, WholeInnerArea);
}

TEST_F(Directions, MoveFromAWorkspaceWithoutAFocusedTile) {
    Boot();
    // Index 2 is past the two tiles, so no tile is focused.
    WindowManagerProbe::Monitor(t.wm(), 0).Workspaces[0].FocusIndex = 2;
    // With no tile focused and no monitor to the right, the reply is the direction error, not the
    // focused-tile error.
    EXPECT_EQ(t.Command("move", "right"), Err("no window or monitor right of focused")) << "no monitor there";
    EXPECT_EQ(t.Command("focus", "left"), Err("no window or monitor left of focused"));
    EXPECT_EQ(t.TiledOrder(), left);
    EXPECT_TRUE(t.log.Lines().empty());
}

}  // namespace
}  // namespace Sorvan::Testing
