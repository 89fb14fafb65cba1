/*
 * Tests the cloak adapter against windows opened by the shared test driver. When the shell's view
 * service is missing, Init logs its fallback once. The fallback's hide and show keep a window's
 * normal, maximized or minimized state and its rectangle, and a show does not take the focus. A
 * window that is gone reads as uncloaked and its requests are refused. State changes happen in the
 * driver's process, so each one is polled with WaitUntil rather than read once.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "Harness.h"
#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Win32/Adapters/CloakControl.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"

using namespace AdapterTests;
using namespace Sorvan;
using Sorvan::Win32::CloakControl;
using Sorvan::Win32::FromHwnd;

namespace {

TEST(CloakControl, InitLogsTheFallbackOnceWhenTheShellServiceIsAbsent) {
    std::mutex lock;
    std::vector<std::string> lines;
    // The vector is guarded by a mutex because the sink may be called from a thread other than the
    // test's.
    Runtime::SetLogSink([&](std::string_view line) {
        std::lock_guard g(lock);
        lines.emplace_back(line);
    });
    CloakControl::Init();
    CloakControl::Init();  // the second call does nothing and writes nothing
    // The sink is cleared while the captured locals still live, so later log lines cannot reach a
    // dangling lambda.
    Runtime::SetLogSink({});
    // With the service present Init logs nothing, so only that silence is checked.
    if (CloakControl::Available()) {
        EXPECT_TRUE(lines.empty());
        GTEST_SKIP() << "the shell's view service is present here";
    }
    ASSERT_EQ(lines.size(), 1u);
    // Expected shape: a time with milliseconds, which step failed, its HRESULT as eight upper-case
    // hex digits, then the fallback note.
    const std::regex shape(
        "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} cloak: (ImmersiveShell|IApplicationViewCollection) unavailable "
        "\\(0x[0-9A-F]{8}\\) \xE2\x80\x94 using ShowWindow fallback");
    EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
    if (RunningUnderWine()) {
        // The class is not registered: REGDB_E_CLASSNOTREG.
        EXPECT_NE(lines[0].find(" cloak: ImmersiveShell unavailable (0x80040154) "), std::string::npos) << lines[0];
    }
}

// One starting state: its label (also put in the title), the driver command that produces it, and
// the flags it must show.
struct StateCase {
    const char* what;
    const char* command;  // what the driver does to the window first
    bool zoomed;
    bool iconic;
};

TEST(CloakControl, FallbackHideAndShowKeepTheWindowsState) {
    const StateCase cases[] = {
        {"normal", nullptr, false, false},
        {"maximized", "maximize", true, false},
        {"minimized", "minimize", false, true},
    };
    Driver driver;
    for (const auto& c : cases) {
        const HWND h = driver.Open(std::string("x=200 y=150 w=500 h=400 title=SorvanCloak ") + c.what);
        ASSERT_NE(h, nullptr);
        const auto handle = FromHwnd(h);
        if (c.command) {
            ASSERT_EQ(driver.Send(std::string(c.command) + " " + HandleText(handle)), "ok") << c.what;
        }
        // The command is carried out by the driver's thread, so the flags are polled until they
        // match.
        ASSERT_TRUE(WaitUntil([&] { return (IsZoomed(h) != FALSE) == c.zoomed && (IsIconic(h) != FALSE) == c.iconic; }))
            << c.what;
        // The rectangle is taken only after the state has settled, so the later comparison shows
        // that the show kept the placement.
        RECT before{};
        GetWindowRect(h, &before);

        EXPECT_TRUE(Succeeded(CloakControl::SetCloak(handle, true))) << c.what;
        EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(h) == FALSE; })) << c.what;
        // Hiding a window that is already hidden must still report success.
        EXPECT_TRUE(Succeeded(CloakControl::SetCloak(handle, true))) << c.what << ": hiding a hidden window";

        EXPECT_TRUE(Succeeded(CloakControl::SetCloak(handle, false))) << c.what;
        EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(h) != FALSE; })) << c.what;
        EXPECT_EQ(IsZoomed(h) != FALSE, c.zoomed) << c.what;
        EXPECT_EQ(IsIconic(h) != FALSE, c.iconic) << c.what;
        RECT after{};
        GetWindowRect(h, &after);
        EXPECT_TRUE(EqualRect(&before, &after)) << c.what;
        EXPECT_TRUE(CloakControl::IsUncloaked(handle)) << c.what;
    }
}

TEST(CloakControl, ShowingDoesNotTakeTheFocus) {
    Driver driver;
    const HWND hidden = driver.Open("title=SorvanCloakQuiet");
    // Opened last, this window takes the foreground, and the show of the other must not move it.
    const HWND active = driver.Open("title=SorvanCloakActive");
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == active; }));
    ASSERT_TRUE(Succeeded(CloakControl::SetCloak(FromHwnd(hidden), true)));
    ASSERT_TRUE(Succeeded(CloakControl::SetCloak(FromHwnd(hidden), false)));
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(hidden) != FALSE; }));
    // The driver's answer comes after a round trip, so an activation caused by the show has had
    // time to land.
    driver.Send("ping");
    EXPECT_EQ(GetForegroundWindow(), active);
}

// A window that is gone reads as uncloaked; the system posts nothing to it,
// so neither a hide nor a show of it is on its way.
TEST(CloakControl, AWindowThatIsGoneCountsAsUncloakedAndTakesNoAsk) {
    // A handle value that the test takes to name no window.
    EXPECT_TRUE(CloakControl::IsUncloaked(0x7FFFFFF0));
    EXPECT_EQ(CloakControl::SetCloak(0x7FFFFFF0, true), CloakResult::Refused);
    EXPECT_EQ(CloakControl::SetCloak(0x7FFFFFF0, false), CloakResult::Refused);
}

}  // namespace
