/*
 * Checks HotkeyParser from the outside. TryParse turns a chord text such as "ctrl+alt+t" into a
 * modifier set and a key code, or fails with exactly one message. TryParseKey maps a single key
 * name to its code. Each test walks a table of inputs and expected results in a loop, and
 * SCOPED_TRACE names the row that fails. Rejected rows pin the exact message, which also fixes the
 * order in which the checks run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Hovix/HotkeyParser.h"

using namespace Hovix;

namespace {

// Short aliases so the case tables read like chords; they combine with | into one modifier set.
constexpr HotKeyModifiers Alt = Modifier::Alt, Ctrl = Modifier::Control, Shift = Modifier::Shift, Win = Modifier::Win;

TEST(HotkeyParser, AcceptsChordsWithTheirModifiersAndKey) {
    struct Case {
        std::string chord;
        HotKeyModifiers modifiers;
        std::uint32_t key;
    } cases[] = {
        {"Ctrl+Alt+T", Ctrl | Alt, 0x54},
        {"  ctrl + alt + t  ", Ctrl | Alt, 0x54},
        {"win+shift+left", Win | Shift, 0x25},
        {"alt+space", Alt, 0x20},
        {"ctrl+plus", Ctrl, 0xBB},
        {"f13", 0, 0x7C},
        {"F24", 0, 0x87},
        {"control+a", Ctrl, 0x41},
        {"ctrl+alt+shift+win+z", Ctrl | Alt | Shift | Win, 0x5A},
        {"win+shift+ctrl+alt+9", Ctrl | Alt | Shift | Win, 0x39},
        {"alt+0", Alt, 0x30},
        {"ctrl+f01", Ctrl, 0x70},
        {"ctrl+f 1", Ctrl, 0x70},
        {"shift+f\t9", Shift, 0x78},
        {"ctrl+f11", Ctrl, 0x7A},
        {"win+l", Win, 0x4C},
        {"SHIFT+Escape", Shift, 0x1B},
        {"alt+\xE2\x84\xAA", Alt, 0x4B},  // the Kelvin sign lower-cases to k
        {"ctrl\t+\xC2\xA0" "del", Ctrl, 0x2E},  // tab and no-break space are trimmed
    };
    // Outputs start at 99 and the error at "stale", so a passing row proves TryParse writes both
    // outputs and clears an earlier error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chord);
        HotKeyModifiers m = 99;
        std::uint32_t k = 99;
        std::optional<std::string> error = "stale";
        EXPECT_TRUE(HotkeyParser::TryParse(c.chord, m, k, error));
        EXPECT_EQ(m, c.modifiers);
        EXPECT_EQ(k, c.key);
        EXPECT_FALSE(error.has_value()) << *error;
    }
}

// The rows fix the order of checks. First comes an absent or blank chord, then any empty part
// anywhere ("super++a" never reaches its bad name), then the f12 reservation (bare "f12" is not
// told it needs a modifier), then modifiers left to right, where the first unknown or repeated one
// wins. Every part but the last is read as a modifier, so "ctrl+shift" fails on the key and
// "a+ctrl" on the modifier.
TEST(HotkeyParser, RejectsBadChordsWithOneText) {
    const std::string needsModifier = "needs a modifier (alt/ctrl/shift/win); only f13-f24 may bind bare";
    const std::string emptyPart = "empty part (write the '+' key as 'plus')";
    struct Case {
        std::optional<std::string> chord;
        std::string error;
    } cases[] = {
        {std::nullopt, "empty hotkey"},
        {"", "empty hotkey"},
        {"   \t ", "empty hotkey"},
        {"ctrl++", emptyPart},
        {"+a", emptyPart},
        {"a+", emptyPart},
        {"ctrl+ +a", emptyPart},
        {"super++a", emptyPart},  // every part is checked before any name
        {"a", needsModifier},
        {"f5", needsModifier},
        {"F1", needsModifier},
        {"space", needsModifier},
        {"f12", "f12 is reserved for debuggers"},
        {"ctrl+f12", "f12 is reserved for debuggers"},
        {"F12", "f12 is reserved for debuggers"},
        {"ctrl+control+a", "modifier 'control' repeated"},
        {"shift+shift+a", "modifier 'shift' repeated"},
        {"super+a", "unknown modifier 'super'"},
        {"ctrl+a+b", "unknown modifier 'a'"},
        {"super+shift+shift+x", "unknown modifier 'super'"},
        {"shift+shift+super+x", "modifier 'shift' repeated"},
        {"Ctrl+Hyper+A", "unknown modifier 'hyper'"},
        {"a+ctrl", "unknown modifier 'a'"},
        {"ctrl+shift", "unknown key 'shift'"},
        {"ctrl", "unknown key 'ctrl'"},
        {"ctrl+numpad1", "unknown key 'numpad1'"},
        {"ctrl+f25", "unknown key 'f25'"},
        {"ctrl+f0", "unknown key 'f0'"},
        {"ctrl+f-1", "unknown key 'f-1'"},
        {"ctrl+f001", "unknown key 'f001'"},
        {"ctrl+;", "unknown key ';'"},
        {"ctrl+[", "unknown key '['"},
        {"ctrl+-", "unknown key '-'"},
        {"ctrl+ Print ", "unknown key 'print'"},
        {"ctrl+\xC3\x84", "unknown key '\xC3\xA4'"},  // quoted lower-cased: Ä as ä
        {"ALT+ F 1 x", "unknown key 'f 1 x'"},
    };
    // Key text in a message is trimmed and lower-cased but keeps inner blanks: " Print " becomes
    // 'print' and " F 1 x" becomes 'f 1 x'.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chord.value_or("(absent)"));
        HotKeyModifiers m = 0;
        std::uint32_t k = 0;
        std::optional<std::string> error;
        EXPECT_FALSE(HotkeyParser::TryParse(c.chord, m, k, error));
        EXPECT_EQ(error.value_or("(none)"), c.error);
    }
}

// TryParseKey takes one name that is already lower-case, which is why "A" and "Tab" fail below. A
// letter gives its upper-case ASCII code, so 'q' gives 0x51. A digit gives its own ASCII code.
TEST(HotkeyParser, KnowsEveryKeyNameAndNothingElse) {
    struct Named {
        const char* name;
        std::uint32_t code;
    } named[] = {
        {"backspace", 0x08}, {"tab", 0x09},       {"enter", 0x0D},     {"return", 0x0D},    {"esc", 0x1B},
        {"escape", 0x1B},    {"space", 0x20},     {"pgup", 0x21},      {"pageup", 0x21},    {"pgdn", 0x22},
        {"pagedown", 0x22},  {"end", 0x23},       {"home", 0x24},      {"left", 0x25},      {"up", 0x26},
        {"right", 0x27},     {"down", 0x28},      {"ins", 0x2D},       {"insert", 0x2D},    {"del", 0x2E},
        {"delete", 0x2E},    {"semicolon", 0xBA}, {"plus", 0xBB},      {"equals", 0xBB},    {"comma", 0xBC},
        {"dash", 0xBD},      {"minus", 0xBD},     {"dot", 0xBE},       {"period", 0xBE},    {"slash", 0xBF},
        {"grave", 0xC0},     {"backtick", 0xC0},  {"lbracket", 0xDB},  {"backslash", 0xDC}, {"rbracket", 0xDD},
        {"quote", 0xDE},     {"apostrophe", 0xDE},
    };
    // Pins the table's size, so dropping or adding a name here is caught at compile time.
    static_assert(std::size(named) == 37);
    for (const auto& n : named) {
        std::uint32_t code = 0;
        EXPECT_TRUE(HotkeyParser::TryParseKey(n.name, code)) << n.name;
        EXPECT_EQ(code, n.code) << n.name;
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        std::uint32_t code = 0;
        EXPECT_TRUE(HotkeyParser::TryParseKey(std::string(1, c), code));
        EXPECT_EQ(code, static_cast<std::uint32_t>(c - 'a' + 'A'));
    }
    for (char c = '0'; c <= '9'; ++c) {
        std::uint32_t code = 0;
        EXPECT_TRUE(HotkeyParser::TryParseKey(std::string(1, c), code));
        EXPECT_EQ(code, static_cast<std::uint32_t>(c));
    }
    // F-keys run on from 0x6F: f1 gives 0x70, f9 gives 0x78 and f24 gives 0x87.
    for (int n = 1; n <= 24; ++n) {
        std::uint32_t code = 0;
        std::string name = "f";
        name += std::to_string(n);
        EXPECT_TRUE(HotkeyParser::TryParseKey(name, code)) << n;
        EXPECT_EQ(code, static_cast<std::uint32_t>(0x6F + n)) << n;
    }
    // Blanks, a tab or a '+' may sit between "f" and its number. One leading zero is allowed (f01,
    // f09) but not two (f001). Numbers outside 1..24 fail, and a bare "f" is just the letter F.
    struct Spelled {
        const char* key;
        std::uint32_t code;  // 0: no key
    } spelled[] = {
        {"f01", 0x70}, {"f 1", 0x70}, {"f+9", 0x78}, {"f 9", 0x78}, {"f\t2", 0x71}, {"f09", 0x78},
        {"f0", 0},     {"f25", 0},    {"f-1", 0},    {"f001", 0},   {"f", 0x46},       {"f1x", 0},
        {"fa", 0},     {"f+", 0},     {"f-0", 0},    {"A", 0},      {"Tab", 0},     {";", 0},
        {"numpad0", 0}, {"capslock", 0}, {"printscreen", 0}, {"pause", 0}, {"menu", 0}, {"ctrl", 0},
        {"\xC3\xA4", 0}, {"pg up", 0},
    };
    for (const auto& s : spelled) {
        // Code starts at 77, so each failing row proves TryParseKey writes 0 on failure instead of
        // leaving the old value.
        std::uint32_t code = 77;
        EXPECT_EQ(HotkeyParser::TryParseKey(s.key, code), s.code != 0) << s.key;
        EXPECT_EQ(code, s.code) << s.key;
    }
}

}  // namespace
