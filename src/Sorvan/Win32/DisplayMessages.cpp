/*
 * Turns the display window's messages into window-manager message kinds and posts them:
 * PostDisplayMessage classifies each message with DisplayMessageKind and writes at most one
 * message to the inbox per call.
 */
#include "Sorvan/Win32/DisplayMessages.h"

namespace Sorvan::Win32 {

using Runtime::WmMessage;

std::optional<WmMessage::Kind> DisplayMessageKind(std::uint32_t message, std::uint64_t wParam) {
    switch (message) {
    case WmDisplayChange:
    case WmDeviceChange:
        return WmMessage::Kind::DisplayChange;
    case WmSettingChange:
        // WM_SETTINGCHANGE arrives for many settings; only a work-area change (wParam
        // SPI_SETWORKAREA) counts as a display change, and the rest are ignored.
        if (wParam == SpiSetWorkArea) return WmMessage::Kind::DisplayChange;
        return std::nullopt;
    case WmPowerBroadcast:
        if (wParam == PbtApmResumeAutomatic || wParam == PbtApmResumeSuspend) return WmMessage::Kind::PowerResume;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void PostDisplayMessage(Runtime::Inbox* inbox, std::uint32_t message, std::uint64_t wParam) noexcept {
    // Without an inbox the message is dropped; TryWrite's result is ignored as well, so a write
    // that is not taken is not retried.
    if (inbox == nullptr) return;
    try {
        const auto kind = DisplayMessageKind(message, wParam);
        if (!kind) return;
        (void)inbox->TryWrite(*kind == WmMessage::Kind::PowerResume ? WmMessage::PowerResume()
                                                                    : WmMessage::DisplayChange());
    } catch (...) {
        // A failed post is dropped; the window procedure must go on to DefWindowProcW.
    }
}

}  // namespace Sorvan::Win32
