// The nine workspaces of a monitor: "workspace" shows another one, "send"
// moves a window to one that is hidden, and the foreground landing on a
// hidden window switches there unless the daemon just hid it.
#include <gtest/gtest.h>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

// Fixture for the workspace tests. Boot opens the titled windows in layout order into w, makes the
// first one the foreground so it is the focused tile at boot, then boots the harness.
// SubscribeAndClear runs after t.Boot, so the events and records that the tests check start after
// the boot.
struct Workspaces : WmFixture {
    V w;
    void Boot(std::vector<std::string> titles = {"a", "b", "c"}) {
        w = OpenInLayoutOrder(t.desktop, titles);
        if (!w.empty()) t.desktop.SetForeground(w[0]);
        t.Boot();
        SubscribeAndClear();
    }
    // Adds the second display with one window on it, before the boot.
    WindowHandle AddSecondWithAWindow() {
        // The window's rect starts at x 2000, past the first display, whose inner area ends at
        // 1912 in the cells these tests check (964 + 948). That places the window on the added
        // monitor.
        t.AddSecondMonitor();
        WindowSpec right;
        right.Rect = RectI{2000, 0, 600, 600};
        return t.desktop.Open(right);
    }
};

// Workspace numbers in commands are one-based and indices in state are zero-based: "workspace 2"
// sets ActiveIndex 1, and TiledOn(0, 0) reads monitor 0, workspace index 0. Leaving a workspace
// cloaks its windows and lists them as hidden by us and in the recovery file. It also resets the
// border with a nullopt BorderCall and focuses the desktop, and no window is placed.
TEST_F(Workspaces, SwitchingToAnEmptyWorkspaceHidesEverythingAndFocusesTheDesktop) {
    Boot();
    ASSERT_EQ(t.wm().BorderHwnd(), w[0]);
    EXPECT_EQ(t.Command("workspace", "2"), Ok("workspace 2"));
    EXPECT_EQ(t.Monitor().ActiveIndex, 1);
    EXPECT_EQ(t.TiledOn(0, 0), w) << "the windows stay where they were";
    EXPECT_EQ(t.wm().HiddenByUs(), w);
    EXPECT_EQ(t.desktop.RecoveryHandles(), w);
    for (WindowHandle h : w) EXPECT_TRUE(Cloaked(h));
    EXPECT_EQ(t.wm().BorderHwnd(), 0);
    EXPECT_EQ(t.desktop.BorderCalls, (std::vector<BorderCall>{{w[0], std::nullopt}}));
    EXPECT_EQ(t.desktop.FocusDesktopCalls, 1);
    EXPECT_TRUE(t.desktop.Placements.empty());
    // The guard is the send or switch time plus 1500 ticks. A later test shows that a focus event
    // exactly 1500 ticks on is no longer held back.
    EXPECT_EQ(t.wm().FocusGuardUntil(), t.desktop.Now() + 1500);
    EXPECT_EQ(t.log.Lines(), Lines{"monitor 0 -> workspace 2"});
    EXPECT_EQ(Events(), Lines{"workspace_change"});
    // Repeating the switch to the active workspace is a success that changes nothing and raises no
    // event.
    EXPECT_EQ(t.Command("workspace", "2"), Ok("already on workspace 2"));
    EXPECT_TRUE(Events().empty());

    t.desktop.ClearRecords();
    t.log.Clear();
    // Returning to the workspace empties the hidden set and removes the recovery file. It uncloaks
    // and places all three windows in the BSP cells and focuses its focused tile. The border is
    // not set here; it waits for the focus event.
    EXPECT_EQ(t.Command("workspace", "1"), Ok("workspace 1"));
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    for (WindowHandle h : w) EXPECT_FALSE(Cloaked(h));
    EXPECT_EQ(t.Cells(), BspCellsOfThree);
    EXPECT_EQ(t.desktop.Placements.size(), 3u);
    EXPECT_EQ(t.desktop.FocusCalls, V{w[0]}) << "the focused tile of the workspace entered";
    EXPECT_TRUE(t.desktop.BorderCalls.empty()) << "the border follows the focus event";
    EXPECT_EQ(t.log.Lines(), Lines{"monitor 0 -> workspace 1"});
    EXPECT_EQ(Events(), Lines{"workspace_change"});
}

