#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Sorvan.Text/Utf8.h"
#include "Sorvan/Config/CaseMapping.h"
#include "Sorvan/Config/RuleRegex.h"
#include "Sorvan/Config/WindowRule.h"

namespace Sorvan::Config {
namespace {

struct Row {
    std::string Pattern;
    std::string Subject;
    bool Matches;
};

void ExpectVerdicts(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE("pattern '" + row.Pattern + "' on '" + row.Subject + "'");
        try {
            EXPECT_EQ(RuleRegex(row.Pattern).Search(row.Subject), row.Matches);
        } catch (const RegexError& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
    }
}

std::string Refusal(const std::string& pattern) {
    try {
        RuleRegex{pattern};
    } catch (const RegexError& e) {
        return e.what();
    }
    return "(compiled)";
}

std::string Utf8Of(char32_t c) {
    std::string text;
    Utf8::AppendUtf8(text, c);
    return text;
}

std::string EscapeOf(char32_t unit) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(unit));
    return text;
}

TEST(RuleRegex, MatchesCharactersNotBytes) {
    ExpectVerdicts({
        {"[\xC3\xA9]", "B\xC3\xA4r", false},            // [é] vs Bär: both start with byte C3
        {"[\xC3\xA9]", "Caf\xC3\xA9", true},
        {"^\xC3\xBC" "ber", "\xC3\x9C" "ber Uns", true},  // ^über vs Über Uns
        {"^.{4}$", "Caf\xC3\xA9", true},                 // ^.{4}$ vs Café
        {"^.{5}$", "Caf\xC3\xA9", false},
        {"^.$", "\xF0\x9F\x98\x80", true},               // ^.$ vs 😀: one character outside the BMP
        {"^..$", "\xF0\x9F\x98\x80", false},
        {"^\xF0\x9F\x98\x80{2}$", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true},  // the quantifier repeats the whole character
        {"^[\xF0\x9F\x98\x80-\xF0\x9F\x99\x8F]+$", "\xF0\x9F\x98\x83\xF0\x9F\x99\x82", true},  // [😀-🙏] vs 😃🙂
        {"^[\xF0\x9F\x98\x80-\xF0\x9F\x99\x8F]$", "\xF0\x9F\x9A\x80", false},                  // 🚀 lies past it
        {"^[^\xF0\x9F\x98\x80]$", "\xF0\x9F\x98\x80", false},
        {"^[^\xF0\x9F\x98\x80]$", "\xF0\x9F\x98\x81", true},
        {"^[\\uD83D\\uDE00-\\uD83D\\uDE4F]$", "\xF0\x9F\x99\x82", true},  // a pair of escapes is one character
        {"^\\uD83D\\uDE00$", "\xF0\x9F\x98\x80", true},
        {"^\\w$", "\xC3\xA9", false},  // é is one character that is no word character, not two bytes
        {"^\\W$", "\xC3\xA9", true},
        // Ill-formed bytes read as U+FFFD, as the equals strategy reads them.
        {"^.$", "\xFF", true},
        {"^.$", "\xE2\x82", true},
        {"^\xEF\xBF\xBD$", "\xC3", true},
        {"^a.b$", "a\xED\xA0\x80" "b", true},  // an encoded surrogate half is one U+FFFD
    });
}

