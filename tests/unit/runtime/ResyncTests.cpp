// "resume" and "reload" rebuild the monitors and the managed windows from
// the desktop, keeping what the user arranged: workspaces, lists and
// positions, layouts and sizes, reserved edges, focus, and hidden windows.
#include <gtest/gtest.h>

#include <algorithm>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

// The fixture's Boot starts the harness and then calls SubscribeGreetedAndClear. The tests below
// drain Events() before the command they check, and then expect only that command's own event,
// such as "resume" or "reload".
struct Resync : WmFixture {
    void Boot() {
        t.Boot();
        SubscribeGreetedAndClear();
    }
    // "send" acts on the foreground window, so h is brought to the front first. The reply must
    // name h and the workspace number given, for example "sent 0x… to workspace 3". This proves
    // the command moved h and no other window.
    void Send(WindowHandle h, const char* number) {
        t.desktop.SetForeground(h);
        ASSERT_EQ(t.Command("send", number), Ok("sent " + WmHarness::Hex(h) + " to workspace " + number));
    }
};

// What a resync must keep, read off the model.
struct Arrangement {
    // Each entry holds the handles of one workspace in list order, indexed by monitor and then by
    // workspace. Two arrangements therefore compare equal only if every window sits at the same
    // position on the same workspace of the same monitor.
    std::vector<std::vector<V>> Tiled, Floating;  // [monitor][workspace]
    std::vector<std::int32_t> Active;
    std::vector<std::vector<std::int32_t>> Focus;
    std::vector<std::vector<Core::LayoutKind>> Layouts;
    std::vector<std::vector<std::vector<double>>> Ratios, Weights;
    std::vector<Runtime::ReservedEdges> Reserved;
    std::int32_t FocusedMonitor = 0;
    // The defaulted equality compares every field. A resync that keeps the windows but loses one
    // split ratio, layout, focus index, reserved edge or the focused monitor still fails the
    // comparison.
    friend bool operator==(const Arrangement&, const Arrangement&) = default;

    // Walks the monitors in the model's order and appends one row per monitor. Each row gets one
    // entry per workspace, empty workspaces included, so the indices match the model's own.
    static Arrangement Of(const WindowManager& wm) {
        Arrangement a;
        for (const MonitorCtx& mon : wm.Monitors()) {
            a.Tiled.emplace_back();
            a.Floating.emplace_back();
            a.Focus.emplace_back();
            a.Layouts.emplace_back();
            a.Ratios.emplace_back();
            a.Weights.emplace_back();
            for (const Workspace& ws : mon.Workspaces) {
                V tiled, floating;
                for (const ManagedWindow& w : ws.Tiled) tiled.push_back(w.Hwnd);
                for (const ManagedWindow& w : ws.Floating) floating.push_back(w.Hwnd);
                a.Tiled.back().push_back(tiled);
                a.Floating.back().push_back(floating);
                a.Focus.back().push_back(ws.FocusIndex);
                a.Layouts.back().push_back(ws.Layout);
                a.Ratios.back().push_back(ws.Ratios);
                a.Weights.back().push_back(ws.Weights);
            }
            a.Active.push_back(mon.ActiveIndex);
            a.Reserved.push_back(mon.Reserved);
        }
        a.FocusedMonitor = wm.FocusedMonitor();
        return a;
    }
};

// GoogleTest calls this PrintTo when an EXPECT_EQ on two Arrangements fails. Workspaces with
// neither tiled nor floating windows are skipped to keep the message short.
void PrintTo(const Arrangement& a, std::ostream* os) {
    for (std::size_t m = 0; m < a.Tiled.size(); ++m) {
        *os << "\nmonitor " << m << " active " << a.Active[m];
        for (std::size_t k = 0; k < a.Tiled[m].size(); ++k) {
            if (a.Tiled[m][k].empty() && a.Floating[m][k].empty()) continue;
            *os << "\n  ws " << k << " focus " << a.Focus[m][k] << " tiled";
            for (WindowHandle h : a.Tiled[m][k]) *os << " " << HandleText(h);
            *os << " floating";
            for (WindowHandle h : a.Floating[m][k]) *os << " " << HandleText(h);
        }
    }
    *os << "\nfocused monitor " << a.FocusedMonitor;
}