// After w[0] is sent to workspace 2, switching there uncloaks w[0], then applies the layout, and
// only then cloaks w[1] and w[2]. The window's rect reaches the whole inner area only after Pump.
TEST_F(Workspaces, TheEnteredWorkspaceIsShownAndLaidOutBeforeTheOldOneIsHidden) {
    Boot();
    ASSERT_EQ(t.Command("send", "2"), Ok("sent " + WmHarness::Hex(w[0]) + " to workspace 2"));
    std::vector<std::string> calls;
    // Only SetCloak and Apply are recorded. The hook captures calls by reference, so it is cleared
    // before calls leaves scope and before Pump runs.
    t.desktop.OnCall = [&](std::string_view call) {
        if (call == "SetCloak" || call == "Apply") calls.emplace_back(call);
    };
    t.desktop.ClearRecords();
    ASSERT_EQ(t.Command("workspace", "2"), Ok("workspace 2"));
    t.desktop.OnCall = nullptr;
    EXPECT_EQ(calls, (Lines{"SetCloak", "Apply", "SetCloak", "SetCloak"}));
    ASSERT_EQ(t.desktop.CloakCalls.size(), 3u);
    EXPECT_EQ(t.desktop.CloakCalls[0].Hwnd, w[0]);
    EXPECT_FALSE(t.desktop.CloakCalls[0].Cloak);
    EXPECT_EQ(t.desktop.CloakCalls[1].Hwnd, w[1]);
    EXPECT_EQ(t.desktop.CloakCalls[2].Hwnd, w[2]);
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, WholeInnerArea);
    EXPECT_EQ(t.desktop.FocusCalls, V{w[0]});
}

// Leaving a monocled workspace clears its MonocleHwnd. On return, all three tiles are uncloaked
// and laid out in the normal BSP cells. Each Pump applies the placements that are queued before
// the next step.
TEST_F(Workspaces, AWorkspaceLeftWhileMonocledComesBackLaidOutNormally) {
    Boot();
    ASSERT_TRUE(t.Command("monocle").Ok);
    t.desktop.Pump();
    ASSERT_TRUE(t.Command("workspace", "5").Ok);
    EXPECT_EQ(t.Monitor().Workspaces[0].MonocleHwnd, 0);
    t.desktop.Pump();
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, 0);
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_EQ(t.Cells(), BspCellsOfThree);
    t.desktop.Pump();
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_EQ(t.desktop.Window(w[i]).Rect, BspCellsOfThree[i]) << i;
}

TEST_F(Workspaces, AWorkspaceWithOnlyFloatingWindowsFocusesTheLastOfThem) {
    // The float rule goes ahead of the rules already in the config, so both f.exe windows float.
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("f.exe"));
    const WindowHandle f1 = t.desktop.OpenWindow("f.exe", "one");
    const WindowHandle f2 = t.desktop.OpenWindow("f.exe", "two");
    Boot({"a"});
    // FloatingOrder lists f2 before f1 here. After f2 and then f1 are sent, workspace index 2
    // holds them in send order, so a floating window that is sent is appended at the end.
    ASSERT_EQ(t.FloatingOrder(), (V{f2, f1}));
    t.desktop.SetForeground(f2);
    ASSERT_TRUE(t.Command("send", "3").Ok);
    t.desktop.SetForeground(f1);
    ASSERT_TRUE(t.Command("send", "3").Ok);
    ASSERT_EQ(t.FloatingOn(0, 2), (V{f2, f1})) << "floating windows stay floating, at the end";
    ASSERT_EQ(t.TiledOrder(), V{w[0]});
    t.desktop.ClearRecords();

    // A workspace with no tiles focuses the last of its floating windows (f1). The tile w[0] on
    // the workspace being left is cloaked.
    ASSERT_EQ(t.Command("workspace", "3"), Ok("workspace 3"));
    EXPECT_EQ(t.desktop.FocusCalls, V{f1});
    EXPECT_FALSE(Cloaked(f1));
    EXPECT_FALSE(Cloaked(f2));
    EXPECT_TRUE(Cloaked(w[0]));
}

