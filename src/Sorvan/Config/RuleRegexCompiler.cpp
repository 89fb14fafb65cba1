// Compiles a rule's pattern into the program that RuleRegex::Search runs.
// The parser keeps its open groups on a stack of its own rather than the
// machine's, so a deeply nested pattern costs memory in proportion to its
// length and never the thread's stack.
#include "Sorvan/Config/RuleRegex.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "Sorvan.Text/Utf8.h"
#include "Sorvan.Text/VisibleText.h"
#include "Sorvan/Config/CaseMapping.h"

namespace Sorvan::Config {
namespace {

using Inst = RuleRegex::Inst;
using Op = RuleRegex::Op;
using Range = RuleRegex::Range;
using Fragment = std::vector<Inst>;  // a compiled piece: its exit is one past its end

constexpr char32_t MaxCodePoint = 0x10FFFF;
constexpr std::uint64_t Unbounded = ~std::uint64_t{0};
constexpr std::uint64_t MaxCount = 1000000000;  // a larger count reads as this one: as much too complex
constexpr std::size_t NoAtom = static_cast<std::size_t>(-1);

[[noreturn]] void Refuse(std::string reason) { throw RegexError(reason); }

// A character of the pattern as a reason quotes it: control characters in
// the visible form, as every outside text is written.
std::string TextOf(char32_t c) {
    std::string text;
    Utf8::AppendUtf8(text, c);
    return Text::VisibleText(text);
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int HexValue(char32_t c) {
    if (IsDigit(c)) return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}
// The characters every common dialect reads escaped as themselves: ASCII
// punctuation and the blank (an escaped letter, digit or '_' means
// something else in one dialect or another).
bool IsEscapablePunctuation(char32_t c) { return c >= 0x20 && c < 0x7F && !IsDigit(c) && !IsAsciiLetter(c) && c != '_'; }

void Normalize(std::vector<Range>& set) {
    std::sort(set.begin(), set.end());
    std::vector<Range> merged;
    for (const Range& r : set) {
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    set = std::move(merged);
}

std::vector<Range> Complement(const std::vector<Range>& normalized) {
    std::vector<Range> out;
    char32_t next = 0;
    for (const Range& r : normalized) {
        if (r.first > next) out.emplace_back(next, r.first - 1);
        next = r.second + 1;
    }
    if (next <= MaxCodePoint) out.emplace_back(next, MaxCodePoint);
    return out;
}

// The class escapes, with ECMAScript's sets: ASCII digits and word
// characters, and its white space and line terminators.
constexpr Range DigitSet[] = {{'0', '9'}};
constexpr Range WordSet[] = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
constexpr Range SpaceSet[] = {{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680},
                              {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                              {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};

template <std::size_t N>
std::vector<Range> SetOf(const Range (&set)[N], bool complement) {
    std::vector<Range> ranges(std::begin(set), std::end(set));
    return complement ? Complement(ranges) : ranges;
}

// Every code point that the upper-case mapping changes, with its image, in
// code point order.
const std::vector<std::pair<char32_t, char32_t>>& ChangedByUpper() {
    static const std::vector<std::pair<char32_t, char32_t>> changed = [] {
        std::vector<std::pair<char32_t, char32_t>> list;
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const char32_t upper = SimpleUpperCodePoint(c);
            if (upper != c) list.emplace_back(c, upper);
        }
        return list;
    }();
    return changed;
}

// The items of a class as written, joined by the upper-case image of each.
// A subject character is then tested upper-cased: it matches when some item
// has the same upper-case form. The items themselves stay in the set; the
// lower-case ones among them are never tested, since the mapping's images
// map to themselves (the engine's tests hold the mapping to that).
std::vector<Range> FoldedImage(std::vector<Range> items) {
    const auto& changed = ChangedByUpper();
    const std::size_t written = items.size();
    for (std::size_t k = 0; k < written; ++k) {
        const Range r = items[k];
        auto it = std::lower_bound(changed.begin(), changed.end(), std::make_pair(r.first, char32_t{0}));
        for (; it != changed.end() && it->first <= r.second; ++it) items.emplace_back(it->second, it->second);
    }
    Normalize(items);
    return items;
}

// What one escape, or one item of a class, stands for.
struct Escape {
    enum class Kind { Char, Set, Assertion };
    Kind What = Kind::Char;
    char32_t Char = 0;
    std::vector<Range> Set;
    Op Assertion = Op::WordBoundary;

    static Escape OfChar(char32_t c) {
        Escape e;
        e.Char = c;
        return e;
    }
    static Escape OfSet(std::vector<Range> set) {
        Escape e;
        e.What = Kind::Set;
        e.Set = std::move(set);
        return e;
    }
    static Escape OfAssertion(Op op) {
        Escape e;
        e.What = Kind::Assertion;
        e.Assertion = op;
        return e;
    }
};

class Compiler {
public:
    explicit Compiler(std::string_view pattern) {
        for (std::size_t pos = 0; pos < pattern.size();) p_.push_back(Utf8::NextCodePoint(pattern, pos));
    }

    Fragment Compile() {
        frames_.emplace_back();
        while (i_ < p_.size()) {
            const char32_t c = p_[i_];
            switch (c) {
                case '(': OpenGroup(); break;
                case ')': CloseGroup(); break;
                case '|': NextAlternative(); break;
                case '*': ++i_; Repeat(0, Unbounded, c); break;
                case '+': ++i_; Repeat(1, Unbounded, c); break;
                case '?': ++i_; Repeat(0, 1, c); break;
                case '{': {
                    const auto counts = ReadCounts();
                    if (!counts) Refuse("'{' begins no repetition such as {2}, {2,} or {2,5} (write \\{ for the character)");
                    Repeat(counts->first, counts->second, c);
                    break;
                }
                case '^': ++i_; AddAssertion(Op::AssertBegin); break;
                case '$': ++i_; AddAssertion(Op::AssertEnd); break;
                case '.': ++i_; AddAtom({Inst{Op::Any}}, 1); break;
                case '[': ParseClass(); break;
                case '\\': {
                    Escape e = ParseEscape(false);
                    if (e.What == Escape::Kind::Char) AddChar(e.Char);
                    else if (e.What == Escape::Kind::Set) AddClass({{}, std::move(e.Set), false});
                    else AddAssertion(e.Assertion);
                    break;
                }
                default: ++i_; AddChar(c); break;
            }
        }
        if (frames_.size() > 1) Refuse("missing ')'");
        Fragment program = FinishFrame();
        frames_.pop_back();
        program.push_back(Inst{Op::Match});
        return program;
    }

    std::vector<RuleRegex::CharClass> TakeClasses() { return std::move(classes_); }

private:
    struct Frame {
        std::vector<Fragment> Alternatives;  // the finished ones
        Fragment Sequence;                   // the one being read
        std::size_t LastAtom = NoAtom;       // where in Sequence the atom a quantifier would repeat starts
        bool JustRepeated = false;           // the last token was a quantifier
        bool LastLazy = false;               // ... followed by '?'
    };

    Frame& Top() { return frames_.back(); }

    // Counts instructions added to the frames; the final Match is the one
    // more the program may hold.
    void Grow(std::uint64_t added) {
        constexpr std::size_t limit = RuleRegex::MaxInstructions - 1;
        if (added > limit || live_ + added > limit)
            Refuse("too complex: more than " + std::to_string(RuleRegex::MaxInstructions) +
                   " instructions once its repetitions are written out");
        live_ += static_cast<std::size_t>(added);
    }

    void AddAtom(Fragment atom, std::size_t added) {
        Grow(added);
        Frame& f = Top();
        f.LastAtom = f.Sequence.size();
        if (f.Sequence.empty())
            f.Sequence = std::move(atom);
        else
            f.Sequence.insert(f.Sequence.end(), atom.begin(), atom.end());
        f.JustRepeated = false;
    }

    void AddChar(char32_t c) { AddAtom({Inst{Op::Char, 0, 0, SimpleUpperCodePoint(c)}}, 1); }

    void AddClass(RuleRegex::CharClass cls) {
        classes_.push_back(std::move(cls));
        AddAtom({Inst{Op::Class, 0, 0, static_cast<char32_t>(classes_.size() - 1)}}, 1);
    }

    void AddAssertion(Op op) {
        Grow(1);
        Frame& f = Top();
        f.Sequence.push_back(Inst{op});
        f.LastAtom = NoAtom;  // "^*" and the like repeat nothing
        f.JustRepeated = false;
    }

    void NextAlternative() {
        ++i_;
        Frame& f = Top();
        f.Alternatives.push_back(std::move(f.Sequence));
        f.Sequence.clear();
        f.LastAtom = NoAtom;
        f.JustRepeated = false;
    }

    void OpenGroup() {
        ++i_;
        if (i_ < p_.size() && p_[i_] == '?') {
            ++i_;
            const char32_t k = i_ < p_.size() ? p_[i_] : 0;
            const char32_t after = i_ + 1 < p_.size() ? p_[i_ + 1] : 0;
            if (k == ':') ++i_;
            else if (k == '=' || k == '!') Refuse("lookahead is not supported");
            else if (k == '<' && (after == '=' || after == '!')) Refuse("lookbehind is not supported");
            else if (k == '<' || k == '\'' || (k == 'P' && (after == '<' || after == '=' || after == '>')))
                Refuse("named groups are not supported");
            else if (k == '>') Refuse("atomic groups are not supported");
            else if (k == '#') Refuse("comment groups are not supported");
            else if (k == '(') Refuse("conditional groups are not supported");
            else if (IsAsciiLetter(k) || k == '-') Refuse("inline options are not supported");
            else Refuse("'(?' must be followed by ':'");
        }
        frames_.emplace_back();
    }

    void CloseGroup() {
        ++i_;
        if (frames_.size() == 1) Refuse("unmatched ')'");
        Fragment group = FinishFrame();  // counts what it adds
        frames_.pop_back();
        AddAtom(std::move(group), 0);
    }

    // The frame's alternatives as one piece: a split before each but the
    // last, a jump past the others after each but the last.
    Fragment FinishFrame() {
        Frame& f = Top();
        f.Alternatives.push_back(std::move(f.Sequence));
        auto& alternatives = f.Alternatives;
        if (alternatives.size() == 1) return std::move(alternatives.front());
        Grow(2 * (alternatives.size() - 1));
        std::size_t total = 2 * (alternatives.size() - 1);
        for (const Fragment& a : alternatives) total += a.size();
        Fragment out;
        out.reserve(total);
        for (std::size_t k = 0; k + 1 < alternatives.size(); ++k) {
            const Fragment& a = alternatives[k];
            out.push_back(Inst{Op::Split, 1, static_cast<std::int32_t>(a.size() + 2)});
            out.insert(out.end(), a.begin(), a.end());
            out.push_back(Inst{Op::Jump, static_cast<std::int32_t>(total - out.size())});
        }
        out.insert(out.end(), alternatives.back().begin(), alternatives.back().end());
        return out;
    }

    // {n}, {n,} or {n,m} at p_[i_], consumed; none (and nothing consumed)
    // when the brace begins no such form.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> ReadCounts() {
        std::size_t j = i_ + 1;
        const auto number = [this, &j]() -> std::optional<std::uint64_t> {
            if (j >= p_.size() || !IsDigit(p_[j])) return std::nullopt;
            std::uint64_t value = 0;
            for (; j < p_.size() && IsDigit(p_[j]); ++j) value = std::min(MaxCount, value * 10 + (p_[j] - '0'));
            return value;
        };
        const auto min = number();
        if (!min) return std::nullopt;
        std::uint64_t max = *min;
        if (j < p_.size() && p_[j] == ',') {
            ++j;
            if (j < p_.size() && p_[j] == '}') {
                max = Unbounded;
            } else {
                const auto upper = number();
                if (!upper) return std::nullopt;
                max = *upper;
            }
        }
        if (j >= p_.size() || p_[j] != '}') return std::nullopt;
        i_ = j + 1;
        if (max < *min) Refuse("repetition range out of order: the minimum is above the maximum");
        return std::make_pair(*min, max);
    }

    void Repeat(std::uint64_t min, std::uint64_t max, char32_t token) {
        Frame& f = Top();
        if (f.JustRepeated) {
            if (token == '+' && !f.LastLazy) Refuse("possessive quantifiers are not supported");
            Refuse("a quantifier cannot follow another quantifier");
        }
        if (f.LastAtom == NoAtom) Refuse("nothing to repeat before '" + TextOf(token) + "'");
        // A lazy quantifier finds a match exactly where the greedy one does.
        const bool lazy = i_ < p_.size() && p_[i_] == '?';
        if (lazy) ++i_;

        const auto start = f.Sequence.begin() + static_cast<std::ptrdiff_t>(f.LastAtom);
        const std::uint64_t l = f.Sequence.size() - f.LastAtom;
        std::uint64_t size = 0;
        if (l == 0 || max == 0) size = 0;
        else if (max == Unbounded) size = min == 0 ? l + 2 : min * l + 1;
        else size = min * l + (max - min) * (l + 1);
        if (size > l) Grow(size - l);
        live_ -= static_cast<std::size_t>(l - std::min(l, size));

        // ?, * and + wrap the atom where it stands; counts write it out anew.
        const auto li = static_cast<std::int32_t>(l);
        if (size == 0) {
            // {0}, or a piece that consumes and asserts nothing
            f.Sequence.erase(start, f.Sequence.end());
        } else if (max == Unbounded && min == 0) {
            f.Sequence.insert(start, Inst{Op::Split, 1, li + 2});
            f.Sequence.push_back(Inst{Op::Jump, -(li + 1)});
        } else if (max == Unbounded && min == 1) {
            f.Sequence.push_back(Inst{Op::Split, -li, 1});
        } else if (max == 1) {
            if (min == 0) f.Sequence.insert(start, Inst{Op::Split, 1, li + 1});
        } else {
            const Fragment atom(start, f.Sequence.end());
            f.Sequence.resize(f.LastAtom);
            f.Sequence.reserve(f.LastAtom + static_cast<std::size_t>(size));
            const auto append = [&f, &atom] { f.Sequence.insert(f.Sequence.end(), atom.begin(), atom.end()); };
            for (std::uint64_t k = 0; k < min; ++k) append();
            if (max == Unbounded) {
                f.Sequence.push_back(Inst{Op::Split, -li, 1});
            } else {
                for (std::uint64_t k = min; k < max; ++k) {
                    f.Sequence.push_back(Inst{Op::Split, 1, li + 1});
                    append();
                }
            }
        }
        f.LastAtom = NoAtom;
        f.JustRepeated = true;
        f.LastLazy = lazy;
    }

    void ParseClass() {
        ++i_;  // '['
        RuleRegex::CharClass cls;
        if (i_ < p_.size() && p_[i_] == '^') {
            cls.Negated = true;
            ++i_;
        }
        if (i_ < p_.size() && p_[i_] == ']') Refuse("a class cannot be empty (write \\] for the character)");
        std::vector<Range> items;
        for (;;) {
            if (i_ >= p_.size()) Refuse("missing ']'");
            if (p_[i_] == ']') {
                ++i_;
                break;
            }
            Escape first = ClassAtom();
            if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
                ++i_;
                Escape last = ClassAtom();
                if (first.What != Escape::Kind::Char || last.What != Escape::Kind::Char)
                    Refuse("a class range cannot begin or end with a class escape");
                if (first.Char > last.Char)
                    Refuse("class range out of order: " + TextOf(first.Char) + "-" + TextOf(last.Char));
                items.emplace_back(first.Char, last.Char);
            } else if (first.What == Escape::Kind::Char) {
                items.emplace_back(first.Char, first.Char);
            } else {
                cls.Plain.insert(cls.Plain.end(), first.Set.begin(), first.Set.end());
            }
        }
        cls.Folded = FoldedImage(std::move(items));
        Normalize(cls.Plain);
        AddClass(std::move(cls));
    }

    Escape ClassAtom() {
        if (i_ >= p_.size()) Refuse("missing ']'");
        const char32_t c = p_[i_];
        // Another dialect reads "[[:alpha:]]" or "[a-z-[aeiou]]" otherwise.
        if (c == '[') Refuse("'[' inside a class must be escaped as \\[");
        if (c == '\\') return ParseEscape(true);
        ++i_;
        return Escape::OfChar(c);
    }

    // The escape at p_[i_] (a backslash), consumed.
    Escape ParseEscape(bool inClass) {
        ++i_;
        if (i_ >= p_.size()) Refuse("the pattern ends with '\\'");
        const char32_t c = p_[i_++];
        const auto chr = Escape::OfChar;
        const auto set = Escape::OfSet;
        const auto assertion = Escape::OfAssertion;
        switch (c) {
            case 't': return chr(0x09);
            case 'n': return chr(0x0A);
            case 'v': return chr(0x0B);
            case 'f': return chr(0x0C);
            case 'r': return chr(0x0D);
            case '0':
                if (i_ < p_.size() && IsDigit(p_[i_])) Refuse("octal escapes are not supported");
                return chr(0);
            case 'x': return chr(ReadHex(2, "\\x must be followed by two hexadecimal digits"));
            case 'u': return chr(ReadUnicodeEscape());
            case 'c':
                if (i_ >= p_.size() || !IsAsciiLetter(p_[i_])) Refuse("\\c must be followed by a letter");
                return chr(p_[i_++] % 32);
            case 'd': return set(SetOf(DigitSet, false));
            case 'D': return set(SetOf(DigitSet, true));
            case 'w': return set(SetOf(WordSet, false));
            case 'W': return set(SetOf(WordSet, true));
            case 's': return set(SetOf(SpaceSet, false));
            case 'S': return set(SetOf(SpaceSet, true));
            case 'b': return inClass ? chr(0x08) : assertion(Op::WordBoundary);
            case 'B':
                if (inClass) Refuse("\\B cannot be used inside a class");
                return assertion(Op::NotWordBoundary);
            case 'k': Refuse("backreferences are not supported");
            default: break;
        }
        if (c >= '1' && c <= '9') Refuse(inClass ? "octal escapes are not supported" : "backreferences are not supported");
        if (IsEscapablePunctuation(c)) return chr(c);
        Refuse("unknown escape \\" + TextOf(c));
    }

    char32_t ReadHex(int digits, const char* refusal) {
        char32_t value = 0;
        for (int k = 0; k < digits; ++k) {
            const int v = i_ < p_.size() ? HexValue(p_[i_]) : -1;
            if (v < 0) Refuse(refusal);
            value = value * 16 + static_cast<char32_t>(v);
            ++i_;
        }
        return value;
    }

    // \uHHHH after its "\u"; a surrogate pair written as two escapes is one
    // character, a lone half is refused (no subject can hold one).
    char32_t ReadUnicodeEscape() {
        constexpr const char* Refusal = "\\u must be followed by four hexadecimal digits";
        const char32_t unit = ReadHex(4, Refusal);
        if (unit < 0xD800 || unit > 0xDFFF) return unit;
        if (unit <= 0xDBFF && i_ + 1 < p_.size() && p_[i_] == '\\' && p_[i_ + 1] == 'u') {
            const std::size_t at = i_;
            i_ += 2;
            const char32_t low = ReadHex(4, Refusal);
            if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i_ = at;
        }
        Refuse("\\u escapes a lone surrogate");
    }

    std::vector<char32_t> p_;  // the pattern's code points
    std::size_t i_ = 0;
    std::vector<Frame> frames_;  // the open groups, the whole pattern first
    std::vector<RuleRegex::CharClass> classes_;
    std::size_t live_ = 0;  // instructions held by all the frames
};

}  // namespace

RuleRegex::RuleRegex(std::string_view pattern) {
    Compiler compiler(pattern);
    program_ = compiler.Compile();
    classes_ = compiler.TakeClasses();
    anchoredStart_ = program_.front().Code == Op::AssertBegin;
}

}  // namespace Sorvan::Config