TEST_F(Resync, ResumeAfterPauseRestoresTheWholeArrangement) {
    t.config.HideTaskbar = true;
    t.AddSecondMonitor();
    const WindowHandle d = OpenOnSecond("d");
    const WindowHandle e = OpenOnSecond("e");
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c", "f"});
    Boot();
    // Monitor 0: a and b tiled with moved splits, f floating, c on workspace
    // 3, 40 pixels reserved at the top. Monitor 1: workspace 2 with e in
    // columns, d left on workspace 1. Monitor 1 is focused.
    Focus(w[3]);
    // Floats f, the fourth window, so monitor 0's workspace 1 keeps one floating window.
    ASSERT_TRUE(t.Command("float").Ok);
    Focus(w[0]);
    ASSERT_TRUE(t.Command("float").Ok);
    // A second "float" tiles a again. The assertion that follows checks that the window is now
    // marked NoAutoFloat, which resume must keep.
    ASSERT_TRUE(t.Command("float").Ok);  // tiled again, for good
    ASSERT_TRUE(t.Managed(w[0]).NoAutoFloat);
    Send(w[2], "3");
    Focus(w[0]);
    ASSERT_TRUE(t.Command("resize", "left 100").Ok);  // a stands right of b
    // The arguments are the monitor index followed by four edges. The second edge is the top, as
    // the expected work area below confirms.
    ASSERT_TRUE(t.Command("reserve", "0 0 40 0 0").Ok);
    Focus(e);
    ASSERT_TRUE(t.Command("send", "2").Ok);
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    ASSERT_TRUE(t.Command("layout", "columns").Ok);
    // The column weights are set straight in the model through the probe. This gives resume
    // non-default weights to keep.
    WindowManagerProbe::Monitor(t.wm(), 1).Workspaces[1].Weights = {1.5, 0.5};
    // With no foreground window, the resync has no foreground workspace to bring up. The captured
    // arrangement can therefore come back unchanged.
    t.desktop.SetForeground(0);
    const Arrangement before = Arrangement::Of(t.wm());
    ASSERT_EQ(before.Tiled[0][0], (V{w[1], w[0]}));
    ASSERT_EQ(before.Floating[0][0], V{w[3]});
    ASSERT_EQ(before.Tiled[0][2], V{w[2]});
    ASSERT_EQ(before.Tiled[1][0], V{d});
    ASSERT_EQ(before.Tiled[1][1], V{e});
    ASSERT_EQ(before.FocusedMonitor, 1);
    // The cells are captured so that the rebuilt layout can be compared pixel for pixel
    // afterwards.
    const std::vector<RectI> cells0 = t.Cells(0), cells1 = t.Cells(1);
    const V hidden = t.wm().HiddenByUs();
    // c is on workspace 3 of monitor 0, and d is on workspace 1 of monitor 1, which now shows
    // workspace 2. These are the only two windows held hidden.
    ASSERT_EQ(hidden, (V{w[2], d}));

    // Pausing shows every hidden window and gives the taskbar back. The next lines check both
    // effects.
    ASSERT_EQ(t.Command("pause"), Ok("paused"));
    ASSERT_FALSE(Cloaked(w[2]));
    // The taskbar's visibility only changes once the desktop pumps its queued work.
    t.desktop.Pump();
    ASSERT_TRUE(t.desktop.PrimaryTaskbar->Visible);
    // Drains the events and clears the log and the desktop's records. This way the counts checked
    // after resume, such as one focus-policy call, come from resume alone.
    Events();
    t.log.Clear();
    t.desktop.ClearRecords();

    // Six windows: a, b, c and f on monitor 0, and d and e on monitor 1.
    EXPECT_EQ(t.Command("resume"), Ok("resumed (6 windows)"));
    EXPECT_FALSE(t.wm().Paused());
    EXPECT_EQ(Arrangement::Of(t.wm()), before);
    EXPECT_TRUE(t.Managed(w[0]).NoAutoFloat);
    EXPECT_FALSE(t.Managed(w[1]).NoAutoFloat);
    EXPECT_EQ(t.wm().HiddenByUs(), hidden);
    EXPECT_TRUE(Cloaked(w[2]));
    EXPECT_TRUE(Cloaked(d));
    EXPECT_FALSE(Cloaked(e));
    t.desktop.Pump();
    EXPECT_FALSE(t.desktop.PrimaryTaskbar->Visible) << "the taskbar policy applies again";
    EXPECT_EQ(t.Cells(0), cells0);
    EXPECT_EQ(t.Cells(1), cells1);
    // With the taskbar hidden monitor 0 lays out its full height less 40.
    EXPECT_EQ(t.Monitor(0).EffectiveWorkArea(), (RectI{0, 40, 1920, 1040}));
    EXPECT_EQ(t.desktop.FocusPolicyCalls, 1);
    // Resume arms a focus guard that lasts 1500 ms from the current time.
    EXPECT_EQ(t.wm().FocusGuardUntil(), t.desktop.Now() + 1500);
    EXPECT_EQ(t.log.Lines(), Lines{"resumed, managing 6 windows"});
    EXPECT_EQ(Events(), Lines{"resume"});
}

