/*
 * Turns a modifier chord into keyboard INPUT events and sends them in one SendInput batch, so the
 * system inserts them in a row without other input between them.
 */
#include "support/Input.h"

#include <vector>

namespace Sorvan::WineTest {
namespace {

void Key(std::vector<INPUT>& in, WORD vk, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    // The scan code is taken from the virtual key, so readers of either field see the same key.
    i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    // VK_PRIOR to VK_DOWN spans Page Up, Page Down, End, Home and the arrows; without the extended
    // flag they read as keypad keys.
    const bool extended = vk >= VK_PRIOR && vk <= VK_DOWN;  // the arrows and the block above them
    i.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    in.push_back(i);
}

}  // namespace

bool PressChord(UINT modifiers, UINT key) {
    std::vector<WORD> mods;
    if (modifiers & MOD_CONTROL) mods.push_back(VK_CONTROL);
    if (modifiers & MOD_ALT) mods.push_back(VK_MENU);
    if (modifiers & MOD_SHIFT) mods.push_back(VK_SHIFT);
    if (modifiers & MOD_WIN) mods.push_back(VK_LWIN);
    std::vector<INPUT> in;
    // The modifiers go down in the order Ctrl, Alt, Shift, Win and come up in reverse below.
    for (WORD m : mods) Key(in, m, false);
    Key(in, static_cast<WORD>(key), false);
    Key(in, static_cast<WORD>(key), true);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) Key(in, *it, true);
    // SendInput returns how many events it inserted; fewer than were built counts as a failure.
    return SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT)) == in.size();
}

}  // namespace Sorvan::WineTest
