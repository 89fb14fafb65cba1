#pragma once
// Which mouse button drags a window. GetAsyncKeyState reads the physical
// buttons; a user who swapped them (SM_SWAPBUTTON) drags with the right one.
#include <cstdint>

namespace Sorvan::Win32 {

constexpr std::int32_t VkLButton = 0x01;
constexpr std::int32_t VkRButton = 0x02;

// The virtual key of the physical button that acts as the primary one.
constexpr std::int32_t PrimaryButtonKey(bool swapped) { return swapped ? VkRButton : VkLButton; }

}  // namespace Sorvan::Win32
