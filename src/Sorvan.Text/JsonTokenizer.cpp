/*
 * Implements the non-template part of the strict JSON tokenizer: Next() classifies the value at
 * pos_ without consuming it, and String, Number, Literal and Skip each consume one value, while
 * Object and Array in the header call back for each member or element. Each error is thrown as a
 * Failure that carries the offset and the path_ of member names and element indices open at that
 * moment. Strings come out as re-encoded UTF-8, so invalid input bytes become U+FFFD. Numbers are
 * only checked and split into sign, 64-bit magnitude and flags; converting them is left to
 * IntegerOf or the reader.
 */
#include "Sorvan.Text/JsonTokenizer.h"

#include "Sorvan.Text/Utf8.h"
#include "Sorvan.Text/VisibleText.h"

namespace Sorvan::Json {
namespace {

constexpr char Hex[] = "0123456789ABCDEF";

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two upper-case digits taken from the high and low nibble, so the byte 0x1F gives "0x1F".
std::string ByteText(unsigned char c) {
    std::string s = "0x";
    s.push_back(Hex[c >> 4]);
    s.push_back(Hex[c & 0xF]);
    return s;
}

std::string UnitText(int unit) {
    std::string s = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) s.push_back(Hex[(unit >> shift) & 0xF]);
    return s;
}

}  // namespace

// Skips white space but not the value's first character, so the matching reader starts at that
// character. At the end of the text Peek gives -1, and the result is None.
Kind Tokenizer::Next() {
    SkipWhitespace();
    switch (Peek()) {
        case '{': return Kind::Object;
        case '[': return Kind::Array;
        case '"': return Kind::String;
        case 't': return Kind::True;
        case 'f': return Kind::False;
        case 'n': return Kind::Null;
        default: break;
    }
    return Peek() == '-' || IsDigit(Peek()) ? Kind::Number : Kind::None;
}

void Tokenizer::ExpectEnd() {
    SkipWhitespace();
    if (pos_ < text_.size()) Unexpected("the end of the text after the value");
}

void Tokenizer::SkipWhitespace() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
        ++pos_;
    }
}

bool Tokenizer::SkipWhitespaceTo(char close) {
    SkipWhitespace();
    if (Peek() != close) return false;
    ++pos_;
    return true;
}

void Tokenizer::Enter() {
    // The check comes before the increment, so 64 levels may be open and the 65th throws TooDeep.
    // Leave in the header undoes the increment on the normal way out.
    if (depth_ >= MaxDepth) Throw(Failure::Reason::TooDeep, "more than 64 nested objects and arrays", pos_);
    ++depth_;
}

std::string Tokenizer::String() {
    ++pos_;
    std::string out;
    for (;;) {
        if (pos_ >= text_.size()) Syntax("unterminated string", pos_);
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c == '\\') {
            Escape(out);
        } else if (c < 0x20) {
            Syntax("unescaped control character " + ByteText(c) + " in a string", pos_);
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++pos_;
        } else {
            // Non-ASCII bytes are decoded and re-encoded rather than copied, so a broken UTF-8
            // sequence comes out as U+FFFD; NextCodePoint moves pos_ past the bytes it used.
            Utf8::AppendUtf8(out, Utf8::NextCodePoint(text_, pos_));
        }
    }
}

// pos_ at the backslash.
void Tokenizer::Escape(std::string& out) {
    const std::size_t at = pos_;
    ++pos_;
    const int c = Peek();
    ++pos_;
    switch (c) {
        case '"': out.push_back('"'); return;
        case '\\': out.push_back('\\'); return;
        case '/': out.push_back('/'); return;
        case 'b': out.push_back('\b'); return;
        case 'f': out.push_back('\f'); return;
        case 'n': out.push_back('\n'); return;
        case 'r': out.push_back('\r'); return;
        case 't': out.push_back('\t'); return;
        case 'u': break;
        default: Syntax("invalid escape sequence in a string", at);
    }
    const int unit = HexUnit(pos_);
    if (unit < 0) Syntax("invalid \\u escape in a string", at);
    pos_ += 4;
    if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
        // A high half pairs only with an immediately following low half.
        const int low = HexUnit(pos_ + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            pos_ += 6;
            Utf8::AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                      (static_cast<char32_t>(low) - 0xDC00));
            return;
        }
    }
    // Reached by a low half, or by a high half that no low half follows. Refuse makes it a syntax
    // error, and Replace writes U+FFFD.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        if (lone_ == LoneSurrogates::Refuse) Syntax("unpaired surrogate half " + UnitText(unit) + " in a string", at);
        Utf8::AppendUtf8(out, Utf8::ReplacementCharacter);
        return;
    }
    Utf8::AppendUtf8(out, static_cast<char32_t>(unit));
}

