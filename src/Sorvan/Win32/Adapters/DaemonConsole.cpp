/*
 * Sends single lines to the current standard output or error handle and reads the process's
 * command line. WriteLine adds CR LF, then under one process-wide lock asks whether the handle is
 * a console. A console gets the text converted to UTF-16 through WriteConsoleW, and anything else
 * gets the UTF-8 bytes through WriteFile. Both paths loop until the line is written, since a write
 * may take only part of it.
 */
#include "Sorvan/Win32/Adapters/DaemonConsole.h"

#include <windows.h>
#include <shellapi.h>

#include <mutex>

#include "Sorvan/Win32/Adapters/Win32Util.h"

namespace Sorvan::Win32 {
namespace {

// Both streams may point at the same log file: one lock keeps their lines apart.
std::mutex& ConsoleLock() {
    static std::mutex m;
    return m;
}

void WriteLine(DWORD which, std::string_view line) {
    std::string text(line);
    text.append("\r\n");
    std::lock_guard guard(ConsoleLock());
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle; a redirected file or pipe fails it and
    // falls through to the byte path.
    if (GetConsoleMode(h, &mode)) {
        const std::wstring wide = Utf8ToWide(text);
        const wchar_t* p = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(left > 8192 ? 8192 : left);
            // A write that reports zero characters stops the loop rather than spinning, and the
            // rest of the line is dropped.
            if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) return;
            p += written;
            left -= written;
        }
        return;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(left > (1u << 20) ? (1u << 20) : left);
        if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return;
        p += written;
        left -= written;
    }
}

}  // namespace

void DaemonConsole::WriteOut(std::string_view line) { WriteLine(STD_OUTPUT_HANDLE, line); }
void DaemonConsole::WriteErr(std::string_view line) { WriteLine(STD_ERROR_HANDLE, line); }

std::vector<std::string> DaemonConsole::Arguments() {
    std::vector<std::string> args;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return args;
    // Starting at 1 skips the program name.
    for (int i = 1; i < argc; ++i) args.push_back(WideToUtf8(std::wstring_view(argv[i])));
    LocalFree(argv);
    return args;
}

}  // namespace Sorvan::Win32
