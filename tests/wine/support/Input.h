// Keyboard input for Wine tests, sent with SendInput as a user types it.
#pragma once

#include <windows.h>

namespace Sorvan::WineTest {

// The chord: its modifiers (MOD_* flags) down, the key down and up, the
// modifiers up again. True when every input event was taken.
bool PressChord(UINT modifiers, UINT key);

}  // namespace Sorvan::WineTest
