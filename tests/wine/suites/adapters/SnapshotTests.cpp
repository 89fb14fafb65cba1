/*
 * Checks WindowSnapshot, WindowEnumerator and MonitorProbe against real windows opened by the test
 * driver in its own process. WindowSnapshot::Capture reads a handle's title, class, executable,
 * pid, styles, rectangle and show state into one value; for a handle that names no window it gives
 * a default snapshot with only Hwnd set. WindowEnumerator::TopLevelWindows gives top-level handles
 * topmost first, and the tests check that later and concurrent calls each get a complete list of
 * their own. MonitorProbe lists displays with the primary first and maps a window to one of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "Harness.h"
#include "Sorvan/Win32/Adapters/MonitorProbe.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"
#include "Sorvan/Win32/Adapters/WindowEnumerator.h"
#include "Sorvan/Core/WindowSnapshot.h"

using namespace AdapterTests;
using namespace Sorvan;
using Sorvan::Win32::FromHwnd;
using Sorvan::Win32::WindowSnapshot;

namespace {

TEST(WindowSnapshot, CapturesAWindowOfAnotherProcess) {
    Driver driver;
    // The title mixes two-, three- and four-byte UTF-8 characters, the last needing a surrogate
    // pair in UTF-16, so it tests that no character is lost on the way through the window.
    const HWND h = driver.Open("class=SorvanSnapClass x=120 y=80 w=640 h=480 title=Snap \xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80");
    ASSERT_NE(h, nullptr);
    // Capture is taken only once the window reports visible, so the snapshot's Visible is expected
    // true.
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(h) != FALSE; }));
    const WindowSnapshot s = WindowSnapshot::Capture(FromHwnd(h));
    EXPECT_TRUE(s.Exists);
    EXPECT_EQ(s.Hwnd, FromHwnd(h));
    EXPECT_EQ(s.Title, "Snap \xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80");
    EXPECT_EQ(s.ClassName, "SorvanSnapClass");
    // Exe is the bare file name of the driver's executable, not a full path.
    EXPECT_EQ(s.Exe, "sorvan-test-driver.exe");
    // The pid is the driver's, not this process's: the snapshot reads another process's window.
    EXPECT_EQ(s.Pid, driver.Pid());
    // Style and ExStyle match GetWindowLongPtrW's values narrowed to 32 bits.
    EXPECT_EQ(s.Style, static_cast<std::uint32_t>(GetWindowLongPtrW(h, GWL_STYLE)));
    EXPECT_NE(s.Style & WS_CAPTION, 0u);
    EXPECT_EQ(s.ExStyle, static_cast<std::uint32_t>(GetWindowLongPtrW(h, GWL_EXSTYLE)));
    EXPECT_EQ(s.Rect, (Core::RectI{120, 80, 640, 480}));
    EXPECT_TRUE(s.Visible);
    EXPECT_FALSE(s.Minimized);
    EXPECT_FALSE(s.Maximized);
    EXPECT_FALSE(s.Cloaked);  // the DWM attribute is unavailable under Wine and reads as not cloaked
    EXPECT_EQ(WindowSnapshot::ClassNameOf(FromHwnd(h)), "SorvanSnapClass");
}

TEST(WindowSnapshot, FollowsMinimizedMaximizedAndHiddenStates) {
    Driver driver;
    const HWND h = driver.Open("title=SorvanSnapStates");
    ASSERT_NE(h, nullptr);
    const auto handle = FromHwnd(h);
    ASSERT_EQ(driver.Send("maximize " + HandleText(handle)), "ok");
    // Each state change is made in the driver's process, so each is polled for.
    ASSERT_TRUE(WaitUntil([&] { return WindowSnapshot::Capture(handle).Maximized; }));
    ASSERT_EQ(driver.Send("minimize " + HandleText(handle)), "ok");
    ASSERT_TRUE(WaitUntil([&] { return WindowSnapshot::Capture(handle).Minimized; }));
    // Minimizing a maximized window clears Maximized in the snapshot.
    EXPECT_FALSE(WindowSnapshot::Capture(handle).Maximized);
    ASSERT_EQ(driver.Send("hide " + HandleText(handle)), "ok");
    ASSERT_TRUE(WaitUntil([&] { return !WindowSnapshot::Capture(handle).Visible; }));
    // A hidden window still exists: Exists follows the handle, not the visibility.
    EXPECT_TRUE(WindowSnapshot::Capture(handle).Exists);
}

TEST(WindowSnapshot, LongTitleIsCutTo511Characters) {
    Driver driver;
    std::string title;
    // 600 characters cycling a to z, so a cut at any point is seen in the content.
    for (int i = 0; i < 600; ++i) title.push_back(static_cast<char>('a' + i % 26));
    const HWND h = driver.Open("title=" + title);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WindowText(h).size(), 600u);  // the window really holds all 600
    const auto s = WindowSnapshot::Capture(FromHwnd(h));
    // Only the first 511 of the 600 characters are kept.
    EXPECT_EQ(s.Title, title.substr(0, 511));
}

TEST(WindowSnapshot, AHandleThatIsNoWindowGivesTheEmptySnapshot) {
    Driver driver;
    const HWND h = driver.Open("title=SorvanSnapGone");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(driver.Send("destroy " + HandleText(FromHwnd(h))), "ok");
    ASSERT_TRUE(WaitUntil([&] { return IsWindow(h) == FALSE; }));
    // Three handles naming no window: a destroyed one, zero, and a fixed value.
    for (const WindowHandle gone : {FromHwnd(h), WindowHandle{0}, WindowHandle{0x7FFFFFF0}}) {
        // The expected value is a default snapshot with Hwnd set to the handle given, so every
        // other field must be left at its default.
        WindowSnapshot expected;
        expected.Hwnd = gone;
        EXPECT_EQ(WindowSnapshot::Capture(gone), expected) << gone;
        EXPECT_EQ(WindowSnapshot::ClassNameOf(gone), "") << gone;
    }
}

TEST(WindowEnumerator, ListsEveryTopLevelWindowVisibleOrNot) {
    Driver driver;
    const HWND shown = driver.Open("title=SorvanEnumShown");
    const HWND hidden = driver.Open("hidden title=SorvanEnumHidden");
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(hidden, nullptr);
    const auto list = Win32::WindowEnumerator::TopLevelWindows();
    const std::set<WindowHandle> set(list.begin(), list.end());
    // A set from the list has as many entries as the list only if no handle repeats.
    EXPECT_EQ(set.size(), list.size()) << "no handle twice";
    EXPECT_TRUE(set.count(FromHwnd(shown)));
    // The hidden window is listed too: the enumeration does not filter by visibility.
    EXPECT_TRUE(set.count(FromHwnd(hidden)));
    // Z order, topmost first: the window opened last and activated lies above the earlier one.
    const HWND above = driver.Open("title=SorvanEnumAbove");
    // Waiting for the new window to become foreground puts it above the others before the second
    // enumeration.
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == above; }));
    const auto again = Win32::WindowEnumerator::TopLevelWindows();
    const auto pos = [&](HWND w) { return std::find(again.begin(), again.end(), FromHwnd(w)) - again.begin(); };
    // A smaller index means higher in Z order.
    EXPECT_LT(pos(above), pos(shown));
}

TEST(WindowEnumerator, AnEarlierListKeepsItsContentWhenALaterCallFindsOthers) {
    Driver driver;
    const HWND kept = driver.Open("title=SorvanEnumKept");
    const HWND gone = driver.Open("title=SorvanEnumGone");
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(gone, nullptr);
    const auto before = Win32::WindowEnumerator::TopLevelWindows();
    // The copy is taken before the second call, so any change to `before` made by that call would
    // show against it.
    const auto held = before;  // what the first list held when it was returned
    ASSERT_NE(std::find(before.begin(), before.end(), FromHwnd(gone)), before.end());

    // The enumerator refills one buffer: destroy one window and open another so
    // the next fill differs from the first.
    ASSERT_EQ(driver.Send("destroy " + HandleText(FromHwnd(gone))), "ok");
    ASSERT_TRUE(WaitUntil([&] { return IsWindow(gone) == FALSE; }));
    const HWND added = driver.Open("title=SorvanEnumAdded");
    ASSERT_NE(added, nullptr);
    const auto after = Win32::WindowEnumerator::TopLevelWindows();
    // The lists must differ; otherwise an unchanged `before` would prove nothing.
    ASSERT_NE(after, held);

    EXPECT_EQ(before, held) << "the later call changed a list handed out earlier";
    // The later list is the desktop's now, not the old fill plus the new one.
    const std::set<WindowHandle> set(after.begin(), after.end());
    EXPECT_EQ(set.size(), after.size()) << "no handle twice";
    // The destroyed window is gone from the new list and the added one is in it once.
    EXPECT_EQ(set.count(FromHwnd(gone)), 0u);
    EXPECT_EQ(set.count(FromHwnd(added)), 1u);
    EXPECT_EQ(set.count(FromHwnd(kept)), 1u);
}

TEST(WindowEnumerator, ConcurrentCallsEachGetAWholeListOfTheirOwn) {
    Driver driver;
    const HWND h = driver.Open("title=SorvanEnumThreads");
    ASSERT_NE(h, nullptr);
    const auto reference = Win32::WindowEnumerator::TopLevelWindows();
    // Atomic because four threads increment it.
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const auto list = Win32::WindowEnumerator::TopLevelWindows();
                const std::set<WindowHandle> set(list.begin(), list.end());
                // A list counts as bad if it repeats a handle, lacks the driver's window, or has
                // more than 8 entries beyond the reference; the slack of 8 leaves room for windows
                // opened elsewhere meanwhile.
                if (set.size() != list.size() || !set.count(FromHwnd(h)) || list.size() > reference.size() + 8) ++bad;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(MonitorProbe, ListsTheDesktopsDisplaysPrimaryFirst) {
    const auto list = Win32::MonitorProbe::Enumerate();
    // One entry per display the system reports.
    ASSERT_EQ(static_cast<int>(list.size()), GetSystemMetrics(SM_CMONITORS));
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(list[0].Primary);
    // The primary display starts at 0,0 and has the screen size from the system metrics.
    EXPECT_EQ(list[0].Bounds, (Core::RectI{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
    // The device name must begin with \\.\DISPLAY.
    EXPECT_EQ(list[0].Device.rfind("\\\\.\\DISPLAY", 0), 0u) << list[0].Device;
    // Every entry after the first is non-primary.
    for (std::size_t i = 1; i < list.size(); ++i) {
        EXPECT_FALSE(list[i].Primary);
        if (i > 1) {
            // From the second non-primary on, left edges never decrease; the primary is left out
            // of the comparison.
            EXPECT_LE(list[i - 1].Bounds.X, list[i].Bounds.X);
        }
    }
    // The probe's buffer is refilled, not added to: the same displays give the same list again.
    EXPECT_EQ(Win32::MonitorProbe::Enumerate(), list);
}

TEST(MonitorProbe, MonitorForWindowIsOneOfTheProbedDisplays) {
    Driver driver;
    const HWND h = driver.Open("x=50 y=60 w=300 h=200 title=SorvanProbeWindow");
    ASSERT_NE(h, nullptr);
    const auto list = Win32::MonitorProbe::Enumerate();
    const MonitorHandle m = Win32::MonitorProbe::MonitorForWindow(FromHwnd(h));
    // A window on the desktop always maps to some display, so the handle must be non-zero.
    EXPECT_NE(m, 0);
    EXPECT_EQ(m, list[0].Handle);  // the window lies on the primary display
}

}  // namespace
