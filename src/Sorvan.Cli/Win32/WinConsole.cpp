/*
 * Writes UTF-8 text to standard output or error with no buffering of its own. A console handle
 * gets the text converted to UTF-16 and written with WriteConsoleW; any other handle, such as a
 * file or pipe, gets the bytes unchanged through WriteFile. One mutex serves both streams, so
 * output and error writes never overlap.
 */
#include "Sorvan.Cli/Win32/WinConsole.h"

#include <windows.h>

#include <string>

#include "Sorvan.Cli/Win32/WinText.h"

namespace Sorvan::Cli::Win32 {
namespace {

// Unbuffered: each call reaches the handle at once, so a reader of a pipe
// sees every line as soon as it is written.
bool WriteTo(DWORD which, std::string_view utf8) {
    HANDLE h = GetStdHandle(which);
    // A process started without standard handles has nothing to write to, and this reports false.
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    // Empty text succeeds before any conversion or system call.
    if (utf8.empty()) return true;
    DWORD mode = 0;
    // GetConsoleMode succeeds only on console handles, which is what picks the UTF-16 path.
    if (GetConsoleMode(h, &mode)) {
        const std::wstring wide = ToUtf16(utf8);
        const wchar_t* p = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(left > 8192 ? 8192 : left);
            // A write that reports zero units is treated as a failure, so the loop cannot spin
            // without progress.
            if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) return false;
            p += written;
            left -= written;
        }
        return true;
    }
    const char* p = utf8.data();
    std::size_t left = utf8.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(left > (1u << 20) ? (1u << 20) : left);
        if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        left -= written;
    }
    return true;
}

}  // namespace

bool WinConsole::WriteOut(std::string_view utf8) {
    // The same lock also guards WriteErr, so a line on one stream is never cut into by the other.
    std::lock_guard guard(lock_);
    return WriteTo(STD_OUTPUT_HANDLE, utf8);
}

bool WinConsole::WriteErr(std::string_view utf8) {
    std::lock_guard guard(lock_);
    return WriteTo(STD_ERROR_HANDLE, utf8);
}

}  // namespace Sorvan::Cli::Win32
