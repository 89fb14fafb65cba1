// Reactions to window events: shows, hides, focus, re-hiding on hidden
// workspaces, and drags.
#include <gtest/gtest.h>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

// Paused before boot, the daemon ignores both events. It takes no new window on its show event and
// keeps a closed one on its destroy event.
TEST(Events, WhilePausedWindowEventsAreIgnored) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a"});
    t.paused = true;
    t.Boot();
    const WindowHandle b = t.desktop.OpenWindow("b.exe", "b");
    t.Event(Ev::Show, b);
    t.desktop.Close(w[0]);
    t.Event(Ev::Destroy, w[0]);
    EXPECT_EQ(t.TiledOrder(), V{w[0]}) << "the closed window stays, the new one is not taken";
}

// Neither a title change nor an event kind the daemon does not follow takes over a window opened
// after boot, so nothing is managed.
TEST(Events, UnmappedEventsAndTitleChangesAreIgnored) {
    WmHarness t;
    t.Boot();
    const WindowHandle a = t.desktop.OpenWindow("a.exe", "a");
    t.Event(Ev::NameChange, a);
    t.Event(0x8004, a);  // EVENT_OBJECT_REORDER is not followed
    EXPECT_EQ(t.wm().ManagedCount(), 0u);
}

TEST(Events, HideAndCloakEventsRemoveOnlyWindowsThatReallyAreHidden) {
    // Each case prepares the second of two tiles through arrange, then sends its hide or cloak
    // event. removed says whether that tile must leave management.
    struct Case {
        const char* name;
        std::uint32_t event;
        void (*arrange)(WmHarness&, WindowHandle);
        bool removed;
    };
    const Case cases[] = {
        {"a stale hide event for a window on screen", Ev::Hide, [](WmHarness&, WindowHandle) {}, false},
        {"a stale cloak event for a window on screen", Ev::Cloaked, [](WmHarness&, WindowHandle) {}, false},
        {"a hidden window", Ev::Hide, [](WmHarness& t, WindowHandle h) { t.desktop.Hide(h); }, true},
        {"a window the shell cloaked", Ev::Cloaked,
         [](WmHarness& t, WindowHandle h) { t.desktop.Window(h).Cloaked = true; }, true},
        {"a window that is gone", Ev::Hide, [](WmHarness& t, WindowHandle h) { t.desktop.Close(h); }, true},
        {"a window the daemon hid itself", Ev::Hide,
         [](WmHarness& t, WindowHandle h) {
             // Hidden by the daemon's own cloak before the desktop hides it, the window reads as
             // hidden by us and stays managed on the hide event.
             t.wm().CloakWin(h);
             t.desktop.Hide(h);
         },
         false},
    };
    for (const Case& c : cases) {
        WmHarness t;
        const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
        t.Boot();
        c.arrange(t, w[1]);
        t.Event(c.event, w[1]);
        // LocationOf holds a value exactly while the window is still managed.
        EXPECT_EQ(t.wm().LocationOf(w[1]).has_value(), !c.removed) << c.name;
    }
}

TEST(Events, DestroyAndMinimizeRemoveTheWindow) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.Boot();
    t.desktop.Close(w[0]);
    t.Event(Ev::Destroy, w[0]);
    t.desktop.Minimize(w[1]);
    t.Event(Ev::MinimizeStart, w[1]);
    EXPECT_EQ(t.TiledOrder(), V{w[2]});
    // With two of three tiles gone, the last one is the only cell and fills the whole inner area.
    EXPECT_EQ(t.Cells(), std::vector<RectI>{WholeInnerArea});

    // Restored from the taskbar, it is taken over again.
    t.desktop.Restore(w[1]);
    t.Event(Ev::MinimizeEnd, w[1]);
    // The restored window is appended behind the remaining tile rather than returned to its
    // earlier slot.
    EXPECT_EQ(t.TiledOrder(), (V{w[2], w[1]}));
}

// ---- focus ----

TEST(Focus, AStaleFocusEventDoesNothing) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    auto sub = t.Subscribe();
    // Records are cleared after boot and subscribing, so the checks below count only what the
    // focus event causes.
    t.desktop.ClearRecords();
    // The desktop's foreground is still w[0], so this event for w[1] is stale. The focus index,
    // the border and the subscriber events all stay untouched.
    t.Event(Ev::Foreground, w[1]);
    EXPECT_EQ(t.ActiveWs().FocusIndex, 0);
    EXPECT_TRUE(t.desktop.BorderCalls.empty());
    EXPECT_TRUE(t.EventsOf(sub).empty());
}

