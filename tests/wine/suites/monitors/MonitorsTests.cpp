// Two displays side by side against the real sorvand: \\.\DISPLAY1 1920x1080
// at (0, 0), the primary one, and \\.\DISPLAY2 1280x1024 at (1920, 0). Under
// Wine a work area is the whole display. Runs only on the bench's two-head
// X server (the label "monitors"); the display change is made the Windows
// way, with ChangeDisplaySettingsExW, which sends WM_DISPLAYCHANGE.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../daemon/DaemonBench.h"
#include "support/TestDriver.h"
#include "support/Wait.h"

using namespace DaemonBench;
using namespace std::chrono_literals;
using Sorvan::WineTest::HandleText;
using Sorvan::WineTest::TestDriver;
using Sorvan::WineTest::WaitUntil;

namespace {

// The device that the tests detach and reattach; DISPLAY1 stays the primary display throughout.
constexpr const wchar_t* SecondDisplay = L"\\\\.\\DISPLAY2";
// The inner areas with the default gap of 8.
const Cell Inner0{8, 8, 1904, 1064};
// Worked numbers with a gap of 8 on each side: DISPLAY2 starts at x 1920, so its inner area starts
// at 1920 + 8 = 1928. The width is 1280 - 16 = 1264 and the height is 1024 - 16 = 1008; Inner0 is
// worked out the same way from 1920x1080.
const Cell Inner1{1928, 8, 1264, 1008};

// ---- the displays as the system lists them ----

struct Display {
    std::string device;
    RECT rect{};
};

// Collects the monitors in the system's enumeration order. The vector is passed to the
// capture-less callback through LPARAM, and a monitor whose info cannot be read is skipped.
std::vector<Display> Displays() {
    std::vector<Display> out;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR m, HDC, LPRECT, LPARAM p) -> BOOL {
            MONITORINFOEXW info{};
            info.cbSize = sizeof info;
            if (GetMonitorInfoW(m, &info)) {
                char device[64] = {};
                WideCharToMultiByte(CP_UTF8, 0, info.szDevice, -1, device, sizeof device, nullptr, nullptr);
                reinterpret_cast<std::vector<Display>*>(p)->push_back(Display{device, info.rcMonitor});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

std::string DeviceOfWindow(HWND h) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    // MONITOR_DEFAULTTONEAREST maps even a window that lies off every display to a monitor. The
    // result is empty only when GetMonitorInfoW fails.
    if (!GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &info)) return {};
    char device[64] = {};
    WideCharToMultiByte(CP_UTF8, 0, info.szDevice, -1, device, sizeof device, nullptr, nullptr);
    return device;
}

// Display changes show up with a delay, so the count is polled.
bool WaitForDisplayCount(std::size_t n) {
    return WaitUntil([&] { return Displays().size() == n; });
}

// Detaches (width 0) or attaches a display, staged and then applied.
bool ChangeDisplay(const wchar_t* device, DWORD width, DWORD height, LONG x) {
    // Width 0 detaches the display. The first call with CDS_UPDATEREGISTRY | CDS_NORESET only
    // stages the mode in the registry; the second call with a null device and mode applies
    // everything staged at once.
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
    dm.dmPelsWidth = width;
    dm.dmPelsHeight = height;
    dm.dmPosition.x = x;
    dm.dmPosition.y = 0;
    if (ChangeDisplaySettingsExW(device, &dm, nullptr, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr) !=
        DISP_CHANGE_SUCCESSFUL)
        return false;
    return ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

// ---- the daemon's state per monitor ----

const Sorvan::Protocol::MonitorDto* MonitorOf(const StateDto& s, std::size_t m) {
    // Every level of the state is optional, so this returns nullptr when the monitor list is
    // absent, the index is out of range, or the entry is null.
    if (!s.Monitors || s.Monitors->size() <= m || !(*s.Monitors)[m]) return nullptr;
    return &*(*s.Monitors)[m];
}

// Returns the tiled windows of workspace ws on monitor m in the daemon's order, turning each
// numeric Hwnd back into an HWND. Null entries are skipped, and a missing level gives an empty
// list.
std::vector<HWND> TiledOn(const StateDto& s, std::size_t m, std::size_t ws = 0) {
    std::vector<HWND> out;
    const auto* mon = MonitorOf(s, m);
    if (!mon || !mon->Workspaces || mon->Workspaces->size() <= ws || !(*mon->Workspaces)[ws]) return out;
    const auto& w = *(*mon->Workspaces)[ws];
    if (w.Windows)
        for (const auto& win : *w.Windows)
            if (win) out.push_back(reinterpret_cast<HWND>(static_cast<intptr_t>(win->Hwnd)));
    return out;
}

std::size_t MonitorCount(const StateDto& s) { return s.Monitors ? s.Monitors->size() : 0; }

::testing::AssertionResult StateReaches(const std::function<bool(const StateDto&)>& check, const char* what) {
    // Polls the daemon's state until check holds. On failure the message names what was awaited.
    if (WaitUntil([&] {
            std::optional<StateDto> s = State();
            return s && check(*s);
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the state never showed " << what;
}

class Monitors : public ::testing::Test {
protected:
    void SetUp() override {
        // The windows are placed by coordinates: x 2100 lies on DISPLAY2 and x 100 on DISPLAY1,
        // which holds only while the two displays are laid out as described above.
        ASSERT_TRUE(CleanBench());
        ASSERT_EQ(Displays().size(), 2u) << "these tests need the bench's two displays";
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
        // b first, so that a, opened last, is the active window.
        b = OpenWindow(driver, "mon-b", 2100, 100, 640, 480);
        a = OpenWindow(driver, "mon-a", 100, 100, 640, 480);
        ASSERT_TRUE(a && b) << driver.LastAnswer();
        ASSERT_TRUE(driver.Foreground(a));
    }
    void TearDown() override {
        // Whatever happened, the next test finds both displays.
        if (Displays().size() < 2) {
            ChangeDisplay(SecondDisplay, 1280, 1024, 1920);
            WaitForDisplayCount(2);
        }
    }

    TestDriver driver;
    // Declared after driver, so it is destroyed first. Each test starts it only once the windows
    // exist.
    Daemon daemon;
    HWND a = nullptr, b = nullptr;
};

TEST_F(Monitors, WindowsAreAdoptedOnTheDisplayTheSystemCallsTheirs) {
    ASSERT_EQ(DeviceOfWindow(a), "\\\\.\\DISPLAY1");
    ASSERT_EQ(DeviceOfWindow(b), "\\\\.\\DISPLAY2");
    ASSERT_TRUE(daemon.StartAndWait());
    EXPECT_TRUE(StateReaches([&](const StateDto& s) { return TiledOn(s, 0) == std::vector<HWND>{a} &&
                                                             TiledOn(s, 1) == std::vector<HWND>{b}; },
                             "a on monitor 0 and b on monitor 1"));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    ASSERT_EQ(MonitorCount(*s), 2u);
    EXPECT_EQ(MonitorOf(*s, 0)->Device, "\\\\.\\DISPLAY1");
    EXPECT_TRUE(MonitorOf(*s, 0)->Primary);
    EXPECT_EQ(MonitorOf(*s, 1)->Device, "\\\\.\\DISPLAY2");
    EXPECT_TRUE(WindowsAt({a, b}, {Inner0, Inner1}));
    // The reported work area equals the whole display, which is how Wine reports work areas.
    EXPECT_TRUE(daemon.WaitForOutput(" monitor \\\\.\\DISPLAY2 work=1280x1024@1920,0\r\n")) << daemon.Output();
}

TEST_F(Monitors, FocusRightCrossesToTheOtherDisplay) {
    ASSERT_TRUE(daemon.StartAndWait());
    ASSERT_TRUE(WindowsAt({a, b}, {Inner0, Inner1}));
    // Focus crosses from a on monitor 0 to b on monitor 1. A second "right" has no target because
    // monitor 1 is the rightmost, and "left" brings focus back to a.
    EXPECT_TRUE(Replied(Ask("focus", "right"), "focus " + HandleText(b) + " (monitor 1)"));
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == b; }));
    std::optional<CommandReply> r = Ask("focus", "right");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Error, "no window or monitor right of focused") << "monitor 1 is focused now";
    EXPECT_TRUE(Replied(Ask("focus", "left"), "focus " + HandleText(a) + " (monitor 0)"));
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == a; }));
}

