/*
 * Asked makes the foreground request, first plainly and then with input attached to the foreground
 * thread. FocusWindow then polls the foreground every ForegroundCheckMs, for up to
 * ForegroundSettleMs, to see whether the change took.
 */
#include "Sorvan/Win32/FocusLogic.h"

namespace Sorvan::Win32 {
namespace {

bool Asked(IFocusApi& api, WindowHandle h) {
    if (api.SetForeground(h)) return true;
    const WindowHandle foreground = api.Foreground();
    const std::uint32_t foregroundThread = foreground != 0 ? api.ThreadOf(foreground) : 0;
    const std::uint32_t self = api.CurrentThread();
    // With no known foreground thread, or when it is this thread, attaching adds nothing, so the
    // first refusal stands.
    if (foregroundThread == 0 || foregroundThread == self) return false;
    if (api.IsHung(foreground)) return false;
    if (!api.AttachInput(self, foregroundThread, true)) return false;
    const bool granted = api.SetForeground(h);
    (void)api.AttachInput(self, foregroundThread, false);
    return granted;
}

}  // namespace

bool FocusWindow(IFocusApi& api, WindowHandle h) {
    const bool granted = Asked(api, h);
    const std::uint32_t thread = api.ThreadOf(h);
    // With 300 and 10 there are at most 31 checks and 30 sleeps; the check at waited 300 is the
    // last one.
    for (std::uint32_t waited = 0;; waited += ForegroundCheckMs) {
        const WindowHandle foreground = api.Foreground();
        if (foreground == h) return true;
        // With no window in front, only a granted request counts. Otherwise a foreground window on
        // h's thread counts, and an unknown thread (0) never matches.
        if (foreground == 0 ? granted : thread != 0 && api.ThreadOf(foreground) == thread) return true;
        // A refusal moves nothing later: only a granted change is waited for.
        if (!granted || waited >= ForegroundSettleMs) return false;
        api.Sleep(ForegroundCheckMs);
    }
}

bool FocusDesktopWindow(IFocusApi& api) {
    const WindowHandle shell = api.ShellWindow();
    // Having no shell window at all counts as success.
    return shell == 0 || FocusWindow(api, shell);
}

}  // namespace Sorvan::Win32
