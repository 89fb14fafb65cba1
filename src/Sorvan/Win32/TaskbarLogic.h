#pragma once
// Hiding and showing the taskbars, apart from the Win32 calls. The state
// remembers which taskbar windows it hid itself, so that showing them again
// never makes visible a taskbar that was hidden before (an auto-hidden one,
// or a shell that keeps its tray window hidden).
#include <cstdint>
#include <vector>

#include "Sorvan/Core/Types.h"

namespace Sorvan::Win32 {

// The desktop as the taskbar control sees it.
class ITaskbarShell {
public:
    enum class Marker { Absent, Present, Unknown };  // Unknown: the test itself failed

    virtual ~ITaskbarShell() = default;
    virtual WindowHandle FindPrimary() = 0;                       // "Shell_TrayWnd"; 0 when none
    virtual WindowHandle FindSecondary(WindowHandle after) = 0;   // next "Shell_SecondaryTrayWnd"; 0 when none
    virtual bool IsVisible(WindowHandle h) = 0;
    // SW_SHOW or SW_HIDE, asked of the shell's thread; false when the system
    // refused to post it.
    virtual bool Show(WindowHandle h, bool show) = 0;
    virtual Marker MarkerState() = 0;
    virtual void WriteMarker(bool hidden) = 0;                    // write "1", or delete
};

class TaskbarState {
public:
    static constexpr int MaxSecondaries = 16;

    // Hide every taskbar, or show those this state hid; true when at least
    // one taskbar window was found. Writes or deletes the marker.
    bool SetHidden(ITaskbarShell& shell, bool hide);
    // One of the taskbars (the primary one or a secondary one) exists and is
    // visible: the shell may recreate any of them.
    bool AnyTaskbarVisible(ITaskbarShell& shell);
    // A marker of an earlier run with no taskbar visible: show the taskbars
    // and return true. Without a record of what that run hid, every taskbar
    // found is shown. Otherwise the marker is removed and the result is false.
    bool RecoverFromCrash(ITaskbarShell& shell);

    // The taskbars are held hidden: the last SetHidden hid and found one, or
    // could not pass on the show of one it hid.
    bool Hidden() const { return hidden_; }
    // The last SetHidden could not pass its ask on to a taskbar; the next
    // call with the same wish tries again.
    bool Refused() const { return refused_; }
    const std::vector<WindowHandle>& HiddenByUs() const { return hiddenByUs_; }
    // The primary taskbar, then up to MaxSecondaries secondary ones.
    static std::vector<WindowHandle> FindAll(ITaskbarShell& shell);

private:
    bool hidden_ = false;
    bool refused_ = false;
    std::vector<WindowHandle> hiddenByUs_;
};

}  // namespace Sorvan::Win32