TEST(Focus, TheForegroundTiledWindowBecomesTheFocusedOneWithTheBorder) {
    WmHarness t;
    t.config.FocusBorderColor = 0x0000FF00;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    auto sub = t.Subscribe();
    t.desktop.ClearRecords();

    t.desktop.SetForeground(w[1]);
    t.Event(Ev::Foreground, w[1]);
    EXPECT_EQ(t.ActiveWs().FocusIndex, 1);
    // The previous holder's border is cleared (nullopt) before the new holder gets the configured
    // colour, in that order.
    EXPECT_EQ(t.desktop.BorderCalls, (std::vector<BorderCall>{{w[0], std::nullopt}, {w[1], 0x0000FF00u}}));
    EXPECT_EQ(t.EventsOf(sub), Lines{"focus_change"});

    t.Event(Ev::Foreground, w[1]);
    EXPECT_EQ(t.desktop.BorderCalls.size(), 2u) << "the same window is not coloured twice";
    EXPECT_EQ(t.EventsOf(sub), Lines{"focus_change"});
}

TEST(Focus, ANewEligibleWindowIsTakenOverThenFocused) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    auto sub = t.Subscribe();
    const WindowHandle c = t.desktop.OpenWindow("c.exe", "c");
    t.desktop.SetForeground(c);
    t.Event(Ev::Foreground, c);
    // The new window goes right after the focused w[0], at index 1 ahead of w[1], and that index
    // becomes the focus. manage is reported before focus_change.
    EXPECT_EQ(t.TiledOrder(), (V{w[0], c, w[1]}));
    EXPECT_EQ(t.ActiveWs().FocusIndex, 1);
    EXPECT_EQ(t.wm().BorderHwnd(), c);
    EXPECT_EQ(t.EventsOf(sub), (Lines{"manage", "focus_change"}));
}

TEST(Focus, AFloatingWindowTakesTheBorderAndTheMonitorButNotTheFocusIndex) {
    WmHarness t;
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("calc.exe"));
    // A second monitor starting at x 1920 puts calc, opened at x 2000, on monitor 1, floating by
    // its rule.
    t.desktop.AddMonitor("\\\\.\\DISPLAY2", RectI{1920, 0, 1280, 1024}, RectI{1920, 0, 1280, 1000}, false);
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    WindowSpec calc;
    calc.Exe = "calc.exe";
    calc.Rect = RectI{2000, 50, 300, 400};
    const WindowHandle c = t.desktop.Open(calc);
    t.desktop.SetForeground(w[1]);
    t.Boot();
    ASSERT_EQ(t.FloatingOrder(1), V{c});

    t.desktop.SetForeground(c);
    t.Event(Ev::Foreground, c);
    // Focus moves to monitor 1 and the border to calc. Monitor 0 keeps w[1] at index 1, and
    // monitor 1's index stays 0.
    EXPECT_EQ(t.wm().FocusedMonitor(), 1);
    EXPECT_EQ(t.wm().BorderHwnd(), c);
    EXPECT_EQ(t.ActiveWs(0).FocusIndex, 1);
    EXPECT_EQ(t.ActiveWs(1).FocusIndex, 0);
}

// ---- windows that reappear on hidden workspaces ----

struct HiddenWorkspace : ::testing::Test {
    WmHarness t;
    WindowHandle away = 0;  // a window of workspace 1 while workspace 2 is shown
    void SetUp() override {
        // Opened before boot, the window is managed on workspace index 0 of monitor 0. Switching
        // to index 1 and cloaking it then hides it as the daemon would. The log is cleared so each
        // test sees only its own lines.
        away = t.desktop.OpenWindow("chat.exe", "chat");
        t.Boot();
        WindowManagerProbe::SetActiveWorkspace(t.wm(), 0, 1);
        t.wm().CloakWin(away);
        t.log.Clear();
    }
    // The application shows its window again by itself.
    void ShowsItself() {
        // The flag is cleared first so the desktop already reads the window as shown when the
        // uncloak event arrives.
        t.desktop.Window(away).Cloaked = false;
        t.Event(Ev::Uncloaked, away);
    }
};

