#include "Sorvan/Win32/CloakLogic.h"

namespace Sorvan::Win32 {

CloakResult SetCloakWith(ICloakApi& api, WindowHandle h, bool cloak) {
    const bool viaService = api.ServiceAvailable() && api.TryCloak(h, cloak);
    // The asynchronous call returns at once; its result says nothing about
    // whether the window has acted on it yet.
    if (!viaService) api.ShowWindowAsync(h, cloak ? SwHide : SwShowNa);
    const CloakResult done = viaService ? CloakResult::Done : CloakResult::Asked;
    if (cloak) return done;
    return api.IsUncloaked(h) ? done : CloakResult::NotDone;
}

CloakResult ShowEitherWayWith(ICloakApi& api, WindowHandle h) {
    const bool viaService = api.ServiceAvailable() && api.TryCloak(h, false);
    // The service's uncloak leaves a window hidden by SW_HIDE hidden.
    const bool asked = !viaService || !api.IsVisible(h);
    if (asked) api.ShowWindowAsync(h, SwShowNa);
    if (!api.IsUncloaked(h)) return CloakResult::NotDone;
    return asked ? CloakResult::Asked : CloakResult::Done;
}

}  // namespace Sorvan::Win32
