// Hiding without the shell's cloak service: the cloak adapter falls back to
// ShowWindow, so a window the daemon hid itself reads as invisible, exactly
// like one that was closed to the tray or hidden by its program. These run
// the paths that must tell the two apart on a desktop that hides that way.
#include <gtest/gtest.h>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

struct HidingFallback : ::testing::Test {
    WmHarness t;
    V w;
    HidingFallback() { t.desktop.Cloaking = CloakMode::ShowWindow; }
    void Boot(std::vector<std::string> titles = {"a", "b", "c"}) {
        w = OpenInLayoutOrder(t.desktop, titles);
        t.desktop.SetForeground(w[0]);
        t.Boot();
        t.desktop.Pump();  // the windows are on their cells
        t.log.Clear();
        t.desktop.ClearRecords();
    }
    bool Visible(WindowHandle h) { return t.desktop.IsWindowVisible(h); }
};

TEST_F(HidingFallback, TheReaperKeepsTheTilesAMonocleHid) {
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("d.exe"));
    Boot({"a", "b", "c", "d"});
    ASSERT_EQ(t.FloatingOrder(), V{w[3]});
    ASSERT_EQ(t.Command("monocle").Message, "monocle " + WmHarness::Hex(w[0]));
    t.desktop.Pump();
    ASSERT_FALSE(Visible(w[1]));
    ASSERT_FALSE(Visible(w[2]));
    ASSERT_FALSE(t.desktop.Window(w[1]).Cloaked) << "hidden the ShowWindow way, not cloaked";
    // SW_HIDE raises OBJECT_HIDE for each hidden tile.
    t.Event(Ev::Hide, w[1]);
    t.Event(Ev::Hide, w[2]);
    // A floating window its own program hides meanwhile is no window of ours.
    t.desktop.Hide(w[3]);

    for (int i = 0; i < 8; ++i) t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder(), (V{w[0], w[1], w[2]}));
    EXPECT_EQ(t.log.StartingWith("unmanage"), Lines{"unmanage " + WmHarness::Hex(w[3])});
    EXPECT_EQ(t.wm().HiddenByUs(), (V{w[1], w[2]}));
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, w[0]);
}

TEST_F(HidingFallback, MonocleOffShowsTheHiddenTilesAndLaysThemOut) {
    Boot();
    ASSERT_TRUE(t.Command("monocle").Ok);
    t.desktop.Pump();
    ASSERT_FALSE(Visible(w[1]));
    ASSERT_FALSE(Visible(w[2]));
    t.TickAfter(250);
    t.desktop.SetRect(w[2], RectI{40, 40, 300, 200});  // its program moved it meanwhile
    t.desktop.ClearRecords();

    ASSERT_EQ(t.Command("monocle").Message, "monocle off");
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_EQ(t.desktop.RecoveryHandles(), (V{w[1], w[2]})) << "until the shows are seen carried out";
    t.desktop.Pump();
    // SW_SHOWNA raises OBJECT_SHOW for each; they are managed already.
    t.Event(Ev::Show, w[1]);
    t.Event(Ev::Show, w[2]);
    for (std::size_t i = 0; i < w.size(); ++i) {
        EXPECT_TRUE(Visible(w[i])) << i;
        EXPECT_EQ(t.desktop.Window(w[i]).Rect, BspCellsOfThree[i]) << i;
    }
    EXPECT_EQ(t.desktop.Placements.size(), 3u);
    EXPECT_EQ(t.desktop.Foreground(), w[0]) << "showing takes no focus";
    t.TickAfter(250);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());

    for (int i = 0; i < 4; ++i) t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder(), w);
}

