// sorvand against a program that carries out what it is asked late: the
// driver stops pumping (or stalls halfway through what it was asked) right
// after the commands, and the checks run once it has caught up. What the
// daemon reads of a window in between may predate its asks; it must decide
// nothing on it.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DaemonBench.h"
#include "support/TestDriver.h"
#include "support/Wait.h"

using namespace DaemonBench;

namespace {

constexpr std::size_t kWindows = 4;

std::set<HWND> AsSet(const std::vector<HWND>& v) { return std::set<HWND>(v.begin(), v.end()); }

// The active workspace of monitor 0, -1 when the state has none.
int ActiveOf(const StateDto& s) {
    if (!s.Monitors || s.Monitors->empty() || !s.Monitors->front()) return -1;
    return s.Monitors->front()->Active;
}

class SlowProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
        ASSERT_TRUE(OpenAndTile(driver, daemon, "slow", kWindows, windows));
    }

    std::set<HWND> All() const { return AsSet(windows); }

    // Polls the driver until each of its windows is visible or hidden as asked.
    ::testing::AssertionResult AllVisible(bool visible) {
        std::string seen;
        const bool ok = WaitUntil([&] {
            seen.clear();
            for (HWND h : windows) {
                std::optional<Sorvan::WineTest::WindowState> st = driver.Query(h);
                if (st && st->exists && st->visible == visible) continue;
                seen += ' ';
                seen += HandleText(h);
            }
            return seen.empty();
        });
        if (ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not " << (visible ? "visible" : "hidden") << ":" << seen;
    }

    TestDriver driver;  // declared first: its windows outlive the daemon
    Daemon daemon;
    std::vector<HWND> windows;
};

// "workspace 2" and "workspace 1" are both asked before the program has
// carried out a single hide; it then carries out the hides and stalls for
// two seconds before the shows. Meanwhile the windows read hidden, on the
// shown workspace, and are still the daemon's to show.
TEST_F(SlowProgram, WindowsHiddenAndShownAgainBeforeTheProgramCaughtUpStayManaged) {
    const std::optional<StateDto> before = State();
    ASSERT_TRUE(before);
    const std::vector<HWND> order = TiledOf(*before);
    ASSERT_TRUE(driver.StallAfterHides(static_cast<unsigned>(kWindows), 2000)) << driver.LastAnswer();
    ASSERT_TRUE(driver.Freeze(20000)) << driver.LastAnswer();
    EXPECT_TRUE(Replied(Ask("workspace", std::string("2")), "workspace 2"));
    EXPECT_TRUE(Replied(Ask("workspace", std::string("1")), "workspace 1"));
    EXPECT_EQ(AsSet(RecoveryHandles()), All())
        << "none of the shows is carried out yet";
    ASSERT_TRUE(driver.Thaw()) << driver.LastAnswer();
    // Answered once the driver has carried out the hides, stalled, and the shows.
    ASSERT_TRUE(driver.Ping()) << driver.LastAnswer();

    EXPECT_TRUE(AllVisible(true));
    EXPECT_TRUE(WaitUntil([] { return !FileExists(RecoveryPath()); })) << "the shows were seen carried out";
    EXPECT_TRUE(WaitTicks(2));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(TiledOf(*s), order) << "every window kept its tile";
    EXPECT_EQ(ActiveOf(*s), 0);
    EXPECT_EQ(daemon.Output().find(" unmanage "), std::string::npos) << daemon.Output();
}

// Right after "workspace 2", its program shows a hidden window and brings it
// forward. The focus guard takes that for an echo of the switch, but once the
// guard is over and the window is still in front, the monitor follows it.
TEST_F(SlowProgram, AWindowBroughtForwardDuringTheFocusGuardIsFollowedOnceTheGuardIsOver) {
    ASSERT_TRUE(Replied(Ask("workspace", std::string("2")), "workspace 2"));
    const HWND h = windows[1];
    ASSERT_TRUE(driver.Show(h, SW_SHOWNA)) << driver.LastAnswer();
    ASSERT_TRUE(driver.Foreground(h)) << driver.LastAnswer();
    std::optional<StateDto> s;
    EXPECT_TRUE(WaitUntil([&] {
        s = State();
        return s && ActiveOf(*s) == 0;
    })) << "the monitor stayed on workspace 2 with a hidden window in front";
    EXPECT_TRUE(daemon.WaitForOutput("foreground on hidden workspace — switching monitor 0 to workspace 1\r\n"));
    EXPECT_TRUE(AllVisible(true));
    EXPECT_TRUE(WaitUntil([] { return !FileExists(RecoveryPath()); }));
}

