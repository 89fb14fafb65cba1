// Layouts placed on the desktop, hiding and showing, the border, the taskbars.
#include <gtest/gtest.h>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

// Booting tiles the windows at once: each window's applied rectangle and time are recorded, and a
// verify stays pending until the desktop pumps and the window really moves.
TEST(Retile, ThreeWindowsGetTheExactBinarySplitCells) {
    WmHarness t;
    // OpenInLayoutOrder returns the handles in tiling order, so w[i] is compared with cell i of
    // BspCellsOfThree.
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.Boot();
    EXPECT_EQ(t.Cells(), BspCellsOfThree);
    for (std::size_t i = 0; i < w.size(); ++i) {
        const ManagedWindow& m = t.Managed(w[i]);
        EXPECT_EQ(m.Applied, BspCellsOfThree[i]) << "no invisible frame: applied equals the cell";
        EXPECT_EQ(m.AppliedAt, t.desktop.Now());
        EXPECT_TRUE(m.VerifyPending);
        // One pump per window shows the move reaching the desktop window itself, not only the
        // manager's bookkeeping.
        t.desktop.Pump();
        EXPECT_EQ(t.desktop.Window(w[i]).Rect, BspCellsOfThree[i]);
    }
}

// Traced: the cell is {8,8,948,1024}; the 7-pixel left and right insets and the 7-pixel bottom
// inset give x 8-7=1, width 948+14=962 and height 1024+7=1031. The top inset is 0, so y stays 8.
TEST(Retile, TheInvisibleFrameWidensWhatIsAppliedButNotTheCell) {
    WmHarness t;
    t.desktop.OpenWindow("b.exe", "b");
    WindowSpec spec;
    spec.Frame = FrameInsets{7, 0, 7, 7};
    const WindowHandle a = t.desktop.Open(spec);
    // Making the framed window the foreground puts it first in the tiled order, which the ASSERT
    // checks before reading its cell.
    t.desktop.SetForeground(a);
    t.Boot();
    ASSERT_EQ(t.TiledOrder()[0], a);
    EXPECT_EQ(t.Managed(a).Cell, (RectI{8, 8, 948, 1024}));
    EXPECT_EQ(t.Managed(a).Applied, (RectI{1, 8, 962, 1031}));
}

// Traced: the inner span 8..1912 is 1904 wide; two 8-pixel gaps leave 1888, and 1888/3 is 629 with
// 1 left over. The first two columns get 629 and the last gets 630, starting at 8, 645 and 1282.
TEST(Retile, ColumnsShareTheWidthAndTheLastColumnTakesTheRemainder) {
    WmHarness t;
    t.config.DefaultLayout = Core::LayoutKind::Columns;
    OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.Boot();
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 629, 1024}, {645, 8, 629, 1024}, {1282, 8, 630, 1024}}));
}

TEST(Retile, EveryMonitorIsLaidOutOnItsOwnArea) {
    WmHarness t;
    // Adds a second monitor left of the primary, with a work area 1000 high instead of 1024.
    t.desktop.AddMonitor("\\\\.\\DISPLAY2", RectI{-1280, 0, 1280, 1024}, RectI{-1280, 0, 1280, 1000}, false);
    t.desktop.OpenWindow("a.exe", "a");
    WindowSpec left;
    // This rectangle lies inside the new monitor's bounds, so window b is laid out there and not
    // on the primary.
    left.Rect = RectI{-1000, 100, 500, 500};
    const WindowHandle b = t.desktop.Open(left);
    t.Boot();
    EXPECT_EQ(t.Monitor(1).Desc.Device, "\\\\.\\DISPLAY2");
    EXPECT_EQ(t.Cells(0), std::vector<RectI>{WholeInnerArea});
    // Traced: 8-pixel margins on the second monitor's work area give x -1280+8, width 1280-16=1264
    // and height 1000-16=984.
    EXPECT_EQ(t.Cells(1), (std::vector<RectI>{{-1272, 8, 1264, 984}}));
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(b).Rect, (RectI{-1272, 8, 1264, 984}));
}

