#pragma once
#include "Sorvan/Core/Types.h"

namespace Sorvan::Win32 {

// Hides and shows windows through the shell's application-view service,
// with ShowWindowAsync as the fallback when the service is absent, refuses,
// or does not answer in time. The service's calls run on a thread of their
// own ("sorvan-cloak", in the multithreaded apartment), and no caller waits
// for one past its bound (CloakService).
struct CloakControl {
    // Starts the thread and connects to the service once per process; later
    // calls do nothing. On failure logs one line; the fallback serves until
    // the shell restarts.
    static void Init();
    // Ends the thread, waiting at most a second for a call into a hung shell;
    // every later hide or show uses the fallback.
    static void Shutdown();
    // Hide (true) or show (false); a hide counts as done or asked, a show
    // when the window is no longer reported as cloaked; either is Refused
    // when the system would not post the fallback's ask.
    static CloakResult SetCloak(WindowHandle hwnd, bool cloak);
    // A show that also undoes a hide by SW_HIDE, which the service's uncloak leaves.
    static CloakResult ShowEitherWay(WindowHandle hwnd);
    // The service path alone; true when the service did it.
    static bool TryCloak(WindowHandle hwnd, bool cloak);
    // DWMWA_CLOAKED reads 0 (a failed read counts as uncloaked).
    static bool IsUncloaked(WindowHandle hwnd);
    // Whether a hide or show would go to the service now.
    static bool Available();
    // The shell has restarted ("TaskbarCreated"): the service is fetched
    // again before the next call. Any thread.
    static void ShellRestarted();
};

}  // namespace Sorvan::Win32
