// The command interpreter: word matching, refusals, arguments, every reply.
#include <gtest/gtest.h>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

using Protocol::CommandReply;

// These are the exact replies for any malformed resize or reserve argument. For resize, the pixel
// magnitude must lie in 1..10000.
const char* const ResizeUsage = "usage: resize <left|right|up|down> [px]  (px 1..10000, negative shrinks)";
const char* const ReserveUsage = "usage: reserve <monitor> <left> <top> <right> <bottom>";

// Boot opens the windows so that the tiled order equals the titles, boots, then subscribes and
// clears. Each test's log and events therefore start with its own commands.
struct Commands : WmFixture {
    V w;
    void Boot(std::vector<std::string> titles = {"a", "b", "c"}) {
        w = OpenInLayoutOrder(t.desktop, titles);
        t.Boot();
        SubscribeAndClear();
    }
};

// Matching is case-sensitive and untrimmed. An absent word is echoed as empty quotes. No rejected
// word stops the daemon, logs anything or publishes anything.
TEST_F(Commands, TheCommandWordIsMatchedExactly) {
    Boot();
    const std::optional<std::string> words[] = {"Stop", "STATE", " stop", "stop ", "subscribe", "hello", "", std::nullopt};
    for (const auto& word : words) {
        Protocol::CommandRequest r{word, std::nullopt};
        EXPECT_EQ(t.Request(r), Err("unknown command '" + word.value_or("") + "'")) << word.value_or("<absent>");
    }
    EXPECT_FALSE(t.wm().Stopping());
    EXPECT_TRUE(t.log.Lines().empty());
    EXPECT_TRUE(Events().empty());
}

// "sideways", "nowhere", "10" and "0" are invalid arguments, yet the reply is the pause refusal.
// This shows the pause is checked before parsing.
TEST_F(Commands, WhilePausedEightCommandsAreRefusedBeforeTheirArgumentIsRead) {
    Boot();
    ASSERT_EQ(t.Command("pause"), Ok("paused"));
    const std::pair<const char*, const char*> refused[] = {
        {"focus", "sideways"}, {"move", "left"},  {"resize", "nowhere"}, {"monocle", nullptr},
        {"float", nullptr},    {"workspace", "10"}, {"send", "0"},      {"retile", nullptr},
    };
    for (const auto& [word, arg] : refused) {
        std::optional<std::string> a;
        if (arg) a = arg;
        EXPECT_EQ(t.Command(word, a), Err("paused — resume first")) << word;
    }
    // version and layout are outside the refused set and still work while paused.
    EXPECT_EQ(t.Command("version"), Ok("0.1.6"));
    EXPECT_EQ(t.Command("layout", "columns"), Ok("layout columns on monitor 0"));
}

TEST_F(Commands, WorkspaceAndSendTakeANumberFrom1To9) {
    Boot();
    // The rejected arguments cover: absent, empty, out of range either way, two numbers, a word, a
    // decimal and a value far beyond int range.
    const std::optional<std::string> bad[] = {std::nullopt, "", "0", "10", "-1", "1 2", "two", "2.0", "99999999999"};
    for (const char* word : {"workspace", "send"}) {
        for (const auto& arg : bad) {
            EXPECT_EQ(t.Command(word, arg), Err("workspace must be 1..9")) << word << " " << arg.value_or("<absent>");
        }
        // Surrounding whitespace and a leading plus are accepted, and going to the current
        // workspace is a no-op with its own reply.
        EXPECT_EQ(t.Command(word, " +1\t"), Ok("already on workspace 1")) << word;
    }
    // None of the rejected or no-op calls switched the workspace, reordered the tiles, cloaked a
    // window, logged anything or published anything.
    EXPECT_EQ(t.Monitor().ActiveIndex, 0);
    EXPECT_EQ(t.TiledOrder(), w);
    EXPECT_TRUE(t.desktop.CloakCalls.empty());
    EXPECT_TRUE(t.log.Lines().empty());
    EXPECT_TRUE(Events().empty());
    // The reply echoes the parsed value 2, not the typed "+2".
    EXPECT_EQ(t.Command("workspace", "+2"), Ok("workspace 2")) << "the number as read, not as typed";
}

