#include <gtest/gtest.h>

#include <mutex>

#include "Harness.h"
#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Win32/Adapters/FocusControl.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"
#include "Sorvan/Win32/Adapters/WindowPositioner.h"

using namespace AdapterTests;
using namespace Sorvan;
using Core::RectI;
using Sorvan::Win32::FromHwnd;

namespace {

RectI RectOf(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return RectI{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Which of two windows lies higher in Z order; null when neither is found.
HWND UpperOf(HWND a, HWND b) {
    HWND w = GetTopWindow(nullptr);
    while (w != nullptr && w != a && w != b) w = GetWindow(w, GW_HWNDNEXT);
    return w;
}

// Captures time-stamped lines for the life of the object.
class LogCapture {
public:
    LogCapture() {
        Runtime::SetLogSink([this](std::string_view line) {
            std::lock_guard g(lock_);
            lines_.emplace_back(line);
        });
        Runtime::SetLogTimeSource([] { return Runtime::TimeOfDay{9, 5, 7, 42}; });
    }
    ~LogCapture() {
        Runtime::SetLogSink({});
        Runtime::SetLogTimeSource({});
    }
    std::vector<std::string> Lines() {
        std::lock_guard g(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

TEST(WindowPositioner, PlacementLandsOnTheRequestedRectangle) {
    Driver driver;
    const HWND h = driver.Open("x=100 y=100 w=400 h=300 title=SorvanPlace");
    ASSERT_NE(h, nullptr);
    // Without readable frame bounds (Wine has none) the outer rectangle is the cell itself.
    for (const RectI target : {RectI{8, 8, 948, 1024}, RectI{964, 8, 948, 508}, RectI{300, 200, 120, 90}}) {
        const Runtime::Placed applied = Win32::WindowPositioner::Apply(FromHwnd(h), target, false);
        EXPECT_EQ(applied.Result, Posted::Yes);
        EXPECT_EQ(applied.Rect, target);
        EXPECT_TRUE(WaitUntil([&] { return RectOf(h) == target; })) << target.ToString() << " got " << RectOf(h).ToString();
    }
}

TEST(WindowPositioner, PlacementNeitherActivatesNorReorders) {
    Driver driver;
    const HWND below = driver.Open("x=0 y=0 w=300 h=300 title=SorvanPlaceBelow");
    const HWND top = driver.Open("x=50 y=50 w=300 h=300 title=SorvanPlaceTop");
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == top; }));
    const RectI target{500, 400, 320, 240};
    Win32::WindowPositioner::Apply(FromHwnd(below), target, false);
    ASSERT_TRUE(WaitUntil([&] { return RectOf(below) == target; }));
    EXPECT_EQ(GetForegroundWindow(), top);
    // `top` still lies above `below` in Z order.
    EXPECT_EQ(UpperOf(top, below), top);
}

TEST(WindowPositioner, DryRunLogsTheLineAndMovesNothing) {
    Driver driver;
    const HWND h = driver.Open("x=100 y=120 w=400 h=300 title=SorvanDryRun");
    ASSERT_NE(h, nullptr);
    LogCapture log;
    const RectI target{8, 8, 948, 1024};
    const Runtime::Placed applied = Win32::WindowPositioner::Apply(FromHwnd(h), target, true);
    EXPECT_EQ(applied.Result, Posted::Yes);
    EXPECT_EQ(applied.Rect, target);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "09:05:07.042 DRYRUN SetWindowPos hwnd=" + HandleText(FromHwnd(h)) +
                            " -> 948x1024@8,8 (adjusted 948x1024@8,8)");
    // Give a wrongly posted placement time to land; the window must still be where it was.
    driver.Send("ping");
    EXPECT_FALSE(WaitUntil([&] { return RectOf(h) != RectI{100, 120, 400, 300}; }, 300ms));
}

// SetWindowPos fails for a window that is gone: no placement is on its way,
// and the positioner says so rather than hand back a rectangle.
TEST(WindowPositioner, APlacementTheSystemRefusesIsNone) {
    Driver driver;
    const HWND h = driver.Open("x=100 y=100 w=400 h=300 title=SorvanPlaceGone");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(driver.Send("destroy " + HandleText(FromHwnd(h))), "ok");
    ASSERT_FALSE(IsWindow(h));
    // Refused, not denied: a window that is gone is no window of higher rights.
    EXPECT_EQ(Win32::WindowPositioner::Apply(FromHwnd(h), RectI{8, 8, 948, 1024}, false).Result, Posted::Refused);
}

TEST(WindowPositioner, NudgeKeepsPlaceSizeFocusAndOrder) {
    Driver driver;
    const HWND other = driver.Open("x=0 y=0 w=300 h=300 title=SorvanNudgeOther");
    const HWND h = driver.Open("x=60 y=70 w=320 h=240 title=SorvanNudge");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(driver.Send("foreground " + HandleText(FromHwnd(other))), "ok 1");
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == other; }));
    // Activation raised `other` above the nudged window; a nudge that reordered would lift `h` back on top.
    ASSERT_TRUE(WaitUntil([&] { return UpperOf(other, h) == other; }));
    Win32::WindowPositioner::Nudge(FromHwnd(h));
    driver.Send("ping");
    EXPECT_EQ(RectOf(h), (RectI{60, 70, 320, 240}));
    EXPECT_EQ(GetForegroundWindow(), other);
    EXPECT_EQ(UpperOf(other, h), other);
}

TEST(FocusControl, FocusBringsEachWindowToTheForeground) {
    Driver driver;
    const HWND a = driver.Open("title=SorvanFocusA");
    const HWND b = driver.Open("title=SorvanFocusB");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Win32::FocusControl::Init();
    for (HWND target : {a, b, a}) {
        Win32::FocusControl::Focus(FromHwnd(target));
        EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == target; })) << target;
    }
}

TEST(FocusControl, FocusDesktopWithoutAShellWindowChangesNothing) {
    if (GetShellWindow() != nullptr) GTEST_SKIP() << "this desktop has a shell window";
    Driver driver;
    const HWND a = driver.Open("title=SorvanFocusKeep");
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == a; }));
    Win32::FocusControl::FocusDesktop();
    driver.Send("ping");
    EXPECT_FALSE(WaitUntil([&] { return GetForegroundWindow() != a; }, 200ms));
}

}  // namespace
