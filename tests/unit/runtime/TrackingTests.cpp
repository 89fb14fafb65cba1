// Which windows are managed: taking over, forgetting, reaping, the fit check.
#include <gtest/gtest.h>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

TEST(Tracking, ANewWindowIsInsertedRightAfterTheFocusedOne) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.desktop.SetForeground(w[1]);
    t.Boot();
    // Pumping first lets every program carry out the boot placements, so the records cleared below
    // hold only what the new window causes.
    t.desktop.Pump();  // the windows are on their cells
    ASSERT_EQ(t.ActiveWs().FocusIndex, 1);
    auto sub = t.Subscribe();
    t.log.Clear();
    t.desktop.ClearRecords();

    const WindowHandle term = t.desktop.OpenWindow("term.exe", "shell");
    // Trace: b is focused at index 1, so the new window goes to index 2, pushing c to index 3.
    // Index 1 still holds b, so the focus index does not move.
    t.Event(Ev::Show, term);

    EXPECT_EQ(t.TiledOrder(), (V{w[0], w[1], term, w[2]}));
    EXPECT_EQ(t.ActiveWs().FocusIndex, 1) << "the focus index does not move";
    EXPECT_EQ(t.log.Lines(), std::vector<std::string>{"manage " + WmHarness::Hex(term) + " term.exe \"shell\" -> monitor 0 ws 1"});
    // All four tiles are placed again, not only the new one.
    EXPECT_EQ(t.desktop.Placements.size(), 4u) << "the monitor is laid out again";
    EXPECT_EQ(t.EventsOf(sub), std::vector<std::string>{"manage"});
}

// A title that holds a line end and a time stamp cannot write a forged line
// into the log, nor an escape sequence.
TEST(Tracking, TheManageLineKeepsAnOutsideTitleOnItsLine) {
    WmHarness t;
    t.Boot();
    t.log.Clear();
    const WindowHandle w = t.desktop.OpenWindow("a\x1b[1m.exe", "x\r\n12:00:00.000 sorvand stopped");
    t.Event(Ev::Show, w);
    EXPECT_EQ(t.log.Lines(), std::vector<std::string>{"manage " + WmHarness::Hex(w) +
                                                      " a\\u001B[1m.exe \"x\\u000D\\u000A12:00:00.000 sorvand stopped\" -> "
                                                      "monitor 0 ws 1"});
}

TEST(Tracking, TheFirstWindowOfAnEmptyWorkspaceGoesToPositionZero) {
    WmHarness t;
    t.Boot();
    const WindowHandle a = t.desktop.OpenWindow("a.exe", "a");
    t.Event(Ev::Show, a);
    EXPECT_EQ(t.TiledOrder(), V{a});
    // A single tile gets the whole area inside the 8-pixel gap: 1920 − 16 by 1040 − 16.
    EXPECT_EQ(t.Cells(), std::vector<RectI>{WholeInnerArea});
    // The location is monitor index 0 and workspace index 0, which the log calls "ws 1".
    EXPECT_EQ(t.wm().LocationOf(a), (WindowLocation{0, 0}));
}

