/*
 * Parses command arguments by hand, byte by byte and without any locale: integers, blank-separated
 * lists, ASCII lower-casing and direction words. DirectionParser lowers its text with
 * LowerInvariant and then needs an exact match, so blanks or other characters around a word make
 * it fail.
 */
#include "Sorvan/Runtime/CommandArgs.h"

#include <cstddef>
#include <limits>

namespace Sorvan::Runtime {
namespace {

// Characters 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<std::int32_t> CommandArgs::TryParseInt32(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsWhite(text[begin])) ++begin;
    while (end > begin && IsWhite(text[end - 1])) --end;
    bool negative = false;
    if (begin < end && (text[begin] == '+' || text[begin] == '-')) {
        negative = text[begin] == '-';
        ++begin;
    }
    // A text that is empty, only white space or only a sign has no digits and fails here.
    if (begin == end) return std::nullopt;
    // Accumulate the magnitude in 64 bits; stop as soon as it cannot fit.
    constexpr std::int64_t limit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    std::int64_t magnitude = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        // White space is trimmed only at the ends, so "1 2" or "+-5" fails here.
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // limit is 2^31, the magnitude of INT32_MIN. Checking after each digit keeps the 64-bit
        // product from overflowing however many digits follow; "99999999999" stops at its tenth
        // digit.
        if (magnitude > limit) return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Only the positive side can pass the loop yet not fit: "-2147483648" is accepted, while
    // "2147483648" equals limit and is refused here.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::vector<std::string> CommandArgs::SplitBlanks(const std::optional<std::string>& text) {
    std::vector<std::string> pieces;
    if (!text) return pieces;
    std::string current;
    for (char c : *text) {
        // Only U+0020 splits, so tabs stay inside pieces, and runs of blanks leave no empty piece:
        // " a  b " gives "a" and "b".
        if (c == ' ') {
            if (!current.empty()) pieces.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before it is reused.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

std::string CommandArgs::LowerInvariant(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (text.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A, Kelvin sign
            out.push_back('k');
            // Skips two continuation bytes here; the loop's increment skips the third.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<Direction> DirectionParser::Parse(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string word = CommandArgs::LowerInvariant(*text);
    if (word == "left") return Direction::Left;
    if (word == "right") return Direction::Right;
    if (word == "up") return Direction::Up;
    if (word == "down") return Direction::Down;
    return std::nullopt;
}

}  // namespace Sorvan::Runtime