TEST_F(Commands, StopVersionAndState) {
    Boot();
    EXPECT_EQ(t.Command("version", "ignored"), Ok("0.1.6"));
    // The state reply carries only State, equal to a fresh BuildState, with no message or error.
    const CommandReply state = t.Command("state");
    EXPECT_TRUE(state.Ok);
    EXPECT_FALSE(state.Message.has_value());
    EXPECT_FALSE(state.Error.has_value());
    ASSERT_TRUE(state.State.has_value());
    EXPECT_EQ(*state.State, t.wm().BuildState());
    EXPECT_EQ(t.Command("stop", "now"), Ok("stopping"));
    EXPECT_TRUE(t.wm().Stopping());
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(t.log.Lines().empty());
}

// The foreground window x plus monocle make the border appear before the pause, so the pause's
// removal of the border can be seen.
TEST_F(Commands, PauseShowsEverythingRemovesTheBorderAndShowsTheTaskbars) {
    t.config.HideTaskbar = true;
    t.desktop.SetForeground(t.desktop.OpenWindow("x.exe", "x"));
    Boot();
    ASSERT_TRUE(t.Command("monocle").Ok);
    ASSERT_NE(t.wm().BorderHwnd(), 0);
    Events();
    t.log.Clear();

    EXPECT_EQ(t.Command("pause"), Ok("paused"));
    EXPECT_TRUE(t.wm().Paused());
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_EQ(t.wm().BorderHwnd(), 0);
    t.desktop.Pump();
    EXPECT_TRUE(t.desktop.PrimaryTaskbar->Visible);
    EXPECT_EQ(t.log.Lines(), (Lines{"restored all hidden windows", "paused"}));
    EXPECT_EQ(Events(), Lines{"pause"});
    // 4 counts a, b, c and x. Pausing shows the windows but keeps them managed.
    EXPECT_EQ(t.wm().ManagedCount(), 4u) << "the windows stay in the model";

    EXPECT_EQ(t.Command("pause"), Ok("paused")) << "pausing again runs the steps again";
    EXPECT_EQ(Events(), Lines{"pause"});
}

TEST_F(Commands, RetileForgetsEverySizeAndLaysEveryMonitorOut) {
    Boot();
    ASSERT_TRUE(t.Command("resize", "right 50").Ok);
    // Weights are set by hand on workspace 4, which is not visible. Retile must clear every
    // workspace of the monitor, not only the active one.
    WindowManagerProbe::Monitor(t.wm(), 0).Workspaces[4].Weights = {2.0, 1.0};
    Events();
    EXPECT_EQ(t.Command("retile"), Ok("retiled"));
    EXPECT_EQ(t.Cells(), BspCellsOfThree);
    for (const Workspace& ws : t.Monitor().Workspaces) {
        EXPECT_TRUE(ws.Ratios.empty());
        EXPECT_TRUE(ws.Weights.empty());
    }
    EXPECT_EQ(Events(), Lines{"retile"});
}

