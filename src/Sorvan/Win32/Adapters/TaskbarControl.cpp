/*
 * Win32TaskbarShell finds the taskbar windows by class name, shows or hides them without waiting,
 * and keeps a marker file. TaskbarControl's static calls all reach one process-wide Taskbars
 * object. That object pairs such a shell, whose marker path comes from KnownFolders, with a
 * TaskbarState, and the state makes every decision by calling back into the shell.
 */
#include "Sorvan/Win32/Adapters/TaskbarControl.h"

#include <windows.h>

#include "Sorvan/Win32/Adapters/FileOps.h"
#include "Sorvan/Win32/Adapters/KnownFolders.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"

namespace Sorvan::Win32 {

Win32TaskbarShell::Win32TaskbarShell(std::wstring markerPath) : markerPath_(std::move(markerPath)) {}

WindowHandle Win32TaskbarShell::FindPrimary() { return FromHwnd(FindWindowW(L"Shell_TrayWnd", nullptr)); }

// FindWindowExW with a null parent searches top-level windows after `after`, and a null `after`
// starts from the first one. Feeding each result back in therefore walks every secondary taskbar.
WindowHandle Win32TaskbarShell::FindSecondary(WindowHandle after) {
    return FromHwnd(FindWindowExW(nullptr, ToHwnd(after), L"Shell_SecondaryTrayWnd", nullptr));
}

bool Win32TaskbarShell::IsVisible(WindowHandle h) { return IsWindowVisible(ToHwnd(h)) != FALSE; }

// Asynchronous: a shell that hangs must not stall the daemon's loop.
bool Win32TaskbarShell::Show(WindowHandle h, bool show) {
    return ShowWindowAsync(ToHwnd(h), show ? SW_SHOW : SW_HIDE) != FALSE;
}

// Any Exists result other than Present or Absent is reported as Unknown.
ITaskbarShell::Marker Win32TaskbarShell::MarkerState() {
    switch (FileOps::Exists(markerPath_)) {
    case FileState::Present: return Marker::Present;
    case FileState::Absent: return Marker::Absent;
    default: return Marker::Unknown;
    }
}

void Win32TaskbarShell::WriteMarker(bool hidden) {
    // Best effort: the taskbar state never depends on the marker.
    try {
        if (hidden) {
            // The folder is everything before the last backslash or slash, so "C:\d\m" gives
            // "C:\d". A path with neither separator skips making the folder.
            const auto cut = markerPath_.find_last_of(L"\\/");
            if (cut != std::wstring::npos) FileOps::EnsureFolder(markerPath_.substr(0, cut));
            FileOps::WriteReplacing(markerPath_, "1");
        } else {
            FileOps::Delete(markerPath_);
        }
    } catch (...) {
    }
}

namespace {

struct Taskbars {
    Win32TaskbarShell shell{KnownFolders::TaskbarMarker()};
    TaskbarState state;
};

// A function-local static is built on first use, which is also when KnownFolders::TaskbarMarker is
// first called. The language makes that construction thread-safe.
Taskbars& Instance() {
    static Taskbars t;
    return t;
}

}  // namespace

// Each wrapper hands the same shell to the state, so the state and the shell always work on one
// marker path.
bool TaskbarControl::SetHidden(bool hide) { return Instance().state.SetHidden(Instance().shell, hide); }
bool TaskbarControl::AnyTaskbarVisible() { return Instance().state.AnyTaskbarVisible(Instance().shell); }
bool TaskbarControl::RecoverFromCrash() { return Instance().state.RecoverFromCrash(Instance().shell); }
void TaskbarControl::WriteMarker(bool hidden) { Instance().shell.WriteMarker(hidden); }
bool TaskbarControl::IsHidden() { return Instance().state.Hidden(); }
bool TaskbarControl::Refused() { return Instance().state.Refused(); }
std::vector<WindowHandle> TaskbarControl::Windows() { return Instance().state.FindAll(Instance().shell); }

}  // namespace Sorvan::Win32