// With r on monitor 1 focused, "workspace 9" sets ActiveIndex 8 on monitor 1 only. r is cloaked
// and w[0] on monitor 0 is untouched.
TEST_F(Workspaces, SwitchingActsOnTheFocusedMonitorOnly) {
    const WindowHandle r = AddSecondWithAWindow();
    Boot({"a"});
    Focus(r);
    ASSERT_EQ(t.wm().FocusedMonitor(), 1);
    EXPECT_EQ(t.Command("workspace", "9"), Ok("workspace 9"));
    EXPECT_EQ(t.Monitor(1).ActiveIndex, 8);
    EXPECT_EQ(t.Monitor(0).ActiveIndex, 0);
    EXPECT_TRUE(Cloaked(r));
    EXPECT_FALSE(Cloaked(w[0]));
    EXPECT_EQ(t.log.Lines(), Lines{"monitor 1 -> workspace 9"});
}

// In dry run mode each cloak, uncloak, SetWindowPos and focus is only logged, in the order a real
// switch would do them. The two halves trace as x 8, width 948, then 8 + 948 + 8 = 964. Nothing
// reaches the desktop.
TEST_F(Workspaces, InDryRunModeSwitchingOnlyLogsWhatItWouldDo) {
    t.dryRun = true;
    Boot({"a", "b"});
    EXPECT_EQ(t.Command("workspace", "2"), Ok("workspace 2"));
    EXPECT_EQ(t.Command("workspace", "1"), Ok("workspace 1"));
    const std::string a = WmHarness::Hex(w[0]), b = WmHarness::Hex(w[1]);
    EXPECT_EQ(t.log.Lines(), (Lines{"DRYRUN cloak " + a, "DRYRUN cloak " + b, "monitor 0 -> workspace 2",
                                    "DRYRUN uncloak " + a, "DRYRUN uncloak " + b, "DRYRUN SetWindowPos hwnd=" + a +
                                    " -> 948x1024@8,8 (adjusted 948x1024@8,8)", "DRYRUN SetWindowPos hwnd=" + b +
                                    " -> 948x1024@964,8 (adjusted 948x1024@964,8)", "DRYRUN focus " + a,
                                    "monitor 0 -> workspace 1"}));
    EXPECT_TRUE(t.desktop.CloakCalls.empty());
    EXPECT_EQ(t.desktop.RecoverySaves, 0);
    EXPECT_TRUE(t.desktop.FocusCalls.empty());
    EXPECT_EQ(t.desktop.FocusDesktopCalls, 0);
}

TEST_F(Workspaces, AWindowThatCannotBeShownStaysHiddenListed) {
    Boot({"a", "b"});
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    // w[1] is set to fail when it is shown. Returning to workspace 1 then keeps it in the hidden
    // set and the recovery file, and logs the failure before the monitor line.
    t.desktop.Window(w[1]).ShowFailures = -1;
    t.log.Clear();
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    EXPECT_EQ(t.wm().HiddenByUs(), V{w[1]});
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{w[1]});
    EXPECT_EQ(t.log.Lines(), (Lines{"FAILED to restore " + WmHarness::Hex(w[1]) + " — kept in the recovery file",
                                    "monitor 0 -> workspace 1"}));
}

// ---- send ----

