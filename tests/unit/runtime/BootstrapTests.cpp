// The start of the loop: crash recovery, monitors, adoption and the focus seed.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

// DISPLAY2 is added first and lies to the left, yet the expectations put DISPLAY1 at index 0
// because it is the primary. The primary is removed beforehand so that only these two monitors
// exist.
TEST(Bootstrap, MonitorsFollowTheProbeOrderPrimaryFirst) {
    WmHarness t;
    t.desktop.RemoveMonitor(t.primary);
    t.desktop.AddMonitor("\\\\.\\DISPLAY2", RectI{0, 0, 1280, 1024}, RectI{0, 0, 1280, 984}, false);
    t.desktop.AddMonitor("\\\\.\\DISPLAY1", RectI{1280, 0, 1920, 1080}, RectI{1280, 0, 1920, 1040}, true);
    // The configured default layout reaches every workspace of every monitor, which the loop below
    // checks one workspace at a time.
    t.config.DefaultLayout = Core::LayoutKind::Columns;
    t.Boot();
    ASSERT_EQ(t.wm().Monitors().size(), 2u);
    EXPECT_EQ(t.Monitor(0).Desc.Device, "\\\\.\\DISPLAY1");
    EXPECT_EQ(t.Monitor(1).Desc.Device, "\\\\.\\DISPLAY2");
    // The work area is logged as width x height @ left,top, and only the primary's line ends in
    // "primary".
    EXPECT_EQ(t.log.StartingWith("monitor "),
              (Lines{"monitor \\\\.\\DISPLAY1 work=1920x1040@1280,0 primary", "monitor \\\\.\\DISPLAY2 work=1280x984@0,0"}));
    for (const MonitorCtx& m : t.wm().Monitors()) {
        EXPECT_EQ(m.ActiveIndex, 0);
        for (const Workspace& ws : m.Workspaces) EXPECT_EQ(ws.Layout, Core::LayoutKind::Columns);
    }
    EXPECT_EQ(t.wm().FocusedMonitor(), 0);
}

// a, b and c are opened in that order, and c, opened last, is expected to lead the tiled order.
TEST(Bootstrap, ExistingWindowsAreAdoptedQuietlyInZOrderAndLaidOut) {
    WmHarness t;
    const WindowHandle bottom = t.desktop.OpenWindow("a.exe", "a");
    const WindowHandle middle = t.desktop.OpenWindow("b.exe", "b");
    const WindowHandle top = t.desktop.OpenWindow("c.exe", "c");
    // The daemon's own window is left out, so the summary counts 3 windows, not 4.
    t.desktop.OpenOwnWindow("sorvan-display");
    auto sub = t.Subscribe();
    t.Boot();
    EXPECT_EQ(t.TiledOrder(), (V{top, middle, bottom}));
    // Adoption writes no per-window "manage" lines, only the single summary line checked next.
    EXPECT_TRUE(t.log.StartingWith("manage").empty());
    EXPECT_TRUE(t.log.Contains("adopted 3 windows"));
    EXPECT_EQ(t.Cells(), BspCellsOfThree);
    EXPECT_EQ(t.ActiveWs().FocusIndex, 0);
    EXPECT_EQ(t.wm().BorderHwnd(), 0) << "no foreground window, no border";
    EXPECT_EQ(t.EventsOf(sub), Lines{"ready"});
}

// Monitor 1 starts at x=1920, so windows whose rect starts at x=2000 are adopted onto it, while a
// and b stay on monitor 0.
TEST(Bootstrap, TheForegroundTileSeedsTheFocusAndTheBorder) {
    WmHarness t;
    t.desktop.AddMonitor("\\\\.\\DISPLAY2", RectI{1920, 0, 1280, 1024}, RectI{1920, 0, 1280, 1000}, false);
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    WindowSpec right;
    right.Rect = RectI{2000, 0, 600, 600};
    const WindowHandle r1 = t.desktop.Open(right);
    const WindowHandle r0 = t.desktop.Open(right);
    // r1 was opened before r0, so r1 is second in monitor 1's order and its focus index of 1 comes
    // from being the foreground window.
    t.desktop.SetForeground(r1);
    t.Boot();
    EXPECT_EQ(t.TiledOrder(1), (V{r0, r1}));
    EXPECT_EQ(t.ActiveWs(1).FocusIndex, 1);
    EXPECT_EQ(t.ActiveWs(0).FocusIndex, 0);
    EXPECT_EQ(t.wm().FocusedMonitor(), 1);
    EXPECT_EQ(t.wm().BorderHwnd(), r1);
    // Boot reads the foreground window to seed its focus and border but never calls for a focus
    // change.
    EXPECT_TRUE(t.desktop.FocusCalls.empty()) << "nothing is brought to the foreground";
    (void)w;
}

