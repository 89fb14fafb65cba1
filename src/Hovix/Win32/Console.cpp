/*
 * Console is the process-wide Output. Write adds CR LF and takes the lock. It then picks the log
 * file if UseFile set one, or else the standard handle. It writes UTF-16 when GetConsoleMode
 * succeeds on that handle and raw UTF-8 bytes otherwise. Both helper loops keep writing until the
 * buffer is out, or stop early when a write fails or writes nothing.
 */
#include "Hovix/Win32/Console.h"

#include <string>

#include "Hovix/Text.h"

namespace Hovix::Win32 {
namespace {

void WriteBytes(HANDLE h, const char* p, std::size_t left) {
    while (left > 0) {
        DWORD written = 0;
        // At most 1 MiB goes to each WriteFile call; a failed or empty write drops the rest of the
        // line.
        const DWORD chunk = static_cast<DWORD>(left > (1u << 20) ? (1u << 20) : left);
        if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return;
        p += written;
        left -= written;
    }
}

void WriteUnits(HANDLE h, const wchar_t* p, std::size_t left) {
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(left > 8192 ? 8192 : left);
        if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) return;
        p += written;
        left -= written;
    }
}

}  // namespace

Console& Console::Instance() {
    // Created on first use and never deleted, so no destructor runs while other threads still
    // write.
    static Console* console = new Console();
    return *console;
}

void Console::PutOut(std::string_view line) { Write(STD_OUTPUT_HANDLE, line); }
void Console::PutErr(std::string_view line) { Write(STD_ERROR_HANDLE, line); }

TimeOfDay Console::Now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return TimeOfDay{t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void Console::UseFile(HANDLE file) {
    std::lock_guard guard(lock_);
    file_ = file;
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    SetStdHandle(STD_ERROR_HANDLE, file);
}

void Console::Write(DWORD which, std::string_view line) {
    // The line end is added before the lock, so the whole line goes out in one locked sequence of
    // writes.
    std::string text(line);
    text += "\r\n";
    std::lock_guard guard(lock_);
    // Once UseFile has run, the file wins for both streams, so output and errors land in the same
    // file.
    HANDLE h = file_ != nullptr ? file_ : GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        const std::wstring wide = Utf8ToUtf16(text);
        WriteUnits(h, wide.data(), wide.size());
    } else {
        // Unbuffered: every line is in the file as soon as it is written.
        WriteBytes(h, text.data(), text.size());
    }
}

}  // namespace Hovix::Win32
