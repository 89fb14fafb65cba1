// Displays that are added, removed or changed: the settle and confirmation
// times, matching by device name, the windows of a removed display, and the
// hidden windows brought in line with the active workspaces.
#include <gtest/gtest.h>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

using Retiles = std::vector<std::pair<Tick, std::int32_t>>;

// The harness's two device names as strings, used to build expected log lines and to compare
// Desc.Device.
const std::string Display1 = std::string(WmHarness::PrimaryDevice);
const std::string Display2 = std::string(WmHarness::SecondDevice);

// After Boot, the second display's workspace 1 holds c and its workspace 2 holds d, hidden. This
// lets each case see how visible and hidden tiles follow a display change.
struct Displays : WmFixture {
    MonitorHandle second = 0;
    V left;   // a, b on monitor 0
    V right;  // c on monitor 1's workspace 1, d sent to its workspace 2

    // The second display's windows are opened before Boot so the boot scan places them there. d is
    // sent with monitor 1 focused, then focus returns to monitor 0 so every case starts there. The
    // subscribe-and-clear call comes last so setup's log lines and events are not compared.
    void Boot(bool withSecond = true) {
        if (withSecond) {
            second = t.AddSecondMonitor();
            const WindowHandle c = OpenOnSecond("c");
            const WindowHandle d = OpenOnSecond("d");
            right = {c, d};
        }
        left = OpenInLayoutOrder(t.desktop, {"a", "b"});
        t.desktop.SetForeground(left[0]);
        t.Boot();
        if (withSecond) {
            WindowManagerProbe::SetFocusedMonitor(t.wm(), 1);
            t.desktop.SetForeground(right[1]);
            EXPECT_TRUE(t.Command("send", "2").Ok);
            WindowManagerProbe::SetFocusedMonitor(t.wm(), 0);
        }
        SubscribeGreetedAndClear();
    }
    // Each entry is (due tick, monitor index), as the expectations below show, e.g.
    // {stamped+500+300, 0}.
    Retiles Pending() { return WindowManagerProbe::PendingRetiles(t.wm()); }
};

// The message stamps DisplayChangedAt. After 250+249=499 ms nothing is probed. At 500 ms the new
// display is taken with empty workspaces of the default layout, the stamp returns to 0, one
// monitors_change is emitted, the existing windows are placed, and a retile of each monitor is
// queued 300 ms on.
TEST_F(Displays, AnAddedDisplayIsTakenOnceNoMessageCameFor500ms) {
    t.config.DefaultLayout = Core::LayoutKind::Columns;
    Boot(false);
    t.AddSecondMonitor();
    t.DisplayChange();
    const Tick stamped = t.desktop.Now();
    EXPECT_EQ(t.wm().DisplayChangedAt(), stamped);
    t.TickAfter(250);
    t.TickAfter(249);
    EXPECT_EQ(t.wm().Monitors().size(), 1u);
    EXPECT_TRUE(t.log.Lines().empty());

    t.TickAfter(1);
    EXPECT_EQ(t.log.Lines(),
              (Lines{"monitor added: " + Display2 + " work=1280x1000@1920,0", "monitors reconciled: 2 active, 2 windows"}));
    ASSERT_EQ(t.wm().Monitors().size(), 2u);
    const MonitorCtx& added = t.Monitor(1);
    EXPECT_EQ(added.Desc.Device, Display2);
    EXPECT_EQ(added.ActiveIndex, 0);
    for (const Workspace& ws : added.Workspaces) {
        EXPECT_EQ(ws.Layout, Core::LayoutKind::Columns);
        EXPECT_TRUE(ws.Tiled.empty());
    }
    EXPECT_EQ(t.TiledOrder(0), left) << "no window moves to a new display";
    EXPECT_EQ(t.wm().DisplayChangedAt(), 0);
    EXPECT_EQ(Events(), Lines{"monitors_change"});
    // Two placements, for a and b only, because the new display holds no window.
    EXPECT_EQ(t.desktop.Placements.size(), 2u);
    EXPECT_EQ(Pending(), (Retiles{{stamped + 500 + 300, 0}, {stamped + 500 + 300, 1}}));

    // Every monitor is laid out once more 300 ms later.
    t.desktop.ClearRecords();
    // 250 ms after the reconcile nothing is placed yet. At 300 ms both monitors are laid out and
    // the queue is empty.
    t.TickAfter(250);
    EXPECT_TRUE(t.desktop.Placements.empty());
    t.TickAfter(50);
    EXPECT_EQ(t.desktop.Placements.size(), 2u);
    EXPECT_TRUE(Pending().empty());
}