TEST(Tracking, WindowsThatMustNotBeManagedAreLeftAlone) {
    struct Case {
        const char* name;
        WindowSpec spec;
    };
    // Each spec differs from the default in exactly one property that makes a window ineligible.
    WindowSpec own;
    own.Pid = MemoryDesktop::DaemonPid;
    WindowSpec minimized;
    minimized.Minimized = true;
    WindowSpec invisible;
    invisible.Visible = false;
    WindowSpec untitled;
    untitled.Title = "";
    WindowSpec tool;
    tool.ExStyle |= WinExStyle::ToolWindow;
    WindowSpec child;
    child.Style |= WinStyle::Child;
    WindowSpec shellCloaked;
    shellCloaked.Cloaked = true;
    WindowSpec installer;
    installer.Exe = "msiexec.exe";
    WindowSpec ignoredByUser;
    ignoredByUser.Title = "Picture-in-picture";
    WindowSpec tiny;
    // One pixel narrower than the 50-pixel limit that the case name gives.
    tiny.Rect = RectI{0, 0, 49, 400};
    const Case cases[] = {
        {"a window of the daemon's own process", own},
        {"a minimized window", minimized},
        {"an invisible window", invisible},
        {"a window without a title", untitled},
        {"a tool window", tool},
        {"a child window", child},
        {"a window the shell cloaked", shellCloaked},
        {"a window a built-in rule ignores", installer},
        {"a window a user rule ignores", ignoredByUser},
        {"a window narrower than 50 pixels", tiny},
    };
    for (const Case& c : cases) {
        WmHarness t;
        // The user rule is put ahead of the configured rules, and each case gets a fresh harness
        // so that no case sees another's window.
        t.config.Rules.insert(t.config.Rules.begin(), IgnoreRuleForTitle("Picture-in-picture"));
        t.Boot();
        auto sub = t.Subscribe();
        t.log.Clear();
        const WindowHandle h = t.desktop.Open(c.spec);
        t.Event(Ev::Show, h);
        // A foreground event is tried as well as a show, because neither path may adopt an
        // ineligible window.
        t.desktop.SetForeground(h);
        t.Event(Ev::Foreground, h);
        EXPECT_EQ(t.wm().ManagedCount(), 0u) << c.name;
        EXPECT_TRUE(t.log.StartingWith("manage").empty()) << c.name;
        EXPECT_TRUE(t.EventsOf(sub).empty()) << c.name;
    }
}

TEST(Tracking, AWindowTheDaemonHidItselfIsAcceptedThoughInvisibleAndCloaked) {
    WmHarness t;
    t.Boot();
    WindowSpec spec;
    spec.Visible = false;
    const WindowHandle ours = t.desktop.Open(spec);
    const WindowHandle theirs = t.desktop.Open(spec);
    // CloakWin records the window as hidden by the daemon itself. That is what lets it pass
    // although it is invisible and cloaked, while theirs, cloaked from outside, is refused.
    t.wm().CloakWin(ours);
    t.desktop.Window(theirs).Cloaked = true;
    ASSERT_TRUE(t.desktop.Window(ours).Cloaked);

    EXPECT_TRUE(t.wm().TryAddWindow(ours, false, true));
    EXPECT_FALSE(t.wm().TryAddWindow(theirs, false, true));
    // Adding a window that is already managed fails instead of adding it twice.
    EXPECT_FALSE(t.wm().TryAddWindow(ours, false, true)) << "already managed";
}

TEST(Tracking, AMaximizedWindowIsRestoredBeforeItIsTiledUnlessNothingMayMove) {
    struct Case {
        const char* name;
        bool dryRun, paused;
        bool restored;
    };
    const Case cases[] = {
        {"normal start", false, false, true},
        {"dry-run start", true, false, false},
        {"paused start", false, true, false},
    };
    for (const Case& c : cases) {
        WmHarness t;
        t.dryRun = c.dryRun;
        t.paused = c.paused;
        WindowSpec spec;
        spec.Maximized = true;
        const WindowHandle h = t.desktop.Open(spec);
        t.Boot();
        EXPECT_EQ(t.wm().ManagedCount(), 1u) << c.name;
        // The restore request is sent only when windows may move; a dry run and a paused start
        // send none.
        EXPECT_EQ(t.desktop.Restores, c.restored ? V{h} : V{}) << c.name;
        t.desktop.Pump();
        // After pumping, the window is maximized exactly when no restore was requested.
        EXPECT_EQ(t.desktop.Window(h).Maximized, !c.restored) << c.name;
    }
}