TEST_F(HiddenWorkspace, AReappearingWindowIsHiddenAgain900msAfterItsLastShowEvent) {
    ShowsItself();
    // Log lines count workspaces from 1: index 0, where the window lives (see the location check
    // below), reads as workspace 1.
    EXPECT_EQ(t.log.Lines(), Lines{WmHarness::Hex(away) + " reappeared on hidden workspace 1 — re-hiding once it settles"});
    EXPECT_EQ(t.wm().PendingRehideDue(away), t.desktop.Now() + 900);

    t.desktop.Advance(500);
    // A second show at +500 moves the due time to 500 + 900 = 1400 ms after the first show.
    t.Event(Ev::Show, away);
    EXPECT_EQ(t.log.Lines().size(), 1u) << "the second show event is not logged";
    EXPECT_EQ(t.wm().PendingRehideDue(away), t.desktop.Now() + 900) << "postponed";

    t.desktop.ClearRecords();
    // Counting from the last show, at 899 ms no cloak call has gone out; the one more millisecond
    // brings exactly one.
    t.TickAfter(899);
    EXPECT_TRUE(t.desktop.CloakCalls.empty());
    t.TickAfter(1);
    EXPECT_EQ(t.desktop.CloakCalls.size(), 1u);
    EXPECT_TRUE(t.desktop.Window(away).Cloaked);
    EXPECT_TRUE(t.wm().IsHiddenByUs(away));
    EXPECT_FALSE(t.wm().PendingRehideDue(away).has_value());
    EXPECT_EQ(t.wm().LocationOf(away), (WindowLocation{0, 0})) << "it stays managed where it was";
}

// In front when its re-hide comes due, though no focus event came for it
// (events can be lost): it is not hidden from under the keys, and its
// workspace is shown, as its focus change would have it.
TEST_F(HiddenWorkspace, TheForegroundWindowIsNotHiddenButFollowed) {
    ShowsItself();
    // Made foreground without any focus event, so only the due re-hide can notice it.
    t.desktop.SetForeground(away);
    t.TickAfter(900);
    EXPECT_FALSE(t.desktop.Window(away).Cloaked);
    // ActiveIndex 0 is the window's own workspace, which the log names workspace 1.
    EXPECT_EQ(t.Monitor().ActiveIndex, 0);
    EXPECT_FALSE(t.wm().IsHiddenByUs(away));
    EXPECT_FALSE(t.wm().PendingRehideDue(away).has_value());
    EXPECT_TRUE(t.log.Contains("foreground on hidden workspace — switching monitor 0 to workspace 1"));
}

TEST_F(HiddenWorkspace, AShowEventWhileInTheForegroundPlansNothing) {
    t.desktop.Window(away).Cloaked = false;
    t.desktop.SetForeground(away);
    // Already in front when its show arrives, the window gets no re-hide plan and nothing is
    // logged.
    t.Event(Ev::Show, away);
    EXPECT_FALSE(t.wm().PendingRehideDue(away).has_value());
    EXPECT_TRUE(t.log.Lines().empty());
}

TEST_F(HiddenWorkspace, APendingReHideIsDroppedWhenTheWorkspaceIsShownOrTheWindowIsGone) {
    const WindowHandle other = t.desktop.OpenWindow("mail.exe", "mail");
    // With index 0 shown, the first show takes other over onto workspace 0. After switching to
    // index 1, the second show plans its re-hide.
    WindowManagerProbe::SetActiveWorkspace(t.wm(), 0, 0);
    t.Event(Ev::Show, other);
    WindowManagerProbe::SetActiveWorkspace(t.wm(), 0, 1);
    t.Event(Ev::Show, other);
    ShowsItself();
    ASSERT_TRUE(t.wm().PendingRehideDue(other).has_value());

    // Index 0 is shown again and other is closed, so the due tick must drop both pending re-hides
    // without one cloak call.
    WindowManagerProbe::SetActiveWorkspace(t.wm(), 0, 0);  // shown meanwhile
    t.desktop.Close(other);
    t.desktop.ClearRecords();
    t.TickAfter(900);
    EXPECT_FALSE(t.wm().PendingRehideDue(away).has_value());
    EXPECT_FALSE(t.wm().PendingRehideDue(other).has_value());
    EXPECT_TRUE(t.desktop.CloakCalls.empty());
}

