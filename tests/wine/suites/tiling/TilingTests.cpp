// What the in-memory desktop shows of tiles, proved against real windows of
// the test driver and the real sorvand on the one 1920x1040 display of the
// bench: mouse drags that swap two tiles or move a split, a window that shows
// itself on a hidden workspace, and the fit check of a window that cannot
// become as small as its cell. Wine raises none of the window events; the
// driver announces them as Windows would.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../daemon/DaemonBench.h"
#include "support/TestDriver.h"
#include "support/Wait.h"
#include "support/WinEventRecorder.h"

using namespace DaemonBench;
using Sorvan::WineTest::HandleText;
using Sorvan::WineTest::TestDriver;
using Sorvan::WineTest::WaitUntil;

namespace {


::testing::AssertionResult BecomesVisible(HWND h, bool visible) {
    if (WaitUntil([&] { return (IsWindowVisible(h) != FALSE) == visible; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << HandleText(h) << " never became " << (visible ? "visible" : "hidden");
}

// Polls until the focused tile of the visible workspace is at `index`.
::testing::AssertionResult FocusReaches(int index) {
    std::optional<StateDto> last;
    if (WaitUntil([&] {
            last = State();
            return last && FocusedOf(*last) == index;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the focus never reached tile " << index;
}

class Tiling : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        ASSERT_TRUE(shows.Installed());
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
        // Opened in this order, b on top and active: adopted as [b, a].
        a = OpenWindow(driver, "tile-a", 100, 100);
        b = OpenWindow(driver, "tile-b", 300, 200);
        ASSERT_TRUE(a && b) << driver.LastAnswer();
        ASSERT_TRUE(driver.Foreground(b));
        ASSERT_TRUE(daemon.StartAndWait());
        ASSERT_TRUE(StateShows({b, a}, Bsp2));
        ASSERT_TRUE(WindowsAt({b, a}, Bsp2));
    }

    // The user takes b by its title bar. The daemon reads where a drag
    // starts when it handles the start; the focus event announced after it
    // arrives after it, so once the focus shows on b the start is recorded
    // and the window may move.
    void GrabB() {
        ASSERT_TRUE(driver.Foreground(a));
        ASSERT_TRUE(FocusReaches(1));
        ASSERT_TRUE(driver.DragStart(b));
        ASSERT_TRUE(driver.Foreground(b));
        ASSERT_TRUE(FocusReaches(0));
    }

    // The fit check floated b, too wide for its cell; a tiles alone.
    void ExpectBFloatsForItsSize() {
        EXPECT_TRUE(daemon.WaitForOutput(" float " + HandleText(b) + " "));
        EXPECT_TRUE(daemon.WaitForOutput(" — minimum size exceeds its cell\r\n"));
        std::optional<StateDto> last;
        EXPECT_TRUE(WaitUntil([&] {
            last = State();
            return last && FloatingOf(*last) == std::vector<HWND>{b} && TiledOf(*last) == std::vector<HWND>{a};
        })) << "b floats, a tiles alone";
        EXPECT_TRUE(WindowsAt({a}, {Whole}));
    }

    // Hooked before the driver's first window exists, so its announcements reach it.
    Sorvan::WineTest::WinEventRecorder shows{EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW};
    TestDriver driver;
    Daemon daemon;
    HWND a = nullptr, b = nullptr;
};

TEST_F(Tiling, DroppingATileOnAnotherSwapsThem) {
    GrabB();
    // Carried to the right at its own size, and let go over a's cell.
    ASSERT_TRUE(driver.Drag(b, 900, 60, 948, 1024, POINT{1500, 500})) << driver.LastAnswer();
    EXPECT_TRUE(StateShows({a, b}, Bsp2));
    EXPECT_TRUE(WindowsAt({a, b}, Bsp2));
    EXPECT_TRUE(daemon.WaitForOutput(" drag-swap " + HandleText(b) + " -> slot 1\r\n"));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(FocusedOf(*s), 1) << "the focus follows the dragged window";
}

TEST_F(Tiling, DraggingTheSharedEdgeMovesTheSplit) {
    GrabB();
    // The right border of the left tile, 100 pixels further right.
    ASSERT_TRUE(driver.Drag(b, 8, 8, 1048, 1024)) << driver.LastAnswer();
    const std::vector<Cell> moved = {{8, 8, 1048, 1024}, {1064, 8, 848, 1024}};
    EXPECT_TRUE(StateShows({b, a}, moved));
    EXPECT_TRUE(WindowsAt({b, a}, moved));
    EXPECT_TRUE(daemon.WaitForOutput(" resize " + HandleText(b) + " folded into layout\r\n"));

    // Dropped back on its own cell at its own size: put back where it was.
    GrabB();
    ASSERT_TRUE(driver.Drag(b, 200, 100, 1048, 1024, POINT{300, 500})) << driver.LastAnswer();
    EXPECT_TRUE(daemon.WaitForOutput(" not folded — moved, no drop target; "));
    EXPECT_TRUE(WindowsAt({b, a}, moved));
}

TEST_F(Tiling, AWindowThatShowsItselfOnAHiddenWorkspaceIsHiddenAgain) {
    ASSERT_TRUE(Replied(Ask("send", "2"), "sent " + HandleText(b) + " to workspace 2"));
    ASSERT_TRUE(BecomesVisible(b, false));
    ASSERT_TRUE(WindowsAt({a}, {Whole}));

    // Its program shows it again, without taking the foreground. The driver
    // announces the show once b is visible; the daemon may have hidden it
    // again before this test gets to look, so the announcement is the proof.
    const size_t mark = shows.Mark();
    ASSERT_TRUE(driver.Show(b, SW_SHOWNA));
    EXPECT_TRUE(shows.WaitForWindowEvent(EVENT_OBJECT_SHOW, b, mark)) << "b was not shown";
    EXPECT_TRUE(daemon.WaitForOutput(HandleText(b) + " reappeared on hidden workspace 2 — re-hiding once it settles\r\n"));
    EXPECT_TRUE(BecomesVisible(b, false));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(TiledOf(*s, 1), std::vector<HWND>{b}) << "still on workspace 2";
    EXPECT_EQ(TiledOf(*s, 0), std::vector<HWND>{a});
    EXPECT_TRUE(IsWindowVisible(a));
    EXPECT_EQ(RecoveryHandles(), std::vector<HWND>{b});
}

TEST_F(Tiling, AWindowThatCannotBecomeAsSmallAsItsCellFloats) {
    ASSERT_TRUE(driver.SetMinimumSize(b, 1300, 300)) << driver.LastAnswer();
    // The next layout gives b its 948-pixel cell; it stays 1300 wide.
    ASSERT_TRUE(Replied(Ask("retile"), "retiled"));
    ExpectBFloatsForItsSize();
    const Cell kept = RectOf(b);
    EXPECT_EQ(kept.w, 1300) << "the floated window keeps its size";
    EXPECT_EQ(kept.x, 8);
}

// A program that lays itself out late: placed smaller than it can be, it grows
// back 600 ms afterwards. And it hangs right after "retile": the fit check
// meets it before the placement and once more right after it, neither of which
// decides anything; the window floats once it has grown back.
TEST_F(Tiling, AWindowThatGrowsBackLateAfterAHangFloats) {
    ASSERT_TRUE(driver.SetMinimumSize(b, 1300, 300, 600)) << driver.LastAnswer();
    ASSERT_TRUE(WaitUntil([&] { return RectOf(b).w == 1300; })) << "it grows to its minimum at once";
    ASSERT_TRUE(driver.Freeze(20000)) << driver.LastAnswer();
    ASSERT_TRUE(Replied(Ask("retile"), "retiled"));
    EXPECT_TRUE(WaitTicks(3));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_TRUE(FloatingOf(*s).empty()) << "not decided on the rectangle from before the placement";
    ASSERT_TRUE(driver.Thaw()) << driver.LastAnswer();

    ExpectBFloatsForItsSize();
    EXPECT_EQ(RectOf(b).w, 1300);
}

}  // namespace