TEST(RuleRegex, IgnoresCaseThroughTheSimpleUpperMapping) {
    ExpectVerdicts({
        {"^\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1$", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91", true},  // σοφία, ΣΟΦΊΑ
        {"^\xCE\xA3$", "\xCF\x82", true},    // final sigma maps onto Σ
        {"^\xCF\x82$", "\xCF\x83", true},    // and so meets σ
        {"^\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82$", "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", true},  // привет
        {"^[\xD0\xB0-\xD1\x8F]+$", "\xD0\xAF\xD0\x94", true},  // [а-я] vs ЯД
        {"^[^\xD0\xB0-\xD1\x8F]$", "\xD0\x94", false},
        {"^[\xCE\xB1-\xCF\x89]+$", "\xCE\x91\xCE\x92\xCE\x93", true},  // [α-ω] vs ΑΒΓ
        {"^[\xCE\x91-\xCE\xA9]+$", "\xCE\xB1\xCE\xB2\xCE\xB3", true},  // [Α-Ω] vs αβγ
        // The dotless i keeps itself (as the invariant casing does), and so
        // does the dotted capital I: neither meets an ASCII i.
        {"^\xC4\xB1$", "I", false},
        {"^\xC4\xB1$", "i", false},
        {"^I$", "\xC4\xB1", false},
        {"^\xC4\xB1$", "\xC4\xB1", true},
        {"^\xC4\xB0$", "i", false},
        {"^i$", "\xC4\xB0", false},
        {"^\xC4\xB0$", "\xC4\xB0", true},
        {"^[a-z]$", "\xC4\xB1", false},
        // The long s is the one non-ASCII letter that maps onto ASCII.
        {"^s$", "\xC5\xBF", true},
        {"^[a-z]$", "\xC5\xBF", true},
        {"^\xE2\x84\xAA$", "k", false},   // the Kelvin sign has no upper-case mapping
        {"^\xC3\x9F$", "SS", false},      // nor has ß a one-to-one one
        {"^\xC3\xBF$", "\xC5\xB8", true}, // ÿ and Ÿ, far apart
        {"^[\xC3\xA0-\xC3\xBF]$", "\xC5\xB8", true},
        // Class escapes are sets of characters: case plays no part in them.
        {"^\\W$", "s", false},
        {"^\\W$", "\xC5\xBF", true},
        {"^\\w$", "\xC5\xBF", false},
        {"^[\\W]$", "S", false},
        // Outside the BMP nothing is mapped.
        {"^\xF0\x90\x90\xA8$", "\xF0\x90\x90\x80", false},  // Deseret 𐐨 and 𐐀
    });
}

// One mapping for the three strategies: wherever the mapping changes a
// code point, a regex on it agrees with the equals strategy, written as a
// literal, as an escape and inside a class.
TEST(RuleRegex, SameMappingAsEqualsAndPrefix) {
    int changed = 0;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const char32_t upper = SimpleUpperCodePoint(c);
        // The class images rely on the mapping's images mapping to themselves.
        ASSERT_EQ(SimpleUpperCodePoint(upper), upper) << std::hex << static_cast<unsigned>(c);
        if (upper == c) continue;
        ++changed;
        const std::string lower = Utf8Of(c), capital = Utf8Of(upper);
        ASSERT_TRUE(EqualsIgnoreCase(lower, capital));
        const std::string escaped = EscapeOf(c), escapedCapital = EscapeOf(upper);
        for (const std::string& inner : {lower, escaped, "[" + lower + "]", "[" + capital + "]",
                                         "[" + escapedCapital + "-" + escapedCapital + "]"}) {
            std::string pattern = "^";
            pattern += inner;
            pattern += "$";
            const RuleRegex regex(pattern);
            ASSERT_TRUE(regex.Search(lower)) << pattern;
            ASSERT_TRUE(regex.Search(capital)) << pattern;
            ASSERT_FALSE(regex.Search(Utf8Of(c + 0x10000))) << pattern;
        }
        const RuleRegex negated("^[^" + lower + "]$");
        ASSERT_FALSE(negated.Search(capital)) << lower;
        ASSERT_FALSE(negated.Search(lower)) << lower;
    }
    EXPECT_GT(changed, 1000);
}

// Signs that lower-case onto a letter keep to themselves: the Kelvin,
// Angstrom and Ohm signs onto k, a with ring and omega, the capital sharp s
// onto sharp s. The upper-case mapping leaves all four as they are, so the
// regex strategy, like the equals strategy, does not fold them together
// (an engine that folds by lower case, or by full case folding, would).
TEST(RuleRegex, SignsAreNotFoldedOntoTheLettersTheyLowerCaseTo) {
    struct Sign {
        std::string Text;
        std::vector<std::string> Letters;  // the letter in both cases, where it has two
    };
    const Sign signs[] = {
        {"\xE2\x84\xAA", {"k", "K"}},
        {"\xE2\x84\xAB", {"\xC3\xA5", "\xC3\x85"}},
        {"\xE2\x84\xA6", {"\xCF\x89", "\xCE\xA9"}},
        {"\xE1\xBA\x9E", {"\xC3\x9F"}},
    };
    for (const Sign& sign : signs) {
        EXPECT_TRUE(RuleRegex("^" + sign.Text + "$").Search(sign.Text)) << sign.Text;
        for (const std::string& letter : sign.Letters) {
            SCOPED_TRACE(sign.Text + " / " + letter);
            EXPECT_FALSE(EqualsIgnoreCase(sign.Text, letter));
            EXPECT_FALSE(StartsWithIgnoreCase(sign.Text, letter));
            for (const std::string& pattern : {"^" + sign.Text + "$", "^[" + sign.Text + "]$",
                                               "^[" + sign.Text + "-" + sign.Text + "]$"})
                EXPECT_FALSE(RuleRegex(pattern).Search(letter)) << pattern;
            for (const std::string& pattern : {"^" + letter + "$", "^[" + letter + "]$"})
                EXPECT_FALSE(RuleRegex(pattern).Search(sign.Text)) << pattern;
            // The letter's own two cases do meet.
            for (const std::string& other : sign.Letters) {
                EXPECT_TRUE(RuleRegex("^" + letter + "$").Search(other)) << other;
                EXPECT_TRUE(EqualsIgnoreCase(letter, other)) << other;
            }
        }
    }
}