// ---- drags ----

struct Drag : ::testing::Test {
    WmHarness t;
    V w;
    std::shared_ptr<MemorySubscriber> sub;
    void SetUp() override {
        w = OpenInLayoutOrder(t.desktop, {"left", "right"});
        t.desktop.SetForeground(w[0]);
        t.Boot();
        // Two halves spanning x 8 to 1912 with an 8 px gap: the left cell ends at 956 and the
        // right one starts at 964.
        ASSERT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 948, 1024}, {964, 8, 948, 1024}}));
        t.desktop.Pump();  // the windows are on their cells before the user takes one
        sub = t.Subscribe();
        // The button is held down from here, as during a real drag; DropAt releases it.
        t.desktop.SetLeftButton(true);
        t.log.Clear();
    }
    void Start(WindowHandle h) { t.Event(Ev::MoveSizeStart, h); }
    // Rect and cursor are set and the button released before the end event, so its handler reads
    // the final state of the drop.
    void DropAt(WindowHandle h, RectI rect, Point cursor) {
        t.desktop.SetRect(h, rect);
        t.desktop.SetCursor(cursor.X, cursor.Y);
        t.desktop.SetLeftButton(false);
        t.Event(Ev::MoveSizeEnd, h);
    }
    // Builds the expected log line for a drop that is put back; the slot is the tile's index out
    // of the two tiles.
    std::string NotFolded(WindowHandle h, int slot, const char* reason, RectI before, RectI dropped,
                          const char* layout = "Bsp") {
        return "drag " + WmHarness::Hex(h) + " slot " + std::to_string(slot) + "/2 [" + layout + "] not folded — " +
               reason + "; before=" + before.ToString() + " dropped=" + dropped.ToString();
    }
};

TEST_F(Drag, DroppingATileOnAnotherSwapsThem) {
    Start(w[0]);
    EXPECT_EQ(t.wm().DragHwnd(), w[0]);
    EXPECT_EQ(t.wm().DragStartRect(), (RectI{8, 8, 948, 1024}));
    // The cursor at x 1400 lies inside the right cell (964 to 1912), so the drop targets slot 1
    // and the tiles trade places, with focus following to index 1.
    DropAt(w[0], RectI{900, 20, 948, 1024}, Point{1400, 500});

    EXPECT_EQ(t.TiledOrder(), (V{w[1], w[0]}));
    EXPECT_EQ(t.ActiveWs().FocusIndex, 1);
    EXPECT_EQ(t.log.Lines(), Lines{"drag-swap " + WmHarness::Hex(w[0]) + " -> slot 1"});
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, (RectI{964, 8, 948, 1024}));
    EXPECT_EQ(t.desktop.Window(w[1]).Rect, (RectI{8, 8, 948, 1024}));
    EXPECT_EQ(t.EventsOf(sub), Lines{"move"});
    EXPECT_EQ(t.wm().DragHwnd(), 0);
}

TEST_F(Drag, DroppingOnItsOwnCellOrAGapPutsTheTileBack) {
    // x 500 is inside the tile's own cell and x 958 falls in the gap between 956 and 964, so
    // neither is a drop target.
    for (Point cursor : {Point{500, 500}, Point{958, 500}}) {
        Start(w[0]);
        const RectI dropped{300, 40, 952, 1020};  // moved; the size is within 8 pixels
        DropAt(w[0], dropped, cursor);
        EXPECT_EQ(t.log.Lines(), Lines{NotFolded(w[0], 0, "moved, no drop target", {8, 8, 948, 1024}, dropped)});
        t.desktop.Pump();
        EXPECT_EQ(t.desktop.Window(w[0]).Rect, (RectI{8, 8, 948, 1024})) << "put back on its cell";
        EXPECT_EQ(t.TiledOrder(), w);
        EXPECT_TRUE(t.EventsOf(sub).empty());
        // Cleared so the second pass checks only its own line.
        t.log.Clear();
    }
}

