#include "Hovix/Text.h"

#include <cstddef>
#include <cstdint>

#include "Hovix/CaseTable.h"

namespace Hovix {
namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The next code point at `pos`; an ill-formed sequence yields U+FFFD once for
// its longest valid-looking beginning (the maximal subpart), as Windows and
// the usual decoders do.
char32_t NextCodePoint(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos++]);
    if (b0 < 0x80) return b0;
    int more = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        more = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        more = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        more = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return Replacement;
    }
    for (int i = 0; i < more; ++i) {
        if (pos >= s.size()) return Replacement;
        const auto b = static_cast<unsigned char>(s[pos]);
        if (i == 0 ? (b < lo || b > hi) : !IsContinuation(b)) return Replacement;
        cp = (cp << 6) | (b & 0x3F);
        ++pos;
    }
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = Replacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf8Clean(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) AppendUtf8(out, NextCodePoint(s, pos));
    return out;
}

// UTF-16 code units read from bytes in either byte order.
std::string DecodeUtf16Bytes(std::string_view s, bool bigEndian) {
    std::wstring units;
    units.reserve(s.size() / 2);
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const auto a = static_cast<unsigned char>(s[i]);
        const auto b = static_cast<unsigned char>(s[i + 1]);
        units += static_cast<wchar_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    std::string out = Utf16ToUtf8(units);
    if (s.size() % 2 != 0) AppendUtf8(out, Replacement);
    return out;
}

std::string DecodeUtf32Bytes(std::string_view s, bool bigEndian) {
    std::string out;
    for (std::size_t i = 0; i + 3 < s.size(); i += 4) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const auto byte = static_cast<unsigned char>(s[i + (bigEndian ? k : 3 - k)]);
            v = (v << 8) | byte;
        }
        AppendUtf8(out, static_cast<char32_t>(v));
    }
    if (s.size() % 4 != 0) AppendUtf8(out, Replacement);
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::wstring Utf8ToUtf16(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = NextCodePoint(utf8, pos);
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out += static_cast<wchar_t>(0xD800 + (v >> 10));
            out += static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::wstring_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const auto unit = static_cast<char32_t>(static_cast<std::uint32_t>(utf16[i]));
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size()) {
            const auto next = static_cast<char32_t>(static_cast<std::uint32_t>(utf16[i + 1]));
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, unit);  // a lone surrogate turns into U+FFFD there
    }
    return out;
}

std::string DecodeTextFile(std::string_view bytes) {
    if (StartsWith(bytes, std::string_view("\xFF\xFE\x00\x00", 4))) return DecodeUtf32Bytes(bytes.substr(4), false);
    if (StartsWith(bytes, std::string_view("\x00\x00\xFE\xFF", 4))) return DecodeUtf32Bytes(bytes.substr(4), true);
    if (StartsWith(bytes, "\xFF\xFE")) return DecodeUtf16Bytes(bytes.substr(2), false);
    if (StartsWith(bytes, "\xFE\xFF")) return DecodeUtf16Bytes(bytes.substr(2), true);
    if (StartsWith(bytes, "\xEF\xBB\xBF")) return Utf8Clean(bytes.substr(3));
    return Utf8Clean(bytes);
}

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
    while (pos < text.size()) {
        if (!IsWhiteSpace(NextCodePoint(text, pos))) end = pos;
    }
    return text.substr(0, end);
}

bool IsBlank(std::string_view text) { return TrimStart(text).empty(); }

char32_t SimpleLower(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    return CaseTable::Lower(c);
}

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
        if (c >= 'A' && c <= 'Z') c += 0x20;
        if (c == 0x017F) c = 's';  // the long s upper-cases to S
        if (c != static_cast<unsigned char>(want)) return false;
    }
    return pos == text.size();
}

}  // namespace Hovix
