#pragma once
// Bringing a window to the foreground, apart from the Win32 calls: one plain
// attempt, then one more while attached to the foreground thread's input,
// unless that thread is hung: attaching to a hung thread's input can wait
// until it pumps again. Windows may refuse either (a process that has not
// had the user's last input, an elevated foreground window), so the outcome
// is read back from the foreground itself.
#include <cstdint>

#include "Sorvan/Core/Types.h"

namespace Sorvan::Win32 {

class IFocusApi {
public:
    virtual ~IFocusApi() = default;
    virtual bool SetForeground(WindowHandle h) = 0;
    virtual WindowHandle Foreground() = 0;                  // 0 when none
    virtual std::uint32_t ThreadOf(WindowHandle h) = 0;     // 0 when unknown
    virtual std::uint32_t CurrentThread() = 0;
    virtual bool AttachInput(std::uint32_t from, std::uint32_t to, bool attach) = 0;
    // Whether the window's thread does not answer within a short bound.
    virtual bool IsHung(WindowHandle h) = 0;
    virtual WindowHandle ShellWindow() = 0;                 // 0 when none
    virtual void Sleep(std::uint32_t ms) = 0;
};

// How long the foreground is watched for the change to show: the system
// hands it to the window's thread at once, but the window itself becomes the
// active one when that thread gets to it.
constexpr std::uint32_t ForegroundSettleMs = 300;
constexpr std::uint32_t ForegroundCheckMs = 10;

// True when the foreground went to the window: it is the foreground window,
// or the foreground is a window of its thread (which activates it when it
// pumps), or, after a granted request, no window is in front yet. False when
// the request was refused, or the foreground stayed with another thread's
// window for ForegroundSettleMs after it was granted.
bool FocusWindow(IFocusApi& api, WindowHandle h);
// The shell's desktop window, when there is one; false only when Windows
// refused it the foreground.
bool FocusDesktopWindow(IFocusApi& api);

}  // namespace Sorvan::Win32