TEST_F(Drag, ResizingTheInnerBorderIsFoldedIntoTheLayout) {
    Start(w[0]);
    // Only the right edge moved, 100 px across the inner border. The left cell grows to 1048; the
    // right one starts at 8 + 1048 + 8 = 1064 with width 948 - 100 = 848.
    DropAt(w[0], RectI{8, 8, 1048, 1024}, Point{1050, 500});
    EXPECT_EQ(t.log.Lines(), Lines{"resize " + WmHarness::Hex(w[0]) + " folded into layout"});
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 1048, 1024}, {1064, 8, 848, 1024}}));
    EXPECT_EQ(t.EventsOf(sub), Lines{"resize"});
}

TEST_F(Drag, ResizingAnOuterBorderIsPutBack) {
    Start(w[1]);
    const RectI dropped{964, 8, 1048, 1024};
    // The right tile's right edge is the outer border. Widened to 1048 it would end at 2012, so no
    // split takes it up and no ratio is stored.
    DropAt(w[1], dropped, Point{2000, 500});
    EXPECT_EQ(t.log.Lines(), Lines{NotFolded(w[1], 1, "no split absorbed it", {964, 8, 948, 1024}, dropped)});
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(w[1]).Rect, (RectI{964, 8, 948, 1024}));
    EXPECT_TRUE(t.ActiveWs().Ratios.empty());
}

TEST_F(Drag, WithoutARecordedStartTheLastPlacementIsTheStartOfAResize) {
    const RectI dropped{8, 8, 1048, 1024};
    // With no start event, the start rect is taken from the last applied placement. Logged as
    // lost, the window is put back on its cell.
    DropAt(w[0], dropped, Point{500, 500});
    EXPECT_EQ(t.log.Lines(), Lines{NotFolded(w[0], 0, "start rect lost", t.Managed(w[0]).Applied, dropped)});
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, (RectI{8, 8, 948, 1024}));
}

TEST_F(Drag, TheStartOfAnotherWindowIsNoStartForThisOne) {
    Start(w[1]);
    const RectI dropped{8, 8, 1048, 1024};
    // A start recorded for w[1] does not serve as w[0]'s start, so the start rect counts as lost
    // here too.
    DropAt(w[0], dropped, Point{500, 500});
    EXPECT_EQ(t.log.Lines(), Lines{NotFolded(w[0], 0, "start rect lost", {8, 8, 948, 1024}, dropped)});
}

TEST_F(Drag, TheColumnLayoutIsNamedInTheLine) {
    ASSERT_TRUE(t.Command("layout", "columns").Ok);
    t.desktop.Pump();
    Start(w[0]);
    const RectI dropped{100, 8, 948, 1024};
    // The cursor at 10, 10 is inside the tile's own cell, so the move is put back, and the line
    // names the columns layout.
    DropAt(w[0], dropped, Point{10, 10});
    EXPECT_EQ(t.log.Lines(), Lines{NotFolded(w[0], 0, "moved, no drop target", {8, 8, 948, 1024}, dropped, "Columns")});
}

TEST_F(Drag, AWindowDraggedIntoTheMaximizedStateIsRestoredAndLaidOut) {
    Start(w[0]);
    // Maximized during the drag instead of moved: the end event asks a restore, then the pump lays
    // it back on its cell with no drag line.
    t.desktop.Maximize(w[0]);
    t.desktop.SetLeftButton(false);
    t.Event(Ev::MoveSizeEnd, w[0]);
    EXPECT_EQ(t.desktop.Restores, V{w[0]});
    t.desktop.Pump();
    EXPECT_FALSE(t.desktop.Window(w[0]).Maximized);
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, (RectI{8, 8, 948, 1024}));
    EXPECT_TRUE(t.log.Lines().empty());
}

TEST_F(Drag, OnAMonocledWorkspaceTheWindowIsPutBack) {
    ASSERT_TRUE(t.Command("monocle").Ok);
    Start(w[0]);
    // On a monocle workspace, even a drop over the other tile's area is no swap. The window
    // returns to the whole inner area.
    DropAt(w[0], RectI{300, 300, 800, 600}, Point{1400, 500});
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, WholeInnerArea);
    EXPECT_EQ(t.TiledOrder(), w);
    EXPECT_TRUE(t.log.StartingWith("drag").empty());
}

