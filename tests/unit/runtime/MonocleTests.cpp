// What a monocle hides: the tiles behind the monocled window are no targets of
// the directions, a window the monocle hid never stays hidden once it is no
// tile there any more, nor stays visible once it becomes one, and one its
// program brings to the front ends the monocle.
#include <gtest/gtest.h>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

// a, b and c tiled (a on the left), a monocled: b and c hidden.
struct Monocled : WmFixture {
    V w;
    void Boot(bool withSecond = false) {
        if (withSecond) t.AddSecondMonitor();
        w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
        t.desktop.SetForeground(w[0]);
        t.Boot();
        t.desktop.Pump();  // the windows are on their cells
        ASSERT_EQ(t.Command("monocle"), Ok("monocle " + t.Hex(w[0])));
        ASSERT_TRUE(Cloaked(w[1]) && Cloaked(w[2]));
        SubscribeAndClear();
    }
    // A program brings its own window to the front: the focus follows it.
    void ProgramActivates(WindowHandle h) { Focus(h); }
};

TEST_F(Monocled, DirectionsMeetTheEdgeAsWithASingleTile) {
    Boot();
    for (const char* cmd : {"focus", "move"}) {
        SCOPED_TRACE(cmd);
        for (const char* direction : {"right", "down", "left"})
            EXPECT_EQ(t.Command(cmd, direction), Err(std::string("no window or monitor ") + direction + " of focused"));
    }
    EXPECT_TRUE(t.desktop.FocusCalls.empty()) << "no hidden tile is brought to the foreground";
    EXPECT_EQ(t.desktop.Foreground(), w[0]);
    EXPECT_EQ(t.TiledOrder(), w) << "no hidden tile is swapped";
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, w[0]);
    EXPECT_TRUE(Cloaked(w[1]) && Cloaked(w[2]));
    EXPECT_TRUE(Events().empty());
}

TEST_F(Monocled, DirectionsCrossToTheNextMonitorWithTheMonocledWindow) {
    Boot(true);
    const WindowHandle d = OpenOnSecond("d");
    t.Event(Ev::Show, d);
    ASSERT_EQ(t.TiledOrder(1), V{d});
    t.desktop.ClearRecords();

    EXPECT_EQ(t.Command("focus", "right"), Ok("focus " + t.Hex(d) + " (monitor 1)"));
    EXPECT_EQ(t.desktop.FocusCalls, V{d});

    // The focus index may still name a tile the monocle hides; the window
    // that moves is the one on screen.
    WindowManagerProbe::SetFocusedMonitor(t.wm(), 0);
    WindowManagerProbe::Monitor(t.wm(), 0).Workspaces[0].FocusIndex = 1;
    EXPECT_EQ(t.Command("move", "right"), Ok("moved to monitor 1"));
    EXPECT_EQ(t.TiledOrder(1), (V{w[0], d}));
    EXPECT_EQ(t.TiledOrder(0), (V{w[1], w[2]}));
    EXPECT_EQ(t.ActiveWs(0).MonocleHwnd, 0) << "the monocled window took the monocle along";
    EXPECT_EQ(t.ActiveWs(0).FocusIndex, 0) << "still on b";
    EXPECT_FALSE(Cloaked(w[1]) || Cloaked(w[2]));
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
}

TEST_F(Monocled, AHiddenTileThatIsFloatedIsShown) {
    w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    Focus(w[1]);
    // a comes to the front before its focus event is read: the monocle takes
    // it, and the focus index still names b, which it hides.
    t.desktop.SetForeground(w[0]);
    ASSERT_EQ(t.Command("monocle"), Ok("monocle " + t.Hex(w[0])));
    ASSERT_EQ(t.ActiveWs().FocusIndex, 1);
    t.desktop.SetForeground(0);  // the user clicks the desktop
    SubscribeAndClear();

    EXPECT_EQ(t.Command("float"), Ok("floating " + t.Hex(w[1])));
    EXPECT_EQ(t.FloatingOrder(), V{w[1]});
    EXPECT_FALSE(Cloaked(w[1])) << "a floating window on a shown workspace is visible";
    EXPECT_FALSE(t.wm().IsHiddenByUs(w[1]));
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{w[2]});
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, w[0]) << "the monocle stays";
    EXPECT_TRUE(Cloaked(w[2]));

    EXPECT_EQ(t.Command("monocle"), Ok("monocle off"));
    EXPECT_FALSE(Cloaked(w[2]));
    EXPECT_EQ(t.TiledOrder(), (V{w[0], w[2]}));
}

// A program brings one of the hidden tiles forward (a chat window on a new
// message): the monocle ends, as it does for a new tile, so the window that
// takes the keys is seen and the one the user worked in stays on screen.
TEST_F(Monocled, AProgramBringingAHiddenTileForwardEndsTheMonocle) {
    Boot();
    ProgramActivates(w[1]);
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, 0);
    EXPECT_FALSE(Cloaked(w[1]) || Cloaked(w[2]));
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    t.desktop.Pump();
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_EQ(t.desktop.Window(w[i]).Rect, BspCellsOfThree[i]) << i;
    EXPECT_EQ(t.ActiveWs().FocusIndex, 1);
    EXPECT_EQ(t.wm().BorderHwnd(), w[1]);
    EXPECT_EQ(t.desktop.Foreground(), w[1]);
    EXPECT_EQ(t.log.Lines(), Lines{"foreground on a window the monocle hides — leaving monocle on monitor 0"});
    EXPECT_EQ(Events(), Lines{"focus_change"});
}

