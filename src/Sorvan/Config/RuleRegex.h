#pragma once
// The regular expressions of window rules. They work on code points (a
// character outside the BMP is one character), ignore letter case through
// the same simple upper-case mapping as the equals and prefix strategies,
// and match in time linear in the subject: the pattern compiles to an NFA
// program that is simulated one set of threads per position, with no
// backtracking and no recursion, in the compiler or in the matcher.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace Sorvan::Config {

// A pattern the engine refuses; what() is the reason, one line.
class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RuleRegex {
public:
    // Bounds the matching work per subject character; a counted repetition
    // that would expand beyond it is refused as too complex.
    static constexpr std::size_t MaxInstructions = 10000;

    // Compiles the pattern (UTF-8); throws RegexError when it is malformed,
    // uses what this dialect leaves out, or is too complex.
    explicit RuleRegex(std::string_view pattern);

    // Whether the expression matches anywhere in the subject (UTF-8).
    bool Search(std::string_view subject) const;

    // Instructions of the compiled program, the final Match included.
    std::size_t ProgramSize() const { return program_.size(); }

    using Range = std::pair<char32_t, char32_t>;  // both ends included

    enum class Op : std::uint8_t {
        Char,             // the character Arg (already upper-cased)
        Any,              // any character but a line terminator
        Class,            // the class classes_[Arg]
        Split,            // go on at both pc+X and pc+Y
        Jump,             // go on at pc+X
        AssertBegin,      // at the start of the subject
        AssertEnd,        // at the end of the subject
        WordBoundary,     // \b
        NotWordBoundary,  // \B
        Match,
    };

    // Jump targets are relative to the instruction, so that a compiled piece
    // can be copied as it is when a repetition is expanded.
    struct Inst {
        Op Code;
        std::int32_t X = 0;
        std::int32_t Y = 0;
        char32_t Arg = 0;
    };

    struct CharClass {
        std::vector<Range> Folded;  // items as written, with their upper-case images: tested upper-cased
        std::vector<Range> Plain;   // \d \w \s and their complements: tested as they are
        bool Negated = false;
    };

private:
    std::vector<Inst> program_;
    std::vector<CharClass> classes_;
    bool anchoredStart_ = false;  // every path begins with ^
};

}  // namespace Sorvan::Config
