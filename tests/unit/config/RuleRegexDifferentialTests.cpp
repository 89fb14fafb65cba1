// The rule engine against std::regex (ECMAScript, icase) on ASCII: the
// dialect's constructs read as ECMAScript reads them, so on patterns and
// subjects drawn from a small grammar with a fixed seed the two agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "Sorvan/Config/RuleRegex.h"

namespace Sorvan::Config {
namespace {

// Draws regex patterns from a recursive grammar and short ASCII subjects. Every draw comes from
// the one generator, so a seed fixes the whole sequence of patterns and subjects.
class Grammar {
public:
    explicit Grammar(std::uint32_t seed) : rng_(seed) {}

    std::string Pattern() { return Alternation(0); }

    std::string Subject() {
        // Letters in both cases exercise icase, the newline exercises the dot and the anchors, and
        // the space and punctuation fall on both sides of \w and \s.
        static const std::string alphabet = "abAB01 -_.Z\n";
        std::string text;
        // Subjects of 0 to 7 characters.
        for (std::size_t n = Pick(8); n > 0; --n) text += alphabet[Pick(alphabet.size())];
        return text;
    }

private:
    std::size_t Pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    template <std::size_t N>
    const char* OneOf(const char* const (&choices)[N]) {
        return choices[Pick(N)];
    }

    std::string Alternation(int depth) {
        std::string text = Sequence(depth);
        // Each further alternative comes with chance one in four.
        while (Pick(4) == 0) {
            text += "|";
            text += Sequence(depth);
        }
        return text;
    }

    std::string Sequence(int depth) {
        std::string text;
        // Zero to three terms, so empty sequences and empty alternatives such as "a|" come up.
        for (std::size_t n = Pick(4); n > 0; --n) text += Term(depth);
        return text;
    }

    std::string Term(int depth) {
        // One term in ten is a zero-width assertion, which never takes a quantifier, since the
        // engine refuses one after an assertion.
        if (Pick(10) == 0) {
            static const char* const assertions[] = {"^", "$", "\\b", "\\B"};
            return OneOf(assertions);
        }
        std::string atom = Atom(depth);
        // A third of atoms are quantified, and a third of those made lazy.
        if (Pick(3) == 0) {
            static const char* const quantifiers[] = {"?",    "*",    "+",     "{0}",   "{1}",  "{2}",
                                                      "{0,}", "{2,}", "{0,1}", "{1,3}", "{2,2}"};
            atom += OneOf(quantifiers);
            if (Pick(3) == 0) atom += "?";
        }
        return atom;
    }

    std::string Atom(int depth) {
        // Only depths 0 and 1 can draw case 5, the group, so patterns nest at most two groups
        // deep.
        switch (Pick(depth < 2 ? 6 : 5)) {
            case 0:
            case 1: {
                static const char* const literals[] = {"a", "b", "A", "B", "0", " ", "-", "_", "\\.", "\\-", "Z"};
                return OneOf(literals);
            }
            case 2: {
                static const char* const escapes[] = {".", "\\d", "\\D", "\\w", "\\W", "\\s", "\\S"};
                return OneOf(escapes);
            }
            case 3:
            case 4: return Class();
            default: {
                std::string group = Pick(2) == 0 ? "(" : "(?:";
                group += Alternation(depth + 1);
                group += ")";
                return group;
            }
        }
    }

    std::string Class() {
        // The ranges B-a and Z-b run across the punctuation between upper- and lower-case letters,
        // so case-insensitive ranges are compared too; every item is in order, so any run of them
        // is a valid class.
        static const char* const items[] = {"a", "b", "A", "B", "0", "1", " ", "_", ".", "\\-", "a-b", "A-B",
                                            "0-1", "B-a", "Z-b", "\\d", "\\w", "\\s", "\\W", "\\D", "\\n"};
        std::string text = Pick(3) == 0 ? "[^" : "[";
        // One to three items, so the class is never empty, which the engine would refuse.
        for (std::size_t n = 1 + Pick(3); n > 0; --n) text += OneOf(items);
        return text + "]";
    }

    std::mt19937 rng_;
};

TEST(RuleRegexDifferential, AgreesWithStdRegexOnAscii) {
    Grammar grammar(20240611);
    int compared = 0, matched = 0;
    for (int p = 0; p < 1500; ++p) {
        const std::string pattern = grammar.Pattern();
        // The reference engine, reading the same pattern as ECMAScript without regard to case.
        const std::regex reference(pattern, std::regex::ECMAScript | std::regex::icase);
        const RuleRegex regex(pattern);
        for (int s = 0; s < 24; ++s) {
            const std::string subject = grammar.Subject();
            const bool expected = std::regex_search(subject, reference);
            // Stops at the first disagreement and prints the pattern and the subject.
            ASSERT_EQ(regex.Search(subject), expected) << "pattern '" << pattern << "' on '" << subject << "'";
            ++compared;
            matched += expected ? 1 : 0;
        }
    }
    // Both verdicts are common, so the agreement says something about each.
    EXPECT_GT(matched, compared / 5);
    // Matches must fall between a fifth and four fifths of the 36000 comparisons.
    EXPECT_LT(matched, compared * 4 / 5);
}

}  // namespace
}  // namespace Sorvan::Config