TEST_F(Workspaces, SendMovesTheForegroundWindowAwayAndFocusesTheNextTile) {
    // Sending the foreground tile moves it to workspace index 2 with focus index 0. It is cloaked,
    // listed as hidden and its border is reset, and the guard is set. The two tiles that remain
    // are laid out as halves and w[1] is focused. The monitor stays on its workspace, and the
    // window is still managed, so the count stays 3.
    Boot();
    const Tick now = t.desktop.Now();
    EXPECT_EQ(t.Command("send", "3"), Ok("sent " + WmHarness::Hex(w[0]) + " to workspace 3"));
    EXPECT_EQ(t.TiledOrder(), (V{w[1], w[2]}));
    EXPECT_EQ(t.ActiveWs().FocusIndex, 0);
    EXPECT_EQ(t.TiledOn(0, 2), V{w[0]});
    EXPECT_EQ(t.Monitor().Workspaces[2].FocusIndex, 0);
    EXPECT_EQ(t.wm().LocationOf(w[0]), (WindowLocation{0, 2}));
    EXPECT_FALSE(t.Managed(w[0]).VerifyPending);
    EXPECT_TRUE(Cloaked(w[0]));
    EXPECT_EQ(t.wm().HiddenByUs(), V{w[0]});
    EXPECT_EQ(t.wm().BorderHwnd(), 0);
    EXPECT_EQ(t.desktop.BorderCalls, (std::vector<BorderCall>{{w[0], std::nullopt}}));
    EXPECT_EQ(t.wm().FocusGuardUntil(), now + 1500);
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 948, 1024}, {964, 8, 948, 1024}}));
    EXPECT_EQ(t.desktop.FocusCalls, V{w[1]});
    EXPECT_EQ(t.log.Lines(), Lines{"send " + WmHarness::Hex(w[0]) + " -> workspace 3"});
    EXPECT_EQ(Events(), Lines{"workspace_change"});
    EXPECT_EQ(t.Monitor().ActiveIndex, 0) << "the monitor keeps its workspace";
    EXPECT_EQ(t.wm().ManagedCount(), 3u);

    // w[1] now has the focus, and it is already on workspace 1, so sending it there is refused as
    // a no-op.
    EXPECT_EQ(t.Command("send", "1"), Ok("already on workspace 1"));
    EXPECT_EQ(t.TiledOn(0, 2), V{w[0]});
}

TEST_F(Workspaces, SendKeepsTheFocusOnTheSameTileWhenAnEarlierOneLeaves) {
    // Four tiles: the focus index names c (index 2) while a is the foreground. Removing a shifts c
    // to index 1, and the focus index follows it, so the same window keeps the focus. There is no
    // border call because the border is on c, not on a.
    Boot({"a", "b", "c", "d"});
    Focus(w[2]);
    t.desktop.SetForeground(w[0]);  // no focus event: the focus index still names c
    t.desktop.ClearRecords();
    EXPECT_EQ(t.Command("send", "4"), Ok("sent " + WmHarness::Hex(w[0]) + " to workspace 4"));
    EXPECT_EQ(t.ActiveWs().FocusIndex, 1);
    EXPECT_EQ(t.ActiveWs().Focused()->Hwnd, w[2]);
    EXPECT_EQ(t.desktop.FocusCalls, V{w[2]});
    EXPECT_TRUE(t.desktop.BorderCalls.empty()) << "the sent window had no border to reset";
    EXPECT_EQ(t.wm().BorderHwnd(), w[2]);
}

TEST_F(Workspaces, SendTakesTheFocusedTileWhenTheForegroundIsNoWindowOfTheWorkspace) {
    const WindowHandle r = AddSecondWithAWindow();
    const WindowHandle stranger = t.desktop.OpenOwnWindow("not managed");
    Boot();
    Focus(w[1]);
    struct Case {
        const char* what;
        WindowHandle foreground;
    };
    // In each case the foreground is not a tile of the active workspace, so send takes its focused
    // tile. Trace: w[1] leaves {w0,w1,w2}, the focus index 1 now names w[2], which leaves next,
    // then w[0]. That gives the order w[1], w[2], w[0], while monitor 1 keeps r.
    const Case cases[] = {{"an unmanaged window", stranger}, {"a window of another monitor", r}, {"none", 0}};
    for (const Case& c : cases) {
        const WindowHandle focused = t.ActiveWs().Focused()->Hwnd;
        t.desktop.SetForeground(c.foreground);
        EXPECT_EQ(t.Command("send", "2"), Ok("sent " + WmHarness::Hex(focused) + " to workspace 2")) << c.what;
    }
    EXPECT_TRUE(t.TiledOrder().empty());
    EXPECT_EQ(t.TiledOn(0, 1), (V{w[1], w[2], w[0]}));
    EXPECT_EQ(t.TiledOrder(1), V{r});
}