TEST(DragOfOthers, AFloatingWindowOrAnUnmanagedOneIsLeftWhereItWasDropped) {
    WmHarness t;
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("calc.exe"));
    WindowSpec calc;
    calc.Exe = "calc.exe";
    const WindowHandle c = t.desktop.Open(calc);
    WindowSpec tool;
    tool.ExStyle |= WinExStyle::ToolWindow;
    // A tool window is not managed, so its drag start leaves no drag state; the floating calc's
    // start is tracked.
    const WindowHandle stranger = t.desktop.Open(tool);
    t.Boot();
    t.desktop.ClearRecords();
    t.Event(Ev::MoveSizeStart, stranger);
    EXPECT_EQ(t.wm().DragHwnd(), 0) << "only managed windows are dragged";
    t.Event(Ev::MoveSizeStart, c);
    EXPECT_EQ(t.wm().DragHwnd(), c);
    t.desktop.SetRect(c, RectI{500, 500, 300, 300});
    t.Event(Ev::MoveSizeEnd, c);
    EXPECT_EQ(t.wm().DragHwnd(), 0);
    // A floating window's drop ends the drag without any placement, so it stays at 500, 500.
    EXPECT_TRUE(t.desktop.Placements.empty());
    EXPECT_EQ(t.desktop.Window(c).Rect, (RectI{500, 500, 300, 300}));
}

TEST_F(Drag, ADraggedWindowIsNotMovedByALayoutUntilItsDragEnds) {
    Start(w[0]);
    // Moved mid-drag; records are cleared so that any placement sent during the drag would show.
    t.desktop.SetRect(w[0], RectI{400, 400, 948, 1024});
    t.desktop.ClearRecords();
    const WindowHandle c = t.desktop.OpenWindow("c.exe", "c");
    t.Event(Ev::Show, c);
    // The layout pass for the new window leaves cell 0 as it was and sends the dragged w[0] no
    // placement.
    EXPECT_EQ(t.Cells()[0], (RectI{8, 8, 948, 1024}));
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, (RectI{400, 400, 948, 1024}));
    EXPECT_TRUE(t.desktop.PlacementsOf(w[0]).empty());
}

TEST_F(Drag, ADragWhoseEndNeverComesIsForgotten1500msAfterTheButtonWasSeenUp) {
    Start(w[0]);
    // Ticks while the button reads down keep the drag and record no release time, however long
    // they run.
    t.TickAfter(250);
    t.TickAfter(2000);
    EXPECT_EQ(t.wm().DragHwnd(), w[0]) << "kept while the button is down";
    EXPECT_EQ(WindowManagerProbe::DragReleasedAt(t.wm()), 0);

    t.desktop.SetRect(w[0], RectI{400, 400, 948, 1024});
    t.desktop.SetLeftButton(false);
    t.TickAfter(250);  // this tick first sees the button up
    // The stale count runs from the tick that first saw the button up. At 1499 ms the drag is
    // kept; one more millisecond reaches 1500 and it is forgotten, logged and retiled.
    t.TickAfter(1499);
    EXPECT_EQ(t.wm().DragHwnd(), w[0]);
    t.TickAfter(1);
    EXPECT_EQ(t.wm().DragHwnd(), 0);
    EXPECT_FALSE(t.wm().DragStartRect().has_value());
    EXPECT_EQ(t.log.StartingWith("drag state"),
              Lines{"drag state for " + WmHarness::Hex(w[0]) + " went stale (no MOVESIZEEND) — retiling"});
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, (RectI{8, 8, 948, 1024})) << "laid out again";
}

TEST_F(Drag, PressingTheButtonAgainRestartsTheStaleCount) {
    Start(w[0]);
    t.desktop.SetLeftButton(false);
    t.TickAfter(250);
    t.TickAfter(1000);
    // A press seen at this tick cancels the count begun 1000 ms earlier. The next release seen
    // starts a fresh 1500 ms count.
    t.desktop.SetLeftButton(true);
    t.TickAfter(250);
    t.desktop.SetLeftButton(false);
    t.TickAfter(250);
    t.TickAfter(1499);
    EXPECT_EQ(t.wm().DragHwnd(), w[0]);
    t.TickAfter(1);
    EXPECT_EQ(t.wm().DragHwnd(), 0);
}

}  // namespace
}  // namespace Sorvan::Testing