TEST(RuleRegex, Dialect) {
    const std::string nul(1, '\0');
    ExpectVerdicts({
        // Literals, found anywhere, and escaped punctuation.
        {"abc", "xxABCxx", true},
        {"abc", "ab", false},
        {"", "anything", true},
        {"a\\.b", "a.b", true},
        {"a\\.b", "axb", false},
        {"^\\(\\)\\[\\]\\{\\}\\|\\*\\+\\?\\^\\$\\\\\\/\\-\\.\\,\\ \\#$", "()[]{}|*+?^$\\/-., #", true},
        {"^a]b}$", "a]b}", true},
        // The dot: anything but the four line terminators.
        {"^.$", "x", true},
        {"^.$", "\t", true},
        {"^.$", "\xC2\x85", true},  // U+0085 is no line terminator here
        {"^.$", "\n", false},
        {"^.$", "\r", false},
        {"^.$", "\xE2\x80\xA8", false},
        {"^.$", "\xE2\x80\xA9", false},
        {".", "", false},
        // Classes.
        {"^[abc]+$", "CabBA", true},
        {"^[a-c]+$", "abd", false},
        {"[^a-c]", "aBc", false},
        {"[^a-c]", "abcd", true},
        {"^[-a]$", "-", true},
        {"^[a-]$", "-", true},
        {"^[!--]$", ",", true},  // a range that ends at '-'
        {"^[a-c-e]$", "-", true},
        {"^[a-c-e]$", "d", false},
        {"^[.]$", "x", false},
        {"^[.$^|()*+?{}]+$", ".$^|()*+?{}", true},
        {"^[a^]$", "^", true},
        {"^[\\]\\\\\\-\\^\\[]+$", "]\\-^[", true},
        {"^[\\d]$", "7", true},
        {"^[\\D]$", "7", false},
        {"^[\\w-]+$", "a_b-9", true},
        {"^[\\s]$", " ", true},
        {"^[^\\s]$", " ", false},
        {"^[\\S\\s]$", "\n", true},
        {"^[^\\W]$", "a", true},
        {"^[^\\W]$", "!", false},
        {"^[^\\d\\s]+$", "ab", true},
        {"^[^\\d\\s]+$", "a b", false},
        {"^[\\b]$", "\b", true},  // backspace inside a class
        {"^[\\x41-\\x43]+$", "abc", true},
        {"^[\\t\\n]+$", "\t\n", true},
        // Class escapes outside a class: ECMAScript's sets.
        {"^\\d+$", "0123456789", true},
        {"^\\d$", "\xD9\xA3", false},  // U+0663: a digit, but not an ASCII one
        {"^\\D$", "a", true},
        {"\\D", "123", false},
        {"^\\w+$", "Az09_", true},
        {"^\\w$", "-", false},
        {"^\\W$", "-", true},
        {"^\\s+$",
         "\t\n\v\f\r \xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F"
         "\xE3\x80\x80\xEF\xBB\xBF",
         true},
        {"\\s", "\xC2\x85", false},      // U+0085
        {"\\s", "\xE2\x80\x8B", false},  // U+200B
        {"\\s", "x", false},
        {"^\\S$", "x", true},
        {"^\\S$", " ", false},
        // Word boundaries.
        {"\\bfoo\\b", "a foo b", true},
        {"\\bfoo\\b", "afoo", false},
        {"\\bfoo\\b", "foo_", false},
        {"\\Bfoo", "afoo", true},
        {"\\Bfoo", "foo", false},
        {"^\\b", "", false},
        {"^\\B$", "", true},
        {"\\b", "\xC3\xA9", false},  // é is no word character
        {"x\\b", "x\xC3\xA9", true},
        {"\\b", "-a-", true},
        // Anchors at the ends of the whole text only.
        {"^a", "ba", false},
        {"a$", "ab", false},
        {"a$", "a\n", false},
        {"^b", "a\nb", false},
        {"^$", "", true},
        {"^$", "x", false},
        {"a^", "a", false},
        {"$a", "a", false},
        {"^a$|^b$", "b", true},
        // Groups and alternation.
        {"^(ab)+$", "ababAB", true},
        {"^(?:ab)+$", "aba", false},
        {"^(a|bc|)$", "", true},
        {"^(a|bc|)$", "bc", true},
        {"^(a|bc|)$", "b", false},
        {"^(|a)$", "a", true},
        {"()", "", true},
        {"^(?:)$", "", true},
        {"^(((a)))$", "a", true},
        {"a|b|c", "xc", true},
        {"^(a|b)(c|d)$", "bd", true},
        {"^(a|b)(c|d)$", "bb", false},
        {"^(?:(a)|b)+c$", "abac", true},
        // Quantifiers, greedy and lazy.
        {"^a?$", "", true},
        {"^a?$", "a", true},
        {"^a?$", "aa", false},
        {"^a*$", "aaa", true},
        {"^a+$", "", false},
        {"^a+$", "aAa", true},
        {"^a{3}$", "aaa", true},
        {"^a{3}$", "aa", false},
        {"^a{3}$", "aaaa", false},
        {"^a{2,}$", "a", false},
        {"^a{2,}$", "aaaaa", true},
        {"^a{2,3}$", "aa", true},
        {"^a{2,3}$", "aaa", true},
        {"^a{2,3}$", "aaaa", false},
        {"^a{0}$", "", true},
        {"^a{0}b$", "b", true},
        {"^a{0,0}$", "a", false},
        {"^(ab){2}$", "abab", true},
        {"^(ab){2}$", "abb", false},
        {"^[ab]{2,4}$", "abba", true},
        {"^a??$", "a", true},
        {"^a*?$", "aaa", true},
        {"^a+?$", "aaa", true},
        {"^a{2}?$", "aa", true},
        {"^a{2,}?$", "aaa", true},
        {"^a{1,2}?b$", "aab", true},
        {"a+?", "xax", true},
        {"^(a*)*$", "aaa", true},
        {"^(a*)+b$", "b", true},
        {"^(a|)*$", "aa", true},
        {"^(?:a*)*?$", "", true},
        {"^(?:){3}$", "", true},
        {"^(?:^)*a$", "a", true},
        {"^(?:\\b)+a", "a", true},
        {"^(a|ab)(c|bcd)(d*)$", "abcd", true},
        // Escapes.
        {"^\\t\\n\\r\\f\\v\\0$", "\t\n\r\f\v" + nul, true},
        {"^\\0$", "0", false},
        {"^\\x41$", "a", true},
        {"^\\x7e$", "~", true},
        {"^\\u00e9$", "\xC3\x89", true},  // \u00e9 vs É
        {"^\\u0041\\u00DF$", "a\xC3\x9F", true},
        {"^\\cJ$", "\n", true},
        {"^\\cj$", "\n", true},
        {"^[\\cA-\\cZ]$", "\x05", true},
        {"^\\x2e$", "x", false},  // an escaped dot is a dot
        // The installer expression of the built-in rules.
        {"^(setup|install|installer|uninstall|unins\\d*|vc_redist\\.[^.]+|.+[-_ ](setup|install|installer))\\.exe$",
         "Tool Setup.exe", true},
    });
}