// Sending the only tile leaves the tiled list empty with focus index 0. It focuses the desktop,
// not the floating window that remains.
TEST_F(Workspaces, SendingTheOnlyTileLeavesTheDesktopFocusedThoughFloatingWindowsRemain) {
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("f.exe"));
    const WindowHandle f = t.desktop.OpenWindow("f.exe", "float");
    Boot({"a"});
    t.desktop.SetForeground(w[0]);
    EXPECT_EQ(t.Command("send", "2"), Ok("sent " + WmHarness::Hex(w[0]) + " to workspace 2"));
    EXPECT_TRUE(t.TiledOrder().empty());
    EXPECT_EQ(t.ActiveWs().FocusIndex, 0);
    EXPECT_EQ(t.FloatingOrder(), V{f});
    EXPECT_EQ(t.desktop.FocusDesktopCalls, 1);
    EXPECT_TRUE(t.desktop.FocusCalls.empty());

    // A floating foreground window goes as a floating window.
    t.desktop.SetForeground(f);
    EXPECT_EQ(t.Command("send", "2"), Ok("sent " + WmHarness::Hex(f) + " to workspace 2"));
    EXPECT_EQ(t.FloatingOn(0, 1), V{f});
    EXPECT_EQ(t.TiledOn(0, 1), V{w[0]});

    // Neither a tile nor a floating window is left on workspace 1, so the send fails. The failure
    // adds no log line and no event.
    EXPECT_EQ(t.Command("send", "3"), Err("no managed window to send"));
    EXPECT_EQ(t.log.Lines().size(), 2u) << "nothing logged for the failure";
    EXPECT_EQ(Events(), (Lines{"workspace_change", "workspace_change"}));
}

// Monocle cloaks the other tiles. Sending the monocled window ends the monocle, uncloaks w[1] and
// w[2], and lays them out as halves.
TEST_F(Workspaces, SendingTheMonocledWindowEndsTheMonocle) {
    Boot();
    ASSERT_EQ(t.Command("monocle"), Ok("monocle " + WmHarness::Hex(w[0])));
    ASSERT_TRUE(Cloaked(w[1]));
    EXPECT_TRUE(t.Command("send", "2").Ok);
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, 0);
    EXPECT_FALSE(Cloaked(w[1]));
    EXPECT_FALSE(Cloaked(w[2]));
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 948, 1024}, {964, 8, 948, 1024}}));
}

// In dry run mode the state still changes: w[0] is listed on workspace index 1. Only the cloak is
// logged; no focus is logged or done, and no desktop call is made.
TEST_F(Workspaces, InDryRunModeSendOnlyLogsTheHiding) {
    t.dryRun = true;
    Boot();
    EXPECT_EQ(t.Command("send", "2"), Ok("sent " + WmHarness::Hex(w[0]) + " to workspace 2"));
    EXPECT_EQ(t.TiledOn(0, 1), V{w[0]});
    EXPECT_EQ(t.log.StartingWith("DRYRUN cloak"), Lines{"DRYRUN cloak " + WmHarness::Hex(w[0])});
    EXPECT_TRUE(t.log.StartingWith("DRYRUN focus").empty());
    EXPECT_TRUE(t.desktop.FocusCalls.empty());
    EXPECT_EQ(t.desktop.FocusDesktopCalls, 0);
    EXPECT_TRUE(t.desktop.BorderCalls.empty());
    EXPECT_TRUE(t.desktop.CloakCalls.empty());
}