// The first pass makes the foreground a floating window through a rule placed ahead of the others.
// The second pass makes it a tool window. In both passes the focus and border keep their defaults.
TEST(Bootstrap, AFloatingOrUnmanagedForegroundWindowLeavesTheDefaults) {
    for (bool floating : {true, false}) {
        WmHarness t;
        t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("calc.exe"));
        OpenInLayoutOrder(t.desktop, {"a", "b"});
        WindowSpec spec;
        spec.Exe = floating ? "calc.exe" : "tool.exe";
        if (!floating) spec.ExStyle |= WinExStyle::ToolWindow;
        t.desktop.SetForeground(t.desktop.Open(spec));
        t.Boot();
        EXPECT_EQ(t.ActiveWs().FocusIndex, 0);
        EXPECT_EQ(t.wm().FocusedMonitor(), 0);
        EXPECT_TRUE(t.desktop.BorderCalls.empty());
        // A floating window still counts as managed (3), while the tool window is not managed at
        // all (2).
        EXPECT_EQ(t.wm().ManagedCount(), floating ? 3u : 2u);
    }
}

// Both the pause and HideTaskbar are set, so the checks below show that a paused boot neither
// places, restores nor hides anything, and leaves the taskbar visible.
TEST(Bootstrap, APausedStartMovesNothingButStillAnnouncesReady) {
    WmHarness t;
    t.paused = true;
    t.config.HideTaskbar = true;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    WindowSpec max;
    max.Maximized = true;
    t.desktop.Open(max);
    t.desktop.SetForeground(w[1]);
    auto sub = t.Subscribe();
    t.Boot();
    EXPECT_TRUE(t.log.Contains("adopted 3 windows (paused)"));
    EXPECT_TRUE(t.desktop.Placements.empty());
    EXPECT_TRUE(t.desktop.Restores.empty());
    EXPECT_TRUE(t.desktop.SetHiddenCalls.empty());
    EXPECT_TRUE(t.desktop.PrimaryTaskbar->Visible);
    EXPECT_TRUE(t.desktop.BorderCalls.empty());
    // A focus index of 2 fits the maximized window being adopted ahead of a and b, which leaves
    // w[1] third.
    EXPECT_EQ(t.ActiveWs().FocusIndex, 2) << "the focus is still seeded";
    EXPECT_EQ(t.EventsOf(sub), Lines{"ready"});
}

// With no monitor left, Boot must throw. The checks after the catch show that the recovery of the
// cloaked window and the hidden taskbar ran before the failure.
TEST(Bootstrap, WithoutAnyDisplayTheStartFailsAfterTheRecovery) {
    WmHarness t;
    t.desktop.RemoveMonitor(t.primary);
    WindowSpec hidden;
    hidden.Cloaked = true;
    const WindowHandle h = t.desktop.Open(hidden);
    // The record carries no pid or class, and such a record is restored without an identity check.
    t.desktop.RecoveryFile = std::vector<CloakRecord>{{h, std::nullopt, std::nullopt}};
    t.desktop.TaskbarMarker = true;
    t.desktop.PrimaryTaskbar->Visible = false;
    try {
        t.Boot();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no monitors found");
    }
    EXPECT_FALSE(t.desktop.Window(h).Cloaked);
    t.desktop.Pump();  // the shell shows it when it pumps
    EXPECT_TRUE(t.desktop.PrimaryTaskbar->Visible);
    // The taskbar line comes before the window line, so the taskbar is recovered first.
    EXPECT_EQ(t.log.Lines(), (Lines{"restored a taskbar left hidden by a previous instance",
                                    "restored " + WmHarness::Hex(h) + " cloaked by a previous instance"}));
    // The throw happens before adoption, so nothing is managed.
    EXPECT_EQ(t.wm().ManagedCount(), 0u);
}

// ---- crash recovery ----

struct Recovery : ::testing::Test {
    // Each Recovery test gets a fresh harness. OpenHidden creates an already cloaked window.
    // RecordOf copies that window's current pid and class, so the record matches it.
    WmHarness t;
    WindowHandle OpenHidden(std::string exe, std::string cls = "AppWindow") {
        WindowSpec spec;
        spec.Exe = std::move(exe);
        spec.ClassName = std::move(cls);
        spec.Cloaked = true;
        return t.desktop.Open(spec);
    }
    CloakRecord RecordOf(WindowHandle h) {
        return CloakRecord{h, t.desktop.Window(h).Pid, t.desktop.Window(h).ClassName};
    }
};

TEST_F(Recovery, LiveWindowsAreShownAndDeadHandlesDroppedSilently) {
    const WindowHandle live = OpenHidden("editor.exe");
    // The first handle names no window on the desktop, so it is dropped without any log line, and
    // only the live window produces a "restored" line.
    t.desktop.RecoveryFile = std::vector<CloakRecord>{{0x0BADF00D, std::nullopt, std::nullopt}, RecordOf(live)};
    t.Boot();
    EXPECT_FALSE(t.desktop.Window(live).Cloaked);
    EXPECT_EQ(t.log.StartingWith("restored"), Lines{"restored " + WmHarness::Hex(live) + " cloaked by a previous instance"});
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    EXPECT_EQ(t.desktop.RecoverySaves, 1) << "written anew once, empty: removed";
    EXPECT_EQ(t.wm().LocationOf(live), (WindowLocation{0, 0})) << "shown, then adopted";
}

