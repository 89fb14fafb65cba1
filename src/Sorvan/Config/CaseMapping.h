#pragma once
// Ordinal letter-case folding on UTF-16 code units, the same on every build
// (no C library locale involved).
#include <cstddef>
#include <string>
#include <string_view>

#include "Sorvan.Text/CaseTable.h"

namespace Sorvan::Config {

// The simple upper-case mapping of one UTF-16 code unit; surrogates and
// units without a one-to-one mapping stay as they are.
inline char16_t SimpleUpper(char16_t unit) { return static_cast<char16_t>(Text::SimpleUpper(unit)); }

// The same mapping on a code point; those outside the BMP have none.
inline char32_t SimpleUpperCodePoint(char32_t cp) {
    return cp < 0x10000 ? SimpleUpper(static_cast<char16_t>(cp)) : cp;
}

// Walks UTF-8 text as UTF-16 code units without building a new string.
// Ill-formed bytes read as U+FFFD, as the Win32 boundary converts them.
class Utf16Units {
public:
    explicit Utf16Units(std::string_view text) : text_(text) {}

    // False at the end of the text; otherwise stores the next unit.
    bool Next(char16_t& unit);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    char16_t pendingLow_ = 0;  // second half of a surrogate pair
};

// The text's code units, each upper-cased: the key under which two texts
// that differ only in letter case are the same.
std::u16string FoldCase(std::string_view text);

}  // namespace Sorvan::Config