TEST(RuleRegex, Refusals) {
    const std::string tooComplex = "too complex: more than 10000 instructions once its repetitions are written out";
    const std::string noRepetition =
        "'{' begins no repetition such as {2}, {2,} or {2,5} (write \\{ for the character)";
    struct Refused {
        std::vector<std::string> Patterns;
        std::string Reason;
    };
    const Refused rows[] = {
        {{"(", "(a|b", "((a)", "(?:"}, "missing ')'"},
        {{")", "a)", "(a))"}, "unmatched ')'"},
        {{"[", "[a-", "[abc", "[^", "[\\]"}, "missing ']'"},
        {{"[]", "[^]", "[]a]"}, "a class cannot be empty (write \\] for the character)"},
        {{"[z-a]"}, "class range out of order: z-a"},
        {{"[\\d-z]", "[a-\\w]", "[\\s-\\S]"}, "a class range cannot begin or end with a class escape"},
        {{"[[:alpha:]]", "[a-z-[aeiou]]", "[[]"}, "'[' inside a class must be escaped as \\["},
        {{"*"}, "nothing to repeat before '*'"},
        {{"+a", "a|+", "^+", "(+)"}, "nothing to repeat before '+'"},
        {{"?", "\\b?", "$?"}, "nothing to repeat before '?'"},
        {{"{2}", "x|{1,}"}, "nothing to repeat before '{'"},
        {{"a**", "a{2}{3}", "a*??", "a?*", "(a)+{2}"}, "a quantifier cannot follow another quantifier"},
        {{"a++", "a*+", "a?+", "a{2}+", "a{2,}+"}, "possessive quantifiers are not supported"},
        {{"{", "a{", "a{,3}", "a{1,x}", "a{ 1}", "a{1", "a{1,2"}, noRepetition},
        {{"a{2,1}"}, "repetition range out of order: the minimum is above the maximum"},
        {{"\\", "a\\"}, "the pattern ends with '\\'"},
        {{"(a)\\1", "\\9", "\\k<x>"}, "backreferences are not supported"},
        {{"(?=a)", "(?!a)"}, "lookahead is not supported"},
        {{"(?<=a)", "(?<!a)"}, "lookbehind is not supported"},
        {{"(?<n>a)", "(?'n'a)", "(?P<n>a)", "(?<"}, "named groups are not supported"},
        {{"(?i)a", "(?i:a)", "(?-i)a", "(?x)"}, "inline options are not supported"},
        {{"(?>a)"}, "atomic groups are not supported"},
        {{"(?#note)"}, "comment groups are not supported"},
        {{"(?(1)a)"}, "conditional groups are not supported"},
        {{"(?", "(?)", "(?*)"}, "'(?' must be followed by ':'"},
        {{"\\a"}, "unknown escape \\a"},
        {{"\\e"}, "unknown escape \\e"},
        {{"\\p{L}"}, "unknown escape \\p"},
        {{"\\A"}, "unknown escape \\A"},
        {{"\\z"}, "unknown escape \\z"},
        {{"\\_"}, "unknown escape \\_"},
        {{"\\\xC3\xA9"}, "unknown escape \\\xC3\xA9"},
        // A character a reason quotes is written as every outside text is:
        // control characters in the visible form, so the reason stays one line.
        {{"\\\n"}, "unknown escape \\\\u000A"},
        {{"a\\\r"}, "unknown escape \\\\u000D"},
        {{"\\\x7F"}, "unknown escape \\\\u007F"},
        {{"\\\xC2\x85"}, "unknown escape \\\\u0085"},
        {{"[\\x1F-\\x01]", "[\x1F-\x01]"}, "class range out of order: \\u001F-\\u0001"},
        {{"[\\n-\\t]"}, "class range out of order: \\u000A-\\u0009"},
        {{"\\x4", "\\xg0", "\\x"}, "\\x must be followed by two hexadecimal digits"},
        {{"\\u12", "\\u{1F600}", "\\uD83D\\u12"}, "\\u must be followed by four hexadecimal digits"},
        {{"\\uD83D", "\\uDE00", "\\uD83Dx", "\\uD83D\\u0041", "[\\uDE00]"}, "\\u escapes a lone surrogate"},
        {{"\\c1", "\\c", "\\c\xC3\xA9"}, "\\c must be followed by a letter"},
        {{"\\01", "[\\1]", "[\\09]"}, "octal escapes are not supported"},
        {{"[\\B]"}, "\\B cannot be used inside a class"},
        {{"(a{1000}){1000}", "a{10000}", "a{99999999999999999999}", "(?:a{6000}|b{6000})", "((a{5000})(b{5000}))",
          "[ab]{5000}c{5000}", "(?:x{100}){100}"},
         tooComplex},
    };
    for (const auto& row : rows)
        for (const std::string& pattern : row.Patterns) EXPECT_EQ(Refusal(pattern), row.Reason) << pattern;
}