// In dry-run mode the layout runs in full and each placement is recorded with DryRun set, but no
// window moves and no verify is started.
TEST(Retile, InDryRunModeCellsAreComputedButNothingMoves) {
    WmHarness t;
    t.dryRun = true;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.Boot();
    EXPECT_EQ(t.Cells(), BspCellsOfThree);
    for (WindowHandle h : w) {
        // Every window keeps the rectangle it was opened with.
        EXPECT_EQ(t.desktop.Window(h).Rect, (RectI{100, 100, 800, 600}));
        EXPECT_FALSE(t.Managed(h).VerifyPending);
        EXPECT_EQ(t.Managed(h).AppliedAt, 0);
    }
    ASSERT_EQ(t.desktop.Placements.size(), 3u);
    for (const Placement& p : t.desktop.Placements) EXPECT_TRUE(p.DryRun);
    // The logged target and adjusted rectangles are equal because these windows have no invisible
    // frame.
    EXPECT_TRUE(t.log.Contains("DRYRUN SetWindowPos hwnd=" + WmHarness::Hex(w[0]) + " -> 948x1024@8,8 (adjusted 948x1024@8,8)"));
}

// While a workspace is monocled, a retile places only the monocled window and leaves the cells of
// the hidden tiles as they were.
TEST(Retile, AMonocledWorkspacePlacesOnlyTheMonocledWindowOnTheWholeInnerArea) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.desktop.SetForeground(w[1]);
    t.Boot();
    t.desktop.Pump();
    ASSERT_EQ(t.Command("monocle").Message, "monocle " + WmHarness::Hex(w[1]));
    t.desktop.Pump();  // the monocled window is on the inner area
    t.Tick();          // and the daemon has seen it
    t.desktop.ClearRecords();
    // Records are cleared just before this call, so the single placement checked below can only
    // come from this retile on monitor 0.
    t.wm().Retile(0);
    ASSERT_EQ(t.desktop.Placements.size(), 1u);
    EXPECT_EQ(t.desktop.Placements[0].Hwnd, w[1]);
    EXPECT_EQ(t.desktop.Placements[0].Target, WholeInnerArea);
    EXPECT_EQ(t.Managed(w[1]).Cell, WholeInnerArea);
    EXPECT_EQ(t.Managed(w[0]).Cell, BspCellsOfThree[0]) << "the hidden tiles keep their last cells";
}

// Floating the monocled window takes it out of the tiles. That ends the monocle, shows the hidden
// tiles again and lays out the two that remain.
TEST(Retile, WhenTheMonocledWindowLeavesTheTilesTheMonocleEnds) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.Boot();
    ASSERT_TRUE(t.Command("monocle").Ok);
    // Float acts on w[0], which is the window that monocle took when no foreground was set.
    ASSERT_EQ(t.Command("float").Message, "floating " + WmHarness::Hex(w[0]));
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, 0);
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_FALSE(t.desktop.Window(w[1]).Cloaked);
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 948, 1024}, {964, 8, 948, 1024}}));
}

// Pending retiles fire only once their due time has come. An entry for a monitor index that does
// not exist is dropped without any placement.
TEST(Retile, DelayedLayoutsRunWhenDueAndOnlyForMonitorsThatExist) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a"});
    t.Boot();
    WindowManagerProbe::AddPendingRetile(t.wm(), t.desktop.Now() + 300, 0);
    // Monitor index 7 does not exist in this harness, which has a single monitor.
    WindowManagerProbe::AddPendingRetile(t.wm(), t.desktop.Now() + 300, 7);
    t.desktop.ClearRecords();
    // 250 ms is still short of the 300 ms due time, so both entries remain.
    t.TickAfter(250);
    EXPECT_TRUE(t.desktop.Placements.empty());
    EXPECT_EQ(WindowManagerProbe::PendingRetileCount(t.wm()), 2u);
    // At 300 ms both entries are due. Only monitor 0 produces a placement, for its one window.
    t.TickAfter(50);
    EXPECT_EQ(t.desktop.Placements.size(), 1u);
    EXPECT_EQ(WindowManagerProbe::PendingRetileCount(t.wm()), 0u) << "the entry for a missing monitor is dropped";

    // While paused, entries are not run even when due: this one is due now and still remains after
    // 250 ms.
    ASSERT_TRUE(t.Command("pause").Ok);
    WindowManagerProbe::AddPendingRetile(t.wm(), t.desktop.Now(), 0);
    t.TickAfter(250);
    EXPECT_EQ(WindowManagerProbe::PendingRetileCount(t.wm()), 1u) << "kept while paused";
    (void)w;
}