TEST_F(Commands, LayoutSetsTheFocusedWorkspacesKindAndRepeatsTheWordAsTyped) {
    Boot();
    EXPECT_EQ(t.Command("layout", "Columns"), Ok("layout Columns on monitor 0"));
    EXPECT_EQ(t.ActiveWs().Layout, Core::LayoutKind::Columns);
    // Worked example: 1920 minus three 8px gaps outside and between, less the far edge, leaves
    // 1888, split 629/629/630. The remainder goes to the last column, so x = 8, 645, 1282. The
    // height is 1040 - 16 = 1024.
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 629, 1024}, {645, 8, 629, 1024}, {1282, 8, 630, 1024}}));
    EXPECT_EQ(Events(), Lines{"layout_change"});
    EXPECT_EQ(t.Command("layout", "columns"), Ok("layout columns on monitor 0"));
    EXPECT_EQ(Events(), Lines{"layout_change"}) << "published also when nothing changed";
    EXPECT_EQ(t.Command("layout", "BSP"), Ok("layout BSP on monitor 0"));
    EXPECT_EQ(t.Cells(), BspCellsOfThree);

    // Padded names and an absent name are rejected, and the layout stays at Bsp.
    for (const std::optional<std::string>& bad : {std::optional<std::string>("grid"), std::optional<std::string>(" bsp"),
                                                  std::optional<std::string>("bsp "), std::optional<std::string>()}) {
        EXPECT_EQ(t.Command("layout", bad), Err("unknown layout '" + bad.value_or("") + "' (bsp|columns)"));
    }
    EXPECT_EQ(t.ActiveWs().Layout, Core::LayoutKind::Bsp);
}

// Layout follows the focused monitor. While paused, it stores the kind and publishes the event but
// places no window.
TEST_F(Commands, LayoutActsOnTheFocusedMonitorAndOnlyRecordsWhilePaused) {
    t.desktop.AddMonitor("\\\\.\\DISPLAY2", RectI{1920, 0, 1280, 1024}, RectI{1920, 0, 1280, 1000}, false);
    Boot();
    WindowManagerProbe::SetFocusedMonitor(t.wm(), 1);
    EXPECT_EQ(t.Command("layout", "columns"), Ok("layout columns on monitor 1"));
    EXPECT_EQ(t.ActiveWs(1).Layout, Core::LayoutKind::Columns);
    EXPECT_EQ(t.ActiveWs(0).Layout, Core::LayoutKind::Bsp);

    WindowManagerProbe::SetFocusedMonitor(t.wm(), 0);
    ASSERT_TRUE(t.Command("pause").Ok);
    Events();
    t.desktop.ClearRecords();
    EXPECT_EQ(t.Command("layout", "columns"), Ok("layout columns on monitor 0"));
    EXPECT_EQ(t.ActiveWs(0).Layout, Core::LayoutKind::Columns);
    EXPECT_TRUE(t.desktop.Placements.empty());
    EXPECT_EQ(Events(), Lines{"layout_change"});
}

TEST_F(Commands, ResizeArgumentsAreCheckedBeforeAnythingElse) {
    Boot();
    // " right\t5" is rejected while "  RIGHT   +50 " below is accepted, and the tab is what
    // separates them.
    const std::optional<std::string> bad[] = {std::nullopt, "", "right 0", "right 10001", "right -10001", "north",
                                              "right 5 6",  "right x", "5", " right\t5"};
    for (const auto& arg : bad) EXPECT_EQ(t.Command("resize", arg), Err(ResizeUsage)) << arg.value_or("<absent>");
    EXPECT_TRUE(t.ActiveWs().Ratios.empty());
}

TEST_F(Commands, ResizeRightByTheStepMovesTheFocusedWindowsEdge) {
    Boot();
    EXPECT_EQ(t.Command("resize", "right"), Ok("resized right 50px"));
    // The default step is 50. The first cell widens to 997, so the right column starts at 8+997+8
    // = 1013 with width 1912-1013 = 899. Its halves are (1024-8)/2 = 508 high.
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 997, 1024}, {1013, 8, 899, 508}, {1013, 524, 899, 508}}));
    EXPECT_EQ(Events(), Lines{"resize"});
}

TEST_F(Commands, ResizeRepeatsTheWordAsTypedAndTheStepAsANumber) {
    Boot();
    EXPECT_EQ(t.Command("resize", "  RIGHT   +50 "), Ok("resized RIGHT 50px"));
    EXPECT_EQ(t.Cells()[0], (RectI{8, 8, 997, 1024}));
    EXPECT_EQ(t.Command("resize", "right -20"), Ok("resized right -20px"));
    // -20 pulls the widened 997 back to 977.
    EXPECT_EQ(t.Cells()[0], (RectI{8, 8, 977, 1024})) << "a negative step pulls the edge in";
}

