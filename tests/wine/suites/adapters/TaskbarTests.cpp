/*
 * Tests TaskbarState driving a Win32TaskbarShell that hides and shows the primary Shell_TrayWnd
 * and windows of class Shell_SecondaryTrayWnd, keeping a marker file holding "1" while they are
 * hidden. The driver opens windows of the secondary class, so the hiding of secondary taskbars can
 * be observed. SetHidden(true) writes the marker and hides; SetHidden(false) shows and deletes the
 * marker. RecoverFromCrash, in a fresh state object, reads a marker left by an earlier process and
 * shows the taskbars again. PrimaryGuard puts the primary taskbar's visibility back as it found it
 * when each test ends.
 */
#include <gtest/gtest.h>

#include "Harness.h"
#include "Sorvan/Win32/Adapters/KnownFolders.h"
#include "Sorvan/Win32/Adapters/TaskbarControl.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"

using namespace AdapterTests;
using namespace Sorvan;
using Sorvan::Win32::FromHwnd;
using Sorvan::Win32::TaskbarState;
using Sorvan::Win32::Win32TaskbarShell;

namespace {

// Leaves the primary taskbar as the test found it.
class PrimaryGuard {
public:
    // h_ is null when the desktop has no primary taskbar, and visible_ is then false.
    PrimaryGuard() : h_(FindWindowW(L"Shell_TrayWnd", nullptr)), visible_(h_ && IsWindowVisible(h_)) {}
    ~PrimaryGuard() {
        // ShowWindow is called only if the window still exists and its visibility differs from
        // what was recorded.
        if (h_ && IsWindow(h_) && (IsWindowVisible(h_) != FALSE) != visible_) ShowWindow(h_, visible_ ? SW_SHOW : SW_HIDE);
    }
    HWND Handle() const { return h_; }
    bool WasVisible() const { return visible_; }

private:
    HWND h_;
    bool visible_;
};

// The windows are spaced 10 pixels apart and returned in the order they were opened.
std::vector<HWND> OpenSecondaries(Driver& driver, int count) {
    std::vector<HWND> out;
    for (int i = 0; i < count; ++i) {
        // Stand-ins for the taskbars of further displays, which Wine's shell does not make.
        out.push_back(driver.Open("class=Shell_SecondaryTrayWnd noactivate x=" + std::to_string(10 * i) +
                                  " y=900 w=200 h=40 title=SorvanSecondary" + std::to_string(i)));
    }
    return out;
}

TEST(TaskbarControl, HidesAndShowsEveryTaskbarWithItsMarker) {
    PrimaryGuard primary;
    Driver driver;
    const auto secondaries = OpenSecondaries(driver, 2);
    ScratchFolder dir;
    // The marker lies in a missing subfolder, so SetHidden must create the folder to write it.
    Win32TaskbarShell shell(dir.File(L"sub\\taskbar-hidden"));
    TaskbarState state;

    // Hidden reports the recorded state, and the marker file holds "1".
    ASSERT_TRUE(state.SetHidden(shell, true));
    EXPECT_TRUE(state.Hidden());
    EXPECT_EQ(ReadShared(shell.MarkerPath()), "1");
    for (HWND s : secondaries) EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(s) == FALSE; }));
    // The shows and hides are asynchronous: the shell's thread carries them out.
    if (primary.Handle()) {
        EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(primary.Handle()) == FALSE; }));
    }
    // AnyTaskbarVisible is false once every taskbar is hidden.
    EXPECT_FALSE(state.AnyTaskbarVisible(shell));

    ASSERT_TRUE(state.SetHidden(shell, false));
    EXPECT_FALSE(state.Hidden());
    // Showing the taskbars deletes the marker.
    EXPECT_FALSE(FileExists(shell.MarkerPath()));
    for (HWND s : secondaries) EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(s) != FALSE; }));
    // A taskbar that was hidden before (Wine keeps its tray window hidden) stays hidden.
    if (primary.Handle()) {
        EXPECT_EQ(IsWindowVisible(primary.Handle()) != FALSE, primary.WasVisible());
    }
    // The marker goes first, since RemoveDirectoryW removes only an empty folder.
    RemoveFile(shell.MarkerPath());
    RemoveDirectoryW(dir.File(L"sub").c_str());
}

