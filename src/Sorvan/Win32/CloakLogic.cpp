#include "Sorvan/Win32/CloakLogic.h"

namespace Sorvan::Win32 {

CloakResult SetCloakWith(ICloakApi& api, WindowHandle h, bool cloak) {
    const bool viaService = api.ServiceAvailable() && api.TryCloak(h, cloak);
    // The asynchronous call returns at once; its result says only whether the
    // ask was posted, not whether the window has acted on it yet.
    if (!viaService && !api.ShowWindowAsync(h, cloak ? SwHide : SwShowNa)) return CloakResult::Refused;
    const CloakResult done = viaService ? CloakResult::Done : CloakResult::Asked;
    if (cloak) return done;
    return api.IsUncloaked(h) ? done : CloakResult::NotDone;
}

}  // namespace Sorvan::Win32
