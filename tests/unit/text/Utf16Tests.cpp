/*
 * Checks the conversions between UTF-16 and UTF-8 and the decoding of raw file bytes into UTF-8
 * text. Each test runs a table of inputs and expected outputs through one call. Ill-formed input
 * is expected to come out as U+FFFD (EF BF BD in UTF-8), not to fail or be dropped.
 */
#include <gtest/gtest.h>

#include "Sorvan.Text/Utf16.h"

using namespace Sorvan::Text;

namespace {

TEST(Utf16, ToUtf8) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"", ""},
        {u"Notepad", "Notepad"},
        {u"caf\u00E9 \u2014 \u4E2D", "caf\xC3\xA9 \xE2\x80\x94 \xE4\xB8\xAD"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},                                   // a surrogate pair
        {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xEF\xBF\xBD" "b"},   // lone high
        {std::u16string{char16_t(0xDC00), u'x'}, "\xEF\xBF\xBDx"},             // lone low
        {std::u16string{char16_t(0xD83D)}, "\xEF\xBF\xBD"},                    // high at the end
        {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
        {std::u16string{u'\0', u'z'}, std::string("\0z", 2)},
    };
    // Each unpaired surrogate gets its own replacement, so a reversed pair gives two. The embedded
    // NUL survives because the expected string is built with an explicit length of 2.
    for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
}

TEST(Utf16, FromUtf8ReplacesBrokenSequences) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"", u""},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC3", u"\uFFFD"},                  // cut short
        {"\xE2\x82", u"\uFFFD"},              // one replacement for the maximal prefix
        {"\xE2\x82x", u"\uFFFDx"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong
        {"\xED\xA0\x80", u"\uFFFD"},          // an encoded surrogate half is one lone surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\x80z", u"\uFFFDz"},
    };
    // The rows fix how many replacements appear. A cut but valid prefix such as E2 82 yields one
    // U+FFFD. Bytes that can never begin a valid sequence yield one per byte: the overlong C0 AF
    // gives two and F4 90 80 80 gives four. Streaming c.in labels a failing row.
    for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(Utf16, DecodeTextFileHonoursByteOrderMarks) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "12\r\n", "12\r\n"},
        {"utf-8 mark", "\xEF\xBB\xBF" "12", "12"},
        {"utf-16le", std::string("\xFF\xFE" "1\0" "2\0", 6), "12"},
        {"utf-16be", std::string("\xFE\xFF\0" "1\0" "2", 6), "12"},
        {"utf-16le odd length", std::string("\xFF\xFE" "1\0" "2", 5), "1\xEF\xBF\xBD"},
        {"utf-32le", std::string("\xFF\xFE\0\0" "7\0\0\0", 8), "7"},
        {"utf-32be", std::string("\0\0\xFE\xFF\0\0\0" "7", 8), "7"},
        {"broken utf-8", "1\xFF" "2", "1\xEF\xBF\xBD" "2"},
    };
    // A byte order mark picks the encoding and is dropped; without one the bytes are read as
    // UTF-8. The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark, so that row checks that
    // the four-byte mark wins. In the odd-length row, "1\0" gives '1' and the lone trailing byte
    // gives one U+FFFD.
    for (const auto& c : cases) EXPECT_EQ(DecodeTextFile(c.bytes), c.text) << c.what;
}

}  // namespace
