#pragma once
#include <string>
#include <vector>

#include "Sorvan/Win32/TaskbarLogic.h"

namespace Sorvan::Win32 {

// The real taskbar windows ("Shell_TrayWnd", "Shell_SecondaryTrayWnd") and a
// marker file that exists while they are held hidden.
class Win32TaskbarShell final : public ITaskbarShell {
public:
    explicit Win32TaskbarShell(std::wstring markerPath);

    WindowHandle FindPrimary() override;
    WindowHandle FindSecondary(WindowHandle after) override;
    bool IsVisible(WindowHandle h) override;
    bool Show(WindowHandle h, bool show) override;
    Marker MarkerState() override;
    void WriteMarker(bool hidden) override;

    const std::wstring& MarkerPath() const { return markerPath_; }

private:
    std::wstring markerPath_;
};

// The daemon's taskbar control, with its marker in the data folder. Used
// only on the window-manager loop.
struct TaskbarControl {
    static bool SetHidden(bool hide);
    static bool AnyTaskbarVisible();
    static bool RecoverFromCrash();
    static void WriteMarker(bool hidden);
    // The taskbars are held hidden (see TaskbarState::Hidden).
    static bool IsHidden();
    // The last SetHidden could not pass its ask on to a taskbar.
    static bool Refused();
    // The taskbar windows there are now, the primary one first.
    static std::vector<WindowHandle> Windows();
};

}  // namespace Sorvan::Win32
