/*
 * Copies text onto one visible line: printable ASCII passes byte for byte, any other byte starts a
 * code point decoded by Utf8::NextCodePoint, control points are escaped and the rest re-encoded,
 * so ill-formed bytes leave as U+FFFD.
 */
#include "Sorvan.Text/VisibleText.h"

#include "Sorvan.Text/Utf8.h"

namespace Sorvan::Text {
namespace {

constexpr bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string VisibleText(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b >= 0x20 && b < 0x7F) {  // the common case, byte for byte
            out.push_back(text[pos++]);
            continue;
        }
        const char32_t c = Utf8::NextCodePoint(text, pos);
        if (IsControl(c)) {
            out += "\\u00";
            out.push_back(Hex[(c >> 4) & 0xF]);
            out.push_back(Hex[c & 0xF]);
        } else {
            Utf8::AppendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace Sorvan::Text
