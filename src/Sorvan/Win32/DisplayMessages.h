#pragma once
// Which messages of the "sorvan-display" window reach the window manager.
#include <cstdint>
#include <optional>

#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Win32 {

constexpr std::uint32_t WmSettingChange = 0x001A;
constexpr std::uint32_t WmDisplayChange = 0x007E;
constexpr std::uint32_t WmPowerBroadcast = 0x0218;
constexpr std::uint32_t WmDeviceChange = 0x0219;
constexpr std::uint64_t SpiSetWorkArea = 0x002F;
constexpr std::uint64_t PbtApmResumeSuspend = 0x0007;
constexpr std::uint64_t PbtApmResumeAutomatic = 0x0012;

// DisplayChange for a display, device or work-area change, PowerResume for
// either resume notification, none for everything else.
std::optional<Runtime::WmMessage::Kind> DisplayMessageKind(std::uint32_t message, std::uint64_t wParam);

// The window procedure's work before DefWindowProcW: post the message's kind
// to the inbox, if any and if an inbox is set. Never throws.
void PostDisplayMessage(Runtime::Inbox* inbox, std::uint32_t message, std::uint64_t wParam) noexcept;

}  // namespace Sorvan::Win32
