#include "Sorvan/Win32/FocusLogic.h"

namespace Sorvan::Win32 {

void FocusWindow(IFocusApi& api, WindowHandle h) {
    if (api.SetForeground(h)) return;
    const WindowHandle foreground = api.Foreground();
    const std::uint32_t foregroundThread = foreground != 0 ? api.ThreadOf(foreground) : 0;
    const std::uint32_t self = api.CurrentThread();
    if (foregroundThread == 0 || foregroundThread == self) return;
    if (api.IsHung(foreground)) return;
    if (!api.AttachInput(self, foregroundThread, true)) return;
    (void)api.SetForeground(h);
    (void)api.AttachInput(self, foregroundThread, false);
}

void FocusDesktopWindow(IFocusApi& api) {
    if (const WindowHandle shell = api.ShellWindow(); shell != 0) FocusWindow(api, shell);
}

}  // namespace Sorvan::Win32