TEST_F(Recovery, AWindowThatStaysHiddenIsKeptInTheFileAcrossLaterSaves) {
    const WindowHandle stuck = OpenHidden("stuck.exe");
    const WindowHandle fine = OpenHidden("fine.exe");
    // stuck is made to refuse being shown, while fine is shown normally.
    t.desktop.Window(stuck).ShowFailures = -1;
    t.desktop.RecoveryFile = std::vector<CloakRecord>{RecordOf(stuck), RecordOf(fine)};
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.Boot();
    EXPECT_TRUE(t.log.Contains("FAILED to restore " + WmHarness::Hex(stuck) + " — kept in the recovery file"));
    // After boot, the file is rewritten with only the window that failed, and fine drops out.
    EXPECT_EQ(t.desktop.RecoveryFile, (std::vector<CloakRecord>{RecordOf(stuck)}));
    // The stuck window is kept in the file but not counted among the daemon's own hidden windows,
    // nor tiled.
    EXPECT_FALSE(t.wm().IsHiddenByUs(stuck));
    EXPECT_FALSE(t.wm().LocationOf(stuck).has_value()) << "a window still hidden is not tiled";

    // The daemon's own hiding and showing must not lose it from the file.
    ASSERT_TRUE(t.Command("monocle").Ok);
    EXPECT_EQ(t.desktop.RecoveryHandles().size(), 3u);
    EXPECT_EQ(t.desktop.RecoveryHandles().back(), stuck);
    ASSERT_TRUE(t.Command("monocle").Ok);
    // Leaving monocle removes the two tiles again but keeps stuck.
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{stuck});
    (void)w;
}

TEST_F(Recovery, AHandleNowNamingAnotherWindowIsPassedOver) {
    const WindowHandle reusedPid = OpenHidden("other.exe");
    const WindowHandle reusedClass = OpenHidden("same.exe", "NewClass");
    const WindowHandle same = OpenHidden("same.exe", "Notepad");
    const WindowHandle unknown = OpenHidden("old.exe");
    // The records are, in order: a pid off by 1000, a class that no longer matches, an exact
    // match, and a record with no identity at all.
    t.desktop.RecoveryFile = std::vector<CloakRecord>{
        {reusedPid, t.desktop.Window(reusedPid).Pid + 1000, std::string("AppWindow")},
        {reusedClass, t.desktop.Window(reusedClass).Pid, std::string("OldClass")},
        RecordOf(same),
        {unknown, std::nullopt, std::nullopt},
    };
    t.Boot();
    // Skips are logged in file order, and only the two mismatched records produce one.
    EXPECT_EQ(t.log.StartingWith("skipped"),
              (Lines{"skipped " + WmHarness::Hex(reusedPid) + " from the recovery file — it now belongs to another window",
                     "skipped " + WmHarness::Hex(reusedClass) + " from the recovery file — it now belongs to another window"}));
    // A skipped handle gets no cloak call of any kind, so the window that now holds it stays
    // cloaked.
    EXPECT_TRUE(t.desktop.CloakCallsOf(reusedPid).empty());
    EXPECT_TRUE(t.desktop.CloakCallsOf(reusedClass).empty());
    EXPECT_TRUE(t.desktop.Window(reusedPid).Cloaked) << "not shown";
    EXPECT_FALSE(t.desktop.Window(same).Cloaked);
    EXPECT_FALSE(t.desktop.Window(unknown).Cloaked) << "a handle without identity is restored as before";
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value()) << "passed-over handles are not kept";
}

// Even with dry run set, recovery changes the cloak state for real rather than only logging it.
TEST_F(Recovery, InDryRunModeTheRecoveryStillShowsWindowsForReal) {
    t.dryRun = true;
    const WindowHandle h = OpenHidden("editor.exe");
    t.desktop.RecoveryFile = std::vector<CloakRecord>{RecordOf(h)};
    t.Boot();
    EXPECT_FALSE(t.desktop.Window(h).Cloaked);
    EXPECT_TRUE(t.log.Contains("restored " + WmHarness::Hex(h) + " cloaked by a previous instance"));
}

// Each pass uses its own harness, named run because the fixture already owns t. The log line
// appears only when the taskbar was still hidden. Either way the taskbar is visible after a pump
// and the marker is cleared.
TEST_F(Recovery, ATaskbarLeftHiddenIsShownUnlessTheShellAlreadyShowedIt) {
    for (bool visible : {false, true}) {
        WmHarness run;
        run.desktop.TaskbarMarker = true;
        run.desktop.PrimaryTaskbar->Visible = visible;
        run.Boot();
        EXPECT_EQ(run.log.Contains("restored a taskbar left hidden by a previous instance"), !visible);
        run.desktop.Pump();
        EXPECT_TRUE(run.desktop.PrimaryTaskbar->Visible);
        EXPECT_FALSE(run.desktop.TaskbarMarker);
    }
}

}  // namespace
}  // namespace Sorvan::Testing
