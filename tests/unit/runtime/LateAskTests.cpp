// What the daemon asks of other programs' windows (hides, shows, restores,
// placements) is carried out by their own threads, late when a program is
// slow or hangs. Each case here has the desktop carry an ask out after the
// daemon's next reading of the window, and checks that the reading decided
// nothing: no window is dropped, floated, re-hidden or focused for a state
// it has already left behind. Every case runs in Wine's message order and in
// Windows'.
#include <gtest/gtest.h>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

using Reading = WindowManager::Reading;

struct LateAsks : WmFixture, ::testing::WithParamInterface<MessageOrder> {
    V w;
    LateAsks() { t.desktop.Order = GetParam(); }
    void Boot(std::vector<std::string> titles, CloakMode mode = CloakMode::ShowWindow) {
        t.desktop.Cloaking = mode;
        w = OpenInLayoutOrder(t.desktop, titles);
        if (!w.empty()) t.desktop.SetForeground(w[0]);
        t.Boot();
        t.desktop.Pump();
        t.TickAfter(250);
        SubscribeAndClear();
    }
    // Four windows of one program.
    void BootOneProgram() {
        WindowSpec spec;
        spec.Exe = "slow.exe";
        for (int i = 3; i >= 0; --i) {
            spec.Title = "slow " + std::to_string(i);
            w.insert(w.begin(), t.desktop.Open(spec));
        }
        t.desktop.Cloaking = CloakMode::ShowWindow;
        t.desktop.SetForeground(w[0]);
        t.Boot();
        t.desktop.Pump();
        t.TickAfter(250);
        SubscribeAndClear();
    }
    bool Visible(WindowHandle h) { return t.desktop.Window(h).Visible; }
};

// The program lags behind: the hides of "workspace 2" are carried out after
// "workspace 1" asked the shows, and a tick comes between the hides and the
// shows. The windows read hidden then, yet are the daemon's own to show.
TEST_P(LateAsks, WindowsHiddenAndShownAgainWhileTheirProgramLagsAreKept) {
    BootOneProgram();
    t.desktop.AskDelay = 300;
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    t.desktop.Advance(10);
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    EXPECT_EQ(t.desktop.RecoveryHandles(), w) << "a crash now must still show them";

    t.desktop.Advance(295);  // the hides are carried out, the shows not yet
    for (WindowHandle h : w) {
        ASSERT_FALSE(Visible(h));
        t.Event(Ev::Hide, h);  // as SW_HIDE announces it
    }
    t.Tick();
    for (int i = 0; i < 12; ++i) t.TickAfter(250);  // the shows are carried out; nothing announces them

    EXPECT_EQ(t.TiledOrder(), w);
    for (WindowHandle h : w) EXPECT_TRUE(Visible(h)) << t.Hex(h);
    EXPECT_TRUE(t.log.StartingWith("unmanage").empty());
    EXPECT_TRUE(t.wm().PendingShows().empty());
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    EXPECT_TRUE(t.wm().AllSettled());
}

// The same while the program hangs through both commands: the account holds
// the first hide and the first placement, the shows and later placements
// wait behind them, and the recovery file holds every window, until the
// program pumps again and carries them out, each announced.
TEST_P(LateAsks, WindowsOfAHungProgramSwitchedAwayAndBackAreKept) {
    using K = WindowManager::AskKind;
    BootOneProgram();
    for (WindowHandle h : w) t.desktop.Freeze(h);
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.Command("retile").Ok);  // one placement after another
    for (int i = 0; i < 8; ++i) t.TickAfter(250);
    for (WindowHandle h : w) EXPECT_EQ(t.wm().OutstandingAsks(h), (std::vector<K>{K::Hide, K::Place})) << t.Hex(h);
    EXPECT_EQ(t.desktop.RecoveryHandles(), w);
    EXPECT_EQ(t.TiledOrder(), w);

    for (WindowHandle h : w) {
        t.desktop.Thaw(h);
        t.Event(Ev::Hide, h);
        t.Event(Ev::Show, h);
    }
    for (int i = 0; i < 8; ++i) t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder(), w);
    for (WindowHandle h : w) EXPECT_TRUE(Visible(h));
    EXPECT_TRUE(t.log.StartingWith("unmanage").empty());
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
}