// A shell that makes a secondary taskbar anew shows it again: that counts as
// a taskbar that came back, whatever the primary one is.
TEST(TaskbarControl, AVisibleSecondaryTaskbarCountsAsOneThatCameBack) {
    PrimaryGuard primary;
    Driver driver;
    const auto secondaries = OpenSecondaries(driver, 2);
    ScratchFolder dir;
    Win32TaskbarShell shell(dir.File(L"taskbar-hidden"));
    TaskbarState state;
    // Every taskbar is hidden and confirmed hidden before one is brought back.
    ASSERT_TRUE(state.SetHidden(shell, true));
    for (HWND s : secondaries) ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(s) == FALSE; }));
    if (primary.Handle()) {
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(primary.Handle()) == FALSE; }));
    }
    EXPECT_FALSE(state.AnyTaskbarVisible(shell));

    // The driver makes one secondary visible again without going through the state object.
    ASSERT_EQ(driver.Send("show " + HandleText(FromHwnd(secondaries[1])) + " 8"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(secondaries[1]) != FALSE; }));
    // AnyTaskbarVisible looks at the windows themselves, so it sees the one shown behind the
    // state's back.
    EXPECT_TRUE(state.AnyTaskbarVisible(shell));
    // This only restores the taskbars; the result is not checked.
    state.SetHidden(shell, false);
}

TEST(TaskbarControl, OnlySixteenSecondaryTaskbarsAreTouched) {
    PrimaryGuard primary;
    Driver driver;
    // Seventeen secondaries, one more than are hidden.
    const auto secondaries = OpenSecondaries(driver, 17);
    ScratchFolder dir;
    Win32TaskbarShell shell(dir.File(L"taskbar-hidden"));
    TaskbarState state;
    ASSERT_TRUE(state.SetHidden(shell, true));
    const auto hiddenCount = [&] {
        int hidden = 0;
        for (HWND s : secondaries) hidden += IsWindowVisible(s) == FALSE;
        return hidden;
    };
    // Exactly 16 of the 17 end up hidden: at most sixteen secondary taskbars are touched.
    EXPECT_TRUE(WaitUntil([&] { return hiddenCount() == 16; }));
    driver.Send("ping");  // the driver has pumped past every request by now
    EXPECT_EQ(hiddenCount(), 16);
    state.SetHidden(shell, false);
    // The count drops to 0 because the seventeenth was never hidden.
    EXPECT_TRUE(WaitUntil([&] { return hiddenCount() == 0; }));
}

TEST(TaskbarControl, RecoverFromCrashShowsTheTaskbarsAnEarlierRunLeftHidden) {
    PrimaryGuard primary;
    // Recovery is checked against the primary taskbar, so the test needs one.
    if (primary.Handle() == nullptr) GTEST_SKIP() << "no primary taskbar on this desktop";
    Driver driver;
    const auto secondaries = OpenSecondaries(driver, 1);
    ScratchFolder dir;
    Win32TaskbarShell shell(dir.File(L"taskbar-hidden"));
    // Hides both taskbars directly and writes the marker, as an earlier run that died while they
    // were hidden would have left them.
    ShowWindow(primary.Handle(), SW_HIDE);
    driver.Send("quiet hide " + HandleText(FromHwnd(secondaries[0])));
    ASSERT_TRUE(WriteFileBytes(shell.MarkerPath(), "1"));

    TaskbarState fresh;  // a new process: no record of what was hidden
    // True because the marker was found and the taskbars were shown.
    EXPECT_TRUE(fresh.RecoverFromCrash(shell));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(primary.Handle()) != FALSE; }));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(secondaries[0]) != FALSE; }));
    EXPECT_FALSE(FileExists(shell.MarkerPath()));

    // A marker while the taskbar is visible: only the marker goes.
    ASSERT_TRUE(WriteFileBytes(shell.MarkerPath(), "1"));
    TaskbarState second;
    // False when the marker is present but the taskbar is already visible; the marker is still
    // removed.
    EXPECT_FALSE(second.RecoverFromCrash(shell));
    EXPECT_FALSE(FileExists(shell.MarkerPath()));
    EXPECT_TRUE(IsWindowVisible(primary.Handle()));

    // No marker: nothing happens.
    ShowWindow(primary.Handle(), SW_HIDE);
    TaskbarState third;
    EXPECT_FALSE(third.RecoverFromCrash(shell));
    EXPECT_FALSE(IsWindowVisible(primary.Handle()));
}

TEST(TaskbarControl, TheDaemonsControlUsesTheDataFolderMarker) {
    PrimaryGuard primary;
    const std::wstring marker = Win32::KnownFolders::TaskbarMarker();
    // The real marker path is used, so a marker left by a real run is not overwritten or deleted.
    if (FileExists(marker)) GTEST_SKIP() << "a marker of a real run is present";
    Driver driver;
    const auto secondaries = OpenSecondaries(driver, 1);
    // The static TaskbarControl works on KnownFolders::TaskbarMarker, which is checked right
    // after.
    ASSERT_TRUE(Win32::TaskbarControl::SetHidden(true));
    EXPECT_TRUE(Win32::TaskbarControl::IsHidden());
    EXPECT_EQ(ReadShared(marker), "1");
    ASSERT_TRUE(Win32::TaskbarControl::SetHidden(false));
    EXPECT_FALSE(Win32::TaskbarControl::IsHidden());
    EXPECT_FALSE(FileExists(marker));
    // Showing the taskbars again makes the secondary visible.
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(secondaries[0]) != FALSE; }));
}

}  // namespace
