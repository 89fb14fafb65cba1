// Workspaces, directions, "reload" and "resume" against the real sorvand on
// the one 1920x1040 display of the bench. Windows are hidden the way Wine
// allows (the shell's cloak service is absent, so ShowWindow hides them), so
// a hidden window reads as invisible.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../daemon/DaemonBench.h"
#include "support/TestDriver.h"
#include "support/Wait.h"

using namespace DaemonBench;
using Sorvan::WineTest::HandleText;
using Sorvan::WineTest::TestDriver;
using Sorvan::WineTest::WaitUntil;

namespace {


bool Visible(HWND h) { return IsWindowVisible(h) != FALSE; }

::testing::AssertionResult BecomeVisible(const std::vector<HWND>& windows, bool visible) {
    const bool ok = WaitUntil([&] {
        for (HWND h : windows)
            if (Visible(h) != visible) return false;
        return true;
    });
    if (ok) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "expected " << (visible ? "visible" : "hidden") << ":";
    // On failure it lists each window with its visibility at that moment, not only the first one
    // that differed.
    for (HWND h : windows) failure << " " << HandleText(h) << (Visible(h) ? " visible" : " hidden");
    return failure;
}

// The first monitor's active workspace, counted from 0, so "workspace 2" reads 1; -1 when the
// state has no monitor, or its first entry is null.
int ActiveOf(const StateDto& s) {
    if (!s.Monitors || s.Monitors->empty() || !s.Monitors->front()) return -1;
    return s.Monitors->front()->Active;
}

// Polls the state until `check` holds for it.
::testing::AssertionResult StateReaches(const std::function<bool(const StateDto&)>& check, const char* what) {
    std::optional<StateDto> last;
    // Each poll asks for a fresh state; a state that cannot be read counts as not yet reached.
    if (WaitUntil([&] {
            last = State();
            return last && check(*last);
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the state never showed " << what;
}

class Workspaces : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        // The config file is removed before and after each test, so every test starts on the
        // defaults and a file one test writes cannot reach the next.
        RemoveDaemonConfig();
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
        // Opened in this order, b on top and active: adopted as [b, a].
        a = OpenWindow(driver, "ws-a", 100, 100);
        b = OpenWindow(driver, "ws-b", 300, 200);
        ASSERT_TRUE(a && b) << driver.LastAnswer();
        // b takes the foreground before the daemon starts, so it is adopted as the focused tile in
        // slot 0.
        ASSERT_TRUE(driver.Foreground(b));
        ASSERT_TRUE(daemon.StartAndWait());
        ASSERT_TRUE(StateShows({b, a}, Bsp2));
    }
    void TearDown() override { RemoveDaemonConfig(); }


    // Members are destroyed in reverse order, so the daemon stops before the driver's windows go
    // away.
    TestDriver driver;
    Daemon daemon;
    HWND a = nullptr, b = nullptr;
};

TEST_F(Workspaces, AnotherWorkspaceHidesTheWindowsAndTheFirstBringsThemBack) {
    EXPECT_TRUE(Replied(Ask("workspace", "2"), "workspace 2"));
    EXPECT_TRUE(BecomeVisible({a, b}, false));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(ActiveOf(*s), 1);
    // Index 0 is workspace 1, the same counting as ActiveOf.
    EXPECT_EQ(TiledOf(*s, 0), (std::vector<HWND>{b, a})) << "they stay on workspace 1";
    EXPECT_TRUE(daemon.WaitForOutput(" monitor 0 -> workspace 2\r\n"));
    // Asking again for the workspace already shown changes nothing and says so.
    EXPECT_TRUE(Replied(Ask("workspace", "2"), "already on workspace 2"));

    EXPECT_TRUE(Replied(Ask("workspace", "1"), "workspace 1"));
    EXPECT_TRUE(BecomeVisible({a, b}, true));
    EXPECT_TRUE(WindowsAt({b, a}, Bsp2));
    s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(ActiveOf(*s), 0);
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == b; })) << "the focused tile takes the foreground";
}

TEST_F(Workspaces, SendMovesTheFocusedWindowAwayAndAStopShowsItAgain) {
    EXPECT_TRUE(Replied(Ask("send", "3"), "sent " + HandleText(b) + " to workspace 3"));
    EXPECT_TRUE(BecomeVisible({b}, false));
    EXPECT_TRUE(Visible(a));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    // "send 3" lands on index 2; the active workspace does not follow the window.
    EXPECT_EQ(TiledOf(*s, 2), std::vector<HWND>{b});
    EXPECT_EQ(TiledOf(*s, 0), std::vector<HWND>{a});
    EXPECT_EQ(ActiveOf(*s), 0);
    EXPECT_TRUE(WindowsAt({a}, {Whole}));
    // The recovery file names the windows the daemon has hidden, here b alone; after a clean stop
    // b is shown again and the file is gone.
    EXPECT_EQ(RecoveryHandles(), std::vector<HWND>{b});
    EXPECT_TRUE(daemon.WaitForOutput(" send " + HandleText(b) + " -> workspace 3\r\n"));

    ASSERT_TRUE(daemon.RequestStop());
    ASSERT_TRUE(daemon.WaitForExit()) << daemon.Describe();
    EXPECT_TRUE(BecomeVisible({a, b}, true));
    EXPECT_FALSE(FileExists(RecoveryPath()));
}