// The fit check reads a window that has not carried out its placement yet:
// what it reads is where the window stood before, which decides nothing.
struct LateFitCheck : ::testing::TestWithParam<MessageOrder> {
    WmHarness t;
    LateFitCheck() { t.desktop.Order = GetParam(); }
    // b, 948 wide in its cell, is placed by a slow program (not a hung one).
    void ExpectDecidedOncePlaced(WindowHandle b, bool floated) {
        ASSERT_EQ(t.Managed(b).Applied, BspCellsOfThree[0]);
        t.TickAfter(250);
        EXPECT_TRUE(t.FloatingOrder().empty()) << "nothing decided before the placement was carried out";
        EXPECT_TRUE(t.Managed(b).VerifyPending);
        t.TickAfter(250);
        EXPECT_EQ(t.FloatingOrder(), floated ? V{b} : V{});
        EXPECT_EQ(t.log.StartingWith("float").size(), floated ? 1u : 0u);
        if (!floated) {
            for (int i = 0; i < 9; ++i) t.TickAfter(250);
            EXPECT_FALSE(t.Managed(b).VerifyPending);
            EXPECT_TRUE(t.FloatingOrder().empty());
        }
    }
};

// Before its placement it reads 800 wide, which would seem to fit; it cannot
// become narrower than 1300.
TEST_P(LateFitCheck, AWindowThatCannotShrinkIsFloatedOncePlaced) {
    const WindowHandle a = t.desktop.OpenWindow("a.exe", "a");
    const WindowHandle b = t.desktop.OpenWindow("b.exe", "b");
    t.desktop.Window(b).MinWidth = 1300;
    t.desktop.SetForeground(a);
    t.desktop.AskDelay = 400;
    t.Boot();
    ExpectDecidedOncePlaced(b, true);
}

// Before its placement it reads the whole area at the corner of its new cell,
// which would seem too wide to shrink; it shrinks once placed.
TEST_P(LateFitCheck, AWindowThatShrinksIsKeptOncePlaced) {
    const WindowHandle b = t.desktop.OpenWindow("b.exe", "b");
    t.desktop.SetForeground(b);
    t.Boot();
    t.desktop.Pump();
    t.TickAfter(250);
    ASSERT_EQ(t.desktop.Window(b).Rect, WholeInnerArea);
    t.desktop.AskDelay = 400;
    t.Event(Ev::Show, t.desktop.OpenWindow("a.exe", "a"));
    ExpectDecidedOncePlaced(b, false);
}

// A shell that hangs has not carried out the hide of its taskbar; the
// taskbar still reads visible, but it did not come back.
using LateAsksTaskbar = ::testing::TestWithParam<MessageOrder>;

TEST_P(LateAsksTaskbar, AHungShellsTaskbarIsNotTakenForOneThatCameBack) {
    WmHarness t;
    t.desktop.Order = GetParam();
    t.config.HideTaskbar = true;
    t.desktop.OpenWindow("a.exe", "a");
    t.desktop.FreezeShell();
    t.Boot();
    ASSERT_TRUE(t.desktop.PrimaryTaskbar->Visible);
    for (int i = 0; i < 40; ++i) t.TickAfter(250);
    EXPECT_TRUE(t.log.StartingWith("taskbar reappeared").empty());
    EXPECT_EQ(t.desktop.SetHiddenCalls, std::vector<bool>{true}) << "one hide, asked once";

    t.desktop.ThawShell();
    EXPECT_FALSE(t.desktop.PrimaryTaskbar->Visible);
    for (int i = 0; i < 12; ++i) t.TickAfter(250);
    EXPECT_TRUE(t.log.StartingWith("taskbar reappeared").empty());

    // A shell that restarts shows its new taskbar: that one came back.
    t.desktop.PrimaryTaskbar->Visible = true;
    for (int i = 0; i < 9; ++i) t.TickAfter(250);
    EXPECT_EQ(t.log.StartingWith("taskbar reappeared"), Lines{"taskbar reappeared (shell restart?) — hiding it again"});
    t.desktop.Pump();
    EXPECT_FALSE(t.desktop.PrimaryTaskbar->Visible);
}

