#pragma once
// Small conversions at the Win32 boundary: handles and texts.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Sorvan/Core/Types.h"
#include "Sorvan/Win32/Utf16.h"

namespace Sorvan::Win32 {

inline HWND ToHwnd(WindowHandle h) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)); }
inline WindowHandle FromHwnd(HWND h) { return static_cast<WindowHandle>(reinterpret_cast<std::intptr_t>(h)); }
inline HMONITOR ToHmonitor(MonitorHandle h) { return reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(h)); }
inline MonitorHandle FromHmonitor(HMONITOR h) { return static_cast<MonitorHandle>(reinterpret_cast<std::intptr_t>(h)); }

// wchar_t is one UTF-16 code unit on Windows; copied unit by unit so that no
// type punning is needed.
inline std::string WideToUtf8(const wchar_t* text, std::size_t count) {
    std::u16string units(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(text[i]);
    return Utf16ToUtf8(units);
}
inline std::string WideToUtf8(std::wstring_view text) { return WideToUtf8(text.data(), text.size()); }

inline std::wstring Utf8ToWide(std::string_view text) {
    const std::u16string units = Utf8ToUtf16(text);
    return std::wstring(units.begin(), units.end());
}

inline std::u16string WideToUnits(const wchar_t* text, std::size_t count) {
    std::u16string units(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(text[i]);
    return units;
}

}  // namespace Sorvan::Win32