// A program may show its window again while the monocle hides it (SW_SHOW
// beats the fallback's SW_HIDE). It is hidden again once it settles, as a
// window that shows itself on a hidden workspace is, unless the monocle has
// ended meanwhile. The daemon has not seen its hide carried out: it reads
// shown, so the hide settles once its thread has kept answering for the
// time it takes to count as carried out (and undone by its program).
TEST_F(HidingFallback, ATileTheMonocleHidesThatItsProgramShowsIsHiddenAgainOnceItSettles) {
    Boot();
    ASSERT_EQ(t.Command("monocle").Message, "monocle " + WmHarness::Hex(w[0]));
    t.desktop.Pump();
    t.log.Clear();
    t.desktop.Show(w[1]);
    t.Event(Ev::Show, w[1]);
    EXPECT_EQ(t.log.Lines(), Lines{WmHarness::Hex(w[1]) + " reappeared behind the monocle — re-hiding once it settles"});
    t.TickAfter(750);  // its thread answers from here on
    for (Tick waited = 0; waited < WindowManager::TakenAsCarriedOutMs; waited += 250) {
        EXPECT_TRUE(Visible(w[1])) << "not before it settled";
        t.TickAfter(250);
    }
    t.desktop.Pump();
    EXPECT_FALSE(Visible(w[1]));
    EXPECT_EQ(t.wm().HiddenByUs(), (V{w[1], w[2]}));
    EXPECT_FALSE(t.wm().PendingRehideDue(w[1]).has_value());
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, w[0]);
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, WholeInnerArea);

    // Shown again, and the monocle ends before the re-hide is due: it stays.
    t.desktop.Show(w[1]);
    t.Event(Ev::Show, w[1]);
    ASSERT_EQ(t.Command("monocle").Message, "monocle off");
    for (int i = 0; i < 4; ++i) t.TickAfter(250);
    EXPECT_TRUE(Visible(w[1]) && Visible(w[2]));
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_FALSE(t.wm().PendingRehideDue(w[1]).has_value());
}

TEST_F(HidingFallback, AnInvisibleWindowTheDaemonHidItselfIsTakenOver) {
    t.Boot();
    const WindowHandle ours = t.desktop.OpenWindow("ours.exe", "ours");
    const WindowHandle theirs = t.desktop.OpenWindow("theirs.exe", "theirs");
    t.wm().CloakWin(ours);
    t.desktop.Pump();
    t.desktop.Hide(theirs);
    ASSERT_FALSE(Visible(ours));
    ASSERT_FALSE(t.desktop.Window(ours).Cloaked);

    EXPECT_FALSE(t.wm().TryAddWindow(theirs, false, true));
    EXPECT_TRUE(t.wm().TryAddWindow(ours, false, true));
    EXPECT_EQ(t.wm().LocationOf(ours), (WindowLocation{0, 0}));
    // A later show event finds it managed: no second entry.
    t.Event(Ev::Show, ours);
    EXPECT_EQ(t.TiledOrder(), V{ours});
}

// Paused at once after the monocle: the shows wait behind the hides, which
// the programs have not carried out yet, and go out once they have.
TEST_F(HidingFallback, PauseShowsEveryHiddenTile) {
    Boot();
    ASSERT_TRUE(t.Command("monocle").Ok);
    ASSERT_TRUE(t.Command("pause").Ok);
    EXPECT_TRUE(t.wm().HiddenByUs().empty());
    EXPECT_EQ(t.desktop.RecoveryHandles(), (V{w[1], w[2]})) << "until the shows are seen carried out";
    t.desktop.Pump();
    EXPECT_FALSE(Visible(w[1]));
    t.TickAfter(250);
    t.desktop.Pump();
    EXPECT_TRUE(Visible(w[1]));
    EXPECT_TRUE(Visible(w[2]));
    EXPECT_EQ(t.desktop.RecoveryHandles(), (V{w[1], w[2]})) << "until the shows are seen carried out";
    t.TickAfter(250);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
}

TEST_F(HidingFallback, WindowsACrashLeftHiddenAreShownThenAdopted) {
    WindowSpec spec;
    spec.Visible = false;  // as SW_HIDE left them
    spec.Exe = "left.exe";
    const WindowHandle left = t.desktop.Open(spec);
    spec.Exe = "stuck.exe";
    const WindowHandle stuck = t.desktop.Open(spec);
    t.desktop.Window(stuck).ShowFailures = -1;
    const auto record = [&](WindowHandle h) {
        return CloakRecord{h, t.desktop.Window(h).Pid, t.desktop.Window(h).ClassName};
    };
    t.desktop.RecoveryFile = std::vector<CloakRecord>{record(left), record(stuck)};
    t.Boot();
    EXPECT_FALSE(t.wm().LocationOf(left).has_value()) << "not shown yet when the adoption passes it by";
    t.TickAfter(250);  // its show is carried out, then seen

    EXPECT_TRUE(Visible(left));
    EXPECT_EQ(t.wm().LocationOf(left), (WindowLocation{0, 0}));
    EXPECT_EQ(t.desktop.RecoveryFile, std::vector<CloakRecord>{record(stuck)});
    EXPECT_FALSE(t.wm().LocationOf(stuck).has_value()) << "still reported cloaked: not tiled";
}

}  // namespace
}  // namespace Sorvan::Testing