// Each message restarts the 500 ms settle wait. The messages arrive at 0, 250, 500, 750 and 1000
// ms. At 1250 ms only 250 ms have been quiet, so there is no Enumerate call. At 1500 ms exactly
// one probe runs.
TEST_F(Displays, AStreamOfDisplayMessagesDelaysTheCheckUntilItStops) {
    Boot(false);
    t.AddSecondMonitor();
    int probes = 0;
    // Counts only the enumeration calls, which are the probes of the display list.
    t.desktop.OnCall = [&](std::string_view call) { probes += call == "Enumerate"; };
    t.DisplayChange();
    for (int i = 0; i < 4; ++i) {
        t.TickAfter(250);
        t.DisplayChange();
    }
    t.TickAfter(250);
    EXPECT_EQ(probes, 0);
    t.TickAfter(250);
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(t.wm().Monitors().size(), 2u);
    t.desktop.OnCall = nullptr;
}

// A power-resume message goes the same way as a display message: after the 500 ms settle, the
// second display's new work area is taken. The count of 4 windows covers a, b, c and d.
TEST_F(Displays, AResumeFromSleepIsReconciledLikeADisplayChange) {
    Boot();
    t.desktop.ChangeMonitor(second, WmHarness::SecondBounds, RectI{1920, 0, 1280, 960});
    t.Post(Runtime::WmMessage::PowerResume());
    t.TickAfter(500);
    EXPECT_EQ(t.Monitor(1).Desc.WorkArea, (RectI{1920, 0, 1280, 960}));
    EXPECT_TRUE(t.log.Contains("monitors reconciled: 2 active, 4 windows"));
}

