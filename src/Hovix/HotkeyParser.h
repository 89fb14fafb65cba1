#pragma once
// Chords such as "ctrl+alt+t": up to four modifier names and one key name
// joined by plus signs, turned into RegisterHotKey's modifier flags and
// virtual-key code, or into one short text that says what is wrong.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Hovix {

// RegisterHotKey's modifier flags (MOD_ALT, MOD_CONTROL, ...).
using HotKeyModifiers = std::uint32_t;

namespace Modifier {
inline constexpr HotKeyModifiers Alt = 0x0001;
inline constexpr HotKeyModifiers Control = 0x0002;
inline constexpr HotKeyModifiers Shift = 0x0004;
inline constexpr HotKeyModifiers Win = 0x0008;
// Added only when registering, so that holding a chord down is one press.
inline constexpr HotKeyModifiers NoRepeat = 0x4000;
}  // namespace Modifier

// One good entry of the configuration.
struct HotkeyBinding {
    std::string Chord;             // the entry's key as written; for messages
    HotKeyModifiers Modifiers = 0; // never NoRepeat
    std::uint32_t VirtualKey = 0;
    std::string CommandLine;       // trimmed, never empty

    friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

struct HotkeyParser {
    // True with the modifiers and the key set and no error; false with the
    // error set (the other two then mean nothing). An absent chord is an
    // empty one.
    static bool TryParse(const std::optional<std::string>& chord, HotKeyModifiers& modifiers,
                         std::uint32_t& virtualKey, std::optional<std::string>& error);
    // One lower-case, trimmed, non-empty part; false with the code 0 when it
    // names no key.
    static bool TryParseKey(std::string_view key, std::uint32_t& virtualKey);
};

}  // namespace Hovix
