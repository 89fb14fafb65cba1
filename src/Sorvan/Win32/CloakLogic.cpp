#include "Sorvan/Win32/CloakLogic.h"

namespace Sorvan::Win32 {
namespace {

// Done stands for "posted": the caller goes on.
CloakResult Failure(Posted posted) {
    switch (posted) {
        case Posted::Refused: return CloakResult::Refused;
        case Posted::Denied: return CloakResult::Denied;
        case Posted::Yes: break;
    }
    return CloakResult::Done;
}

}  // namespace

CloakResult SetCloakWith(ICloakApi& api, WindowHandle h, bool cloak) {
    const bool viaService = api.ServiceAvailable() && api.TryCloak(h, cloak);
    // The asynchronous call returns at once; its result says only whether the
    // ask was posted, not whether the window has acted on it yet.
    if (!viaService) {
        if (const CloakResult failed = Failure(api.ShowWindowAsync(h, cloak ? SwHide : SwShowNa));
            failed != CloakResult::Done)
            return failed;
    }
    const CloakResult done = viaService ? CloakResult::Done : CloakResult::Asked;
    if (cloak) return done;
    return api.IsUncloaked(h) ? done : CloakResult::NotDone;
}

CloakResult ShowEitherWayWith(ICloakApi& api, WindowHandle h) {
    const bool viaService = api.ServiceAvailable() && api.TryCloak(h, false);
    // The service's uncloak leaves a window hidden by SW_HIDE hidden.
    const bool asked = !viaService || !api.IsVisible(h);
    if (asked) {
        if (const CloakResult failed = Failure(api.ShowWindowAsync(h, SwShowNa)); failed != CloakResult::Done)
            return failed;
    }
    if (!api.IsUncloaked(h)) return CloakResult::NotDone;
    return asked ? CloakResult::Asked : CloakResult::Done;
}

}  // namespace Sorvan::Win32