TEST_F(Resync, ResumeWhenNotPausedRebuildsAndForgetsClosedWindows) {
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    Boot();
    ASSERT_TRUE(t.Command("pause").Ok);
    // The model is not updated while paused. It still counts three windows until "resume" rebuilds
    // it from the desktop.
    t.desktop.Close(w[1]);  // while paused no event is looked at
    const WindowHandle n = t.desktop.OpenWindow("n.exe", "new");
    ASSERT_EQ(t.wm().ManagedCount(), 3u);
    EXPECT_EQ(t.Command("resume"), Ok("resumed (3 windows)"));
    // n is adopted first into an empty list. Then a goes back to its saved index 0. c's saved
    // index 2 is clamped to the list's size, which is also 2, so c goes to the end.
    EXPECT_EQ(t.TiledOrder(), (V{w[0], n, w[2]})) << "after n alone: a at 0, c at min(2, 2)";
    // Not paused now: a window gone and one opened without any event are
    // found by the rebuild all the same.
    t.desktop.Close(w[0]);
    const WindowHandle m = t.desktop.OpenWindow("m.exe", "newer");
    // Nothing looks at the desktop between commands here either. The closed window and the new one
    // reach the model only through the rebuild that "resume" runs.
    ASSERT_EQ(t.wm().ManagedCount(), 3u);
    EXPECT_EQ(t.Command("resume"), Ok("resumed (3 windows)"));
    EXPECT_FALSE(t.wm().LocationOf(w[0]).has_value());
    EXPECT_TRUE(t.wm().LocationOf(m).has_value());
    EXPECT_EQ(t.wm().ManagedCount(), 3u);
}

TEST_F(Resync, SavedPositionsAreReinsertedAroundNewWindows) {
    struct Case {
        const char* what;
        bool closeFirst;
        // The indices refer to the handles of a, b, c and n in that order.
        std::vector<std::size_t> expected;  // into {a, b, c, n}
    };
    // With nothing closed, the order builds up as [n], then a at 0 giving [a, n], then b at 1
    // giving [a, b, n], then c at 2 giving [a, b, c, n]. With a closed, it builds as [n], then b
    // at 1 giving [n, b], then c at 2 giving [n, b, c].
    const Case cases[] = {{"nothing closed", false, {0, 1, 2, 3}}, {"the first closed", true, {3, 1, 2}}};
    for (const Case& c : cases) {
        // Each case gets a fresh harness, so the second case does not start from the first case's
        // windows.
        WmHarness h;
        const V w = OpenInLayoutOrder(h.desktop, {"a", "b", "c"});
        h.Boot();
        ASSERT_TRUE(h.Command("pause").Ok);
        const WindowHandle n = h.desktop.OpenWindow("n.exe", "new");  // on top: adopted first
        if (c.closeFirst) h.desktop.Close(w[0]);
        ASSERT_TRUE(h.Command("resume").Ok);
        const V all = {w[0], w[1], w[2], n};
        V expected;
        for (std::size_t i : c.expected) expected.push_back(all[i]);
        EXPECT_EQ(h.TiledOrder(), expected) << c.what;
    }
}

TEST_F(Resync, AFocusIndexBeyondTheRemainingTilesIsClamped) {
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    Boot();
    // Puts the focus index at 2. The two closes then leave a single tile, so index 2 points past
    // the end of the list.
    Focus(w[2]);
    ASSERT_TRUE(t.Command("pause").Ok);
    t.desktop.Close(w[1]);
    t.desktop.Close(w[2]);
    ASSERT_TRUE(t.Command("resume").Ok);
    EXPECT_EQ(t.TiledOrder(), V{w[0]});
    EXPECT_EQ(t.ActiveWs().FocusIndex, 0);
    // After the resync, every workspace's focus index is 0, including the empty ones.
    for (const Workspace& ws : t.Monitor().Workspaces) EXPECT_EQ(ws.FocusIndex, 0);
}

