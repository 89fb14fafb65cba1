#include "Hovix/Win32/Host.h"

#include <mutex>

#include "Hovix/Text.h"
#include "Hovix/Win32/HotkeyListener.h"

namespace Hovix::Win32 {
namespace {

// Set by the Ctrl+C handler. The handler may still run while the event is
// closed at shutdown, so both take this lock.
std::mutex g_quitLock;
HANDLE g_quit = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    std::lock_guard guard(g_quitLock);
    if (g_quit != nullptr) SetEvent(g_quit);
    return TRUE;  // handled: the console does not end the process
}

}  // namespace

WindowsHost::WindowsHost() : runner_(starter_, pool_, Console::Instance()) {}

GuardResult WindowsHost::TakeInstanceGuard() {
    guard_ = CreateSemaphoreW(nullptr, 1, 1, L"Local\\hovix-instance");
    if (guard_ == nullptr) return {GuardResult::Kind::Failed, SystemMessage(GetLastError())};
    if (WaitForSingleObject(guard_, 0) == WAIT_OBJECT_0) return {GuardResult::Kind::Taken, {}};
    CloseHandle(guard_);
    guard_ = nullptr;
    return {GuardResult::Kind::Held, {}};
}

std::string WindowsHost::SendOutputToLog() {
    const std::wstring folder = JoinPath(LocalAppDataFolder(), L"hovix");
    if (!EnsureFolder(folder))
        return "cannot create the folder " + Utf16ToUtf8(folder) + ": " + SystemMessage(GetLastError());
    const std::wstring path = JoinPath(folder, L"hovix.log");
    // Created anew; others may read it while hovix writes.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "cannot open the log file " + Utf16ToUtf8(path) + ": " + SystemMessage(GetLastError());
    Console::Instance().UseFile(file);
    return {};
}

void WindowsHost::StartListener(std::vector<HotkeyBinding> bindings) {
    HotkeyListener::Start(std::move(bindings), runner_, Console::Instance());
}

std::string WindowsHost::WatchConfig() {
    const std::wstring folder = FolderOf(Utf8ToUtf16(files_.DefaultPath()));
    if (!EnsureFolder(folder))
        return "cannot create the folder " + Utf16ToUtf8(folder) + ": " + SystemMessage(GetLastError());
    reloader_ = std::make_unique<ConfigReloader>(files_, Console::Instance(), [](std::vector<HotkeyBinding> list) {
        HotkeyListener::Apply(std::move(list));
    });
    timer_ = std::make_unique<PoolTimer>([this] { reloader_->Reload(); });
    if (!timer_->Created()) return "cannot watch " + Utf16ToUtf8(folder) + ": " + SystemMessage(GetLastError());
    debounce_ = std::make_unique<ReloadDebounce>(*timer_);
    watcher_ = std::make_unique<FolderWatcher>();
    const std::string problem = watcher_->Start(folder, *debounce_);
    if (!problem.empty()) return "cannot watch " + Utf16ToUtf8(folder) + ": " + problem;
    return {};
}

std::string WindowsHost::ArmQuit() {
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (quit == nullptr) return "cannot create the quit event \xE2\x80\x94 " + SystemMessage(GetLastError());
    {
        std::lock_guard guard(g_quitLock);
        g_quit = quit;
    }
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    return {};
}

std::string WindowsHost::WaitForQuit() {
    HANDLE quit = nullptr;
    {
        std::lock_guard guard(g_quitLock);
        quit = g_quit;
    }
    if (WaitForSingleObject(quit, INFINITE) == WAIT_FAILED)
        return "cannot wait for Ctrl+C \xE2\x80\x94 " + SystemMessage(GetLastError());
    return {};
}

void WindowsHost::Shutdown() {
    HotkeyListener::Stop();
    // A grace for the pump thread to let go of the hotkeys and its window;
    // it is not joined.
    HotkeyListener::WaitEnded(std::chrono::milliseconds(100));
    {
        std::lock_guard guard(g_quitLock);
        if (g_quit != nullptr) CloseHandle(g_quit);
        g_quit = nullptr;
    }
    watcher_.reset();
    timer_.reset();  // after the watcher, which restarts it
    if (guard_ != nullptr) CloseHandle(guard_);  // the count is not given back
    guard_ = nullptr;
}

}  // namespace Hovix::Win32