// ---- hiding and showing ----

// Each save is flushed to the disk: a second hide of the same window writes
// nothing, as the file holds it already.
TEST(Hiding, CloakWinRecordsTheWindowWithItsIdentityAndSavesWhatChanged) {
    WmHarness t;
    WindowSpec spec;
    spec.ClassName = "Notepad";
    const WindowHandle a = t.desktop.Open(spec);
    t.Boot();
    t.desktop.ClearRecords();
    t.wm().CloakWin(a);
    // The second call finds the window already hidden and the record already saved, so
    // RecoverySaves stays at 1.
    t.wm().CloakWin(a);
    EXPECT_EQ(t.desktop.RecoverySaves, 1);
    ASSERT_TRUE(t.desktop.RecoveryFile.has_value());
    EXPECT_EQ(*t.desktop.RecoveryFile,
              (std::vector<CloakRecord>{{a, t.desktop.Window(a).Pid, std::string("Notepad")}}));
    EXPECT_TRUE(t.desktop.Window(a).Cloaked);
    EXPECT_EQ(t.wm().HiddenByUs(), V{a});
}

// In dry-run mode, hiding and showing only write log lines: there are no cloak calls, no recovery
// save and no entry in HiddenByUs.
TEST(Hiding, InDryRunModeHidingAndShowingOnlyLog) {
    WmHarness t;
    t.dryRun = true;
    const WindowHandle a = t.desktop.OpenWindow("a.exe", "a");
    t.Boot();
    t.log.Clear();
    t.desktop.ClearRecords();
    t.wm().CloakWin(a);
    t.wm().UncloakWin(a);
    EXPECT_EQ(t.log.Lines(), (Lines{"DRYRUN cloak " + WmHarness::Hex(a), "DRYRUN uncloak " + WmHarness::Hex(a)}));
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_EQ(t.desktop.RecoverySaves, 0);
    EXPECT_TRUE(t.desktop.CloakCalls.empty());
}

// A window that was already cloaked when the daemon booted is not in HiddenByUs, so showing it
// does nothing.
TEST(Hiding, OnlyWindowsTheDaemonHidItselfAreShown) {
    WmHarness t;
    WindowSpec chrome;
    chrome.ClassName = "Chrome_WidgetWin_1";
    chrome.Cloaked = true;
    const WindowHandle c = t.desktop.Open(chrome);
    t.Boot();
    t.desktop.ClearRecords();
    t.wm().UncloakWin(c);
    EXPECT_TRUE(t.desktop.CloakCalls.empty());
    EXPECT_TRUE(t.desktop.Nudges.empty());
    EXPECT_EQ(t.desktop.RecoverySaves, 0);
}

// Only windows of the Chrome class get a nudge when shown. A second nudge is queued for the first
// tick at least 300 ms later.
TEST(Hiding, AChromeWindowIsNudgedWhenShownAndAgainAtTheFirstTick300msLater) {
    WmHarness t;
    WindowSpec chrome;
    chrome.ClassName = "Chrome_WidgetWin_1";
    const WindowHandle c = t.desktop.Open(chrome);
    const WindowHandle plain = t.desktop.OpenWindow("plain.exe", "plain");
    t.Boot();
    t.wm().CloakWin(c);
    t.wm().CloakWin(plain);
    t.wm().UncloakWin(plain);
    t.wm().UncloakWin(c);
    EXPECT_EQ(t.desktop.Nudges, V{c}) << "the other class is not nudged";
    // At 299 ms the queued nudge is not yet due.
    t.TickAfter(299);
    EXPECT_EQ(t.desktop.Nudges.size(), 1u);
    t.TickAfter(1);
    EXPECT_EQ(t.desktop.Nudges, (V{c, c}));
    EXPECT_EQ(t.wm().PendingNudgeCount(), 0u);
}

