#pragma once
// Hiding and showing one window, apart from the Win32 calls: the shell's
// view service when it is there, ShowWindow otherwise.
#include "Sorvan/Core/Types.h"

namespace Sorvan::Win32 {

constexpr int SwHide = 0;    // SW_HIDE
// SW_SHOWNA shows without activating and keeps a maximized or minimized
// window in that state; SW_SHOWNOACTIVATE would restore it to normal size.
constexpr int SwShowNa = 8;

class ICloakApi {
public:
    virtual ~ICloakApi() = default;
    virtual bool ServiceAvailable() = 0;
    virtual bool TryCloak(WindowHandle h, bool cloak) = 0;  // the service path alone
    // ShowWindowAsync: a synchronous ShowWindow waits for a hung program.
    // False when the system refused to post it (the thread's queue is full).
    virtual Posted ShowWindowAsync(WindowHandle h, int command) = 0;
    virtual bool IsUncloaked(WindowHandle h) = 0;
    virtual bool IsVisible(WindowHandle h) = 0;  // IsWindowVisible
};

// Hiding always counts as done (or, by the fallback, asked); showing counts
// when the window is not reported as cloaked afterwards. The fallback's
// changes are Asked: the window's thread carries them out when it pumps; one
// the system would not post is Refused, and nothing is on its way.
CloakResult SetCloakWith(ICloakApi& api, WindowHandle h, bool cloak);

// A show for a window whose way of hiding is not known (one a previous
// instance hid): the service's uncloak leaves a window hidden by SW_HIDE
// hidden, so one that still reads hidden is shown by ShowWindowAsync as
// well, which makes the show Asked.
CloakResult ShowEitherWayWith(ICloakApi& api, WindowHandle h);

}  // namespace Sorvan::Win32