TEST(RuleRegex, ProgramSizeIsBounded) {
    // Up to the limit a counted repetition is written out in full.
    const RuleRegex largest("^a{9997}$");
    EXPECT_EQ(largest.ProgramSize(), RuleRegex::MaxInstructions);
    EXPECT_TRUE(largest.Search(std::string(9997, 'A')));
    EXPECT_FALSE(largest.Search(std::string(9996, 'a')));
    EXPECT_FALSE(largest.Search(std::string(9998, 'a')));
    EXPECT_EQ(Refusal("^a{9998}$"), Refusal("a{10000}"));
    EXPECT_EQ(RuleRegex("(?:a{1000}){0}").ProgramSize(), 1u);
    EXPECT_EQ(RuleRegex("(?:){1000000}").ProgramSize(), 1u);  // an empty piece repeats into nothing
    // Repetitions of repetitions multiply: {n,m} keeps n copies and m-n optional ones.
    EXPECT_EQ(RuleRegex("(?:a{2,3}){4}").ProgramSize(), (2u + 2u) * 4u + 1u);
    // The 1024 bytes a rule may have cannot reach the limit without a
    // repetition: an alternation is the most a byte can cost, two instructions.
    EXPECT_EQ(RuleRegex(std::string(1024, '|')).ProgramSize(), 2u * 1024u + 1u);
}

