#pragma once
#include <cstdint>
#include <optional>

#include "Sorvan/Core/Types.h"

namespace Sorvan::Win32 {

struct FocusControl {
    // The focus policy: foreground lock time-out 0 (announced, not saved)
    // and every process allowed to set the foreground window.
    static void Init();
    // SetForegroundWindow; when refused, once more attached to the
    // foreground window's thread input. True when the foreground went to the
    // window (read back from GetForegroundWindow), false when Windows refused.
    static bool Focus(WindowHandle hwnd);
    // Focus the shell's desktop window, when there is one; false when refused.
    static bool FocusDesktop();
    // DWMWA_BORDER_COLOR: the COLORREF 0x00BBGGRR, or the system default.
    static void SetBorder(WindowHandle hwnd, std::optional<std::uint32_t> colour);

    static constexpr std::uint32_t DefaultBorderColour = 0xFFFFFFFF;  // DWMWA_COLOR_DEFAULT
};

}  // namespace Sorvan::Win32