TEST(Tracking, AFloatRuleAddsAFloatingWindowWithoutLayoutAndKeepsTheMonocle) {
    WmHarness t;
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("calc.exe"));
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.Boot();
    ASSERT_TRUE(t.Command("monocle").Ok);
    auto sub = t.Subscribe();
    t.log.Clear();
    t.desktop.ClearRecords();

    WindowSpec calc;
    calc.Exe = "calc.exe";
    calc.Title = "Calculator";
    const WindowHandle c = t.desktop.Open(calc);
    t.Event(Ev::Show, c);

    // The floating window joins the floating list and leaves the tiled order untouched.
    EXPECT_EQ(t.FloatingOrder(), V{c});
    EXPECT_EQ(t.TiledOrder(), w);
    EXPECT_EQ(t.log.Lines(), std::vector<std::string>{"manage " + WmHarness::Hex(c) + " calc.exe \"Calculator\" -> floating (rule)"});
    // Adding a floating window lays nothing out, so the monocle on a stays in place.
    EXPECT_TRUE(t.desktop.Placements.empty());
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, w[0]);
    EXPECT_EQ(t.EventsOf(sub), std::vector<std::string>{"manage"});
}

TEST(Tracking, ANewTiledWindowEndsTheMonocleAndShowsTheHiddenTiles) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.Boot();
    ASSERT_TRUE(t.Command("monocle").Ok);
    // Under the monocle, the two tiles that are not shown are hidden by the daemon.
    ASSERT_EQ(t.wm().HiddenByUs(), (V{w[1], w[2]}));

    const WindowHandle d = t.desktop.OpenWindow("d.exe", "d");
    t.Event(Ev::Show, d);

    // A new tile ends the monocle. Both hidden tiles are uncloaked and the workspace is laid out
    // as four tiles, whose first cell matches the first cell of the split of three.
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, 0);
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_FALSE(t.desktop.Window(w[1]).Cloaked);
    EXPECT_FALSE(t.desktop.Window(w[2]).Cloaked);
    EXPECT_EQ(t.Cells().size(), 4u);
    EXPECT_EQ(t.Cells()[0], (RectI{8, 8, 948, 1024})) << "laid out as four tiles again";
}

TEST(Tracking, AWindowLandsOnTheMonitorTheSystemCallsNearestElseOnMonitorZero) {
    WmHarness t;
    // A second display to the right of the primary. The window opened at x 2000 lies on it, so it
    // lands on monitor index 1.
    const MonitorHandle right =
        t.desktop.AddMonitor("\\\\.\\DISPLAY2", RectI{1920, 0, 1280, 1024}, RectI{1920, 0, 1280, 1000}, false);
    t.Boot();
    WindowSpec onRight;
    onRight.Rect = RectI{2000, 100, 800, 600};
    const WindowHandle a = t.desktop.Open(onRight);
    t.Event(Ev::Show, a);
    EXPECT_EQ(t.wm().LocationOf(a), (WindowLocation{1, 0}));
    EXPECT_TRUE(t.log.Contains("manage " + WmHarness::Hex(a) + " app.exe \"window\" -> monitor 1 ws 1"));

    // A display the daemon has not seen yet (its change is not processed).
    const WindowHandle b = t.desktop.OpenWindow("b.exe", "b");
    // The system names a display that was added without any display-change event. The daemon has
    // no context for it, so the window falls back to monitor 0.
    t.desktop.Window(b).NearestOverride = t.desktop.AddMonitor("\\\\.\\DISPLAY3", {0, 1080, 800, 600}, {0, 1080, 800, 600}, false);
    t.Event(Ev::Show, b);
    EXPECT_EQ(t.wm().LocationOf(b), (WindowLocation{0, 0}));
    (void)right;
}

