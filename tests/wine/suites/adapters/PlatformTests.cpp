/*
 * Checks that the Platform bound from a Win32Platform answers window, clock and monitor queries
 * against the live desktop, with windows opened in the test driver's process as the subjects. The
 * one test takes a single window through open, maximize, restore, minimize and destroy, and checks
 * each answer only after polling for the driver's change to land. It ends by checking what every
 * query gives for a handle whose window is gone.
 */
#include <gtest/gtest.h>

#include "Harness.h"
#include "Sorvan/Config/SorvanConfig.h"
#include "Sorvan/Win32/Adapters/Win32Platform.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"

using namespace AdapterTests;
using namespace Sorvan;
using Sorvan::Win32::FromHwnd;

namespace {

// Load throws std::logic_error, so any configuration load made during this test ends the test with
// an exception.
class NoConfig final : public Runtime::IConfigSource {
public:
    Config::SorvanConfig Load(std::optional<std::string>&) override { throw std::logic_error("not used here"); }
};

TEST(Win32Platform, AnswersThroughTheRealDesktop) {
    Win32::Win32Platform real;
    NoConfig config;
    // All later queries go through p's Windows, Clock and Monitors members; direct Win32 calls
    // appear only to supply expected values.
    Runtime::Platform p = real.Bind(config);
    Driver driver;
    const HWND h = driver.Open("x=140 y=90 w=500 h=350 title=SorvanPlatform");
    ASSERT_NE(h, nullptr);
    const auto handle = FromHwnd(h);
    // The driver's window becomes the foreground one asynchronously, so this is polled before
    // anything that depends on it is asserted.
    ASSERT_TRUE(WaitUntil([&] { return p.Windows.GetForegroundWindow() == handle; }));

    EXPECT_EQ(p.Windows.Capture(handle).Title, "SorvanPlatform");
    EXPECT_EQ(p.Windows.ClassNameOf(handle), p.Windows.Capture(handle).ClassName);
    const auto all = p.Windows.TopLevelWindows();
    EXPECT_NE(std::find(all.begin(), all.end(), handle), all.end());
    EXPECT_TRUE(p.Windows.IsWindow(handle));
    EXPECT_TRUE(p.Windows.IsWindowVisible(handle));
    // The rectangle is x, y, width, height, matching the x=140 y=90 w=500 h=350 the driver was
    // asked for.
    EXPECT_EQ(p.Windows.GetWindowRect(handle), (Core::RectI{140, 90, 500, 350}));
    EXPECT_EQ(p.Windows.CurrentProcessId(), GetCurrentProcessId());
    // The driver's thread, not this one; one thread for all of its windows.
    const std::uint32_t thread = p.Windows.ThreadOf(handle);
    EXPECT_NE(thread, 0u);
    EXPECT_NE(thread, GetCurrentThreadId());
    const HWND sibling = driver.Open("title=SorvanPlatformSibling");
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(p.Windows.ThreadOf(FromHwnd(sibling)), thread);
    EXPECT_FALSE(p.Windows.IsPrimaryButtonDown());
    POINT cursor{};
    ASSERT_TRUE(GetCursorPos(&cursor));
    // The expected point comes from GetCursorPos just before, so the comparison holds only while
    // the cursor does not move between the two reads.
    EXPECT_EQ(p.Windows.GetCursorPos(), (Runtime::Point{cursor.x, cursor.y}));

    ASSERT_EQ(driver.Send("maximize " + HandleText(handle)), "ok");
    ASSERT_TRUE(WaitUntil([&] { return p.Windows.IsZoomed(handle); }));
    // Posted::Yes says the restore was accepted; the window changes later, hence the polled checks
    // of zoom state and rectangle.
    EXPECT_EQ(p.Windows.Restore(handle), Posted::Yes);
    EXPECT_TRUE(WaitUntil([&] { return !p.Windows.IsZoomed(handle); }));
    // After the restore the rectangle returns to the pre-maximize 140,90 500x350.
    EXPECT_TRUE(WaitUntil([&] { return p.Windows.GetWindowRect(handle) == Core::RectI{140, 90, 500, 350}; }));
    ASSERT_EQ(driver.Send("minimize " + HandleText(handle)), "ok");
    EXPECT_TRUE(WaitUntil([&] { return p.Windows.IsIconic(handle); }));

    const Tick before = p.Clock.NowMs();
    EXPECT_GT(before, 0);
    // Polling until NowMs passes `before` shows the clock advances, not just that it is non-zero.
    EXPECT_TRUE(WaitUntil([&] { return p.Clock.NowMs() > before; }));

    const auto monitors = p.Monitors.Enumerate();
    ASSERT_FALSE(monitors.empty());
    // The window at 140,90 is expected on the first monitor Enumerate returns.
    EXPECT_EQ(p.Monitors.MonitorForWindow(handle), monitors[0].Handle);

    ASSERT_EQ(driver.Send("destroy " + HandleText(handle)), "ok");
    ASSERT_TRUE(WaitUntil([&] { return !p.Windows.IsWindow(handle); }));
    // For a destroyed handle each query has a distinct empty answer: nullopt rectangle, Exists
    // false, thread 0, and Restore refused.
    EXPECT_EQ(p.Windows.GetWindowRect(handle), std::nullopt);
    EXPECT_FALSE(p.Windows.Capture(handle).Exists);
    EXPECT_EQ(p.Windows.ThreadOf(handle), 0u);
    EXPECT_EQ(p.Windows.Restore(handle), Posted::Refused) << "nothing is posted to a window that is gone";
}

}  // namespace