TEST_F(Monocled, AHiddenTileWhoseShowIsRefusedGivesTheKeysToTheDesktop) {
    Boot();
    t.desktop.Window(w[1]).ShowFailures = -1;
    ProgramActivates(w[1]);
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, 0);
    EXPECT_FALSE(Cloaked(w[2]));
    EXPECT_TRUE(Cloaked(w[1]));
    EXPECT_EQ(t.wm().HiddenByUs(), V{w[1]}) << "kept, to be shown later";
    EXPECT_EQ(t.desktop.Foreground(), 0);
    EXPECT_EQ(t.desktop.FocusDesktopCalls, 1);
    EXPECT_EQ(t.wm().BorderHwnd(), 0);
    EXPECT_EQ(Events(), Lines{"focus_change"});
}

// Right after the daemon hid or showed windows, the foreground passing to a
// window it hid is an echo of that, as for hidden workspaces.
TEST_F(Monocled, WithinTheFocusGuardAHiddenTileTakingTheForegroundChangesNothing) {
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("calc.exe"));
    WindowSpec calc;
    calc.Exe = "calc.exe";
    const WindowHandle f = t.desktop.Open(calc);
    Boot();
    Focus(f);
    ASSERT_EQ(t.Command("send", "2"), Ok("sent " + t.Hex(f) + " to workspace 2"));
    ASSERT_EQ(t.desktop.Foreground(), w[0]);
    Events();
    t.log.Clear();

    ProgramActivates(w[1]);
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, w[0]);
    EXPECT_TRUE(Cloaked(w[1]) && Cloaked(w[2]));
    EXPECT_EQ(t.ActiveWs().FocusIndex, 0);
    EXPECT_TRUE(t.log.Lines().empty());
    EXPECT_TRUE(Events().empty());

    t.desktop.Advance(1500);
    ProgramActivates(w[1]);
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, 0);
    EXPECT_FALSE(Cloaked(w[1]) || Cloaked(w[2]));
    EXPECT_EQ(t.ActiveWs().FocusIndex, 1);
    EXPECT_EQ(Events(), Lines{"focus_change"});
}

TEST_F(Monocled, TheFitCheckPassesOverTilesTheMonocleHid) {
    w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    // Placed, then hidden by a monocle before its fit check came.
    WindowSpec wide;
    wide.Exe = "wide.exe";
    const WindowHandle d = t.desktop.Open(wide);
    t.desktop.Window(d).MinWidth = 1300;
    t.desktop.SetForeground(w[0]);
    t.Event(Ev::Show, d);
    ASSERT_EQ(t.TiledOrder(), (V{w[0], d, w[1]}));
    ASSERT_EQ(t.Command("monocle"), Ok("monocle " + t.Hex(w[0])));
    ASSERT_TRUE(Cloaked(d));

    for (int i = 0; i < 10; ++i) t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder(), (V{w[0], d, w[1]})) << "not floated while nobody can see it";
    EXPECT_TRUE(Cloaked(d));

    ASSERT_EQ(t.Command("monocle"), Ok("monocle off"));
    EXPECT_FALSE(Cloaked(d));
    t.TickAfter(250);
    EXPECT_EQ(t.FloatingOrder(), V{d}) << "checked once it is laid out again";
    EXPECT_FALSE(Cloaked(d));
}

TEST_F(Monocled, AFloatingWindowTiledWhileMonocledIsHiddenUntilTheMonocleEnds) {
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("calc.exe"));
    WindowSpec calc;
    calc.Exe = "calc.exe";
    calc.Rect = RectI{300, 300, 400, 300};
    const WindowHandle f = t.desktop.Open(calc);
    Boot();
    ASSERT_EQ(t.FloatingOrder(), V{f});
    Focus(f);
    t.desktop.ClearRecords();

    EXPECT_EQ(t.Command("float"), Ok("tiled " + t.Hex(f)));
    EXPECT_EQ(t.TiledOrder(), (V{w[0], f, w[1], w[2]}));
    EXPECT_TRUE(Cloaked(f)) << "hidden like the other tiles behind the monocle";
    EXPECT_TRUE(t.wm().IsHiddenByUs(f));
    EXPECT_EQ(t.desktop.FocusCalls, V{w[0]}) << "the keys go to the window on screen";
    EXPECT_TRUE(t.desktop.PlacementsOf(f).empty());

    EXPECT_EQ(t.Command("monocle"), Ok("monocle off"));
    EXPECT_FALSE(Cloaked(f));
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(f).Rect, t.Managed(f).Cell);
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
}