TEST(Tracking, RemovingATiledWindowKeepsTheFocusOnTheSameWindowWherePossible) {
    struct Case {
        const char* name;
        int count, focus, removed;
        int expectedFocus;
    };
    // Traces: focus 2 with index 0 removed leaves c at index 1. Focus 2 with index 2 removed moves
    // the focus to the new last index, 1. A removal after the focus leaves it unchanged. Removing
    // the only window leaves 0.
    const Case cases[] = {
        {"removed before the focused one", 3, 2, 0, 1},
        {"the focused last window removed", 3, 2, 2, 1},
        {"removed after the focused one", 3, 0, 1, 0},
        {"the only window removed", 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        WmHarness t;
        std::vector<std::string> titles;
        // Titles "a", "b", "c" and so on, one letter for each window.
        for (int i = 0; i < c.count; ++i) titles.push_back(std::string(1, static_cast<char>('a' + i)));
        const V w = OpenInLayoutOrder(t.desktop, titles);
        t.desktop.SetForeground(w[static_cast<std::size_t>(c.focus)]);
        t.Boot();
        ASSERT_EQ(t.ActiveWs().FocusIndex, c.focus) << c.name;
        t.desktop.Close(w[static_cast<std::size_t>(c.removed)]);
        t.Event(Ev::Destroy, w[static_cast<std::size_t>(c.removed)]);
        EXPECT_EQ(t.ActiveWs().FocusIndex, c.expectedFocus) << c.name;
        EXPECT_EQ(t.wm().ManagedCount(), static_cast<std::size_t>(c.count - 1)) << c.name;
    }
}

TEST(Tracking, RemovalLogsPublishesAndLaysTheMonitorOutAgain) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.Boot();
    t.desktop.Pump();  // the windows are on their cells
    auto sub = t.Subscribe();
    t.log.Clear();
    t.desktop.ClearRecords();
    t.desktop.Close(w[1]);
    t.Event(Ev::Destroy, w[1]);
    t.Event(Ev::Destroy, w[1]);  // a second event for a forgotten window does nothing

    EXPECT_EQ(t.log.Lines(), std::vector<std::string>{"unmanage " + WmHarness::Hex(w[1])});
    EXPECT_EQ(t.TiledOrder(), (V{w[0], w[2]}));
    // The two remaining tiles share the width as two columns of 948.
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 948, 1024}, {964, 8, 948, 1024}}));
    // Both remaining tiles are placed again.
    EXPECT_EQ(t.desktop.Placements.size(), 2u);
    EXPECT_EQ(t.EventsOf(sub), std::vector<std::string>{"unmanage"});
}

TEST(Tracking, RemovingFromAHiddenWorkspaceNamesItAndLaysNothingOut) {
    WmHarness t;
    t.Boot();
    // The probe switches the active workspace to index 3 without a command, so the new window is
    // adopted onto that workspace.
    WindowManagerProbe::SetActiveWorkspace(t.wm(), 0, 3);
    const WindowHandle a = t.desktop.OpenWindow("a.exe", "a");
    t.Event(Ev::Show, a);
    ASSERT_EQ(t.wm().LocationOf(a), (WindowLocation{0, 3}));
    WindowManagerProbe::SetActiveWorkspace(t.wm(), 0, 0);
    t.log.Clear();
    t.desktop.ClearRecords();

    t.desktop.Close(a);
    t.Event(Ev::Destroy, a);
    // A removal from a workspace that is not shown names it one-based, "(ws 4)", and lays nothing
    // out because nothing visible changed.
    EXPECT_EQ(t.log.Lines(), std::vector<std::string>{"unmanage " + WmHarness::Hex(a) + " (ws 4)"});
    EXPECT_TRUE(t.desktop.Placements.empty());
}

TEST(Tracking, RemovingTheMonocledWindowShowsTheOtherTilesAndLaysThemOut) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.Boot();
    // The monocle reply names the window it keeps, here the first tile.
    ASSERT_EQ(t.Command("monocle").Message, "monocle " + WmHarness::Hex(w[0]));
    t.desktop.ClearRecords();

    t.desktop.Close(w[0]);
    t.Event(Ev::Destroy, w[0]);

    EXPECT_EQ(t.ActiveWs().MonocleHwnd, 0);
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    // Both tiles that the monocle hid are uncloaked, one call each, and no call cloaks anything.
    EXPECT_EQ(t.desktop.CloakCalls.size(), 2u);
    for (const CloakCall& c : t.desktop.CloakCalls) EXPECT_FALSE(c.Cloak);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 948, 1024}, {964, 8, 948, 1024}}));
}