// Right after the daemon hid windows, the foreground landing on one of them
// is taken for an echo. A program that showed its window and brought it
// forward then is heard once the guard is over, while it is still in front.
TEST_P(LateAsks, AWindowShownInFrontDuringTheFocusGuardIsHandledOnceTheGuardIsOver) {
    struct Case {
        const char* what;
        bool monocle;
    };
    for (const Case& c : {Case{"a hidden workspace", false}, Case{"behind a monocle", true}}) {
        SCOPED_TRACE(c.what);
        WmHarness h;
        h.desktop.Order = GetParam();
        h.desktop.Cloaking = CloakMode::ShowWindow;
        const V v = OpenInLayoutOrder(h.desktop, {"a", "b", "c"});
        h.desktop.SetForeground(v[0]);
        h.Boot();
        h.desktop.Pump();
        h.TickAfter(250);
        if (c.monocle) {
            // b is sent away, hidden; then a is monocled, and c hidden with it.
            h.desktop.SetForeground(v[1]);
            ASSERT_EQ(h.Command("send", "2"), Ok("sent " + WmHarness::Hex(v[1]) + " to workspace 2"));
            h.desktop.Pump();
            h.desktop.SetForeground(v[0]);
            ASSERT_TRUE(h.Command("monocle").Ok);
            ASSERT_EQ(h.ActiveWs().MonocleHwnd, v[0]);
        } else {
            ASSERT_TRUE(h.Command("workspace", "2").Ok);
        }
        h.desktop.Pump();
        const WindowHandle shown = c.monocle ? v[2] : v[1];
        // Within the guard its program shows it and brings it forward.
        h.desktop.Advance(100);
        h.desktop.Show(shown);
        h.desktop.SetForeground(shown);
        h.Event(Ev::Show, shown);
        h.Event(Ev::Foreground, shown);
        for (int i = 0; i < 10; ++i) h.TickAfter(250);
        h.desktop.Pump();
        const WindowHandle fg = h.desktop.Foreground();
        EXPECT_FALSE(fg != 0 && h.wm().IsHiddenByUs(fg)) << "the keys stay with a window the daemon hides";
        EXPECT_FALSE(h.wm().IsHiddenByUs(shown) && h.desktop.Window(shown).Visible)
            << "it stays visible where the daemon holds it hidden";
    }
}