// The float rule matches tool.exe; the window at x 2100 falls on the second display, which starts
// at x 1920, and the one at x 100 falls on the first.
TEST_F(Displays, ARemovedDisplayIsConfirmedFor3sThenItsWindowsMoveToTheFirstMonitor) {
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("tool.exe"));
    WindowSpec tool;
    tool.Exe = "tool.exe";
    tool.Rect = RectI{2100, 200, 300, 300};
    const WindowHandle rightTool = t.desktop.Open(tool);
    tool.Rect = RectI{100, 200, 300, 300};
    const WindowHandle leftTool = t.desktop.Open(tool);
    Boot();
    ASSERT_EQ(t.FloatingOrder(1), V{rightTool});
    t.desktop.RemoveMonitor(second);
    t.DisplayChange();
    // After the settle the missing display is only noted: MonitorRemovalSince holds the detection
    // tick and its model stays.
    t.TickAfter(500);
    const Tick detected = t.desktop.Now();
    EXPECT_EQ(t.log.Lines(), Lines{"monitor removal detected — confirming for 3s"});
    EXPECT_EQ(t.wm().MonitorRemovalSince(), detected);
    EXPECT_EQ(t.wm().Monitors().size(), 2u);

    // 11 ticks of 250 ms each make 2750 ms: the display is still kept, and the detection line is
    // not repeated.
    for (int i = 0; i < 11; ++i) t.TickAfter(250);  // 2750 ms after the detection
    EXPECT_EQ(t.log.Lines().size(), 1u) << "the detection is logged once";
    EXPECT_EQ(t.wm().Monitors().size(), 2u);
    EXPECT_TRUE(Events().empty());

    // At 3000 ms the removal is applied. Its tiles go after the remaining display's tiles on the
    // same workspace number, and its floats join the floating list unplaced. Both stamps reset,
    // and one retile of monitor 0 is queued 300 ms on.
    t.TickAfter(250);
    EXPECT_EQ(t.log.Lines(), (Lines{"monitor removal detected — confirming for 3s",
                                    "monitor removed: " + Display2 + " — rehoming its windows",
                                    "monitors reconciled: 1 active, 6 windows"}));
    ASSERT_EQ(t.wm().Monitors().size(), 1u);
    EXPECT_EQ(t.TiledOn(0, 0), (V{left[0], left[1], right[0]})) << "after the remaining display's own";
    EXPECT_EQ(t.FloatingOrder(0), (V{leftTool, rightTool}));
    EXPECT_EQ(t.desktop.Window(rightTool).Rect, (RectI{2100, 200, 300, 300})) << "floating windows are not placed";
    EXPECT_EQ(t.TiledOn(0, 1), V{right[1]}) << "same workspace number";
    EXPECT_EQ(t.ActiveWs().FocusIndex, 0);
    EXPECT_EQ(t.wm().LocationOf(right[0]), (WindowLocation{0, 0}));
    EXPECT_EQ(t.wm().LocationOf(right[1]), (WindowLocation{0, 1}));
    // With three tiles on workspace 1, c takes the third of BspCellsOfThree.
    EXPECT_EQ(t.Cells(), BspCellsOfThree);
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(right[0]).Rect, BspCellsOfThree[2]);
    // d lands on workspace 1 and c on workspace... no: d lands on workspace 2, which monitor 0
    // does not show, so it stays cloaked, while c shows on the active workspace 1.
    EXPECT_TRUE(Cloaked(right[1]));
    EXPECT_FALSE(Cloaked(right[0]));
    EXPECT_EQ(t.wm().DisplayChangedAt(), 0);
    EXPECT_EQ(t.wm().MonitorRemovalSince(), 0);
    EXPECT_EQ(Events(), Lines{"monitors_change"});
    EXPECT_EQ(Pending(), (Retiles{{t.desktop.Now() + 300, 0}}));
}

// Visibility follows monitor 0's active workspace, not the old display's. d joins the visible
// workspace 2 and is uncloaked and dropped from the hidden set. c was visible before, but it is
// now cloaked because workspace 1 is hidden here. As the only tile, d fills the whole inner area.
TEST_F(Displays, RehomedWindowsAreShownOrHiddenByTheRemainingDisplaysActiveWorkspace) {
    Boot();
    ASSERT_TRUE(t.Command("workspace", "2").Ok);  // monitor 0 shows workspace 2; a and b are hidden
    t.desktop.RemoveMonitor(second);
    t.DisplayChange();
    t.TickAfter(500);
    t.TickAfter(3000);
    ASSERT_EQ(t.wm().Monitors().size(), 1u);
    EXPECT_EQ(t.TiledOrder(0), V{right[1]});
    EXPECT_FALSE(Cloaked(right[1])) << "its workspace is the visible one here";
    EXPECT_FALSE(t.wm().IsHiddenByUs(right[1]));
    EXPECT_TRUE(Cloaked(right[0])) << "it was visible, but its workspace is hidden here";
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(right[1]).Rect, WholeInnerArea);
}

