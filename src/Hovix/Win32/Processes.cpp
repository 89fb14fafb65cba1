#include "Hovix/Win32/Processes.h"

#include <windows.h>

#include <memory>
#include <thread>
#include <utility>

#include "Hovix/Text.h"
#include "Hovix/Win32/Files.h"

namespace Hovix::Win32 {
namespace {

// A text from a call that fills a buffer of n characters and returns its
// length, or the size it needs when the buffer is too small; "" on failure.
template <class Fill>
std::wstring Grown(Fill fill) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (int tries = 0; tries < 8; ++tries) {
        const UINT n = static_cast<UINT>(fill(buffer.data(), static_cast<UINT>(buffer.size())));
        if (n == 0) return {};
        // GetModuleFileNameW cuts the text and returns the buffer's size.
        if (n < buffer.size()) return buffer.substr(0, n);
        buffer.resize(n > buffer.size() ? n : buffer.size() * 2);
    }
    return {};
}

void CALLBACK RunWork(PTP_CALLBACK_INSTANCE, void* context) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(context));
    try {
        (*work)();
    } catch (...) {
        // A work item has nobody to report to.
    }
}

}  // namespace

SearchFolders DirectStarter::Folders() {
    SearchFolders folders;
    folders.Own = Utf16ToUtf8(FolderOf(Grown([](wchar_t* b, UINT n) { return GetModuleFileNameW(nullptr, b, n); })));
    folders.System = Utf16ToUtf8(Grown(GetSystemDirectoryW));
    const std::wstring windows = Grown(GetWindowsDirectoryW);
    // There is no call for the 16-bit system folder; it is "System" there.
    if (!windows.empty()) folders.System16 = Utf16ToUtf8(JoinPath(windows, L"System"));
    folders.Windows = Utf16ToUtf8(windows);
    folders.Path = Utf16ToUtf8(Grown([](wchar_t* b, UINT n) { return GetEnvironmentVariableW(L"PATH", b, n); }));
    return folders;
}

bool DirectStarter::IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToUtf16(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string DirectStarter::NotFoundMessage() { return SystemMessage(ERROR_FILE_NOT_FOUND); }

ProcessStarter::Outcome DirectStarter::Start(const std::optional<std::string>& application,
                                             const std::string& commandLine) {
    const std::wstring program = application ? Utf8ToUtf16(*application) : std::wstring();
    std::wstring line = Utf8ToUtf16(commandLine);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Not inherited: a child must not keep hovix's log file open.
    if (!CreateProcessW(application ? program.c_str() : nullptr, line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return {Outcome::Kind::Failed, SystemMessage(GetLastError())};
    if (pi.hThread != nullptr) CloseHandle(pi.hThread);
    if (pi.hProcess == nullptr) return {Outcome::Kind::NoProcess, {}};
    // A hotkey is the user's last input, so hovix may set the foreground
    // now; the program it starts for the chord (sorvan, which asks the
    // daemon to focus a window) may then too. Without this Windows refuses
    // it, and only a taskbar button flashes.
    AllowSetForegroundWindow(pi.dwProcessId);
    CloseHandle(pi.hProcess);
    return {Outcome::Kind::Started, {}};
}

void SystemThreadPool::Queue(std::function<void()> work) {
    auto item = std::make_unique<std::function<void()>>(std::move(work));
    if (TrySubmitThreadpoolCallback(RunWork, item.get(), nullptr)) {
        item.release();  // RunWork owns it now
        return;
    }
    // No pool item to be had: a thread of its own does the same.
    std::thread([item = std::move(item)] {
        try {
            (*item)();
        } catch (...) {
        }
    }).detach();
}

}  // namespace Hovix::Win32