TEST_F(Resync, ReloadKeepsTheLayoutsOfKnownDisplaysAndGivesNewOnesTheNewDefault) {
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    Boot();
    ASSERT_TRUE(t.Command("layout", "columns").Ok);
    ASSERT_TRUE(t.Command("workspace", "4").Ok);
    // The new display's message has not been handled yet, so "reload" must find the display
    // itself.
    t.AddSecondMonitor();  // its display message has not been handled yet
    t.desktop.ConfigOnDisk.DefaultLayout = Core::LayoutKind::Columns;
    t.desktop.ConfigOnDisk.Gap = 4;
    Events();
    t.log.Clear();

    EXPECT_EQ(t.Command("reload"), Ok("reloaded (2 windows)"));
    EXPECT_EQ(t.wm().Config().DefaultLayout, Core::LayoutKind::Columns);
    EXPECT_EQ(t.wm().Config().Gap, 4);
    ASSERT_EQ(t.wm().Monitors().size(), 2u);
    // Workspace 1 of the known display keeps the Columns layout that was set on it. Its other
    // workspaces keep the old Bsp default rather than taking the new default.
    EXPECT_EQ(t.Monitor(0).Workspaces[0].Layout, Core::LayoutKind::Columns);
    for (std::size_t k = 1; k < 9; ++k) EXPECT_EQ(t.Monitor(0).Workspaces[k].Layout, Core::LayoutKind::Bsp) << k;
    for (const Workspace& ws : t.Monitor(1).Workspaces) EXPECT_EQ(ws.Layout, Core::LayoutKind::Columns);
    EXPECT_EQ(t.Monitor(0).ActiveIndex, 3);
    EXPECT_EQ(t.TiledOn(0, 0), w);
    // Monitor 0 still shows workspace 4, so a and b stay hidden on workspace 1.
    EXPECT_TRUE(Cloaked(w[0]));
    EXPECT_EQ(t.log.Lines(), Lines{"config reloaded"});
    EXPECT_EQ(Events(), Lines{"reload"});

    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    // The work area is 1920 by 1040, with 4 px gaps around and between two columns. Each column is
    // (1920 − 3·4)/2 = 954 px wide, and the second starts at 4 + 954 + 4 = 962. The height is 1040
    // − 2·4 = 1032.
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{4, 4, 954, 1032}, {962, 4, 954, 1032}})) << "columns with gap 4";
}

TEST_F(Resync, ReloadWithProblemsKeepsWhatItReadAndLaysOutAgain) {
    OpenInLayoutOrder(t.desktop, {"a", "b"});
    Boot();
    t.desktop.ConfigOnDisk.Gap = 4;
    t.desktop.ConfigProblems = "C:\\users\\me\\.config\\sorvan\\sorvan.json: rules[0]: unknown match 'size'";
    // The reply is an error carrying the problem text. Even so, the gap of 4 from the file is
    // applied, and the windows are laid out again with it.
    EXPECT_EQ(t.Command("reload"), Err(*t.desktop.ConfigProblems));
    EXPECT_EQ(t.wm().Config().Gap, 4);
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{4, 4, 954, 1032}, {962, 4, 954, 1032}}));
    EXPECT_EQ(t.log.Lines(), Lines{"config reloaded with problems: " + *t.desktop.ConfigProblems});
    EXPECT_EQ(Events(), Lines{"reload"});
}

TEST_F(Resync, ReloadWhilePausedOnlyReplacesTheConfiguration) {
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    Boot();
    ASSERT_TRUE(t.Command("pause").Ok);
    t.desktop.Close(w[1]);
    t.desktop.ConfigOnDisk.Gap = 4;
    t.desktop.ConfigOnDisk.HideTaskbar = true;
    t.desktop.ClearRecords();
    // A paused reload does no rebuild, so the closed window is still counted. Nothing is placed,
    // the taskbar is not hidden, and the focus policy is not applied.
    EXPECT_EQ(t.Command("reload"), Ok("reloaded (2 windows)")) << "no rebuild: the closed window is still counted";
    EXPECT_EQ(t.wm().Config().Gap, 4);
    EXPECT_TRUE(t.desktop.Placements.empty());
    EXPECT_TRUE(t.desktop.PrimaryTaskbar->Visible);
    EXPECT_EQ(t.desktop.FocusPolicyCalls, 0);

    // The resume rebuilds, leaving one window. The HideTaskbar setting from the reload takes
    // effect now.
    EXPECT_EQ(t.Command("resume"), Ok("resumed (1 windows)"));
    t.desktop.Pump();
    EXPECT_FALSE(t.desktop.PrimaryTaskbar->Visible);
    // With the taskbar hidden, the single cell spans the full screen less the 4 px gaps: 1920 − 8
    // = 1912 wide and 1080 − 8 = 1072 high.
    EXPECT_EQ(t.Cells(), (std::vector<RectI>{{4, 4, 1912, 1072}})) << "full height with the taskbar hidden";
}

