/*
 * Converts between UTF-16 code units and UTF-8, and decodes small text files by their byte-order
 * mark. UTF-16 input passes through DecodeUnits, which joins surrogate pairs and turns any
 * unpaired half into U+FFFD. UTF-8 input is read with Utf8::NextCodePoint, which does the same for
 * broken sequences. DecodeTextFile picks UTF-32, UTF-16 or UTF-8 from the first bytes and adds
 * U+FFFD for a cut-off last unit.
 */
#include "Sorvan.Text/Utf16.h"

#include <cstdint>

#include "Sorvan.Text/Utf8.h"

namespace Sorvan::Text {
namespace {

constexpr char32_t Replacement = Utf8::ReplacementCharacter;
using Utf8::AppendUtf8;

// For example, U+1F600 minus 0x10000 is 0xF600, which gives the high half 0xD800 + 0x3D = 0xD83D
// and the low half 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

template <class Next>
std::string DecodeUnits(std::size_t count, Next unitAt) {
    // unitAt(k) gives the k-th 16-bit code unit.
    std::string out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const char32_t u = unitAt(k);
        // A high half pairs only with the unit right after it. A high half at the end, or a low
        // half on its own, reaches the replacement branch below.
        if (IsHigh(u) && k + 1 < count && IsLow(unitAt(k + 1))) {
            const char32_t lowUnit = unitAt(k + 1);
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lowUnit - 0xDC00));
            ++k;
        } else if (IsSurrogate(u)) {
            AppendUtf8(out, Replacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    return DecodeUnits(text.size(), [&](std::size_t k) { return static_cast<char32_t>(text[k]); });
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // A code point never takes more UTF-16 units than UTF-8 bytes, and each invalid byte gives one
    // unit, so text.size() is enough room.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) AppendUtf16(out, Utf8::NextCodePoint(text, i));
    return out;
}

std::string DecodeTextFile(std::string_view bytes) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const auto starts = [&](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < mark.size()) return false;
        std::size_t k = 0;
        for (unsigned char m : mark)
            if (b(k++) != m) return false;
        return true;
    };
    // The four-byte marks are checked first because the two-byte UTF-16 little-endian mark is a
    // prefix of the UTF-32 little-endian one.
    if (starts({0xFF, 0xFE, 0x00, 0x00}) || starts({0x00, 0x00, 0xFE, 0xFF})) {
        const bool little = b(0) == 0xFF;
        std::string out;
        std::size_t k = 4;
        for (; k + 4 <= bytes.size(); k += 4) {
            const std::uint32_t v = little
                ? (std::uint32_t{b(k)} | std::uint32_t{b(k + 1)} << 8 | std::uint32_t{b(k + 2)} << 16 | std::uint32_t{b(k + 3)} << 24)
                : (std::uint32_t{b(k + 3)} | std::uint32_t{b(k + 2)} << 8 | std::uint32_t{b(k + 1)} << 16 | std::uint32_t{b(k)} << 24);
            AppendUtf8(out, (v > 0x10FFFF || IsSurrogate(v)) ? Replacement : static_cast<char32_t>(v));
        }
        // For example, 7 bytes leave no whole unit after the 4-byte mark, so the result is one
        // U+FFFD.
        if (k < bytes.size()) AppendUtf8(out, Replacement);  // a cut-off last unit
        return out;
    }
    if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
        const bool little = b(0) == 0xFF;
        const std::size_t units = (bytes.size() - 2) / 2;
        std::string out = DecodeUnits(units, [&](std::size_t k) {
            const std::size_t at = 2 + 2 * k;
            return static_cast<char32_t>(little ? (b(at) | b(at + 1) << 8) : (b(at + 1) | b(at) << 8));
        });
        // An odd number of bytes after the mark leaves half a unit, which becomes one U+FFFD after
        // the decoded units.
        if ((bytes.size() - 2) % 2 != 0) AppendUtf8(out, Replacement);
        return out;
    }
    std::string_view body = bytes;
    if (starts({0xEF, 0xBB, 0xBF})) body.remove_prefix(3);
    // Re-encode so that broken UTF-8 reaches callers as U+FFFD.
    std::string out;
    out.reserve(body.size());
    std::size_t i = 0;
    while (i < body.size()) AppendUtf8(out, Utf8::NextCodePoint(body, i));
    return out;
}

}  // namespace Sorvan::Text