// Work-area changes and device notices lay the monitors out again; the
// hiding that follows must match what each workspace shows.
TEST_F(Monocled, AReconciliationKeepsTheMonocledTilesHidden) {
    Boot(true);
    const WindowHandle d = OpenOnSecond("d");
    t.Event(Ev::Show, d);
    t.desktop.ClearRecords();

    t.desktop.ChangeMonitor(t.primary, RectI{0, 0, 1920, 1080}, RectI{0, 0, 1920, 1000});
    t.DisplayChange();
    t.TickAfter(500);
    EXPECT_EQ(t.ActiveWs(0).MonocleHwnd, w[0]);
    EXPECT_TRUE(Cloaked(w[1]) && Cloaked(w[2]));
    EXPECT_EQ(t.wm().HiddenByUs(), (V{w[1], w[2]}));
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, (RectI{8, 8, 1904, 984}));
    for (const CloakCall& call : t.desktop.CloakCalls) EXPECT_TRUE(call.Cloak) << t.Hex(call.Hwnd) << " was shown";

    // The second display goes away: its tile joins the monocled workspace
    // behind the monocle.
    t.desktop.RemoveMonitor(t.Monitor(1).Desc.Handle);
    t.DisplayChange();
    t.TickAfter(500);
    t.TickAfter(3000);
    ASSERT_EQ(t.wm().Monitors().size(), 1u);
    EXPECT_EQ(t.TiledOrder(0), (V{w[0], w[1], w[2], d}));
    EXPECT_TRUE(Cloaked(d));
    EXPECT_FALSE(Cloaked(w[0]));
    ASSERT_EQ(t.Command("monocle"), Ok("monocle off"));
    EXPECT_FALSE(Cloaked(d) || Cloaked(w[1]) || Cloaked(w[2]));
}

}  // namespace
}  // namespace Sorvan::Testing

namespace Sorvan::Testing {
namespace {

// The keys never go on to a window the daemon hides.
struct ForegroundOfHidden : WmFixture {};

TEST_F(ForegroundOfHidden, AWorkspaceWhoseFocusedWindowCannotBeShownLeavesTheFocusToTheDesktop) {
    const V w = OpenInLayoutOrder(t.desktop, {"a", "c"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    ASSERT_EQ(t.Command("send", "2"), Ok("sent " + t.Hex(w[0]) + " to workspace 2"));
    t.desktop.Window(w[0]).ShowFailures = -1;  // the shell keeps it cloaked
    t.desktop.SetForeground(w[1]);
    t.Event(Ev::Foreground, w[1]);
    t.desktop.ClearRecords();

    ASSERT_EQ(t.Command("workspace", "2"), Ok("workspace 2"));
    EXPECT_TRUE(t.wm().IsHiddenByUs(w[0])) << "its show was refused";
    EXPECT_TRUE(Cloaked(w[1])) << "c, on the workspace left, is hidden now";
    EXPECT_TRUE(t.desktop.FocusCalls.empty());
    EXPECT_EQ(t.desktop.FocusDesktopCalls, 1);
    EXPECT_EQ(t.desktop.Foreground(), 0) << "the desktop, not a window hidden now";
}

// The window the user sees next on a monocled workspace is the monocled one,
// even when the focus index names a tile the monocle hides.
TEST_F(ForegroundOfHidden, SendingAWindowAwayFromAMonocledWorkspaceFocusesTheMonocledWindow) {
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("calc.exe"));
    WindowSpec calc;
    calc.Exe = "calc.exe";
    const WindowHandle f = t.desktop.Open(calc);
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    // b comes to the front before its focus event is read: the monocle takes
    // it, and the focus index still names a, which it hides.
    t.desktop.SetForeground(w[1]);
    ASSERT_EQ(t.Command("monocle"), Ok("monocle " + t.Hex(w[1])));
    ASSERT_EQ(t.ActiveWs().FocusIndex, 0);
    Focus(f);
    t.desktop.ClearRecords();

    ASSERT_EQ(t.Command("send", "2"), Ok("sent " + t.Hex(f) + " to workspace 2"));
    EXPECT_EQ(t.desktop.FocusCalls, V{w[1]});
    EXPECT_EQ(t.desktop.Foreground(), w[1]);
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, w[1]);
    EXPECT_TRUE(Cloaked(w[0]) && Cloaked(w[2]));
}

TEST_F(ForegroundOfHidden, AForegroundWindowMovedOntoAHiddenWorkspaceGivesUpTheFocus) {
    const MonitorHandle second = t.AddSecondMonitor();
    const WindowHandle d = OpenOnSecond("d");
    OpenInLayoutOrder(t.desktop, {"a"});
    t.Boot();
    ASSERT_TRUE(t.Command("workspace", "4").Ok) << "monitor 0 shows an empty workspace";
    t.desktop.SetForeground(d);
    t.Event(Ev::Foreground, d);
    // The second display goes: d lands on workspace 1 of monitor 0, hidden.
    t.desktop.RemoveMonitor(second);
    t.DisplayChange();
    t.TickAfter(500);
    t.TickAfter(3000);
    ASSERT_EQ(t.TiledOn(0, 0).back(), d);
    EXPECT_TRUE(Cloaked(d));
    EXPECT_EQ(t.desktop.Foreground(), 0);
}

}  // namespace
}  // namespace Sorvan::Testing