// A display that returns during confirmation is matched by device name, not handle. The removal is
// cancelled, the model takes the new handle and work area, and no window moves. The new message
// restarts the settle, so 250 ms later only the detection line exists.
TEST_F(Displays, ADisplayThatComesBackWithin3sMovesNoWindow) {
    Boot();
    t.desktop.RemoveMonitor(second);
    t.DisplayChange();
    t.TickAfter(500);
    ASSERT_EQ(t.wm().MonitorRemovalSince(), t.desktop.Now());
    // A mode switch: the display is back under its name, with a new handle
    // and a new resolution.
    const MonitorHandle back =
        t.desktop.AddMonitor(Display2, RectI{1920, 0, 1600, 900}, RectI{1920, 0, 1600, 860}, false);
    t.DisplayChange();
    t.TickAfter(250);
    EXPECT_EQ(t.log.Lines().size(), 1u) << "settling again";
    t.TickAfter(250);
    EXPECT_EQ(t.log.Lines(), (Lines{"monitor removal detected — confirming for 3s",
                                    "monitors reconciled: 2 active, 4 windows"}));
    ASSERT_EQ(t.wm().Monitors().size(), 2u);
    EXPECT_EQ(t.Monitor(1).Desc.Handle, back);
    EXPECT_EQ(t.Monitor(1).Desc.WorkArea, (RectI{1920, 0, 1600, 860}));
    EXPECT_EQ(t.TiledOrder(1), V{right[0]});
    EXPECT_EQ(t.TiledOn(1, 1), V{right[1]});
    t.desktop.Pump();
    // The new work area {1920,0,1600,860} inset by 8 on each side gives {1928,8,1584,844}.
    EXPECT_EQ(t.desktop.Window(right[0]).Rect, (RectI{1928, 8, 1584, 844}));
    EXPECT_EQ(t.wm().MonitorRemovalSince(), 0);

    // A window that opens there now lands on it: its new handle is known.
    const WindowHandle e = OpenOnSecond("e");
    t.Event(Ev::Show, e);
    EXPECT_EQ(t.wm().LocationOf(e), (WindowLocation{1, 0}));
}

// Detection happens at T. A message at T+2750 restarts the settle. At T+3000 only 250 ms have been
// quiet, so nothing changes. At T+3250 the settle has passed and the detection time, never reset,
// is over 3 s old, so the removal is applied. The detection is logged once.
TEST_F(Displays, ANewMessageWhileConfirmingSettlesAgainButKeepsTheDetectionTime) {
    Boot();
    t.desktop.RemoveMonitor(second);
    t.DisplayChange();
    t.TickAfter(500);
    const Tick detected = t.desktop.Now();
    t.TickAfter(2500);
    t.TickAfter(250);
    t.DisplayChange();  // 2750 ms after the detection
    t.TickAfter(250);   // 3000 ms, but only 250 ms after the last message
    EXPECT_EQ(t.wm().Monitors().size(), 2u);
    t.TickAfter(250);
    EXPECT_EQ(t.desktop.Now() - detected, 3250);
    EXPECT_EQ(t.wm().Monitors().size(), 1u);
    EXPECT_EQ(t.log.Count("monitor removal detected — confirming for 3s"), 1u);
}

// A 40 px top strip pushes both cells to y 40+8=48 with height 1000-16=984. Three placements
// happen now (d is hidden), and three more after 300 ms.
TEST_F(Displays, AWorkAreaChangeLaysEveryMonitorOutNowAndAgain300msLater) {
    Boot();
    t.desktop.ChangeMonitor(t.primary, RectI{0, 0, 1920, 1080}, RectI{0, 40, 1920, 1000});
    t.DisplayChange();
    t.TickAfter(500);
    EXPECT_EQ(t.log.Lines(), Lines{"monitors reconciled: 2 active, 4 windows"});
    EXPECT_EQ(t.Cells(0), (std::vector<RectI>{{8, 48, 948, 984}, {964, 48, 948, 984}}));
    EXPECT_EQ(t.desktop.Placements.size(), 3u) << "a and b, and c on monitor 1";
    t.desktop.ClearRecords();
    t.TickAfter(250);
    t.TickAfter(50);
    EXPECT_EQ(t.desktop.Placements.size(), 3u);
    EXPECT_EQ(Events(), Lines{"monitors_change"});
}

