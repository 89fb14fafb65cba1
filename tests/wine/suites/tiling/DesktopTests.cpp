// What a real Windows desktop has beyond the bench's, stood in for by the
// test driver's windows and proved against the real sorvand: the ghost the
// system shows for a program that stopped answering (a window of class
// "Ghost"), and a secondary taskbar (class "Shell_SecondaryTrayWnd") that the
// shell brings back while the taskbars are to be hidden.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../daemon/DaemonBench.h"
#include "Sorvan/Win32/Adapters/KnownFolders.h"
#include "support/TestDriver.h"
#include "support/Wait.h"

using namespace DaemonBench;
using Sorvan::WineTest::WindowSpec;

namespace {

std::wstring ConfigPath() { return Sorvan::Win32::KnownFolders::Profile() + L"\\.config\\sorvan\\sorvan.json"; }

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        DeleteFileW(ConfigPath().c_str());
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
    }
    void TearDown() override { DeleteFileW(ConfigPath().c_str()); }

    static bool WriteConfig(const std::string& json) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(ConfigPath()).parent_path(), ec);
        std::ofstream out(std::filesystem::path(ConfigPath()), std::ios::binary | std::ios::trunc);
        out << json;
        return static_cast<bool>(out);
    }

    TestDriver driver;  // declared first: its windows outlive the daemon
    Daemon daemon;
};

TEST_F(Desktop, AGhostWindowIsNeverTiled) {
    const HWND a = OpenWindow(driver, "ghosted", 100, 100);
    ASSERT_TRUE(a) << driver.LastAnswer();
    ASSERT_TRUE(daemon.StartAndWait());
    ASSERT_TRUE(StateShows({a}, {Whole}));

    // The system's stand-in for a, in front of it, with its title.
    WindowSpec ghost;
    ghost.className = "Ghost";
    ghost.title = Sorvan::WineTest::UniqueName("ghosted") + " (Not Responding)";
    ghost.x = 8;
    ghost.y = 8;
    ghost.w = 1904;
    ghost.h = 1024;
    const HWND g = driver.Open(ghost);
    ASSERT_TRUE(g) << driver.LastAnswer();
    // A window opened after it is taken over: by then the ghost's own show
    // and activation have been handled.
    const HWND b = OpenWindow(driver, "after-ghost", 300, 200);
    ASSERT_TRUE(b) << driver.LastAnswer();
    std::optional<StateDto> s;
    ASSERT_TRUE(WaitUntil([&] {
        s = State();
        return s && TiledOf(*s).size() == 2;
    })) << "b is never tiled";
    EXPECT_EQ(TiledOf(*s), (std::vector<HWND>{a, b}));
    EXPECT_TRUE(FloatingOf(*s).empty());
    EXPECT_TRUE(WindowsAt({a, b}, Bsp2));
    EXPECT_EQ(daemon.Output().find(" manage " + HandleText(g) + " "), std::string::npos) << daemon.Output();
}

// The shell may make any of its taskbars anew (a display comes back, say):
// each is looked at, not only the primary one.
TEST_F(Desktop, ASecondaryTaskbarThatComesBackIsHiddenAgain) {
    ASSERT_TRUE(WriteConfig("{\"hideTaskbar\": true}"));
    const HWND a = OpenWindow(driver, "bar-a", 100, 100);
    ASSERT_TRUE(a) << driver.LastAnswer();
    ASSERT_TRUE(daemon.StartAndWait());
    ASSERT_TRUE(StateShows({a}, {Whole}));

    // A taskbar window as the shell makes one: a topmost tool window.
    WindowSpec bar;
    bar.className = "Shell_SecondaryTrayWnd";
    bar.title = Sorvan::WineTest::UniqueName("secondary-taskbar");
    bar.exStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    bar.x = 0;
    bar.y = 1000;
    bar.w = 1920;
    bar.h = 40;
    bar.activate = false;
    const HWND t = driver.Open(bar);
    ASSERT_TRUE(t) << driver.LastAnswer();
    EXPECT_TRUE(daemon.WaitForOutput(" taskbar reappeared (shell restart?) \xE2\x80\x94 hiding it again\r\n"))
        << daemon.Output();
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(t) == FALSE; })) << "the taskbar stays visible";
    EXPECT_TRUE(WindowsAt({a}, {Whole}));

    // What it hid it shows again when it stops.
    ASSERT_TRUE(daemon.RequestStop());
    ASSERT_TRUE(daemon.WaitForExit());
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(t) != FALSE; }));
}

}  // namespace