TEST(Tracking, RemovingTheBorderWindowResetsItsBorderWhenItStillExists) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    ASSERT_EQ(t.wm().BorderHwnd(), w[0]);
    t.desktop.ClearRecords();

    t.desktop.Hide(w[0]);
    t.Event(Ev::Hide, w[0]);
    // The window still exists, so its border is reset to the default, recorded as nullopt.
    EXPECT_EQ(t.desktop.BorderCalls, (std::vector<BorderCall>{{w[0], std::nullopt}}));
    EXPECT_EQ(t.wm().BorderHwnd(), 0);

    t.Event(Ev::Foreground, w[1]);  // not the foreground: stale
    t.desktop.SetForeground(w[1]);
    t.Event(Ev::Foreground, w[1]);
    ASSERT_EQ(t.wm().BorderHwnd(), w[1]);
    t.desktop.ClearRecords();
    t.desktop.Close(w[1]);
    t.Event(Ev::Destroy, w[1]);
    EXPECT_TRUE(t.desktop.BorderCalls.empty()) << "a destroyed window's border is not touched";
    EXPECT_EQ(t.wm().BorderHwnd(), 0);
}

// ---- reaping ----

TEST(Reaping, GoneHiddenAndMinimizedWindowsOfTheVisibleWorkspaceAreDropped) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"gone", "hidden", "minimized", "fine"});
    t.Boot();
    t.log.Clear();
    t.desktop.Close(w[0]);
    t.desktop.Hide(w[1]);
    t.desktop.Minimize(w[2]);

    // Windows on the visible workspace are checked at a tick. Gone, hidden and minimized windows
    // are all dropped, and the unmanage lines follow the tiled order.
    t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder(), V{w[3]});
    EXPECT_EQ(t.log.StartingWith("unmanage"),
              (std::vector<std::string>{"unmanage " + WmHarness::Hex(w[0]), "unmanage " + WmHarness::Hex(w[1]),
                                        "unmanage " + WmHarness::Hex(w[2])}));
}

TEST(Reaping, MinimizedWindowsStayForTenSecondsAfterAResume) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"minimized", "gone"});
    t.Boot();
    t.log.Clear();
    t.Post(Sorvan::Runtime::WmMessage::PowerResume());
    // A resume starts a 10-second window in which minimizing does not count against a window, and
    // it also records the time as a display change.
    EXPECT_EQ(t.log.Lines(), std::vector<std::string>{"resume from sleep — minimize suppression for 10s"});
    EXPECT_EQ(t.wm().SuppressMinimizeUntil(), t.desktop.Now() + 10000);
    EXPECT_EQ(t.wm().DisplayChangedAt(), t.desktop.Now());
    t.desktop.Minimize(w[0]);
    t.desktop.Close(w[1]);

    t.Event(Ev::MinimizeStart, w[0]);
    t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder(), V{w[0]}) << "the gone window is reaped, the minimized one kept";
    // Trace: 250 ms have passed, plus 9749 ms makes 9999 ms, one short of the 10000 ms
    // suppression, so the minimized window stays.
    t.desktop.Advance(9749);
    t.Tick();
    EXPECT_EQ(t.TiledOrder(), V{w[0]}) << "one millisecond before the end of the suppression";
    // At exactly 10000 ms the suppression is over and the minimized window is reaped.
    t.TickAfter(1);
    EXPECT_TRUE(t.TiledOrder().empty());
}

TEST(Reaping, WindowsOnHiddenWorkspacesAreDroppedOnlyWhenGone) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"minimized", "hidden", "gone"});
    t.Boot();
    // Workspace index 0, which holds all three windows, is no longer shown, so only a window that
    // is gone counts. Its unmanage line names "(ws 1)".
    WindowManagerProbe::SetActiveWorkspace(t.wm(), 0, 1);
    t.desktop.Minimize(w[0]);
    t.desktop.Hide(w[1]);
    t.desktop.Close(w[2]);
    t.log.Clear();

    t.TickAfter(250);
    EXPECT_EQ(t.wm().ManagedCount(), 2u);
    EXPECT_EQ(t.log.StartingWith("unmanage"), std::vector<std::string>{"unmanage " + WmHarness::Hex(w[2]) + " (ws 1)"});
}

