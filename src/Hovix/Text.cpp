/*
 * Wraps the shared Sorvan conversions under hovix's wstring names and adds trimming, blank tests
 * and invariant lower-casing. These walk UTF-8 one code point at a time through NextCodePoint,
 * which advances the position it is given. TrimStart is the base: Trim and IsBlank both start from
 * it.
 */
#include "Hovix/Text.h"

#include <cstddef>

#include "Sorvan.Text/CaseTable.h"
#include "Sorvan.Text/Utf16.h"
#include "Sorvan.Text/Utf8.h"

namespace Hovix {

using Sorvan::Utf8::AppendUtf8;
using Sorvan::Utf8::NextCodePoint;

// The conversions are the ones all three programs share; hovix keeps its
// wstring names for the Win32 calls.
std::wstring Utf8ToUtf16(std::string_view utf8) {
    const std::u16string units = Sorvan::Text::Utf8ToUtf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string Utf16ToUtf8(std::wstring_view utf16) {
    std::u16string units;
    units.reserve(utf16.size());
    // Each unit is narrowed to char16_t; with the 16-bit wchar_t of Windows the values pass
    // unchanged.
    for (wchar_t unit : utf16) units.push_back(static_cast<char16_t>(unit));
    return Sorvan::Text::Utf16ToUtf8(units);
}

std::string DecodeTextFile(std::string_view bytes) { return Sorvan::Text::DecodeTextFile(bytes); }

bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view TrimStart(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!IsWhiteSpace(NextCodePoint(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view Trim(std::string_view text) {
    text = TrimStart(text);
    std::size_t end = 0;  // just after the last character that is no white space
    std::size_t pos = 0;
    // NextCodePoint moves pos past each character, so end lands just after every character that is
    // not white space; for "ab  " end stops at 2 and the trailing blanks are cut.
    while (pos < text.size()) {
        if (!IsWhiteSpace(NextCodePoint(text, pos))) end = pos;
    }
    return text.substr(0, end);
}

bool IsBlank(std::string_view text) { return TrimStart(text).empty(); }

char32_t SimpleLower(char32_t c) { return Sorvan::Text::SimpleLower(c); }

std::string ToLowerInvariant(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) AppendUtf8(out, SimpleLower(NextCodePoint(text, pos)));
    return out;
}

bool EqualsAsciiNameIgnoreCase(std::string_view text, std::string_view asciiLowerName) {
    std::size_t pos = 0;
    for (const char want : asciiLowerName) {
        if (pos >= text.size()) return false;
        char32_t c = NextCodePoint(text, pos);
        // Only ASCII capitals and the long s are folded, so any other non-ASCII character cannot
        // match a name written in ASCII.
        if (c >= 'A' && c <= 'Z') c += 0x20;
        if (c == 0x017F) c = 's';  // the long s upper-cases to S
        if (c != static_cast<unsigned char>(want)) return false;
    }
    // Text shorter than the name has already failed inside the loop; text longer than the name
    // fails here.
    return pos == text.size();
}

}  // namespace Hovix
