#include <gtest/gtest.h>

#include <string>

#include "Sorvan/Config/CaseMapping.h"
#include "Sorvan/Config/WindowRule.h"

namespace Sorvan::Config {
namespace {

struct CaseRow {
    const char* A;
    const char* B;
    bool Equal;
};

// UTF-8 texts; the comparison is on UTF-16 code units after simple
// upper-case mapping.
const CaseRow kCaseRows[] = {
    {"notepad.exe", "NOTEPAD.EXE", true},
    {"NotePad.Exe", "notepad.exe", true},
    {"", "", true},
    {"a", "", false},
    {"abc", "abd", false},
    {"notepad.exe", "notepad.ex", false},
    {"[\\]^_`", "{|}~\x7f@", false},         // ASCII punctuation around the letters never folds
    {"\xc3\xa4rger", "\xc3\x84RGER", true},  // ärger / ÄRGER
    {"\xc3\xa4rgerlich", "\xc3\x84RGER", false},  // one text longer than the other
    {"\xc3\xa4", "\xc3\xa4\xf0\x9f\x98\x80", false},
    {"\xc3\xbf", "\xc5\xb8", true},          // ÿ / Ÿ
    {"\xce\xb1\xce\xb2\xce\xb3", "\xce\x91\xce\x92\xce\x93", true},  // αβγ / ΑΒΓ
    {"\xd0\xbf\xd1\x80\xd0\xb8", "\xd0\x9f\xd0\xa0\xd0\x98", true},  // при / ПРИ
    {"\xc4\x81", "\xc4\x80", true},          // ā / Ā (alternating pairs)
    {"\xc4\x80", "\xc4\x82", false},         // Ā / Ă are two letters
    {"\xc3\x9f", "SS", false},               // ß has no one-to-one upper case
    {"\xc3\x9f", "\xe1\xba\x9e", false},     // ß / ẞ: no simple mapping between them
    {"\xc5\xbf", "s", true},                 // long s folds onto S
    {"\xc4\xb1", "I", false},                // dotless i keeps itself
    {"\xc4\xb1", "i", false},
    {"\xc4\xb0", "i", false},                // dotted capital I is no i
    {"\xe1\xbe\xb3", "\xe1\xbe\xbc", true},  // ᾳ / ᾼ (iota subscript, one unit)
    {"\xe1\xbe\x80", "\xe1\xbe\x88", true},  // ᾀ / ᾈ
    {"\xc2\xb5", "\xce\x9c", true},          // micro sign / capital mu
    {"\xef\xbd\x81", "\xef\xbc\xa1", true},  // fullwidth a / A
    {"\xe2\x93\x90", "\xe2\x92\xb6", true},  // circled a / A
    {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80", false},  // Deseret pair: surrogates are not mapped
    {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true},
    {"k", "\xe2\x84\xaa", false},            // Kelvin sign is already upper case
};

TEST(CaseMapping, EqualsIgnoreCaseTable) {
    for (const auto& row : kCaseRows) {
        EXPECT_EQ(EqualsIgnoreCase(row.A, row.B), row.Equal) << "'" << row.A << "' vs '" << row.B << "'";
        EXPECT_EQ(EqualsIgnoreCase(row.B, row.A), row.Equal) << "'" << row.B << "' vs '" << row.A << "'";
        EXPECT_EQ(FoldCase(row.A) == FoldCase(row.B), row.Equal) << "'" << row.A << "' vs '" << row.B << "'";
    }
}

TEST(CaseMapping, StartsWithIgnoreCaseTable) {
    struct Row {
        const char* Text;
        const char* Prefix;
        bool Starts;
    };
    const Row rows[] = {
        {"InstallShield_Win", "installshield", true},
        {"MyInstallShield", "InstallShield", false},
        {"Install", "InstallShield", false},  // the prefix is longer than the text
        {"anything", "", true},
        {"", "", true},
        {"", "a", false},
        {"\xc3\x84rger.exe", "\xc3\xa4R", true},  // Ärger.exe / äR
        {"\xc3\x84rger.exe", "a", false},
        {"\xf0\x9f\x98\x80 smile", "\xf0\x9f\x98\x80 S", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(StartsWithIgnoreCase(row.Text, row.Prefix), row.Starts) << row.Text << " / " << row.Prefix;
}

TEST(CaseMapping, SimpleUpperUnits) {
    struct Row {
        char16_t In, Out;
    };
    const Row rows[] = {
        {u'a', u'A'}, {u'z', u'Z'}, {u'A', u'A'}, {u'0', u'0'}, {u'@', u'@'}, {u'{', u'{'},
        {0x00E0, 0x00C0}, {0x00F7, 0x00F7},  // division sign sits among the letters
        {0x00FF, 0x0178}, {0x0101, 0x0100}, {0x0100, 0x0100}, {0x0131, 0x0131}, {0x017F, 0x0053},
        {0x01C6, 0x01C4}, {0x01C5, 0x01C4},  // dž and Dž to DŽ
        {0x03C2, 0x03A3},                    // final sigma
        {0x0450, 0x0400}, {0x1F80, 0x1F88}, {0x1F88, 0x1F88}, {0x1E9E, 0x1E9E},
        {0x2C65, 0x023A}, {0xA77D, 0xA77D}, {0x1D79, 0xA77D},  // deltas across the 16-bit wrap
        {0xFF41, 0xFF21}, {0xFF5A, 0xFF3A}, {0xFF5B, 0xFF5B},
        {0xD801, 0xD801}, {0xDC28, 0xDC28}, {0xFFFF, 0xFFFF},
    };
    for (const auto& row : rows)
        EXPECT_EQ(static_cast<int>(SimpleUpper(row.In)), static_cast<int>(row.Out)) << std::hex << static_cast<int>(row.In);
}

TEST(CaseMapping, IllFormedUtf8ReadsAsReplacementCharacter) {
    // A stray continuation byte and a cut-off sequence each read as U+FFFD.
    EXPECT_EQ(FoldCase("a\x80"), (std::u16string{u'A', 0xFFFD}));
    EXPECT_EQ(FoldCase("\xe2\x82"), (std::u16string{0xFFFD}));
    EXPECT_EQ(FoldCase("\xed\xa0\x80"), (std::u16string{0xFFFD}));  // an encoded surrogate half is one lone surrogate
    EXPECT_TRUE(EqualsIgnoreCase("\xff", "\xef\xbf\xbd"));
    EXPECT_EQ(FoldCase("\xf0\x9f\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

}  // namespace
}  // namespace Sorvan::Config