TEST_F(Workspaces, FocusAndMoveBetweenTiles) {
    // b, the left tile, is focused: moving it right swaps the two.
    EXPECT_TRUE(Replied(Ask("move", "right"), "moved"));
    EXPECT_TRUE(StateShows({a, b}, Bsp2));
    EXPECT_TRUE(WindowsAt({a, b}, Bsp2));
    std::optional<CommandReply> r = Ask("focus", "right");
    ASSERT_TRUE(r);
    // With b the right tile there is no neighbour to its right, so the command fails with this
    // error and no focus reply.
    EXPECT_EQ(r->Error, "no window or monitor right of focused") << "b is the right tile now";

    EXPECT_TRUE(Replied(Ask("focus", "left"), "focus " + HandleText(a)));
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == a; }));
    // Windows reports the new foreground window; Wine does not, so the
    // driver does, and the daemon's focus follows.
    ASSERT_TRUE(driver.Announce(a, EVENT_SYSTEM_FOREGROUND));
    EXPECT_TRUE(StateReaches([](const StateDto& s) { return FocusedOf(s) == 0; }, "the focus on a"));

    EXPECT_TRUE(Replied(Ask("focus", "right"), "focus " + HandleText(b)));
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == b; }));
}

TEST_F(Workspaces, ReloadReadsTheChangedFileAndLaysTheCellsOutAgain) {
    ASSERT_TRUE(WriteDaemonConfig("{\"gap\": 4}"));
    EXPECT_TRUE(Replied(Ask("reload"), "reloaded (2 windows)"));
    // Gap 4: the inner area (4, 4, 1912, 1032), halves of (1912 - 4) / 2 = 954.
    const std::vector<Cell> gap4 = {{4, 4, 954, 1032}, {962, 4, 954, 1032}};
    EXPECT_TRUE(StateShows({b, a}, gap4));
    EXPECT_TRUE(WindowsAt({b, a}, gap4));
    EXPECT_TRUE(daemon.WaitForOutput(" config reloaded\r\n"));

    // A bad entry is reported; the rest of the file is in force.
    ASSERT_TRUE(WriteDaemonConfig("{\"gap\": 4, \"focusBorderColor\": \"red\"}"));
    std::optional<CommandReply> r = Ask("reload");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->Ok);
    const std::string problem = "sorvan.json: bad color 'red' (expected #RRGGBB)";
    ASSERT_TRUE(r->Error);
    // Only the end of the error is checked; the length test also requires something before the
    // problem text, such as a prefix the daemon adds.
    EXPECT_TRUE(r->Error->size() > problem.size() &&
                r->Error->compare(r->Error->size() - problem.size(), problem.size(), problem) == 0)
        << *r->Error;
    // The bad entry does not undo the gap: the cells keep the gap-4 layout.
    EXPECT_TRUE(StateShows({b, a}, gap4));
    EXPECT_TRUE(daemon.WaitForOutput(" config reloaded with problems: "));
}

TEST_F(Workspaces, ResumeAfterPauseRebuildsTheArrangement) {
    ASSERT_TRUE(Replied(Ask("send", "2"), "sent " + HandleText(b) + " to workspace 2"));
    ASSERT_TRUE(BecomeVisible({b}, false));

    EXPECT_TRUE(Replied(Ask("pause"), "paused"));
    EXPECT_TRUE(BecomeVisible({a, b}, true)) << "a pause shows every hidden window";
    // While paused, nothing puts a window back.
    ASSERT_TRUE(driver.Move(a, 300, 300, 500, 400));
    // Two ticks give the daemon time to put a back if it were going to; an unchanged rectangle
    // proves it did not.
    ASSERT_TRUE(WaitTicks(2));
    EXPECT_EQ(RectOf(a), (Cell{300, 300, 500, 400}));

    // Resume adopts both windows anew, sends b back to workspace 2 hidden and lays a out alone
    // over the whole area.
    EXPECT_TRUE(Replied(Ask("resume"), "resumed (2 windows)"));
    EXPECT_TRUE(BecomeVisible({b}, false)) << "back on its workspace, hidden again";
    EXPECT_TRUE(WindowsAt({a}, {Whole}));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->Paused);
    EXPECT_EQ(TiledOf(*s, 1), std::vector<HWND>{b});
    EXPECT_EQ(TiledOf(*s, 0), std::vector<HWND>{a});
    EXPECT_TRUE(daemon.WaitForOutput(" resumed, managing 2 windows\r\n"));
}

}  // namespace