TEST_F(Resync, AHiddenWindowIsAdoptedAgainOnItsWorkspaceAndKeepsItsIdentityRecord) {
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    Boot();
    Send(w[1], "3");
    ASSERT_TRUE(t.desktop.RecoveryFile.has_value());
    // Keeps a copy of the recovery file, including its process id, so the comparison after the
    // reload shows the record was not rewritten with different contents.
    const std::vector<CloakRecord> file = *t.desktop.RecoveryFile;
    ASSERT_TRUE(file[0].Pid.has_value());
    t.desktop.ClearRecords();

    ASSERT_TRUE(t.Command("reload").Ok);
    EXPECT_EQ(t.TiledOn(0, 2), V{w[1]});
    EXPECT_EQ(t.wm().LocationOf(w[1]), (WindowLocation{0, 2}));
    EXPECT_TRUE(Cloaked(w[1]));
    EXPECT_TRUE(t.desktop.CloakCalls.empty()) << "it stays hidden without being hidden again";
    EXPECT_EQ(t.desktop.RecoveryFile, file);
    // No per-window log line appears; those lines begin with the window's handle, as in "0x… no
    // longer managed".
    EXPECT_TRUE(t.log.StartingWith("0x").empty());
}

TEST_F(Resync, AHiddenWindowThatIsNoLongerManagedIsShownAgain) {
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    Boot();
    Send(w[1], "3");
    Send(w[2], "3");
    // With c's shows set to fail, both tries to show c fail. c then stays in the hidden set and in
    // the recovery file.
    t.desktop.Window(w[2]).ShowFailures = -1;
    // Ignore rules for b and c are put ahead of the rules already on disk, so after the reload
    // neither window is managed.
    t.desktop.ConfigOnDisk.Rules.insert(t.desktop.ConfigOnDisk.Rules.begin(), IgnoreRuleForTitle("b"));
    t.desktop.ConfigOnDisk.Rules.insert(t.desktop.ConfigOnDisk.Rules.begin(), IgnoreRuleForTitle("c"));
    t.desktop.ClearRecords();
    t.log.Clear();

    // Only a is still managed after the reload.
    ASSERT_EQ(t.Command("reload"), Ok("reloaded (1 windows)"));
    const std::string b = WmHarness::Hex(w[1]), c = WmHarness::Hex(w[2]);
    EXPECT_EQ(t.log.Lines(), (Lines{b + " no longer managed — restoring", c + " no longer managed — restoring",
                                    "FAILED to restore " + c + " — kept in the recovery file", "config reloaded"}));
    EXPECT_FALSE(Cloaked(w[1]));
    EXPECT_EQ(t.desktop.CloakCallsOf(w[2]).size(), 2u) << "two tries";
    EXPECT_EQ(t.wm().HiddenByUs(), V{w[2]});
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{w[2]});
    EXPECT_FALSE(t.wm().LocationOf(w[1]).has_value());
}

TEST_F(Resync, HiddenWindowsThatAreGoneAreForgotten) {
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    Boot();
    Send(w[1], "2");
    t.desktop.Close(w[1]);  // no event came
    t.desktop.ClearRecords();
    ASSERT_TRUE(t.Command("reload").Ok);
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    // The reload saves the recovery file once. Because no window is held hidden any more, the file
    // is removed rather than kept.
    EXPECT_EQ(t.desktop.RecoverySaves, 1);
    EXPECT_TRUE(t.TiledOn(0, 1).empty());
    EXPECT_TRUE(t.log.StartingWith("0x").empty()) << "a gone window is not restored";
}

TEST_F(Resync, AMonocleDoesNotSurviveAndItsHiddenTilesAreShown) {
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    Boot();
    t.desktop.SetForeground(w[0]);
    ASSERT_TRUE(t.Command("monocle").Ok);
    ASSERT_TRUE(Cloaked(w[1]));
    ASSERT_TRUE(t.Command("reload").Ok);
    // The monocle is dropped, its hidden tiles are shown, and all three tiles take their BSP cells
    // again.
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, 0);
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_FALSE(Cloaked(w[1]));
    EXPECT_FALSE(Cloaked(w[2]));
    EXPECT_EQ(t.Cells(), BspCellsOfThree);
}