// Hiding the window again or closing it drops its queued nudge, so only the nudge given when it
// was shown is counted.
TEST(Hiding, ThePendingNudgeIsDroppedForAWindowHiddenAgainOrDestroyed) {
    for (bool destroy : {false, true}) {
        WmHarness t;
        WindowSpec chrome;
        // The _0 class suffix is nudged as well, as the count of 1 below shows.
        chrome.ClassName = "Chrome_WidgetWin_0";
        const WindowHandle c = t.desktop.Open(chrome);
        t.Boot();
        t.wm().CloakWin(c);
        t.wm().UncloakWin(c);
        if (destroy) {
            t.desktop.Close(c);
        } else {
            t.wm().CloakWin(c);
        }
        t.TickAfter(300);
        EXPECT_EQ(t.desktop.Nudges.size(), 1u) << (destroy ? "destroyed" : "hidden again");
        EXPECT_EQ(t.wm().PendingNudgeCount(), 0u);
    }
}

// Showing is tried twice. If both tries fail, the window stays in HiddenByUs and in the recovery
// file, one failure line is logged, and the other windows are still shown.
TEST(Hiding, AWindowThatCannotBeShownIsTriedTwiceAndStaysRecorded) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.Boot();
    ASSERT_TRUE(t.Command("monocle").Ok);
    // With -1 the window refuses both show attempts in this test. Setting it back to 0 lets the
    // next attempt succeed.
    t.desktop.Window(w[1]).ShowFailures = -1;
    t.desktop.ClearRecords();
    t.log.Clear();

    // A second monocle command toggles the monocle off and shows the hidden tiles.
    ASSERT_EQ(t.Command("monocle").Message, "monocle off");
    EXPECT_EQ(t.desktop.CloakCallsOf(w[1]).size(), 2u) << "one retry";
    EXPECT_EQ(t.log.Lines(), Lines{"FAILED to restore " + WmHarness::Hex(w[1]) + " — kept in the recovery file"});
    EXPECT_EQ(t.wm().HiddenByUs(), V{w[1]});
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{w[1]});
    EXPECT_FALSE(t.desktop.Window(w[2]).Cloaked);

    // Once the window lets itself be shown, the next restore clears it.
    t.desktop.Window(w[1]).ShowFailures = 0;
    // Pausing restores every hidden window. Once none remain, the recovery file is removed instead
    // of being saved empty.
    ASSERT_TRUE(t.Command("pause").Ok);
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
}

// A failure on the first try followed by success on the retry logs nothing and clears the record.
TEST(Hiding, ASecondTryThatSucceedsShowsTheWindowSilently) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.Boot();
    t.wm().CloakWin(w[1]);
    // 1 makes only the first show attempt fail.
    t.desktop.Window(w[1]).ShowFailures = 1;
    t.log.Clear();
    t.wm().UncloakWin(w[1]);
    EXPECT_TRUE(t.log.Lines().empty());
    EXPECT_FALSE(t.wm().IsHiddenByUs(w[1]));
    EXPECT_FALSE(t.desktop.Window(w[1]).Cloaked);
}

// While hidden windows are restored, a window that has been closed is dropped without a log line.
// A window that cannot be shown is logged, counted in the summary line and kept.
TEST(Hiding, UncloakAllDropsGoneWindowsAndKeepsOnlyTheOnesThatStayHidden) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "gone", "stuck"});
    t.Boot();
    ASSERT_TRUE(t.Command("monocle").Ok);
    t.desktop.Close(w[1]);
    t.desktop.Window(w[2]).ShowFailures = -1;
    t.log.Clear();

    // The order is fixed: each failure line comes first, then the summary, then the pause reply.
    ASSERT_EQ(t.Command("pause").Message, "paused");
    EXPECT_EQ(t.log.Lines(), (Lines{"FAILED to restore " + WmHarness::Hex(w[2]) + " — kept in the recovery file",
                                    "restored hidden windows, 1 FAILED", "paused"}));
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{w[2]});
    EXPECT_EQ(t.wm().HiddenByUs(), V{w[2]});
}