// ---- the foreground on a hidden workspace ----

TEST_F(Workspaces, TheForegroundOnAHiddenWindowSwitchesThereOnceTheGuardIsOver) {
    Boot();
    ASSERT_TRUE(t.Command("send", "3").Ok);
    const Tick sent = t.desktop.Now();
    // This drains the workspace_change from the send, so the later check sees only the event of
    // the switch.
    Events();

    // The system activating the hidden window right after the send is an echo.
    t.desktop.Advance(1499);
    // 1499 ticks after the send the guard still holds: the focus on hidden w[0] neither switches
    // nor logs.
    Focus(w[0]);
    EXPECT_EQ(t.Monitor().ActiveIndex, 0);
    EXPECT_TRUE(t.log.StartingWith("foreground").empty());

    t.desktop.ClearRecords();
    t.desktop.Advance(1);
    ASSERT_EQ(t.desktop.Now(), sent + 1500);
    // At exactly sent + 1500 the guard is over. The switch to workspace index 2 uncloaks w[0],
    // cloaks the others and focuses w[0].
    Focus(w[0]);
    EXPECT_EQ(t.Monitor().ActiveIndex, 2);
    EXPECT_EQ(t.log.StartingWith("foreground"),
              Lines{"foreground on hidden workspace — switching monitor 0 to workspace 3"});
    EXPECT_TRUE(t.log.Contains("monitor 0 -> workspace 3"));
    EXPECT_FALSE(Cloaked(w[0]));
    EXPECT_TRUE(Cloaked(w[1]));
    EXPECT_TRUE(Cloaked(w[2]));
    EXPECT_EQ(t.desktop.FocusCalls, V{w[0]}) << "the window that took the foreground";
    EXPECT_EQ(Events(), Lines{"workspace_change"});

    // Its focus event after the switch finds it on the visible workspace.
    Focus(w[0]);
    EXPECT_EQ(t.wm().BorderHwnd(), w[0]);
    EXPECT_EQ(Events(), Lines{"focus_change"});
}

TEST_F(Workspaces, TheGuardHoldsOnlyForWindowsTheDaemonHidItself) {
    // In dry run mode w[0] is never really cloaked, so it is not in the hidden set. The guard does
    // not hold it back, and a focus only 10 ticks after the send switches at once.
    t.dryRun = true;  // nothing is hidden for real, so nothing is in the hidden set
    Boot();
    ASSERT_TRUE(t.Command("send", "3").Ok);
    ASSERT_FALSE(t.wm().IsHiddenByUs(w[0]));
    t.desktop.Advance(10);
    Focus(w[0]);
    EXPECT_EQ(t.Monitor().ActiveIndex, 2);
    EXPECT_EQ(t.wm().FocusedMonitor(), 0);
    EXPECT_TRUE(t.log.Contains("DRYRUN focus " + WmHarness::Hex(w[0])));
}

TEST_F(Workspaces, TheForegroundOnAHiddenWindowOfAnotherMonitorSwitchesThatMonitor) {
    // r is sent to workspace 6 of monitor 1 and the focus moves to monitor 0. 2000 ticks later,
    // past the guard, the focus on r switches monitor 1 to index 5 and makes it the focused
    // monitor, while monitor 0 keeps index 0.
    const WindowHandle r = AddSecondWithAWindow();
    Boot({"a"});
    Focus(r);
    ASSERT_TRUE(t.Command("send", "6").Ok);
    Focus(w[0]);
    ASSERT_EQ(t.wm().FocusedMonitor(), 0);
    t.desktop.Advance(2000);
    Focus(r);
    EXPECT_EQ(t.Monitor(1).ActiveIndex, 5);
    EXPECT_EQ(t.Monitor(0).ActiveIndex, 0);
    EXPECT_EQ(t.wm().FocusedMonitor(), 1);
    EXPECT_TRUE(t.log.Contains("foreground on hidden workspace — switching monitor 1 to workspace 6"));
}

}  // namespace
}  // namespace Sorvan::Testing