TEST_F(Resync, TheForegroundWindowsWorkspaceBecomesTheVisibleOne) {
    t.AddSecondMonitor();
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    Boot();
    Send(w[1], "5");
    // w[1] is hidden on workspace 5, and the focused monitor is set to 1. The reload must follow
    // the foreground window and not the stored focus.
    t.desktop.SetForeground(w[1]);  // hidden, and no focus event follows
    ASSERT_EQ(t.Monitor().ActiveIndex, 0);
    WindowManagerProbe::SetFocusedMonitor(t.wm(), 1);
    t.log.Clear();

    ASSERT_TRUE(t.Command("reload").Ok);
    // Index 4 is workspace 5. Showing it hides a, which sits on workspace 1.
    EXPECT_EQ(t.Monitor().ActiveIndex, 4);
    EXPECT_EQ(t.wm().FocusedMonitor(), 0);
    EXPECT_FALSE(Cloaked(w[1]));
    EXPECT_TRUE(Cloaked(w[0]));
    EXPECT_EQ(t.wm().BorderHwnd(), w[1]) << "the focus seed of the foreground tile";
    EXPECT_EQ(t.log.Lines(), Lines{"config reloaded"});
}

TEST_F(Resync, WithoutManagedWindowsNothingIsRestoredAndTheForegroundAloneFocuses) {
    t.AddSecondMonitor();
    Boot();
    WindowManagerProbe::SetFocusedMonitor(t.wm(), 1);
    ASSERT_TRUE(t.Command("reload").Ok);
    // Neither reload here arms the focus guard: FocusGuardUntil stays 0 both times.
    EXPECT_EQ(t.wm().FocusedMonitor(), 0) << "no foreground window";
    EXPECT_EQ(t.wm().FocusGuardUntil(), 0);
    EXPECT_TRUE(t.desktop.CloakCalls.empty());

    const WindowHandle x = OpenOnSecond("x");
    t.desktop.SetForeground(x);
    // The foreground window x is on the second display, so that display becomes the focused one.
    ASSERT_EQ(t.Command("reload"), Ok("reloaded (1 windows)"));
    EXPECT_EQ(t.wm().FocusedMonitor(), 1);
    EXPECT_EQ(t.wm().FocusGuardUntil(), 0);
    EXPECT_EQ(t.log.Lines(), (Lines{"config reloaded", "config reloaded"}));
}

TEST_F(Resync, TheFocusedDisplayIsFoundAgainByItsName) {
    const MonitorHandle second = t.AddSecondMonitor();
    const WindowHandle d = OpenOnSecond("d");
    OpenInLayoutOrder(t.desktop, {"a"});
    Boot();
    Focus(d);
    t.desktop.SetForeground(0);
    // The displays are renumbered: the second becomes the primary one.
    t.desktop.SetPrimaryMonitor(second);
    ASSERT_TRUE(t.Command("reload").Ok);
    EXPECT_EQ(t.Monitor(0).Desc.Device, WmHarness::SecondDevice);
    EXPECT_EQ(t.wm().FocusedMonitor(), 0);
    EXPECT_EQ(t.TiledOrder(0), V{d});
}

TEST_F(Resync, TheWindowsOfADisplayThatIsGoneGoToTheFirstMonitor) {
    const MonitorHandle second = t.AddSecondMonitor();
    const WindowHandle d = OpenOnSecond("d");
    const WindowHandle e = OpenOnSecond("e");
    const V w = OpenInLayoutOrder(t.desktop, {"a"});
    Boot();
    Focus(e);
    // Reserves 10 px on the first edge of monitor 1. That reservation is dropped once the display
    // is gone.
    ASSERT_TRUE(t.Command("reserve", "1 10 0 0 0").Ok);
    ASSERT_TRUE(t.Command("send", "2").Ok);
    t.desktop.RemoveMonitor(second);  // before its display message was handled
    t.desktop.SetForeground(0);
    ASSERT_TRUE(t.Command("reload").Ok);
    ASSERT_EQ(t.wm().Monitors().size(), 1u);
    V first = t.TiledOn(0, 0), expected{w[0], d};
    std::sort(first.begin(), first.end());
    std::sort(expected.begin(), expected.end());
    // a and d both had saved position 0, so either may come first. The lists are sorted before
    // comparing.
    EXPECT_EQ(first, expected) << "both saved at position 0 of their lists";
    // e keeps workspace index 1 on its new monitor and stays hidden, because monitor 0 shows
    // workspace 1.
    EXPECT_EQ(t.TiledOn(0, 1), V{e}) << "the same workspace index";
    EXPECT_TRUE(Cloaked(e));
    EXPECT_EQ(t.Monitor().Reserved, Runtime::ReservedEdges{}) << "the edges stay with their display";

    // The display comes back: what it had was forgotten with it, and its
    // windows stay where they went.
    t.desktop.AddMonitor(std::string(WmHarness::SecondDevice), WmHarness::SecondBounds, WmHarness::SecondWorkArea,
                         false);
    ASSERT_TRUE(t.Command("reload").Ok);
    ASSERT_EQ(t.wm().Monitors().size(), 2u);
    // The display's reserved edges were forgotten with it, and e does not move back to it.
    EXPECT_EQ(t.Monitor(1).Reserved, Runtime::ReservedEdges{}) << "forgotten once the display was gone";
    EXPECT_EQ(t.TiledOn(0, 1), V{e});
    EXPECT_TRUE(t.TiledOn(1, 1).empty());
}

