#pragma once
// How the daemon reads command arguments: integers in the invariant form,
// blank-separated lists and case-insensitive words.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Sorvan::Runtime {

enum class Direction : std::int32_t { Left = 0, Right = 1, Up = 2, Down = 3 };

struct CommandArgs {
    // Optional white space (tab to carriage return, blank) before and after,
    // an optional '+' or '-', ASCII digits, within the signed 32-bit range.
    static std::optional<std::int32_t> TryParseInt32(std::string_view text);

    // Split at every blank (U+0020), empty pieces dropped; absent gives an empty list.
    static std::vector<std::string> SplitBlanks(const std::optional<std::string>& text);

    // Lower case for comparing with the daemon's ASCII words: A-Z, and the one
    // non-ASCII letter whose invariant lower case is ASCII (U+212A Kelvin -> k).
    // The dotted capital I keeps itself under the invariant culture. Nothing is trimmed.
    static std::string LowerInvariant(std::string_view text);
};

struct DirectionParser {
    // "left", "right", "up", "down" in any letter case; anything else, blanks
    // around the word included, and an absent text give none.
    static std::optional<Direction> Parse(const std::optional<std::string>& text);
};

}  // namespace Sorvan::Runtime
