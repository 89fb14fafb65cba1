#include "Sorvan/Win32/CloakLogic.h"

namespace Sorvan::Win32 {

bool SetCloakWith(ICloakApi& api, WindowHandle h, bool cloak) {
    const bool viaService = api.ServiceAvailable() && api.TryCloak(h, cloak);
    // ShowWindow's result says only whether the window was visible before.
    if (!viaService) api.ShowWindow(h, cloak ? SwHide : SwShowNa);
    if (cloak) return true;
    return api.IsUncloaked(h);
}

}  // namespace Sorvan::Win32
