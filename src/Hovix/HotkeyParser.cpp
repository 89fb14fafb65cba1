/*
 * Parses a chord in steps: lower-case it, split it at every '+' and trim each part. Every part but
 * the last must be a distinct modifier name, and the last must be a key name. F12 is then refused,
 * as is any key without a modifier other than F13 to F24. TryParseKey maps the key part to its
 * virtual-key code through letters, digits, "f<n>" and the KeyNames table; ParseSmallInteger reads
 * the n.
 */
#include "Hovix/HotkeyParser.h"

#include <string>
#include <vector>

#include "Hovix/Text.h"

namespace Hovix {
namespace {

struct NamedKey {
    std::string_view Name;
    std::uint32_t Code;
};

// The named keys besides letters, digits and function keys.
constexpr NamedKey KeyNames[] = {
    {"backspace", 0x08}, {"tab", 0x09},
    {"enter", 0x0D},     {"return", 0x0D},
    {"esc", 0x1B},       {"escape", 0x1B},
    {"space", 0x20},
    {"pgup", 0x21},      {"pageup", 0x21},
    {"pgdn", 0x22},      {"pagedown", 0x22},
    {"end", 0x23},       {"home", 0x24},
    {"left", 0x25},      {"up", 0x26},        {"right", 0x27},  {"down", 0x28},
    {"ins", 0x2D},       {"insert", 0x2D},
    {"del", 0x2E},       {"delete", 0x2E},
    {"semicolon", 0xBA},
    {"plus", 0xBB},      {"equals", 0xBB},
    {"comma", 0xBC},
    {"dash", 0xBD},      {"minus", 0xBD},
    {"dot", 0xBE},       {"period", 0xBE},
    {"slash", 0xBF},
    {"grave", 0xC0},     {"backtick", 0xC0},
    {"lbracket", 0xDB},  {"backslash", 0xDC}, {"rbracket", 0xDD},
    {"quote", 0xDE},     {"apostrophe", 0xDE},
};

// F12's code, and the bounds of the only keys that may bind with no modifier.
constexpr std::uint32_t F12 = 0x7B, F13 = 0x7C, F24 = 0x87;

struct NamedModifier {
    std::string_view Name;
    HotKeyModifiers Flag;
};

constexpr NamedModifier ModifierNames[] = {
    {"alt", Modifier::Alt},     {"ctrl", Modifier::Control}, {"control", Modifier::Control},
    {"shift", Modifier::Shift}, {"win", Modifier::Win},
};

// Space and the control characters tab through carriage return count as blanks.
bool IsNumberSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A decimal integer with optional white space around it and a leading sign,
// as the invariant culture reads one.
bool ParseSmallInteger(std::string_view s, int& value) {
    std::size_t i = 0;
    while (i < s.size() && IsNumberSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const std::size_t digitsFrom = i;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 1000) v = v * 10 + (s[i++] - '0');
    if (i == digitsFrom) return false;
    while (i < s.size() && IsNumberSpace(s[i])) ++i;
    if (i != s.size()) return false;
    value = negative ? -v : v;
    return true;
}

}  // namespace

bool HotkeyParser::TryParseKey(std::string_view key, std::uint32_t& virtualKey) {
    virtualKey = 0;
    if (key.size() == 1) {
        const char c = key[0];
        // Letters and digits map to their upper-case ASCII codes, which are their virtual-key
        // codes: "t" gives 0x54 and "7" gives 0x37.
        if (c >= 'a' && c <= 'z') {
            virtualKey = static_cast<std::uint32_t>(c - 'a' + 'A');
            return true;
        }
        if (c >= '0' && c <= '9') {
            virtualKey = static_cast<std::uint32_t>(c);
            return true;
        }
    }
    // Any non-ASCII character makes the number and the names miss, so bytes
    // count like characters here.
    if ((key.size() == 2 || key.size() == 3) && key[0] == 'f') {
        int n = 0;
        // The number may carry blanks, a sign or leading zeros: "f01" gives 0x70 as "f1" does.
        // "f0", "f25" and "f-1" fall through to the names and miss.
        if (ParseSmallInteger(key.substr(1), n) && n >= 1 && n <= 24) {
            virtualKey = 0x6F + static_cast<std::uint32_t>(n);
            return true;
        }
    }
    for (const auto& k : KeyNames)
        if (k.Name == key) {
            virtualKey = k.Code;
            return true;
        }
    return false;
}

bool HotkeyParser::TryParse(const std::optional<std::string>& chord, HotKeyModifiers& modifiers,
                            std::uint32_t& virtualKey, std::optional<std::string>& error) {
    modifiers = 0;
    virtualKey = 0;
    error.reset();
    if (!chord || IsBlank(*chord)) {
        error = "empty hotkey";
        return false;
    }

    // Lower-casing first makes matching case-blind: "Ctrl+Alt+T" parses like "ctrl+alt+t", and
    // error texts show the lower-case form.
    const std::string lower = ToLowerInvariant(*chord);
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        // Every '+' splits, so "ctrl+" and "ctrl++" leave an empty part; the '+' key must be
        // written "plus".
        const std::size_t plus = lower.find('+', from);
        const std::string_view piece =
            std::string_view(lower).substr(from, plus == std::string::npos ? std::string::npos : plus - from);
        parts.emplace_back(Trim(piece));
        if (plus == std::string::npos) break;
        from = plus + 1;
    }
    for (const auto& p : parts)
        if (p.empty()) {
            error = "empty part (write the '+' key as 'plus')";
            return false;
        }

    // "ctrl+alt+t" sets 0x0001|0x0002 = 0x0003 and leaves "t" as the key.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& part = parts[i];
        HotKeyModifiers flag = 0;
        for (const auto& m : ModifierNames)
            if (m.Name == part) flag = m.Flag;
        if (flag == 0) {
            error = "unknown modifier '" + part + "'";
            return false;
        }
        // Synonyms share a flag, so "ctrl+control+x" is refused as a repeat.
        if ((modifiers & flag) != 0) {
            error = "modifier '" + part + "' repeated";
            return false;
        }
        modifiers |= flag;
    }

    // A modifier name in the key position, as in "ctrl+shift", is looked up as a key and reported
    // unknown.
    const std::string& key = parts.back();
    if (!TryParseKey(key, virtualKey)) {
        error = "unknown key '" + key + "'";
        return false;
    }
    if (virtualKey == F12) {
        error = "f12 is reserved for debuggers";
        return false;
    }
    if ((virtualKey >= F13 && virtualKey <= F24) || modifiers != 0) return true;
    error = "needs a modifier (alt/ctrl/shift/win); only f13-f24 may bind bare";
    return false;
}

}  // namespace Hovix
