/*
 * Converts between UTF-16 and UTF-8, and decodes text-file bytes according to their byte-order
 * mark; ill-formed input becomes U+FFFD instead of failing. NextUtf8 validates and decodes UTF-8,
 * DecodeUnits pairs UTF-16 surrogates, and AppendUtf8 and AppendUtf16 encode the resulting
 * scalars.
 */
#include "Sorvan/Win32/Utf16.h"

#include <cstdint>

namespace Sorvan::Win32 {
namespace {

constexpr char32_t Replacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
    // One to four bytes are used, by range. For example, U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 = 3
    // with 0xC0 gives 0xC3, and 0xE9 & 0x3F = 0x29 with 0x80 gives 0xA9.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // For example, U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 = 0x3D gives 0xD83D, and the
        // low 10 bits 0x200 give 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Decodes one UTF-8 scalar at text[i]; on an ill-formed sequence yields
// U+FFFD and consumes its maximal well-formed prefix (at least one byte).
char32_t NextUtf8(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int need;
    char32_t cp;
    // Narrowing the second byte rejects overlong forms (after E0 it must be at least A0; after F0,
    // at least 90), UTF-8 encoded surrogates (after ED it must be at most 9F), and values past
    // U+10FFFF (after F4, at most 8F).
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1; cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2; cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3; cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A continuation byte, C0, C1 or F5 to FF cannot start a sequence, so only that byte is
        // consumed.
        ++i;
        return Replacement;
    }
    ++i;
    for (int k = 0; k < need; ++k) {
        // The bytes read so far stay consumed, but the offending byte does not. For example, E2 82
        // 41 yields U+FFFD and then 'A'.
        if (i >= text.size()) return Replacement;
        const auto b = static_cast<unsigned char>(text[i]);
        const unsigned char min = k == 0 ? lo : 0x80;
        const unsigned char max = k == 0 ? hi : 0xBF;
        if (b < min || b > max) return Replacement;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

template <class Next>
std::string DecodeUnits(std::size_t count, Next unitAt) {
    // unitAt(k) gives the k-th 16-bit code unit.
    std::string out;
    // Every unit yields at least one byte, so count is a lower bound on the output size.
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const char32_t u = unitAt(k);
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and both units
        // are consumed.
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
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) AppendUtf16(out, NextUtf8(text, i));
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
    // UTF-32 marks are tested first, because FF FE 00 00 also begins with the UTF-16 little-endian
    // mark.
    if (starts({0xFF, 0xFE, 0x00, 0x00}) || starts({0x00, 0x00, 0xFE, 0xFF})) {
        const bool little = b(0) == 0xFF;
        std::string out;
        std::size_t k = 4;
        for (; k + 4 <= bytes.size(); k += 4) {
            const std::uint32_t v = little
                ? (std::uint32_t{b(k)} | std::uint32_t{b(k + 1)} << 8 | std::uint32_t{b(k + 2)} << 16 | std::uint32_t{b(k + 3)} << 24)
                : (std::uint32_t{b(k + 3)} | std::uint32_t{b(k + 2)} << 8 | std::uint32_t{b(k + 1)} << 16 | std::uint32_t{b(k)} << 24);
            // Values beyond U+10FFFF and surrogate values are not scalars, so each becomes U+FFFD.
            AppendUtf8(out, (v > 0x10FFFF || IsSurrogate(v)) ? Replacement : static_cast<char32_t>(v));
        }
        if (k < bytes.size()) AppendUtf8(out, Replacement);  // a cut-off last unit
        return out;
    }
    if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
        const bool little = b(0) == 0xFF;
        // An odd trailing byte is left out of the units and becomes a single U+FFFD at the end.
        const std::size_t units = (bytes.size() - 2) / 2;
        std::string out = DecodeUnits(units, [&](std::size_t k) {
            const std::size_t at = 2 + 2 * k;
            return static_cast<char32_t>(little ? (b(at) | b(at + 1) << 8) : (b(at + 1) | b(at) << 8));
        });
        if ((bytes.size() - 2) % 2 != 0) AppendUtf8(out, Replacement);
        return out;
    }
    std::string_view body = bytes;
    // Without any mark the bytes are read as UTF-8; a UTF-8 mark is dropped.
    if (starts({0xEF, 0xBB, 0xBF})) body.remove_prefix(3);
    // Re-encode so that broken UTF-8 reaches callers as U+FFFD.
    std::string out;
    out.reserve(body.size());
    std::size_t i = 0;
    while (i < body.size()) AppendUtf8(out, NextUtf8(body, i));
    return out;
}

}  // namespace Sorvan::Win32