// The four hex digits at offset, or -1.
int Tokenizer::HexUnit(std::size_t offset) const {
    if (offset + 4 > text_.size()) return -1;
    int unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int h = HexValue(static_cast<unsigned char>(text_[offset + i]));
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

NumberToken Tokenizer::Number() {
    NumberToken n;
    const std::size_t start = pos_;
    if (Peek() == '-') {
        n.Negative = true;
        ++pos_;
    }
    if (!IsDigit(Peek())) Unexpected("a digit in the number");
    // A leading 0 stands alone: "0" and "0.5" pass, "01" is refused at the 0, and the Magnitude
    // stays 0.
    if (Peek() == '0') {
        ++pos_;
        if (IsDigit(Peek())) Syntax("a number must not have a leading zero", pos_ - 1);
    } else {
        while (IsDigit(Peek())) {
            const auto digit = static_cast<std::uint64_t>(Peek() - '0');
            // Checks before multiplying, so the magnitude never wraps. 18446744073709551615 still
            // fits, but after 1844674407370955161 a final 6 exceeds (max - 6) / 10 =
            // 1844674407370955160 and sets Overflow. Later digits are still consumed but no longer
            // added.
            if (n.Magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                n.Overflow = true;
            } else if (!n.Overflow) {
                n.Magnitude = n.Magnitude * 10 + digit;
            }
            ++pos_;
        }
    }
    // Fraction and exponent are only checked for digits and are never added to Magnitude, so
    // "1.5e3" keeps Magnitude 1 and is marked non-integral for IntegerOf to reject.
    if (Peek() == '.') {
        n.Integral = false;
        ++pos_;
        if (!IsDigit(Peek())) Unexpected("a digit after the decimal point");
        while (IsDigit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
        n.Integral = false;
        ++pos_;
        if (Peek() == '+' || Peek() == '-') ++pos_;
        if (!IsDigit(Peek())) Unexpected("a digit in the exponent");
        while (IsDigit(Peek())) ++pos_;
    }
    n.Text = text_.substr(start, pos_ - start);
    return n;
}

void Tokenizer::Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) Syntax("invalid literal, expected " + std::string(word), pos_);
    pos_ += word.size();
}

bool Tokenizer::Boolean() {
    const bool value = Peek() == 't';
    Literal(value ? "true" : "false");
    return value;
}

// Next skips white space, so when the value is not null pos_ is left at its first character for
// the caller's own reader.
bool Tokenizer::TryNull() {
    if (Next() != Kind::Null) return false;
    Literal("null");
    return true;
}

// Checks while it discards: nested values go through Object and Array, so the depth limit and
// every syntax rule also apply to members a reader ignores.
void Tokenizer::Skip() {
    switch (Next()) {
        case Kind::Object: Object([this](const std::string&) { Skip(); }); return;
        case Kind::Array: Array([this] { Skip(); }); return;
        case Kind::String: String(); return;
        case Kind::Number: Number(); return;
        case Kind::True: Literal("true"); return;
        case Kind::False: Literal("false"); return;
        case Kind::Null: Literal("null"); return;
        case Kind::None: break;
    }
    Unexpected("a value");
}

// Walks path_ from the outermost step, and drop cuts the innermost ones. The steps member "rules",
// element 1 and member "match" give "$.rules[1].match", or "$.rules[1]" with drop 1.
std::string Tokenizer::Path(std::size_t drop) const {
    std::string path = "$";
    for (std::size_t i = 0; i + drop < path_.size(); ++i) {
        const Step& step = path_[i];
        if (step.Element) path += '[' + std::to_string(step.Index) + ']';
        else path += '.' + Text::VisibleText(step.Name);
    }
    return path;
}

// Printable ASCII is quoted; anything else is named by its byte so the
// description stays on one line.
std::string Tokenizer::DescribeCurrent() const {
    if (pos_ >= text_.size()) return "the end of the text";
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == 0xEF && text_.substr(pos_, 3) == "\xEF\xBB\xBF") return "a byte-order mark";
    if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    return "byte " + ByteText(c);
}

void Tokenizer::Unexpected(std::string_view expected) const {
    Syntax("expected " + std::string(expected) + ", found " + DescribeCurrent(), pos_);
}

void Tokenizer::Throw(Failure::Reason why, std::string message, std::size_t offset) const {
    throw Failure{why, std::move(message), offset, Path()};
}

std::string QuotedNumber(std::string_view token) {
    constexpr std::size_t limit = 40;
    if (token.size() <= limit) return std::string(token);
    return std::string(token.substr(0, limit)) + "...";
}

std::string LineAndColumn(std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A CR followed by LF does not count, but the LF does, so CR LF ends one line. A lone CR,
        // even one that ends the text, counts by itself.
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (c != '\r' && (c & 0xC0) != 0x80) {
            ++column;  // continuation bytes belong to the character before
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace Sorvan::Json