TEST(Reaping, AHiddenWindowTheDaemonHidItselfIsKept) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.Boot();
    ASSERT_TRUE(t.Command("monocle").Ok);
    // A tile that the monocle hid counts as hidden by the daemon, so reaping keeps it even when
    // its window is hidden.
    t.desktop.Hide(w[1]);  // as the hiding fallback does
    t.TickAfter(250);
    EXPECT_EQ(t.wm().ManagedCount(), 2u);
}

TEST(Reaping, NothingIsReapedWhilePaused) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a"});
    t.paused = true;
    t.Boot();
    t.desktop.Close(w[0]);
    // The closed window outlives a reaping tick while the daemon is paused.
    t.TickAfter(250);
    EXPECT_EQ(t.wm().ManagedCount(), 1u);
}

// ---- the fit check ----

struct FitCheck : ::testing::Test {
    WmHarness t;
    V w;
    // Opens three tiles and raises the first one's minimum width above the 948-pixel cell by
    // `extra` pixels, then boots and clears the log.
    void BootThreeWithMinimumWidth(std::int32_t extra) {
        w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
        // The first cell is 948 wide; the window will not go below cell + extra.
        t.desktop.Window(w[0]).MinWidth = 948 + extra;
        t.Boot();
        t.log.Clear();
    }
};

TEST_F(FitCheck, AWiderWindowAtItsCornerIsFloatedAtTheFirstTick200msAfterPlacement) {
    BootThreeWithMinimumWidth(30);
    auto sub = t.Subscribe();
    t.desktop.Pump();
    // The program enforces its minimum, so the window ends up 948 + 30 = 978 wide at its cell's
    // corner.
    ASSERT_EQ(t.desktop.Window(w[0]).Rect, (RectI{8, 8, 978, 1024}));
    t.TickAfter(199);
    // The check waits 200 ms from placement, so at 199 ms the window is still tiled and awaiting
    // its check.
    EXPECT_EQ(t.TiledOrder().size(), 3u) << "199 ms after placement: not checked yet";
    EXPECT_TRUE(t.Managed(w[0]).VerifyPending);

    t.TickAfter(1);
    EXPECT_EQ(t.TiledOrder(), (V{w[1], w[2]}));
    EXPECT_EQ(t.FloatingOrder(), V{w[0]});
    EXPECT_EQ(t.log.StartingWith("float"),
              std::vector<std::string>{"float " + WmHarness::Hex(w[0]) + " a.exe — minimum size exceeds its cell"});
    // The remaining two tiles take the whole area as two columns.
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 948, 1024}, {964, 8, 948, 1024}}));
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, (RectI{8, 8, 978, 1024})) << "the floated window keeps its place";
    const std::vector<std::string> events = t.EventsOf(sub);
    // Exactly one float_change is published for the float.
    EXPECT_EQ(std::count(events.begin(), events.end(), "float_change"), 1);
}

TEST_F(FitCheck, EightPixelsLargerStillFitsAndIsWatchedUntil2000ms) {
    BootThreeWithMinimumWidth(8);
    // Eight 250 ms ticks reach 2000 ms. At 8 pixels over, the window still counts as fitting, and
    // it stays watched through all of them.
    for (int elapsed = 250; elapsed <= 2000; elapsed += 250) {
        t.TickAfter(250);
        EXPECT_EQ(t.TiledOrder().size(), 3u);
        ASSERT_TRUE(t.Managed(w[0]).VerifyPending) << elapsed << " ms";
    }
    // One more millisecond passes 2000 ms and ends the watch.
    t.TickAfter(1);
    EXPECT_FALSE(t.Managed(w[0]).VerifyPending) << "done after more than 2000 ms";
}

// A program that keeps a minimum size may take the smaller placement first
// and grow back a moment later (placed without being asked first, it learns
// of the size only afterwards).
TEST_F(FitCheck, AWindowThatGrowsBackAfterFittingIsFloated) {
    BootThreeWithMinimumWidth(0);
    t.desktop.Pump();
    t.TickAfter(250);
    ASSERT_TRUE(t.TiledOrder().size() == 3u && t.Managed(w[0]).VerifyPending);
    // The window fitted at the previous tick and is still watched, so growing to 1300 wide at its
    // corner gets it floated at the next tick.
    t.desktop.SetRect(w[0], RectI{8, 8, 1300, 1024});
    t.TickAfter(250);
    EXPECT_EQ(t.FloatingOrder(), V{w[0]});
    EXPECT_EQ(t.log.StartingWith("float"),
              Lines{"float " + WmHarness::Hex(w[0]) + " a.exe — minimum size exceeds its cell"});
}