TEST_F(Commands, ResizeLeftOfTheSecondWindowMovesTheFirstSplit) {
    Boot();
    t.desktop.SetForeground(w[1]);
    t.Event(Ev::Foreground, w[1]);
    EXPECT_EQ(t.Command("resize", "left 50"), Ok("resized left 50px"));
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 898, 1024}, {914, 8, 998, 508}, {914, 524, 998, 508}}));
}

// Failures are checked in this order: a missing step, monocle, no edge in that direction, and a
// focus index outside the tiles.
TEST_F(Commands, ResizeFailuresInTheirOrder) {
    t.config.ResizeStep = 0;
    Boot();
    // With a configured step of 0, a bare direction is a usage error, but an explicit pixel count
    // still works.
    EXPECT_EQ(t.Command("resize", "right"), Err(ResizeUsage)) << "a configured step of 0 is no step";
    EXPECT_EQ(t.Command("resize", "right 40"), Ok("resized right 40px"));

    ASSERT_TRUE(t.Command("monocle").Ok);
    EXPECT_EQ(t.Command("resize", "right 40"), Err("monocled — leave monocle first"));
    ASSERT_TRUE(t.Command("monocle").Ok);

    t.desktop.SetForeground(w[2]);
    t.Event(Ev::Foreground, w[2]);
    // w[2] is the bottom-right cell, so it has no right edge. The reply echoes "Right" as typed.
    EXPECT_EQ(t.Command("resize", "Right 40"), Err("no adjustable edge Right of focused"));

    // The focus index is forced to 3, past the three tiles.
    WindowManagerProbe::Monitor(t.wm(), 0).Workspaces[0].FocusIndex = 3;
    EXPECT_EQ(t.Command("resize", "right 40"), Err("no tiled window focused"));
}

TEST_F(Commands, ResizeOnAnEmptyWorkspaceHasNoFocusedWindow) {
    Boot({});
    EXPECT_EQ(t.Command("resize", "down 10"), Err("no tiled window focused"));
}

// The first call hides the other two tiles and fills the whole inner area with w[0]. The second
// call shows them and restores the BSP cells. Each call publishes one "monocle" event.
TEST_F(Commands, MonocleTwiceHidesAndShowsTheOtherTiles) {
    Boot();
    EXPECT_EQ(t.Command("monocle"), Ok("monocle " + WmHarness::Hex(w[0])));
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, w[0]);
    EXPECT_EQ(t.wm().HiddenByUs(), (V{w[1], w[2]}));
    EXPECT_TRUE(t.desktop.Window(w[1]).Cloaked);
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, WholeInnerArea);
    EXPECT_EQ(t.ActiveWs().FocusIndex, 0);
    EXPECT_EQ(Events(), Lines{"monocle"});

    EXPECT_EQ(t.Command("monocle"), Ok("monocle off"));
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, 0);
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_FALSE(t.desktop.Window(w[2]).Cloaked);
    EXPECT_EQ(t.Cells(), BspCellsOfThree);
    EXPECT_EQ(Events(), Lines{"monocle"});
}

// calc.exe is floated by a rule placed first. Monocle prefers the foreground tile. When the
// foreground window floats, it falls back to the focused tile w[0].
TEST_F(Commands, MonocleTakesTheForegroundTileElseTheFocusedOne) {
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("calc.exe"));
    WindowSpec calc;
    calc.Exe = "calc.exe";
    const WindowHandle c = t.desktop.Open(calc);
    Boot();
    t.desktop.SetForeground(w[2]);
    EXPECT_EQ(t.Command("monocle"), Ok("monocle " + WmHarness::Hex(w[2])));
    ASSERT_TRUE(t.Command("monocle").Ok);
    t.desktop.SetForeground(c);  // a floating window is no monocle target
    EXPECT_EQ(t.Command("monocle"), Ok("monocle " + WmHarness::Hex(w[0])));
    EXPECT_FALSE(t.desktop.Window(c).Cloaked) << "floating windows stay as they are";
}