// The user maximized a tile and went to another workspace; a resync adopts
// the windows again. A restore shows and activates a window: the hidden one
// must not be restored while hidden, and the active workspace stays.
TEST_P(LateAsks, AResyncDoesNotRestoreAWindowHeldHidden) {
    for (const char* resync : {"reload", "pause"}) {
        SCOPED_TRACE(resync);
        WmHarness h;
        h.desktop.Order = GetParam();
        h.desktop.Cloaking = CloakMode::ShowWindow;
        const V v = OpenInLayoutOrder(h.desktop, {"a", "b"});
        h.desktop.SetForeground(v[0]);
        h.Boot();
        h.desktop.Pump();
        h.TickAfter(250);
        h.desktop.Maximize(v[1]);
        ASSERT_TRUE(h.Command("workspace", "2").Ok);
        const WindowHandle c = h.desktop.OpenWindow("c.exe", "c");
        h.desktop.SetForeground(c);
        h.Event(Ev::Show, c);
        h.Event(Ev::Foreground, c);
        h.desktop.Pump();
        h.TickAfter(2000);
        h.desktop.ClearRecords();

        ASSERT_TRUE(h.Command(resync).Ok);
        if (std::string_view(resync) == "pause") {
            ASSERT_TRUE(h.Command("resume").Ok);
        }
        h.desktop.Pump();
        for (int i = 0; i < 8; ++i) h.TickAfter(250);
        EXPECT_EQ(h.Monitor().ActiveIndex, 1) << "the user's workspace stays";
        EXPECT_TRUE(h.desktop.Restores.empty());
        EXPECT_NE(h.desktop.Foreground(), v[1]);
        EXPECT_TRUE(h.wm().IsHiddenByUs(v[1]));
        EXPECT_FALSE(h.desktop.Window(v[1]).Visible);
        EXPECT_EQ(h.TiledOn(0, 0), v);

        // Shown again, it is restored to its tile.
        ASSERT_TRUE(h.Command("workspace", "1").Ok);
        EXPECT_EQ(h.desktop.Restores, V{v[1]});
        h.desktop.Pump();
        h.TickAfter(250);
        h.desktop.Pump();
        EXPECT_FALSE(h.desktop.Window(v[1]).Maximized);
        EXPECT_EQ(h.desktop.Window(v[1]).Rect, h.Managed(v[1]).Cell);
    }
}

// A hide event of a window that has not carried out a show asked after the
// daemon's own hide may be that hide's: the window keeps its place.
TEST_P(LateAsks, AHideEventAheadOfAnAskedShowDropsNothing) {
    Boot({"a", "b"});
    t.desktop.AskDelay = 300;
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    t.desktop.Window(w[1]).Visible = false;  // the hide carried out, not the show yet
    t.Event(Ev::Hide, w[1]);
    EXPECT_EQ(t.TiledOrder(), w);
    EXPECT_FALSE(t.wm().Settled(w[1], Reading::Shown));
    for (int i = 0; i < 6; ++i) t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder(), w);
    EXPECT_TRUE(Visible(w[1]));
}

// A drag that begins while the window has not carried out its last
// placement starts where that placement puts it, not where it stood before.
TEST_P(LateAsks, ADragStartedBeforeThePlacementIsCarriedOutStartsFromIt) {
    Boot({"left", "right"});
    t.desktop.AskDelay = 300;
    ASSERT_TRUE(t.Command("resize", "right 100").Ok);  // placed 1048 wide, not carried out yet
    ASSERT_EQ(t.desktop.Window(w[0]).Rect, (RectI{8, 8, 948, 1024}));
    t.Event(Ev::MoveSizeStart, w[0]);
    EXPECT_EQ(t.wm().DragStartRect(), t.Managed(w[0]).Applied);
    t.desktop.Pump();
    // Dropped where the user let go, at the size the placement gave it: a move.
    t.desktop.SetRect(w[0], RectI{300, 40, 1048, 1024});
    t.desktop.SetCursor(500, 500);
    t.Event(Ev::MoveSizeEnd, w[0]);
    EXPECT_TRUE(t.log.StartingWith("resize ").empty()) << "the placement is no resize of the user's";
    EXPECT_EQ(t.log.StartingWith("drag "), Lines{"drag " + WmHarness::Hex(w[0]) +
                                                 " slot 0/2 [Bsp] not folded — moved, no drop target; before=" +
                                                 t.Managed(w[0]).Applied.ToString() + " dropped=1048x1024@300,40"});
}

SORVAN_IN_BOTH_ORDERS(LateAsks);
SORVAN_IN_BOTH_ORDERS(LateFitCheck);
SORVAN_IN_BOTH_ORDERS(LateAsksTaskbar);

}  // namespace
}  // namespace Sorvan::Testing