// The primary display becomes monitor 0, so the two contexts swap indexes and each keeps its
// windows, whose locations are renumbered. FocusedMonitor keeps the number 0, which now names the
// other display.
TEST_F(Displays, ANewPrimaryDisplayRenumbersTheMonitors) {
    Boot();
    t.desktop.SetPrimaryMonitor(second);
    t.DisplayChange();
    t.TickAfter(500);
    ASSERT_EQ(t.wm().Monitors().size(), 2u);
    EXPECT_EQ(t.Monitor(0).Desc.Device, Display2);
    EXPECT_TRUE(t.Monitor(0).Desc.Primary);
    EXPECT_EQ(t.Monitor(1).Desc.Device, Display1);
    EXPECT_EQ(t.TiledOrder(0), V{right[0]});
    EXPECT_EQ(t.TiledOn(0, 1), V{right[1]});
    EXPECT_EQ(t.TiledOrder(1), left);
    EXPECT_EQ(t.wm().LocationOf(left[0]), (WindowLocation{1, 0}));
    EXPECT_EQ(t.wm().LocationOf(right[1]), (WindowLocation{0, 1}));
    EXPECT_EQ(t.wm().FocusedMonitor(), 0) << "the index stays, so it is another display now";
}

// c's cell {1928,8,1264,944} is the changed work area 1280x960 inset by 8 on each side.
TEST_F(Displays, TwoDisplaysOfOneDeviceNameEachKeepTheirWindows) {
    // Device names are unique on a sane desktop; should one repeat, neither
    // display may take the other's windows or lose its own.
    second = t.desktop.AddMonitor(Display1, WmHarness::SecondBounds, WmHarness::SecondWorkArea, false);
    const WindowHandle c = OpenOnSecond("c");
    Boot(false);
    ASSERT_EQ(t.TiledOrder(0), left);
    ASSERT_EQ(t.TiledOrder(1), V{c});
    t.desktop.ChangeMonitor(second, WmHarness::SecondBounds, RectI{1920, 0, 1280, 960});
    t.DisplayChange();
    t.TickAfter(500);
    EXPECT_EQ(t.log.Lines(), Lines{"monitors reconciled: 2 active, 3 windows"});
    EXPECT_EQ(t.TiledOrder(0), left);
    EXPECT_EQ(t.TiledOrder(1), V{c});
    EXPECT_EQ(t.Monitor(1).Desc.WorkArea, (RectI{1920, 0, 1280, 960}));
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(c).Rect, (RectI{1928, 8, 1264, 944}));
}

// A duplicate name does not skip confirmation: the removal waits 12 ticks of 250 ms, i.e. 3000 ms,
// before c joins a and b on monitor 0.
TEST_F(Displays, OneOfTwoDisplaysOfOneDeviceNameGoingAwayIsConfirmedFirst) {
    second = t.desktop.AddMonitor(Display1, WmHarness::SecondBounds, WmHarness::SecondWorkArea, false);
    const WindowHandle c = OpenOnSecond("c");
    Boot(false);
    ASSERT_EQ(t.TiledOrder(1), V{c});
    t.desktop.RemoveMonitor(second);
    t.DisplayChange();
    t.TickAfter(500);
    EXPECT_EQ(t.log.Lines(), Lines{"monitor removal detected — confirming for 3s"});
    EXPECT_EQ(t.wm().Monitors().size(), 2u) << "its windows wait for the confirmation";
    for (int i = 0; i < 12; ++i) t.TickAfter(250);
    EXPECT_EQ(t.log.Lines(), (Lines{"monitor removal detected — confirming for 3s",
                                    "monitor removed: " + Display1 + " — rehoming its windows",
                                    "monitors reconciled: 1 active, 3 windows"}));
    EXPECT_EQ(t.TiledOrder(0), (V{left[0], left[1], c}));
}