TEST_F(Commands, MonocleWithoutATiledWindow) {
    Boot({});
    EXPECT_EQ(t.Command("monocle"), Err("no tiled window to monocle"));
    EXPECT_TRUE(Events().empty());
}

// A dry run only logs the cloaks. Nothing is tracked as hidden, the recovery file is never saved
// and no cloak call reaches the desktop.
TEST_F(Commands, InDryRunModeMonocleOnlyLogsTheHiding) {
    t.dryRun = true;
    Boot();
    EXPECT_EQ(t.Command("monocle"), Ok("monocle " + WmHarness::Hex(w[0])));
    EXPECT_EQ(t.log.StartingWith("DRYRUN cloak"),
              (Lines{"DRYRUN cloak " + WmHarness::Hex(w[1]), "DRYRUN cloak " + WmHarness::Hex(w[2])}));
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_EQ(t.desktop.RecoverySaves, 0);
    EXPECT_TRUE(t.desktop.CloakCalls.empty());
}

TEST_F(Commands, ReserveKeepsEdgesFreeAndLaysTheMonitorOutAgain) {
    Boot({"a"});
    // The arguments are the monitor, then left top right bottom. Reserving 40 at the top of
    // 0,0,1920,1040 leaves 0,40,1920,1000, and the 8px gap gives the cell 8,48,1904,984.
    EXPECT_EQ(t.Command("reserve", "0 0 40 0 0"), Ok("reserved on monitor 0"));
    EXPECT_EQ(t.Monitor().EffectiveWorkArea(), (RectI{0, 40, 1920, 1000}));
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 48, 1904, 984}}));
    EXPECT_EQ(t.log.Lines(), Lines{"monitor 0 reserved l=0 t=40 r=0 b=0"});
    EXPECT_EQ(Events(), Lines{"reserve"});
    ASSERT_TRUE(t.wm().BuildState().Monitors);
    EXPECT_EQ((*t.wm().BuildState().Monitors)[0]->WorkArea, (Protocol::RectDto{0, 40, 1920, 1000}));

    // The new values replace the earlier ones, so top returns to 0. Left -10 moves x to -10, and
    // width = 1920 + 10 - 5 = 1925.
    EXPECT_EQ(t.Command("reserve", "  0 -10 0  +5 0 "), Ok("reserved on monitor 0"));
    EXPECT_EQ(t.Monitor().EffectiveWorkArea(), (RectI{-10, 0, 1925, 1040})) << "negative edges widen";
}

TEST_F(Commands, ReserveArgumentsAndTheMonitorRange) {
    t.desktop.AddMonitor("\\\\.\\DISPLAY2", RectI{1920, 0, 1280, 1024}, RectI{1920, 0, 1280, 1000}, false);
    Boot();
    // Exactly five integers are required, so four, six, a word, a decimal or nothing are usage
    // errors.
    for (const char* bad : {"0 0 40 0", "0 0 40 0 0 0", "0 0 x 0 0", "0 0 4.5 0 0", ""}) {
        EXPECT_EQ(t.Command("reserve", bad), Err(ReserveUsage)) << bad;
    }
    EXPECT_EQ(t.Command("reserve"), Err(ReserveUsage));
    // With two monitors, the valid range is 0..1.
    EXPECT_EQ(t.Command("reserve", "2 0 0 0 0"), Err("monitor must be 0..1"));
    EXPECT_EQ(t.Command("reserve", "-1 0 0 0 0"), Err("monitor must be 0..1"));
    EXPECT_EQ(t.Command("reserve", "1 0 0 30 0"), Ok("reserved on monitor 1"));
    // Reserving 30 on the right of monitor 1 leaves width 1280 - 30 = 1250, and monitor 0 keeps no
    // reservation.
    EXPECT_EQ(t.Monitor(1).EffectiveWorkArea(), (RectI{1920, 0, 1250, 1000}));
    EXPECT_EQ(t.Monitor(0).Reserved, Sorvan::Runtime::ReservedEdges{});
}

