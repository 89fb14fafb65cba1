/*
 * Converts between Windows wide strings and UTF-8 by way of char16_t strings, using the Text
 * library's UTF-16 routines for the encoding work. It also turns a Win32 error code into a
 * one-line message.
 */
#include "Sorvan/Win32/Adapters/Text/WideText.h"

#include <windows.h>

#include "Sorvan.Text/Utf16.h"

namespace Sorvan::Win32 {

// Copied unit by unit so that no type punning is needed.
std::u16string WideToUnits(const wchar_t* text, std::size_t count) {
    // Each wchar_t is narrowed by static_cast; on Windows wchar_t is 16 bits wide, so no unit
    // changes.
    std::u16string units(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(text[i]);
    return units;
}

std::string WideToUtf8(const wchar_t* text, std::size_t count) { return Text::Utf16ToUtf8(WideToUnits(text, count)); }

std::string WideToUtf8(std::wstring_view text) { return WideToUtf8(text.data(), text.size()); }

std::wstring Utf8ToWide(std::string_view text) {
    const std::u16string units = Text::Utf8ToUtf16(text);
    // The iterator constructor copies the units back one by one, widening each to wchar_t.
    return std::wstring(units.begin(), units.end());
}

std::string SystemErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, which is why LocalFree follows. Language 0 lets the system choose the language.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // n counts the characters without the terminating null; when it is 0 the text stays empty.
    std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    // One line: line breaks inside become blanks, trailing ones and the full stop go.
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n') c = L' ';
    while (!text.empty() && (text.back() == L' ' || text.back() == L'.')) text.pop_back();
    // By here a message such as "Some text.\r\n" has become "Some text".
    std::string result = WideToUtf8(text);
    // The text is empty when the system had no message, or when the message held only blanks and
    // full stops.
    if (result.empty()) result = "error";
    return result + " (" + std::to_string(code) + ")";
}

}  // namespace Sorvan::Win32