TEST_F(Monitors, MoveRightCarriesTheWindowOver) {
    ASSERT_TRUE(daemon.StartAndWait());
    ASSERT_TRUE(WindowsAt({a, b}, {Inner0, Inner1}));
    EXPECT_TRUE(Replied(Ask("move", "right"), "moved to monitor 1"));
    // Entering from the left, a goes first: halves of (1264 - 8) / 2 = 628,
    // the second from x = 1928 + 628 + 8 = 2564.
    EXPECT_TRUE(StateReaches([&](const StateDto& s) { return TiledOn(s, 1) == std::vector<HWND>{a, b} &&
                                                             TiledOn(s, 0).empty(); },
                             "a and b on monitor 1"));
    EXPECT_TRUE(WindowsAt({a, b}, {{1928, 8, 628, 1008}, {2564, 8, 628, 1008}}));
    EXPECT_EQ(DeviceOfWindow(a), "\\\\.\\DISPLAY2");
    // The daemon logs the move together with the target monitor.
    EXPECT_TRUE(daemon.WaitForOutput(" move " + HandleText(a) + " -> monitor 1 ws 1\r\n"));
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == a; }));
}

TEST_F(Monitors, ARemovedDisplaysWindowsLandOnTheRemainingOneAndAnAddedOneIsTaken) {
    ASSERT_TRUE(daemon.StartAndWait());
    ASSERT_TRUE(WindowsAt({a, b}, {Inner0, Inner1}));
    // Subscribing before the detach makes sure the monitors_change event cannot be missed.
    Subscription events;
    ASSERT_FALSE(events.Acknowledgement().empty());

    ASSERT_TRUE(ChangeDisplay(SecondDisplay, 0, 0, 0));
    ASSERT_TRUE(WaitForDisplayCount(1));
    // The daemon confirms a removal for 3 s before acting, which is why the event wait allows 15
    // s.
    EXPECT_TRUE(daemon.WaitForOutput(" monitor removal detected \xE2\x80\x94 confirming for 3s\r\n"));
    EXPECT_TRUE(events.WaitFor("{\"event\":\"monitors_change\"", 15s)) << daemon.Output();
    EXPECT_TRUE(daemon.WaitForOutput(" monitor removed: \\\\.\\DISPLAY2 \xE2\x80\x94 rehoming its windows\r\n"));
    EXPECT_TRUE(daemon.WaitForOutput(" monitors reconciled: 1 active, 2 windows\r\n")) << daemon.Output();
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(MonitorCount(*s), 1u);
    // The remaining display's own window a stays first and b from the removed display follows. For
    // the halves: (1904 - 8) / 2 = 948, and the second starts at 8 + 948 + 8 = 964.
    EXPECT_EQ(TiledOn(*s, 0), (std::vector<HWND>{a, b})) << "after the remaining display's own";
    // Two halves of the inner area (8, 8, 1904, 1064): 948 each.
    EXPECT_TRUE(WindowsAt({a, b}, {{8, 8, 948, 1064}, {964, 8, 948, 1064}}));

    ASSERT_TRUE(ChangeDisplay(SecondDisplay, 1280, 1024, 1920));
    ASSERT_TRUE(WaitForDisplayCount(2));
    EXPECT_TRUE(events.WaitFor("{\"event\":\"monitors_change\"", 15s)) << daemon.Output();
    EXPECT_TRUE(daemon.WaitForOutput(" monitor added: \\\\.\\DISPLAY2 work=1280x1024@1920,0\r\n")) << daemon.Output();
    s = State();
    ASSERT_TRUE(s);
    ASSERT_EQ(MonitorCount(*s), 2u);
    // Adding a display brings no windows over to it; both windows stay on monitor 0.
    EXPECT_TRUE(TiledOn(*s, 1).empty()) << "no window moves to a new display";
    EXPECT_EQ(TiledOn(*s, 0), (std::vector<HWND>{a, b}));
}

}  // namespace
