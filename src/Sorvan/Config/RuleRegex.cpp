#include "Sorvan/Config/RuleRegex.h"

#include <algorithm>
#include <iterator>

#include "Sorvan.Text/Utf8.h"
#include "Sorvan/Config/CaseMapping.h"

namespace Sorvan::Config {
namespace {

bool Contains(const std::vector<RuleRegex::Range>& set, char32_t c) {
    const auto after = std::upper_bound(set.begin(), set.end(), c,
                                        [](char32_t v, const RuleRegex::Range& r) { return v < r.first; });
    return after != set.begin() && c <= std::prev(after)->second;
}

bool IsLineTerminator(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

bool IsWordChar(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

// Pike's simulation: the threads alive at one position are a set of
// program counters, each instruction at most once, so the work per
// character is bounded by the program's size whatever the pattern.
bool RuleRegex::Search(std::string_view subject) const {
    const std::size_t size = program_.size();
    std::vector<std::uint32_t> mark(size, 0);  // == generation: already in this position's set
    std::uint32_t generation = 0;
    std::vector<std::int32_t> current, next, stack;
    current.reserve(size);
    next.reserve(size);
    stack.reserve(2 * size + 1);

    // The position between the previous character and the next one.
    std::size_t pos = 0;
    bool atStart = true;
    bool previousIsWord = false;
    bool haveNext = pos < subject.size();
    char32_t nextChar = haveNext ? Utf8::NextCodePoint(subject, pos) : 0;

    const auto newPosition = [&] {
        if (++generation == 0) {
            std::fill(mark.begin(), mark.end(), 0);
            generation = 1;
        }
    };
    // Follows the instructions that consume nothing from pc on, here; keeps
    // the consuming ones in list. True once Match is reached.
    const auto add = [&](std::int32_t from, std::vector<std::int32_t>& list) {
        stack.clear();
        stack.push_back(from);
        while (!stack.empty()) {
            const std::int32_t pc = stack.back();
            stack.pop_back();
            if (mark[static_cast<std::size_t>(pc)] == generation) continue;
            mark[static_cast<std::size_t>(pc)] = generation;
            const Inst& in = program_[static_cast<std::size_t>(pc)];
            bool holds = true;
            switch (in.Code) {
                case Op::Match: return true;
                case Op::Jump: stack.push_back(pc + in.X); continue;
                case Op::Split:
                    stack.push_back(pc + in.Y);
                    stack.push_back(pc + in.X);
                    continue;
                case Op::AssertBegin: holds = atStart; break;
                case Op::AssertEnd: holds = !haveNext; break;
                case Op::WordBoundary: holds = previousIsWord != (haveNext && IsWordChar(nextChar)); break;
                case Op::NotWordBoundary: holds = previousIsWord == (haveNext && IsWordChar(nextChar)); break;
                case Op::Char:
                case Op::Any:
                case Op::Class: list.push_back(pc); continue;
            }
            if (holds) stack.push_back(pc + 1);
        }
        return false;
    };
    const auto consumes = [this](const Inst& in, char32_t c, char32_t upper) {
        switch (in.Code) {
            case Op::Char: return upper == in.Arg;
            case Op::Any: return !IsLineTerminator(c);
            case Op::Class: {
                const CharClass& cls = classes_[in.Arg];
                return (Contains(cls.Folded, upper) || Contains(cls.Plain, c)) != cls.Negated;
            }
            default: return false;
        }
    };

    newPosition();
    if (add(0, current)) return true;
    while (haveNext) {
        // Anchored at the start: once the threads from there are gone, no match is left.
        if (anchoredStart_ && current.empty()) return false;
        const char32_t c = nextChar;
        const char32_t upper = SimpleUpperCodePoint(c);
        atStart = false;
        previousIsWord = IsWordChar(c);
        haveNext = pos < subject.size();
        nextChar = haveNext ? Utf8::NextCodePoint(subject, pos) : 0;

        newPosition();
        next.clear();
        for (const std::int32_t pc : current)
            if (consumes(program_[static_cast<std::size_t>(pc)], c, upper) && add(pc + 1, next)) return true;
        if (!anchoredStart_ && add(0, next)) return true;
        std::swap(current, next);
    }
    return false;
}

}  // namespace Sorvan::Config