// The parser keeps its groups on a stack of its own: nesting far past what
// the 1024-byte cap lets a rule have compiles, or is refused, without
// touching the thread's stack.
TEST(RuleRegex, DeepNestingNeedsNoStack) {
    const int depth = 50000;
    const std::string nested = std::string(depth, '(') + "a" + std::string(depth, ')');
    EXPECT_TRUE(RuleRegex(nested).Search("xa"));
    EXPECT_EQ(RuleRegex(nested).ProgramSize(), 2u);
    // Each starred level adds two instructions.
    std::string starred;
    for (int i = 0; i < 2000; ++i) starred += "(?:";
    starred += "b";
    for (int i = 0; i < 2000; ++i) starred += ")*";
    EXPECT_TRUE(RuleRegex(starred).Search("a"));  // matches the empty text
    EXPECT_TRUE(RuleRegex("^" + starred + "$").Search("bbb"));
    EXPECT_FALSE(RuleRegex("^" + starred + "$").Search("bab"));
    EXPECT_EQ(Refusal(std::string(depth, '(')), "missing ')'");
    EXPECT_EQ(Refusal(std::string(depth, '(') + "*"), "nothing to repeat before '*'");
    std::string alternatives;
    for (int i = 0; i < depth; ++i) alternatives += "(|";
    EXPECT_EQ(Refusal(alternatives), "missing ')'");
}

// Patterns that a backtracking engine takes exponential time on keep their
// verdicts here; the time they take is in the benchmarks.
TEST(RuleRegex, PathologicalPatternsKeepTheirVerdicts) {
    const std::string as(511, 'a');
    ExpectVerdicts({
        {"^(a+)+$", as, true},
        {"^(a+)+$", as.substr(1) + "b", false},
        {"^(a|a)*$", as.substr(1) + "b", false},
        {"^(a|aa)+$", as, true},
        {"(a*)*b", as, false},
        {"^(.*a){20}$", as, true},
        {"^(.*a){20}$", as.substr(0, 19), false},
        {"^(x+x+)+y$", std::string(511, 'x'), false},
        {"^(\\w+\\s?)+$", std::string(510, 'w') + "!", false},
        {"^(?:a?){300}a{300}$", std::string(300, 'a'), true},
    });
}

// Patterns run together from pieces of the syntax, with a fixed seed: each
// compiles or is refused with a reason, never anything else, and what
// compiles searches any subject to an answer.
TEST(RuleRegex, ArbitraryPatternsCompileOrAreRefused) {
    static const char* const pieces[] = {
        "(", ")", "(?:", "(?", "[", "[^", "]", "\\", "\\", "{", "}", ",", "1", "0", "?", "*", "+", "|", "^", "$", ".",
        "-", "a", "B", "\\u", "D83D", "DE00", "\\x", "4F", "\\c", "\\d", "\\W", "\\b", "<", "=", "!", ":",
        "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82"};
    const std::string subjects[] = {"", "a", "aB1-", "\xC3\x89t\xC3\xA9 \xF0\x9F\x98\x80", std::string(40, 'a') + "!"};
    std::mt19937 rng(7);
    int compiled = 0, refused = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string pattern;
        for (std::size_t k = rng() % 12; k > 0; --k) pattern += pieces[rng() % std::size(pieces)];
        try {
            const RuleRegex regex(pattern);
            ++compiled;
            EXPECT_LE(regex.ProgramSize(), RuleRegex::MaxInstructions);
            for (const std::string& subject : subjects) regex.Search(subject);
        } catch (const RegexError& e) {
            ++refused;
            const std::string reason = e.what();
            EXPECT_FALSE(reason.empty()) << pattern;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << pattern;
        }
    }
    // Both outcomes are common, so each path of the parser is walked.
    EXPECT_GT(compiled, 2000);
    EXPECT_GT(refused, 2000);
}

}  // namespace
}  // namespace Sorvan::Config
