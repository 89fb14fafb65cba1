#pragma once
// Bringing a window to the foreground, apart from the Win32 calls: one plain
// attempt, then one more while attached to the foreground thread's input,
// unless that thread is hung: attaching to a hung thread's input can wait
// until it pumps again.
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
};

void FocusWindow(IFocusApi& api, WindowHandle h);
// The shell's desktop window, when there is one.
void FocusDesktopWindow(IFocusApi& api);

}  // namespace Sorvan::Win32