// With nothing hidden, UncloakAll neither logs a summary nor saves the recovery file.
TEST(Hiding, UncloakAllWithNothingHiddenSaysNothing) {
    WmHarness t;
    t.Boot();
    t.log.Clear();
    t.wm().UncloakAll();
    EXPECT_TRUE(t.log.Lines().empty());
    EXPECT_EQ(t.desktop.RecoverySaves, 0);
}

// ---- the border ----

TEST(Border, OneWindowCarriesTheBorderAtATime) {
    // Only one window carries the border. Setting the same window twice makes one call, moving the
    // border clears the old window first, and a second clear makes no call.
    WmHarness t;
    t.config.FocusBorderColor = 0x000000FF;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.Boot();
    t.wm().SetBorder(w[0]);
    t.wm().SetBorder(w[0]);
    t.wm().SetBorder(w[1]);
    // The second ClearBorder has nothing to clear, so the recorded calls end at four.
    t.wm().ClearBorder();
    t.wm().ClearBorder();
    EXPECT_EQ(t.desktop.BorderCalls, (std::vector<BorderCall>{
                                         {w[0], 0x000000FFu}, {w[0], std::nullopt}, {w[1], 0x000000FFu}, {w[1], std::nullopt}}));
    EXPECT_EQ(t.wm().BorderHwnd(), 0);
}

// In dry-run mode no border call is made and no window is recorded as holding the border.
TEST(Border, NoBorderIsDrawnInDryRunMode) {
    WmHarness t;
    t.dryRun = true;
    const V w = OpenInLayoutOrder(t.desktop, {"a"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    t.wm().SetBorder(w[0]);
    EXPECT_TRUE(t.desktop.BorderCalls.empty());
    EXPECT_EQ(t.wm().BorderHwnd(), 0);
}

// ---- the taskbars ----

TEST(Taskbars, WithHidingConfiguredTheTaskbarsGoAndTheLayoutUsesTheFullBounds) {
    // A single hidden=true request covers the primary and every secondary taskbar. The layout then
    // uses the monitor bounds: 1920x1080 minus the 8-pixel margins gives 1904x1064.
    WmHarness t;
    t.config.HideTaskbar = true;
    t.desktop.SecondaryTaskbars = {Taskbar{}, Taskbar{}};
    t.desktop.OpenWindow("a.exe", "a");
    t.Boot();
    EXPECT_EQ(t.desktop.SetHiddenCalls, std::vector<bool>{true});
    t.desktop.Pump();
    EXPECT_FALSE(t.desktop.PrimaryTaskbar->Visible);
    EXPECT_FALSE(t.desktop.SecondaryTaskbars[1].Visible);
    EXPECT_TRUE(t.Monitor().TaskbarHidden);
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{8, 8, 1904, 1064}}));

    // Pausing shows the taskbars again with one hidden=false request and clears the TaskbarMarker.
    ASSERT_TRUE(t.Command("pause").Ok);
    EXPECT_EQ(t.desktop.SetHiddenCalls, (std::vector<bool>{true, false}));
    t.desktop.Pump();
    EXPECT_TRUE(t.desktop.PrimaryTaskbar->Visible);
    EXPECT_FALSE(t.Monitor().TaskbarHidden);
    EXPECT_FALSE(t.desktop.TaskbarMarker);
}