// While paused, reserve stores the edges, which show in EffectiveWorkArea, but places no window.
TEST_F(Commands, ReserveWhilePausedOnlyRecordsTheEdges) {
    Boot({"a"});
    ASSERT_TRUE(t.Command("pause").Ok);
    t.desktop.ClearRecords();
    EXPECT_EQ(t.Command("reserve", "0 0 40 0 0"), Ok("reserved on monitor 0"));
    EXPECT_TRUE(t.desktop.Placements.empty());
    EXPECT_EQ(t.Monitor().EffectiveWorkArea(), (RectI{0, 40, 1920, 1000}));
}

TEST_F(Commands, FloatMovesTheFocusedTileToTheFloatingWindows) {
    Boot();
    // Float targets the focused tile w[0] and logs its exe with the reason "user request".
    EXPECT_EQ(t.Command("float"), Ok("floating " + WmHarness::Hex(w[0])));
    EXPECT_EQ(t.FloatingOrder(), V{w[0]});
    EXPECT_EQ(t.TiledOrder(), (V{w[1], w[2]}));
    EXPECT_EQ(t.log.Lines(), Lines{"float " + WmHarness::Hex(w[0]) + " a.exe — user request"});
    EXPECT_EQ(Events(), Lines{"float_change"});
}

TEST_F(Commands, FloatOnAFloatingForegroundWindowTilesItAgainForGood) {
    Boot();
    t.desktop.SetForeground(w[1]);
    t.Event(Ev::Foreground, w[1]);
    ASSERT_EQ(t.Command("float"), Ok("floating " + WmHarness::Hex(w[1])));
    // After w[1] floats, the focus moves to w[2], the last remaining tile at index 1.
    ASSERT_EQ(t.ActiveWs().FocusIndex, 1) << "moved to the last remaining tile";
    t.desktop.Window(w[0]).MinWidth = 1500;  // would normally be floated by the fit check
    Events();

    // Floating the already floating foreground window tiles it again after the focused w[2] and
    // sets NoAutoFloat.
    EXPECT_EQ(t.Command("float"), Ok("tiled " + WmHarness::Hex(w[1])));
    EXPECT_EQ(t.TiledOrder(), (V{w[0], w[2], w[1]})) << "inserted after the focused tile";
    EXPECT_TRUE(t.Managed(w[1]).NoAutoFloat);
    EXPECT_EQ(Events(), Lines{"float_change"});

    // Both windows now exceed the fit. After the 250ms tick, only w[0] is floated, because w[1]
    // carries NoAutoFloat.
    t.desktop.Window(w[1]).MinWidth = 2000;
    t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder().size(), 2u) << "the fit check floats the other window, not this one";
    EXPECT_EQ(t.FloatingOrder(), V{w[0]});
}

TEST_F(Commands, FloatTargetsOnlyWindowsOfTheFocusedMonitorsVisibleWorkspace) {
    t.desktop.AddMonitor("\\\\.\\DISPLAY2", RectI{1920, 0, 1280, 1024}, RectI{1920, 0, 1280, 1000}, false);
    WindowSpec right;
    right.Rect = RectI{2000, 0, 500, 500};
    const WindowHandle r = t.desktop.Open(right);
    Boot({"a"});
    // r is managed on monitor 1, but monitor 0 is focused, so float ignores r and floats monitor
    // 0's focused tile w[0].
    t.desktop.SetForeground(r);  // managed, but on monitor 1 while monitor 0 is focused
    EXPECT_EQ(t.Command("float"), Ok("floating " + WmHarness::Hex(w[0])));
    // Monitor 0 has no tile left and r does not qualify, so the second float finds nothing.
    EXPECT_EQ(t.Command("float"), Err("no managed window to float"));
}

}  // namespace
}  // namespace Sorvan::Testing
