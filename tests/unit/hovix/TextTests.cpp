/*
 * Tests the text helpers: conversion between UTF-8 and UTF-16, with ill-formed input replaced by
 * U+FFFD; decoding file bytes by their byte order mark; trimming of Unicode white space; invariant
 * simple lower-casing; and a case-insensitive comparison of a name. Each test is table-driven,
 * with a trace naming the case that fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "Hovix/Text.h"

using namespace Hovix;

namespace {

// Builds a wide string one code unit per value, so that unpaired surrogate halves can be placed
// where a literal would not allow them.
std::wstring Units(std::initializer_list<unsigned> units) {
    std::wstring s;
    for (unsigned u : units) s += static_cast<wchar_t>(u);
    return s;
}

TEST(Utf, ConvertsBothWaysAndReplacesWhatIsIllFormed) {
    // a, é, em dash, U+1F600 (a surrogate pair)
    const std::string utf8 = "a\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80";
    const std::wstring utf16 = Units({'a', 0xE9, 0x2014, 0xD83D, 0xDE00});
    EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);

    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes;
        std::string clean;
    } cases[] = {
        {"lone continuation byte", "a\x80" "b", "a" + fffd + "b"},
        {"overlong two-byte form", "\xC0\xAF", fffd + fffd},
        {"truncated three-byte form", "\xE2\x80", fffd},
        {"truncated form before ASCII", "\xE2\x80z", fffd + "z"},
        // As everywhere in the system: an encoded surrogate half is one character.
        {"encoded surrogate", "\xED\xA0\x80", fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"invalid lead byte", "\xFF", fffd},
    };
    // Each ill-formed input must come out the same way from a round trip through UTF-16 and from
    // DecodeTextFile without a mark. The cases show that a truncated sequence becomes one
    // replacement, while an overlong form or a sequence beyond U+10FFFF gives one replacement per
    // byte.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.bytes)), c.clean);
        EXPECT_EQ(DecodeTextFile(c.bytes), c.clean);
    }

    // An unpaired half becomes one replacement, and the characters around it are kept.
    EXPECT_EQ(Utf16ToUtf8(Units({'x', 0xD800, 'y'})), "x" + fffd + "y");  // lone high half
    EXPECT_EQ(Utf16ToUtf8(Units({0xDC00})), fffd);                        // lone low half
    EXPECT_EQ(Utf16ToUtf8(Units({0xD83D})), fffd);                        // high half at the end
}

// Each encoding must decode to the same UTF-8 text, with the mark dropped. The lengths are passed
// explicitly because the literals contain NUL bytes, which would otherwise end the string early.
TEST(DecodeTextFile, TheByteOrderMarkSelectsTheEncodingAndIsDropped) {
    const std::string text = "{\"\xC3\xA9\":1}";  // {"é":1}
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"no mark", text},
        {"UTF-8 mark", "\xEF\xBB\xBF" + text},
        {"UTF-16 LE", std::string("\xFF\xFE{\0\"\0\xE9\0\"\0:\0" "1\0}\0", 16)},
        {"UTF-16 BE", std::string("\xFE\xFF\0{\0\"\0\xE9\0\"\0:\0" "1\0}", 16)},
        {"UTF-32 LE", std::string("\xFF\xFE\0\0{\0\0\0\"\0\0\0\xE9\0\0\0\"\0\0\0:\0\0\0" "1\0\0\0}\0\0\0", 32)},
        {"UTF-32 BE", std::string("\0\0\xFE\xFF\0\0\0{\0\0\0\"\0\0\0\xE9\0\0\0\"\0\0\0:\0\0\0" "1\0\0\0}", 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeTextFile(c.bytes), text);
    }
    // A dangling byte of a UTF-16 file and a surrogate pair in one.
    EXPECT_EQ(DecodeTextFile(std::string("\xFF\xFE" "a\0b", 5)), "a\xEF\xBF\xBD");
    EXPECT_EQ(DecodeTextFile(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), "\xF0\x9F\x98\x80");
    EXPECT_EQ(DecodeTextFile(""), "");
    // A file holding only a mark decodes to empty text.
    EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBF"), "");
}

TEST(WhiteSpace, TrimRemovesTheUnicodeWhiteSpaceAtTheEndsOnly) {
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029,
                       0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(IsWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
    // Control characters other than the listed ones, the zero-width and byte-order-mark
    // characters, and U+FFFD are not white space.
    for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x200B, 0x180E, 0xFEFF, 0xFFFD})
        EXPECT_FALSE(IsWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);

    struct Case {
        std::string in, trimmed, trimmedStart;
    } cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {" a b ", "a b", "a b "},
        {"\t\r\nx\n", "x", "x\n"},
        {"\xE3\x80\x80x\xC2\xA0", "x", "x\xC2\xA0"},          // ideographic space, no-break space
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Trim(c.in), c.trimmed) << c.in;
        EXPECT_EQ(TrimStart(c.in), c.trimmedStart) << c.in;
        // IsBlank must be true exactly when Trim leaves nothing.
        EXPECT_EQ(IsBlank(c.in), c.trimmed.empty()) << c.in;
    }
}

TEST(LowerCase, FollowsTheInvariantSimpleMapping) {
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"ASCII", "Ctrl+ALT+t", "ctrl+alt+t"},
        {"Latin-1", "\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},            // ÄÖÜ
        {"Greek", "\xCE\xA3\xCE\xA9", "\xCF\x83\xCF\x89"},                             // ΣΩ, no final form
        {"Cyrillic", "\xD0\x96", "\xD0\xB6"},                                           // Ж
        {"Kelvin sign to k", "\xE2\x84\xAA", "k"},
        {"capital I with dot keeps its form", "\xC4\xB0", "\xC4\xB0"},
        {"title case digraph", "\xC7\x85", "\xC7\x86"},                                 // ǅ
        {"supplementary plane", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                // Deseret
        {"no case", "1+;\xE2\x80\x94", "1+;\xE2\x80\x94"},
        {"already lower", "\xC3\xA4", "\xC3\xA4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToLowerInvariant(c.in), c.out);
    }
    // SimpleLower works on one code point: in a run where upper and lower case alternate, the
    // upper case maps to the next code point, and the lower case maps to itself. The highest code
    // point is returned unchanged.
    EXPECT_EQ(SimpleLower(0x0100), 0x0101u);  // the stride-2 runs
    EXPECT_EQ(SimpleLower(0x0101), 0x0101u);
    EXPECT_EQ(SimpleLower(0x1E9E), 0x00DFu);  // capital sharp s
    EXPECT_EQ(SimpleLower(0x10FFFF), 0x10FFFFu);
}

TEST(NameCompare, IgnoresLetterCaseOrdinally) {
    struct Case {
        std::string text;
        bool same;
    } cases[] = {
        {"hotkeys", true},
        {"Hotkeys", true},
        {"HOTKEYS", true},
        {"hotkey\xC5\xBF", true},    // the long s upper-cases to S
        {"hot\xE2\x84\xAA" "eys", false},  // the Kelvin sign upper-cases to itself
        {"hotkey", false},
        {"hotkeys ", false},
        {"hotkeyss", false},
        {"", false},
    };
    // The text is compared as given, without trimming: a trailing space, one letter fewer or one
    // letter more fails, and so does the empty string.
    for (const auto& c : cases) EXPECT_EQ(EqualsAsciiNameIgnoreCase(c.text, "hotkeys"), c.same) << c.text;
}

}  // namespace