TEST_F(Resync, TwoDisplaysOfOneDeviceNameEachKeepWhatTheyHad) {
    // Device names are unique on a sane desktop; should one repeat, the
    // displays are matched one to one in list order, as on a display change.
    t.desktop.AddMonitor(std::string(WmHarness::PrimaryDevice), WmHarness::SecondBounds, WmHarness::SecondWorkArea,
                         false);
    const WindowHandle d = OpenOnSecond("d");
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    Boot();
    ASSERT_EQ(t.TiledOn(1, 0), V{d});
    ASSERT_TRUE(t.Command("layout", "columns").Ok);
    Focus(d);
    ASSERT_TRUE(t.Command("reserve", "1 0 30 0 0").Ok);
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    ASSERT_TRUE(Cloaked(d));
    // The foreground is empty, so neither resync moves a monitor to a foreground window's
    // workspace.
    ASSERT_EQ(t.desktop.Foreground(), 0);

    // "reload" and "resume" must each match the two same-named displays one to one, in list order.
    for (const char* cmd : {"reload", "resume"}) {
        SCOPED_TRACE(cmd);
        ASSERT_TRUE(t.Command(cmd).Ok);
        ASSERT_EQ(t.wm().Monitors().size(), 2u);
        EXPECT_EQ(t.TiledOn(0, 0), (V{w[0], w[1]}));
        EXPECT_EQ(t.TiledOn(1, 0), V{d});
        EXPECT_EQ(t.Monitor(0).ActiveIndex, 0);
        EXPECT_EQ(t.Monitor(1).ActiveIndex, 1);
        EXPECT_EQ(t.Monitor(0).Workspaces[0].Layout, Core::LayoutKind::Columns);
        EXPECT_EQ(t.Monitor(1).Workspaces[0].Layout, Core::LayoutKind::Bsp);
        EXPECT_EQ(t.Monitor(0).Reserved, Runtime::ReservedEdges{});
        EXPECT_EQ(t.Monitor(1).Reserved, (Runtime::ReservedEdges{0, 30, 0, 0}));
        EXPECT_EQ(t.wm().FocusedMonitor(), 1);
        EXPECT_FALSE(Cloaked(w[0]) || Cloaked(w[1]));
        EXPECT_TRUE(Cloaked(d));
    }
}

TEST_F(Resync, WithNoDisplayListedTheOldMonitorsStayAndTakeTheirWindowsBack) {
    const MonitorHandle second = t.AddSecondMonitor();
    const WindowHandle d = OpenOnSecond("d");
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    Boot();
    ASSERT_TRUE(t.Command("resize", "right 100").Ok);
    const std::vector<double> ratios = t.ActiveWs().Ratios;
    Send(w[1], "2");
    t.desktop.RemoveMonitor(second);
    // With no display listed, the old monitors are kept. Each window goes back to its own monitor
    // and workspace, and the split ratios are kept.
    t.desktop.RemoveMonitor(t.primary);
    t.desktop.SetForeground(0);
    ASSERT_TRUE(t.Command("reload").Ok);
    ASSERT_EQ(t.wm().Monitors().size(), 2u);
    EXPECT_EQ(t.TiledOn(0, 0), V{w[0]});
    EXPECT_EQ(t.TiledOn(0, 1), V{w[1]});
    EXPECT_EQ(t.TiledOn(1, 0), V{d}) << "back on its display, known by its name";
    EXPECT_EQ(t.Monitor(0).Workspaces[0].Ratios, ratios);
}

