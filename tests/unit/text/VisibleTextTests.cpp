#include <gtest/gtest.h>

#include <string>

#include "Sorvan.Text/VisibleText.h"

namespace {

using Sorvan::Text::VisibleText;

TEST(VisibleText, ControlCharactersBecomeEscapesAndTheRestIsKept) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain title", "plain title"},
        {"", ""},
        {std::string("\0", 1), "\\u0000"},
        {"a\x01\n\x7F", "a\\u0001\\u000A\\u007F"},
        {"T\r\n    * 9 0xDEADBEEF fake.exe \x1b[31mred", "T\\u000D\\u000A    * 9 0xDEADBEEF fake.exe \\u001B[31mred"},
        {"tab\there", "tab\\u0009here"},
        {"\x1f \x20", "\\u001F  "},
        // C1 controls are two bytes in UTF-8: U+0080, U+0085 (next line), U+009B (CSI), U+009F.
        {"\xC2\x80|\xC2\x85|\xC2\x9B|\xC2\x9F", "\\u0080|\\u0085|\\u009B|\\u009F"},
        // Their neighbours are no controls.
        {"\xC2\xA0\xC2\xA9 \xC3\xA9", "\xC2\xA0\xC2\xA9 \xC3\xA9"},
        // Em dash, a CJK character and one outside the BMP pass unchanged.
        {"a \xE2\x80\x94 \xE6\x97\xA5 \xF0\x9F\x98\x80", "a \xE2\x80\x94 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
        // A backslash stays, so paths read as they are and the form is idempotent.
        {"C:\\Users\\x \\u000A", "C:\\Users\\x \\u000A"},
        // Ill-formed UTF-8 cannot smuggle a raw byte through: a lone 0x9B (the
        // 8-bit CSI), a cut sequence and an encoded surrogate become U+FFFD.
        {"x\x9B[2Jy", "x\xEF\xBF\xBD[2Jy"},
        {"\xC2", "\xEF\xBF\xBD"},
        {"\xED\xA0\x80!", "\xEF\xBF\xBD!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisibleText(c.in), c.out) << c.in;
        EXPECT_EQ(VisibleText(VisibleText(c.in)), VisibleText(c.in)) << "idempotent: " << c.in;
    }
}

TEST(VisibleText, EveryControlCharacterIsEscapedAndNoOtherOne) {
    for (char32_t c = 0; c < 0x100; ++c) {
        std::string in;
        if (c < 0x80) {
            in.push_back(static_cast<char>(c));
        } else {
            in.push_back(static_cast<char>(0xC0 | (c >> 6)));
            in.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        const std::string out = VisibleText(in);
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (control) {
            static constexpr char Hex[] = "0123456789ABCDEF";
            EXPECT_EQ(out, std::string("\\u00") + Hex[c >> 4] + Hex[c & 0xF]) << static_cast<unsigned>(c);
        } else {
            EXPECT_EQ(out, in) << static_cast<unsigned>(c);
        }
        for (char b : out) {
            const auto u = static_cast<unsigned char>(b);
            EXPECT_FALSE(u < 0x20 || u == 0x7F) << static_cast<unsigned>(c);
        }
    }
}

}  // namespace