TEST_F(FitCheck, ALargerWindowAwayFromItsCornerIsRetriedUntil2000msThenGivenUp) {
    BootThreeWithMinimumWidth(0);
    const RectI applied = t.Managed(w[0]).Applied;
    t.desktop.Pump();  // placed, then its program moves it
    // The window is moved 20 pixels off its cell's corner and made 30 wider. It is not floated; it
    // is checked again at each tick.
    t.desktop.SetRect(w[0], RectI{applied.X + 20, applied.Y, applied.W + 30, applied.H});
    for (int elapsed = 250; elapsed <= 2000; elapsed += 250) {
        t.TickAfter(250);
        ASSERT_TRUE(t.Managed(w[0]).VerifyPending) << elapsed << " ms";
    }
    t.TickAfter(1);
    EXPECT_FALSE(t.Managed(w[0]).VerifyPending) << "given up after more than 2000 ms";
    // After the watch ends, the same excess at the corner goes unnoticed.
    t.desktop.SetRect(w[0], RectI{applied.X, applied.Y, applied.W + 30, applied.H});
    t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder().size(), 3u) << "no longer checked";
}

TEST_F(FitCheck, AWindowWhoseRectangleCannotBeReadIsNoLongerChecked) {
    BootThreeWithMinimumWidth(30);
    // A failed read of the rectangle ends the check for this window, and it stays ended once reads
    // work again.
    t.desktop.Window(w[0]).RectFails = true;
    t.TickAfter(250);
    EXPECT_FALSE(t.Managed(w[0]).VerifyPending);
    t.desktop.Window(w[0]).RectFails = false;
    t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder().size(), 3u);
}

TEST_F(FitCheck, TheDraggedWindowIsSkippedUntilItsDragEnds) {
    BootThreeWithMinimumWidth(30);
    t.desktop.SetLeftButton(true);
    // The left button is held as a move or size starts, so the check skips this window and it
    // stays pending.
    t.Event(Ev::MoveSizeStart, w[0]);
    t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder().size(), 3u);
    EXPECT_TRUE(t.Managed(w[0]).VerifyPending);
}

TEST(FitCheckModes, NothingIsCheckedInDryRunModeOrWhilePaused) {
    for (bool dryRun : {true, false}) {
        WmHarness t;
        t.dryRun = dryRun;
        const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
        // A 2000-pixel minimum is wider than any cell, so the check would float this window if it
        // ran.
        t.desktop.Window(w[0]).MinWidth = 2000;
        t.Boot();
        t.desktop.Window(w[0]).Rect.W = 2000;
        if (dryRun) {
            // A dry run places nothing, so nothing asks for the check; ask
            // for it all the same to see that the check itself holds back.
            for (ManagedWindow& m : WindowManagerProbe::Monitor(t.wm(), 0).Workspaces[0].Tiled) m.VerifyPending = true;
        } else {
            ASSERT_TRUE(t.Command("pause").Ok);
        }
        t.TickAfter(250);
        // Neither a dry run nor a paused daemon floats anything.
        EXPECT_TRUE(t.FloatingOrder().empty()) << (dryRun ? "dry run" : "paused");
    }
}

TEST(Floating, FloatWindowIgnoresAWindowThatIsNotTiledThere) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a"});
    t.Boot();
    t.log.Clear();
    // The first call names a handle that is not managed. The second pairs w[0] with an index, 5,
    // at which it is not tiled. Neither call logs anything or changes the tiles.
    t.wm().FloatWindow(0x999990, 0, "user request");
    t.wm().FloatWindow(w[0], 5, "user request");
    EXPECT_TRUE(t.log.Lines().empty());
    EXPECT_EQ(t.TiledOrder(), w);
}

}  // namespace
}  // namespace Sorvan::Testing