// The foreground window's workspace becomes the shown one while the probe
// lists no display, so the monitors and their monocles stay: the workspace
// left behind must leave its monocle, as any workspace left does.
TEST_F(Resync, WithNoDisplayListedAMonocledWorkspaceLeftForTheForegroundsLosesItsMonocle) {
    const MonitorHandle second = t.AddSecondMonitor();
    const WindowHandle f = OpenOnSecond("f");
    const WindowHandle e = OpenOnSecond("e");
    const WindowHandle d = OpenOnSecond("d");
    Boot();
    // d, e and f are tiled on monitor 1 in that order.
    ASSERT_EQ(t.TiledOrder(1), (V{d, e, f}));
    Focus(f);
    ASSERT_EQ(t.Command("send", "2"), Ok("sent " + WmHarness::Hex(f) + " to workspace 2"));
    Focus(d);
    ASSERT_EQ(t.Command("monocle"), Ok("monocle " + WmHarness::Hex(d)));
    t.desktop.RemoveMonitor(second);
    t.desktop.RemoveMonitor(t.primary);
    // f sits hidden on workspace 2. With no display listed, monitor 1 switches to workspace 2 for
    // it, and workspace 1 must drop d's monocle.
    t.desktop.SetForeground(f);  // hidden on workspace 2
    ASSERT_TRUE(t.Command("reload").Ok);
    ASSERT_EQ(t.Monitor(1).ActiveIndex, 1);
    EXPECT_EQ(t.Monitor(1).Workspaces[0].MonocleHwnd, 0);
    // The monocle was dropped. d and e are still hidden, because workspace 1 is not the one shown.
    EXPECT_TRUE(Cloaked(d) && Cloaked(e));

    ASSERT_EQ(t.Command("workspace", "1"), Ok("workspace 1"));
    const std::vector<RectI> cells = t.Cells(1);
    ASSERT_EQ(cells.size(), 2u);
    // Without the monocle, d and e each get a cell of their own, and the two cells differ.
    EXPECT_NE(cells[0], cells[1]);
    for (std::size_t i = 0; i < 2; ++i) {
        const WindowHandle h = t.TiledOrder(1)[i];
        EXPECT_FALSE(Cloaked(h)) << i;
        // The desktop pumps before each rectangle check, so the window has applied its placement
        // first.
        t.desktop.Pump();
        EXPECT_EQ(t.desktop.Window(h).Rect, cells[i]) << i << " is laid out";
    }
}

TEST_F(Resync, AWindowARuleNowFloatsStaysFloatingBesideTheOthersOfItsOrder) {
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("f.exe"));
    const WindowHandle f = t.desktop.OpenWindow("f.exe", "f");
    const V w = OpenInLayoutOrder(t.desktop, {"a"});
    Boot();
    ASSERT_EQ(t.TiledOrder(), V{w[0]});
    ASSERT_EQ(t.FloatingOrder(), V{f});
    t.desktop.ConfigOnDisk.Rules.insert(t.desktop.ConfigOnDisk.Rules.begin(), FloatRuleForExe("f.exe"));
    // Float rules for f and a are put ahead of the rules on disk. After the reload both windows
    // float, and nothing is left tiled.
    t.desktop.ConfigOnDisk.Rules.insert(t.desktop.ConfigOnDisk.Rules.begin(), FloatRuleForExe("a.exe"));
    ASSERT_TRUE(t.Command("reload").Ok);
    EXPECT_TRUE(t.TiledOrder().empty());
    V floating = t.FloatingOrder();
    std::sort(floating.begin(), floating.end());
    V expected{w[0], f};
    std::sort(expected.begin(), expected.end());
    // Both windows were saved at position 0, so the floating list is compared after sorting.
    EXPECT_EQ(floating, expected) << "both saved at position 0, either may come first";
}

TEST_F(Resync, InDryRunModeTheHidingIsOnlyLogged) {
    t.dryRun = true;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    Boot();
    Send(w[1], "2");
    t.desktop.SetForeground(w[0]);  // nothing moves the foreground in dry-run mode
    t.log.Clear();
    ASSERT_TRUE(t.Command("pause").Ok);
    EXPECT_EQ(t.Command("resume"), Ok("resumed (2 windows)"));
    EXPECT_EQ(t.TiledOn(0, 1), V{w[1]});
    // In dry-run mode, resume only logs hiding b on workspace 2. No call reaches the desktop, and
    // the focus policy is not applied.
    EXPECT_EQ(t.log.StartingWith("DRYRUN cloak"), Lines{"DRYRUN cloak " + WmHarness::Hex(w[1])});
    EXPECT_TRUE(t.desktop.CloakCalls.empty());
    EXPECT_EQ(t.desktop.FocusPolicyCalls, 0) << "no focus policy in dry-run mode";
}

}  // namespace
}  // namespace Sorvan::Testing
