#pragma once
// The one strict JSON tokenizer of all three programs: exactly the JSON
// grammar (no comments, no trailing commas, no single quotes), UTF-8 text in
// and decoded UTF-8 strings out, at most 64 nested objects and arrays.
// It knows no format. Each reader on top (the pipe's records, sorvan.json,
// hovix.json) walks the values with it and applies its own rules: which
// names it knows, which types it takes, what a repeated name means.
//
// Numbers stay tokens: a reader converts the ones it wants, so a valid number
// that fits no binary type (1.5e400) is still read past wherever it stands.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Sorvan::Json {

inline constexpr int MaxDepth = 64;

// What the next value is, judged by its first character.
enum class Kind { Object, Array, String, Number, True, False, Null, None };

struct NumberToken {
    std::string_view Text;  // as written
    bool Integral = true;   // neither fraction nor exponent
    bool Negative = false;
    bool Overflow = false;  // magnitude beyond 64 bits
    std::uint64_t Magnitude = 0;
};

// The token's value when it is an integer within Int's range.
template <class Int>
std::optional<Int> IntegerOf(const NumberToken& n) {
    using Limits = std::numeric_limits<Int>;
    if (!n.Integral || n.Overflow) return std::nullopt;
    const auto maxMagnitude = static_cast<std::uint64_t>(Limits::max());
    if (!n.Negative) {
        if (n.Magnitude > maxMagnitude) return std::nullopt;
        return static_cast<Int>(n.Magnitude);
    }
    if (n.Magnitude == 0) return Int{0};  // -0 is zero
    if constexpr (std::is_signed_v<Int>) {
        if (n.Magnitude > maxMagnitude + 1) return std::nullopt;
        // Built from the magnitude without overflowing at the minimum.
        return static_cast<Int>(-static_cast<Int>(n.Magnitude - 1) - 1);
    } else {
        return std::nullopt;
    }
}

// What reading stopped at. Thrown by the tokenizer and by the readers on top.
struct Failure {
    enum class Reason {
        Syntax,   // not JSON
        TooDeep,  // more than MaxDepth nested objects and arrays
        Format,   // JSON, but not what the reader takes
    };
    Reason Why = Reason::Syntax;
    std::string Message;  // one line, without the place
    std::size_t Offset = 0;
    std::string Path;     // the value being read then, as Tokenizer::Path gives it
};

// What a \u escape of a surrogate half without its partner becomes.
enum class LoneSurrogates { Replace, Refuse };

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text, LoneSurrogates lone = LoneSurrogates::Replace)
        : text_(text), lone_(lone) {}

    std::size_t Position() const { return pos_; }

    // Skips white space (blank, tab, CR, LF) and names the value that starts there.
    Kind Next();
    // Nothing but white space may follow.
    void ExpectEnd();

    // At '{'. onMember(name) is called with each decoded member name and must
    // read that member's value.
    template <class OnMember>
    void Object(OnMember&& onMember) {
        Enter();
        ++pos_;
        if (SkipWhitespaceTo('}')) return Leave();
        for (;;) {
            SkipWhitespace();
            if (Peek() != '"') Unexpected("a member name in double quotes");
            std::string name = String();
            SkipWhitespace();
            if (Peek() != ':') Unexpected("':' after the member name");
            ++pos_;
            path_.push_back(Step{false, 0, name});
            onMember(std::as_const(name));
            path_.pop_back();
            SkipWhitespace();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            if (Peek() == '}') {
                ++pos_;
                return Leave();
            }
            Unexpected("',' or '}' after a member value");
        }
    }

    // At '['. onElement() is called for each element and must read it.
    template <class OnElement>
    void Array(OnElement&& onElement) {
        Enter();
        ++pos_;
        if (SkipWhitespaceTo(']')) return Leave();
        path_.push_back(Step{true, 0, {}});
        for (;;) {
            onElement();
            SkipWhitespace();
            if (Peek() == ',') {
                ++pos_;
                ++path_.back().Index;
                continue;
            }
            if (Peek() == ']') {
                ++pos_;
                path_.pop_back();
                return Leave();
            }
            Unexpected("',' or ']' after an array element");
        }
    }

    std::string String();   // at '"'
    NumberToken Number();   // at '-' or a digit
    bool Boolean();         // at 't' or 'f'
    bool TryNull();         // reads null when it stands next
    void Skip();            // checks one value of any kind and discards it

    // Names the value next, which the reader does not take there: "an object",
    // "an array", "a string", "true", "false", "null", or numberText(token).
    // A string, literal or number is read first, so that a malformed one is
    // reported as the syntax error it is.
    template <class NumberText>
    std::string Mismatch(NumberText&& numberText) {
        switch (Next()) {
            case Kind::Object: return "an object";
            case Kind::Array: return "an array";
            case Kind::String: String(); return "a string";
            case Kind::True: Literal("true"); return "true";
            case Kind::False: Literal("false"); return "false";
            case Kind::Null: Literal("null"); return "null";
            case Kind::Number: return numberText(Number().Text);
            case Kind::None: break;
        }
        Unexpected("a value");
    }

    // Where the value being read stands: "$", "$.rules[1].match"; names as
    // Text::VisibleText writes them. drop leaves out that many innermost steps.
    std::string Path(std::size_t drop = 0) const;

    // A Format failure at offset (by default, here).
    [[noreturn]] void Fail(std::string message) const { Fail(std::move(message), pos_); }
    [[noreturn]] void Fail(std::string message, std::size_t offset) const {
        Throw(Failure::Reason::Format, std::move(message), offset);
    }

private:
    struct Step {
        bool Element;       // of an array, else a member of an object
        std::size_t Index;  // elements
        std::string Name;   // members
    };

    int Peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    void SkipWhitespace();
    bool SkipWhitespaceTo(char close);  // true when close came next, and was read
    void Enter();
    void Leave() { --depth_; }
    void Literal(std::string_view word);
    void Escape(std::string& out);
    int HexUnit(std::size_t offset) const;
    std::string DescribeCurrent() const;
    [[noreturn]] void Unexpected(std::string_view expected) const;
    [[noreturn]] void Syntax(std::string message, std::size_t offset) const {
        Throw(Failure::Reason::Syntax, std::move(message), offset);
    }
    [[noreturn]] void Throw(Failure::Reason why, std::string message, std::size_t offset) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    LoneSurrogates lone_;
    int depth_ = 0;
    std::vector<Step> path_;
};

// A number token as messages quote it: cut after 40 characters ("..."
// follows), so a number of a million digits cannot make a line that long.
std::string QuotedNumber(std::string_view token);

// "line L, column C" of a byte offset in UTF-8 text, both from 1: a line ends
// at CR LF, LF or CR; a column counts characters.
std::string LineAndColumn(std::string_view text, std::size_t offset);

}  // namespace Sorvan::Json