// The windows hidden by "workspace 2"; their program shows one of them
// again. Not in front, or in front until the foreground goes on to another of
// its windows (one the daemon does not manage) before the focus guard of the
// switch is over: it is hidden again, stays on workspace 1 and in the
// recovery file, and is named once per streak. In front with no focus event
// for it (Wine raises none; here the driver does not announce it): its
// workspace is shown, as the focus change would have it.
TEST_F(SlowProgram, AWindowItsProgramShowsAgainOnAHiddenWorkspaceDoesNotStayShownThere) {
    Sorvan::WineTest::WindowSpec tool;
    tool.title = "slow-tool";
    tool.exStyle = WS_EX_TOOLWINDOW;
    tool.w = 200;
    tool.h = 150;
    const HWND other = driver.Open(tool);
    ASSERT_TRUE(other) << driver.LastAnswer();
    enum class Front { No, PassedOn, Unannounced };
    struct Case {
        const char* what;
        int command;
        Front front;
    };
    const Case cases[] = {
        {"shown without the foreground", SW_SHOWNA, Front::No},
        {"shown in front, the foreground passed on", SW_SHOW, Front::PassedOn},
        {"shown, then in front without its event", SW_SHOWNA, Front::Unannounced},
    };
    const HWND h = windows[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Replied(Ask("workspace", std::string("2")), "workspace 2"));
        ASSERT_TRUE(AllVisible(false));
        ASSERT_TRUE(driver.Show(h, c.command)) << driver.LastAnswer();
        if (c.front == Front::PassedOn) {
            ASSERT_TRUE(driver.Foreground(other)) << driver.LastAnswer();
        }
        if (c.front == Front::Unannounced) {
            ASSERT_TRUE(driver.Quiet().Foreground(h)) << driver.LastAnswer();
            std::optional<StateDto> s;
            EXPECT_TRUE(WaitUntil([&] {
                s = State();
                return s && ActiveOf(*s) == 0;
            })) << "the monitor stayed on workspace 2 with a hidden window in front";
            EXPECT_TRUE(AllVisible(true));
            EXPECT_TRUE(WaitUntil([] { return !FileExists(RecoveryPath()); }));
            continue;
        }
        EXPECT_TRUE(WaitUntil([&] {
            std::optional<Sorvan::WineTest::WindowState> st = driver.Query(h);
            return st && st->exists && !st->visible;
        })) << "hidden again";
        EXPECT_TRUE(WaitTicks(8));
        std::optional<Sorvan::WineTest::WindowState> st = driver.Query(h);
        ASSERT_TRUE(st);
        EXPECT_FALSE(st->visible) << "and it stays hidden";
        std::optional<StateDto> s = State();
        ASSERT_TRUE(s);
        EXPECT_EQ(ActiveOf(*s), 1) << "workspace 2 stays shown";
        EXPECT_EQ(AsSet(TiledOf(*s, 0)), All());
        EXPECT_EQ(AsSet(RecoveryHandles()), All());
        ASSERT_TRUE(Replied(Ask("workspace", std::string("1")), "workspace 1"));
        ASSERT_TRUE(AllVisible(true));
    }
    const std::string line = HandleText(h) + " reappeared on hidden workspace 1 — re-hiding once it settles\r\n";
    const std::string out = daemon.Output();
    std::size_t lines = 0;
    for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, std::size(cases)) << "once per streak, one streak a case: " << out;
}

// The user maximized a tile and went to another workspace, where a window
// opened; "reload" adopts every window again. A restore would show and
// activate the hidden one: it is not restored until its workspace is shown,
// and the user's workspace stays.
TEST_F(SlowProgram, AReloadDoesNotRestoreAMaximizedWindowItHolds) {
    const HWND big = windows[1];
    ASSERT_TRUE(driver.Maximize(big)) << driver.LastAnswer();
    ASSERT_TRUE(Replied(Ask("workspace", std::string("2")), "workspace 2"));
    ASSERT_TRUE(AllVisible(false));
    const HWND c = OpenWindow(driver, "slow-other", 300, 200);
    ASSERT_TRUE(c) << driver.LastAnswer();
    ASSERT_TRUE(WaitUntil([&] {
        std::optional<StateDto> st = State();
        return st && TiledOf(*st, 1) == std::vector<HWND>{c};
    }));

    const std::optional<CommandReply> reloaded = Ask("reload");
    ASSERT_TRUE(reloaded && reloaded->Ok);
    EXPECT_TRUE(WaitTicks(3));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(ActiveOf(*s), 1) << "the user's workspace stays";
    EXPECT_FALSE(IsWindowVisible(big)) << "not restored, so not shown, while its workspace is hidden";
    EXPECT_NE(GetForegroundWindow(), big);
    EXPECT_EQ(AsSet(TiledOf(*s, 0)), All());

    // Its workspace shown again, it is restored to its tile.
    ASSERT_TRUE(Replied(Ask("workspace", std::string("1")), "workspace 1"));
    EXPECT_TRUE(WaitUntil([&] {
        std::optional<Sorvan::WineTest::WindowState> st = driver.Query(big);
        return st && st->visible && !st->zoomed;
    })) << "restored once shown";
}

}  // namespace