// The focused index is clamped to the last remaining monitor. The far-future retile queued for
// monitor 1 is dropped, and only the new entry for monitor 0 remains.
TEST_F(Displays, AFocusedMonitorBeyondTheNewCountBecomesTheLastOne) {
    Boot();
    WindowManagerProbe::SetFocusedMonitor(t.wm(), 1);
    WindowManagerProbe::AddPendingRetile(t.wm(), t.desktop.Now() + 100000, 1);
    t.desktop.RemoveMonitor(second);
    t.DisplayChange();
    t.TickAfter(500);
    t.TickAfter(3000);
    EXPECT_EQ(t.wm().FocusedMonitor(), 0);
    EXPECT_EQ(Pending(), (Retiles{{t.desktop.Now() + 300, 0}})) << "older entries are dropped";
}

// While paused, the reconcile still moves windows in the model and emits monitors_change. It makes
// no placements, no cloak calls and no queued retiles.
TEST_F(Displays, WhilePausedTheModelIsReconciledButNoWindowIsTouched) {
    Boot();
    ASSERT_TRUE(t.Command("pause").Ok);
    // Drains the events that the pause itself emitted.
    Events();
    t.desktop.ClearRecords();
    t.desktop.RemoveMonitor(second);
    t.DisplayChange();
    t.TickAfter(500);
    t.TickAfter(3000);
    ASSERT_EQ(t.wm().Monitors().size(), 1u);
    EXPECT_EQ(t.TiledOn(0, 0), (V{left[0], left[1], right[0]}));
    EXPECT_EQ(t.TiledOn(0, 1), V{right[1]});
    EXPECT_TRUE(t.desktop.Placements.empty());
    EXPECT_TRUE(t.desktop.CloakCalls.empty());
    EXPECT_FALSE(Cloaked(right[1])) << "the pause showed it, and it stays shown";
    EXPECT_TRUE(Pending().empty());
    EXPECT_EQ(Events(), Lines{"monitors_change"});
}

// The monocle survives the reconcile. a fills the new 1920x1000 area inset by 8 (1904x984), and b
// stays cloaked and in the hidden set.
TEST_F(Displays, AMonocledWorkspaceKeepsItsMonocleAndTheTilesItHides) {
    Boot();
    ASSERT_EQ(t.Command("monocle").Message, "monocle " + WmHarness::Hex(left[0]));
    ASSERT_TRUE(Cloaked(left[1]));
    t.desktop.ChangeMonitor(t.primary, RectI{0, 0, 1920, 1080}, RectI{0, 0, 1920, 1000});
    t.DisplayChange();
    t.TickAfter(500);
    EXPECT_EQ(t.ActiveWs(0).MonocleHwnd, left[0]);
    EXPECT_TRUE(Cloaked(left[1])) << "not shown under the monocled window";
    EXPECT_TRUE(t.wm().IsHiddenByUs(left[1]));
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(left[0]).Rect, (RectI{8, 8, 1904, 984}));
    EXPECT_TRUE(Cloaked(right[1])) << "still hidden on its workspace";
}

// With no display listed, nothing is reconciled: the stamp, the model and the log stay as they
// were. From 500 ms on, every 250 ms tick probes again: ticks at 500..5000 ms give 19 probes. Once
// the primary returns, the next tick finds the second display missing and starts confirmation.
TEST_F(Displays, WithNoDisplayListedNothingChangesAndEveryTickProbesAgain) {
    Boot();
    int probes = 0;
    t.desktop.OnCall = [&](std::string_view call) { probes += call == "Enumerate"; };
    t.desktop.RemoveMonitor(second);
    t.desktop.RemoveMonitor(t.primary);
    t.DisplayChange();
    const Tick stamped = t.desktop.Now();
    for (int i = 0; i < 20; ++i) t.TickAfter(250);
    EXPECT_EQ(probes, 19);
    EXPECT_EQ(t.wm().DisplayChangedAt(), stamped);
    EXPECT_EQ(t.wm().Monitors().size(), 2u);
    EXPECT_TRUE(t.log.Lines().empty());

    t.desktop.AddMonitor(Display1, RectI{0, 0, 1920, 1080}, RectI{0, 0, 1920, 1040}, true);
    t.TickAfter(250);
    EXPECT_TRUE(t.log.Contains("monitor removal detected — confirming for 3s"));
    t.desktop.OnCall = nullptr;
}

