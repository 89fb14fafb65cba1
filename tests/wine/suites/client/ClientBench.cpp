/*
 * Helpers shared by the client's end-to-end tests. They name the log paths under the local
 * application data folder, probe for a server of the daemon's pipe, pull a number out of the
 * client's output, and run the client either to its end or with its standard output watched. Held
 * keeps an open handle on a process id so the id cannot pass to another process while a test
 * looks, and ends that process when it is destroyed. TempFolder creates a uniquely named folder
 * when constructed and removes its entries and then the folder when destroyed. The registry
 * helpers read and delete the "Sorvan" value under the current user's Run key.
 */
#include "ClientBench.h"

#include <knownfolders.h>

#include <thread>

#include "support/Files.h"
#include "support/Names.h"
#include "support/Process.h"
#include "support/Text.h"
#include "support/Wait.h"

namespace ClientBench {

using Sorvan::WineTest::Narrow;
using Sorvan::WineTest::WaitUntil;

namespace {

std::wstring LocalAppDataW() { return Sorvan::WineTest::KnownFolder(FOLDERID_LocalAppData); }

}  // namespace

std::wstring DaemonLogPathW() { return LocalAppDataW() + L"\\sorvan\\sorvand.log"; }
std::string DaemonLogPath() { return Narrow(DaemonLogPathW()); }
std::string HovixLogPath() { return Narrow(LocalAppDataW() + L"\\hovix\\hovix.log"); }

bool PipeExists() {
    // With a 1 ms wait, success means an instance is free. Any failure other than file-not-found,
    // such as a timeout because every instance is busy, still means a server exists.
    if (WaitNamedPipeW(L"\\\\.\\pipe\\sorvan", 1)) return true;
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

// Looks only at the first occurrence of the prefix, and at least one digit must follow it
// directly. With prefix "pid ", "pid 1234)" gives 1234, while "pid x" and "pid 4294967296" give
// nothing.
std::optional<DWORD> NumberAfter(const std::string& text, std::string_view prefix) {
    const std::size_t at = text.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = at + prefix.size();
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    unsigned long long n = 0;
    // The loop stops once n passes the DWORD range, so at most one digit is added after that
    // point. The largest value reached, 4294967295*10+9, fits easily in 64 bits.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n <= 0xFFFFFFFFull; ++i) n = n * 10 + (text[i] - '0');
    if (n > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<DWORD>(n);
}

std::vector<DWORD> SessionProcessIds(const wchar_t* image) {
    std::vector<DWORD> ids;
    for (const Sorvan::WineTest::SessionProcess& p : Sorvan::WineTest::SessionProcesses(image)) ids.push_back(p.pid);
    return ids;
}

// The handle is null when the process has already gone or access is refused. In that case Valid,
// Running, ExitCode and ImagePath all report nothing.
Held::Held(DWORD pid)
    : pid_(pid),
      handle_(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid)) {}

Held::~Held() {
    // A process still running when the holder goes is terminated, so a test cannot leave it
    // behind.
    Kill();
    if (handle_ != nullptr) CloseHandle(handle_);
}

// A zero wait returns WAIT_TIMEOUT only while the process object is not yet signalled, that is,
// while the process still runs.
bool Held::Running() const { return handle_ != nullptr && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }

std::optional<DWORD> Held::ExitCode() const {
    DWORD code = 0;
    // Gives nothing while the process runs, so the pending-status code is never returned as an
    // exit code.
    if (handle_ == nullptr || Running() || !GetExitCodeProcess(handle_, &code)) return std::nullopt;
    return code;
}

std::wstring Held::ImagePath() const {
    wchar_t path[MAX_PATH * 4];
    // On input, size is the buffer's capacity in characters. On output, it is the length written
    // without the terminator, which the returned string uses.
    DWORD size = static_cast<DWORD>(sizeof path / sizeof path[0]);
    if (handle_ == nullptr || !QueryFullProcessImageNameW(handle_, 0, path, &size)) return {};
    return std::wstring(path, size);
}

bool Held::WaitForExit(std::chrono::milliseconds timeout) const {
    return WaitUntil([this] { return !Running(); }, timeout);
}

// Terminates with exit code 1, then waits up to the default 10 seconds for the process to be gone.
void Held::Kill() {
    if (Running()) {
        TerminateProcess(handle_, 1);
        WaitForExit();
    }
}

Sorvan::WineTest::ProcessResult RunClient(const std::wstring& exe, const std::vector<std::wstring>& args) {
    return Sorvan::WineTest::RunProgram(exe, args, kRunTimeout);
}

OutputClosing RunAndWatchOutput(const std::wstring& exe, const std::vector<std::wstring>& args,
                                std::chrono::milliseconds timeout) {
    OutputClosing r;
    HANDLE read = nullptr, write = nullptr;
    // The handles are made inheritable so the child can receive the write end as its standard
    // output and error.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &sa, 1 << 16)) return r;
    // Only the write end is meant for the client. The read end is taken back out of inheritance so
    // it stays this process's own.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = write;
    si.hStdError = write;
    std::wstring line = Sorvan::WineTest::BuildCommandLine(exe, args);
    PROCESS_INFORMATION pi{};
    r.started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                               &pi) != FALSE;
    // The pipe can report a broken pipe, meaning end of file, only once every writer has closed.
    // So this process must not keep a writer handle itself.
    CloseHandle(write);  // from here on only the client (and what it passed it to) holds it
    if (!r.started) {
        CloseHandle(read);
        return r;
    }
    CloseHandle(pi.hThread);
    // Drain while waiting, so a full pipe never blocks the client.
    auto drain = [&] {
        // Returns true only when the pipe is broken, meaning all writers are gone. It returns
        // false as soon as nothing is waiting to be read. Each read takes at most 4096 bytes, so a
        // larger backlog is taken in several rounds.
        for (;;) {
            DWORD avail = 0;
            if (!PeekNamedPipe(read, nullptr, 0, nullptr, &avail, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE;
            if (avail == 0) return false;
            char buf[4096];
            DWORD got = 0;
            if (!ReadFile(read, buf, avail < sizeof buf ? avail : sizeof buf, &got, nullptr))
                return GetLastError() == ERROR_BROKEN_PIPE;
            r.out.append(buf, got);
        }
    };
    // Sticky. A broken pipe seen while the client runs stays recorded even if later drains return
    // false.
    bool ended = false;
    WaitUntil([&] {
        ended = drain() || ended;
        return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
    }, kRunTimeout);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hProcess);
    // If end of file was already seen, no second wait happens. Otherwise draining goes on for up
    // to `timeout`, and closed stays false if a program the client started still holds the write
    // end.
    r.closed = ended || WaitUntil([&] { return drain(); }, timeout);
    CloseHandle(read);
    return r;
}

RunValue ReadRunValue() {
    RunValue v;
    HKEY key = nullptr;
    // Status starts as file-not-found, and a missing key or value leaves the status from these
    // calls in place.
    v.status = RegOpenKeyExW(HKEY_CURRENT_USER, RunKey, 0, KEY_QUERY_VALUE, &key);
    if (v.status != ERROR_SUCCESS) return v;
    DWORD size = 0;
    // The first query only learns the type and the size in bytes. Data is read only for string
    // types, so other types leave text empty.
    v.status = RegQueryValueExW(key, L"Sorvan", nullptr, &v.type, nullptr, &size);
    if (v.status == ERROR_SUCCESS && (v.type == REG_SZ || v.type == REG_EXPAND_SZ)) {
        // The size is in bytes; for example, 40 bytes become 20 characters.
        std::wstring text(size / sizeof(wchar_t), L'\0');
        v.status = RegQueryValueExW(key, L"Sorvan", nullptr, &v.type, reinterpret_cast<BYTE*>(text.data()), &size);
        text.resize(size / sizeof(wchar_t));
        // The stored size normally includes the terminating null, which is dropped here so the
        // comparison is on the bare text.
        if (!text.empty() && text.back() == L'\0') text.pop_back();
        v.text = text;
    }
    RegCloseKey(key);
    return v;
}

// The result is ignored, so deleting a value that is absent is harmless.
void DeleteRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, RunKey, L"Sorvan"); }

TempFolder::TempFolder() {
    // The path ends in a backslash so that names can be appended directly.
    path_ = Sorvan::WineTest::TempDir() + Sorvan::WineTest::UniqueNameW("sorvan-client") + L"\\";
    CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() {
    // Each listed entry is removed before the folder, because a folder with files in it cannot be
    // removed.
    for (const std::wstring& name : Sorvan::WineTest::EntryNames(path_)) Sorvan::WineTest::RemoveFile(path_ + name);
    RemoveDirectoryW(path_.c_str());
}

bool TempFolder::CopyIn(const std::wstring& from, const wchar_t* name) const {
    // FALSE lets the copy overwrite an existing file of that name.
    return CopyFileW(from.c_str(), (path_ + name).c_str(), FALSE) != FALSE;
}

bool TempFolder::Write(const wchar_t* name, std::string_view bytes) const {
    return Sorvan::WineTest::WriteFileBytes(path_ + name, bytes);
}

void TempFolder::Remove(const wchar_t* name) const { Sorvan::WineTest::RemoveFile(path_ + name); }

std::optional<std::string> TempFolder::Read(const wchar_t* name) const {
    return Sorvan::WineTest::ReadShared(path_ + name);
}

}  // namespace ClientBench
