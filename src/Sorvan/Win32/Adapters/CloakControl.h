#pragma once
#include "Sorvan/Core/Types.h"

namespace Sorvan::Win32 {

// Hides and shows windows through the shell's application-view service,
// with ShowWindowAsync as the fallback when the service is absent or refuses.
struct CloakControl {
    // Connects to the service once per process; later calls do nothing. On
    // failure logs one line and leaves every later call on the fallback.
    static void Init();
    // Hide (true) or show (false); a hide always counts as done or asked, a
    // show when the window is no longer reported as cloaked.
    static CloakResult SetCloak(WindowHandle hwnd, bool cloak);
    // A show that also undoes a hide by SW_HIDE, which the service's uncloak leaves.
    static CloakResult ShowEitherWay(WindowHandle hwnd);
    // The service path alone; true when both service calls succeeded.
    static bool TryCloak(WindowHandle hwnd, bool cloak);
    // DWMWA_CLOAKED reads 0 (a failed read counts as uncloaked).
    static bool IsUncloaked(WindowHandle hwnd);
    // Whether Init obtained the service.
    static bool Available();
};

}  // namespace Sorvan::Win32
