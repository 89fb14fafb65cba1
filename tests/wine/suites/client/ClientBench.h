#pragma once
// What the client's end-to-end tests need: running sorvan.exe (the built one
// or a copy in a folder of its own), holding the processes it starts so that
// each test ends them all, the expected paths, and raw registry access.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/Files.h"
#include "support/Process.h"

namespace ClientBench {

using namespace std::chrono_literals;
// Reads the daemon's log while it writes it.
using Sorvan::WineTest::ReadShared;

inline constexpr std::chrono::milliseconds kRunTimeout{30000};
inline constexpr const wchar_t* RunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The client's log paths as it should name them, UTF-8.
std::string DaemonLogPath();
std::string HovixLogPath();
std::wstring DaemonLogPathW();

// Whether a server of "\\.\pipe\sorvan" exists.
bool PipeExists();

// The number in `text` right after `prefix` (e.g. "sorvand started (pid ").
std::optional<DWORD> NumberAfter(const std::string& text, std::string_view prefix);

// The processes of that image name (e.g. L"hovix.exe") in this log-on session.
std::vector<DWORD> SessionProcessIds(const wchar_t* image);

// A process held by handle, so that its id stays its own while the test looks.
class Held {
public:
    explicit Held(DWORD pid);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    bool Valid() const { return handle_ != nullptr; }
    DWORD Pid() const { return pid_; }
    bool Running() const;
    std::optional<DWORD> ExitCode() const;
    std::wstring ImagePath() const;
    bool WaitForExit(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;
    void Kill();

private:
    DWORD pid_;
    HANDLE handle_;
};

// sorvan.exe with these arguments, run to its end.
Sorvan::WineTest::ProcessResult RunClient(const std::wstring& exe, const std::vector<std::wstring>& args);

// Runs the client with a standard output of the test's own and tells whether
// that output was closed by everyone (end of file) within `timeout` after the
// client ended: a program the client started must not keep it open.
struct OutputClosing {
    bool started = false;
    DWORD exitCode = 0;
    std::string out;
    bool closed = false;
};
OutputClosing RunAndWatchOutput(const std::wstring& exe, const std::vector<std::wstring>& args,
                                std::chrono::milliseconds timeout);

// The raw autostart value.
struct RunValue {
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    std::wstring text;
};
RunValue ReadRunValue();
void DeleteRunValue();

// A folder of its own under the temporary folder, removed with its files.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return path_; }  // with a trailing backslash
    bool CopyIn(const std::wstring& from, const wchar_t* name) const;
    bool Write(const wchar_t* name, std::string_view bytes) const;
    void Remove(const wchar_t* name) const;
    std::optional<std::string> Read(const wchar_t* name) const;

private:
    std::wstring path_;
};

}  // namespace ClientBench