// A display message can be lost (the system gives up on a window that does
// not take its broadcast in time), and the probe after one can come before
// the system's own list changed: the displays are looked at every 2 s all the
// same, and a change found so is settled and confirmed as after a message.
struct UntoldDisplays : Displays {
    // First, 8 ticks make 2000 ms and the log and events are cleared, then the display is added
    // with no message. The wait is bounded by 2000+500+250 ms: one periodic look, the settle, and
    // one tick of granularity.
    void AddedAndFound() {
        for (int i = 0; i < 8; ++i) t.TickAfter(250);  // past any first look
        t.log.Clear();
        Events();  // what came before
        t.AddSecondMonitor();
        Tick waited = 0;
        while (t.wm().Monitors().size() < 2 && waited < 2000 + 500 + 250) {
            t.TickAfter(250);
            waited += 250;
        }
        ASSERT_EQ(t.wm().Monitors().size(), 2u) << "after " << waited << " ms";
        EXPECT_EQ(t.log.Lines(), (Lines{"the displays changed without a display message",
                                        "monitor added: " + Display2 + " work=1280x1000@1920,0",
                                        "monitors reconciled: 2 active, 2 windows"}));
        const Lines events = Events();
        // Other events may arrive, but exactly one monitors_change must.
        EXPECT_EQ(std::count(events.begin(), events.end(), "monitors_change"), 1);
    }
};

TEST_F(UntoldDisplays, ADisplayAddedWithNoMessageIsFoundWithin2s) {
    Boot(false);
    AddedAndFound();
}

// The message's probe sees one display; the later addition is left to the periodic look.
TEST_F(UntoldDisplays, ADisplayTheProbeAfterAMessageCameTooEarlyForIsFoundWithin2s) {
    Boot(false);
    t.DisplayChange();
    t.TickAfter(500);  // the probe: still one display
    ASSERT_EQ(t.wm().Monitors().size(), 1u);
    AddedAndFound();
}

// Displays that stay as they are cost one look every 2 s and nothing else.
TEST_F(Displays, UnchangedDisplaysAreLookedAtEvery2sAndNothingFollows) {
    Boot();
    int probes = 0;
    t.desktop.OnCall = [&](std::string_view call) { probes += call == "Enumerate"; };
    t.desktop.ClearRecords();
    for (int i = 0; i < 80; ++i) t.TickAfter(250);  // 20 s
    EXPECT_GE(probes, 9);
    EXPECT_LE(probes, 11);
    EXPECT_TRUE(t.log.Lines().empty());
    EXPECT_TRUE(t.desktop.Placements.empty());
    EXPECT_TRUE(Events().empty());
    t.desktop.OnCall = nullptr;
}

// In dry run each reconcile reports d's cloak but records nothing as hidden by us, so the same
// line returns in every round and HiddenByUs stays empty.
TEST_F(Displays, InDryRunModeEveryWindowOfAHiddenWorkspaceIsReportedAtEachCheck) {
    t.dryRun = true;
    Boot();
    ASSERT_EQ(t.TiledOn(1, 1), V{right[1]});
    for (int round = 0; round < 2; ++round) {
        t.log.Clear();
        t.DisplayChange();
        t.TickAfter(500);
        EXPECT_EQ(t.log.StartingWith("DRYRUN cloak"), Lines{"DRYRUN cloak " + WmHarness::Hex(right[1])}) << round;
    }
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
}

}  // namespace
}  // namespace Sorvan::Testing