// The taskbars are shown on pause or stop only when this daemon hid them. Here they were never
// hidden: hiding is not configured, or dry-run mode skips it.
TEST(Taskbars, ADaemonThatNeverHidThemNeverShowsThem) {
    for (bool dryRun : {false, true}) {
        WmHarness t;
        t.dryRun = dryRun;
        t.config.HideTaskbar = dryRun;  // dry-run mode hides nothing even when configured
        t.desktop.PrimaryTaskbar->Visible = false;  // e.g. auto-hidden by the user
        Sorvan::Runtime::Inbox inbox;
        inbox.TryWrite(Sorvan::Runtime::WmMessage::Command({"pause", std::nullopt}, std::make_shared<Sorvan::Runtime::ReplySlot>()));
        inbox.TryWrite(Sorvan::Runtime::WmMessage::Command({"stop", std::nullopt}, std::make_shared<Sorvan::Runtime::ReplySlot>()));
        Runtime::StopSource source;
        // The stop is requested before Run starts, so Run handles only the queued pause and stop
        // commands.
        source.request_stop();
        t.Create().Run(inbox, source.get_token());
        EXPECT_TRUE(t.desktop.SetHiddenCalls.empty()) << (dryRun ? "dry run" : "not configured");
        EXPECT_FALSE(t.desktop.PrimaryTaskbar->Visible);
    }
}

// With TaskbarHiddenFlag already set at boot and hiding not configured, boot asks once for the
// taskbars to be shown.
TEST(Taskbars, TaskbarsTheControllerHoldsHiddenAreShownWhenHidingIsNoLongerWanted) {
    WmHarness t;
    t.desktop.TaskbarHiddenFlag = true;
    t.desktop.PrimaryTaskbar->Visible = false;
    t.Boot();
    EXPECT_EQ(t.desktop.SetHiddenCalls, std::vector<bool>{false});
    t.desktop.Pump();
    EXPECT_TRUE(t.desktop.PrimaryTaskbar->Visible);
}

// The visibility check runs on the first 250 ms tick and then every 2000 ms after that.
TEST(Taskbars, ATaskbarThatComesBackIsHiddenAgainAtTheNextCheck) {
    WmHarness t;
    t.config.HideTaskbar = true;
    t.desktop.OpenWindow("a.exe", "a");
    t.Boot();
    t.TickAfter(250);  // first check: still hidden; the next one is 2000 ms later
    t.desktop.PrimaryTaskbar->Visible = true;  // the shell restarted
    t.log.Clear();
    t.desktop.ClearRecords();
    // Seven ticks add up to 1750 ms, which is still before the next check, so nothing is logged.
    for (int i = 0; i < 7; ++i) t.TickAfter(250);
    EXPECT_TRUE(t.log.Lines().empty());
    // The eighth tick reaches 2000 ms. The check finds the taskbar visible, hides it again and
    // lays out every monitor again.
    t.TickAfter(250);
    EXPECT_EQ(t.log.Lines(), Lines{"taskbar reappeared (shell restart?) — hiding it again"});
    EXPECT_EQ(t.desktop.SetHiddenCalls, std::vector<bool>{true});
    t.desktop.Pump();
    EXPECT_FALSE(t.desktop.PrimaryTaskbar->Visible);
    EXPECT_EQ(t.desktop.Placements.size(), 1u) << "every monitor laid out again";
    // Another 2000 ms passes, but the pump has hidden the taskbar, so the check finds nothing and
    // the line is not logged a second time.
    for (int i = 0; i < 8; ++i) t.TickAfter(250);
    EXPECT_EQ(t.log.Count("taskbar reappeared (shell restart?) — hiding it again"), 1u);
}

// The check is skipped while paused and when hiding is not configured, even with the taskbar
// visible and the flag set.
TEST(Taskbars, NoCheckWhilePausedOrWhenHidingIsNotConfigured) {
    for (bool configured : {false, true}) {
        WmHarness t;
        t.config.HideTaskbar = configured;
        t.Boot();
        if (configured) {
            ASSERT_TRUE(t.Command("pause").Ok);
        }
        t.desktop.PrimaryTaskbar->Visible = true;
        t.desktop.TaskbarHiddenFlag = configured;
        t.log.Clear();
        for (int i = 0; i < 10; ++i) t.TickAfter(250);
        EXPECT_TRUE(t.log.Lines().empty()) << (configured ? "paused" : "not configured");
    }
}

}  // namespace
}  // namespace Sorvan::Testing
