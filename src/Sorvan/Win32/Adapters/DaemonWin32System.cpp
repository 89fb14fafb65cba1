/*
 * Implements the daemon's system interface on Win32, mostly by forwarding to the console,
 * log-file, listener and file adapters. The constructor routes runtime log lines to standard
 * output. Ctrl+C swaps a stored callback under one lock that the console's handler also takes. The
 * single-instance guard is a named semaphore with one count, taken with a zero wait.
 * RunOnLoopThread starts the loop thread, runs `alongside` on the caller, joins the thread, and
 * only then rethrows either side's exception.
 */
#include "Sorvan/Win32/Adapters/DaemonWin32System.h"

#include <windows.h>
#include <process.h>
#include <tlhelp32.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Win32/Adapters/DaemonConsole.h"
#include "Sorvan/Win32/Adapters/DisplayListener.h"
#include "Sorvan/Win32/Adapters/EventListener.h"
#include "Sorvan/Win32/Adapters/FileOps.h"
#include "Sorvan/Win32/Adapters/KnownFolders.h"
#include "Sorvan/Win32/Adapters/ThreadNaming.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"

namespace Sorvan::Win32 {
namespace {

// ---- Ctrl+C ----
// Never destroyed: the console may call in while the process ends.
std::mutex& CtrlLock() {
    static auto* const m = new std::mutex;
    return *m;
}
std::function<void()>& CtrlCallback() {
    static auto* const f = new std::function<void()>;
    return *f;
}
bool g_ctrlInstalled = false;  // under CtrlLock

// The console calls this on a thread of its own; holding CtrlLock means a SetCtrlCHandler that
// replaces the callback waits until a running call has finished.
BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT) return FALSE;  // Ctrl+Break and closing keep their default
    std::lock_guard guard(CtrlLock());
    try {
        if (CtrlCallback()) CtrlCallback()();
    } catch (...) {
        // nothing may leave the console's callback
    }
    return TRUE;  // the process goes on; the callback stops it in order
}

// ---- instance guard ----
class SemaphoreGuard final : public Runtime::IInstanceGuard {
public:
    explicit SemaphoreGuard(HANDLE h) : h_(h) {}
    ~SemaphoreGuard() override { CloseHandle(h_); }
    SemaphoreGuard(const SemaphoreGuard&) = delete;
    SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;
    // The destructor only closes the handle, so posting here returns the count to 1 and another
    // process's zero wait can succeed; a second call posts nothing.
    void Release() override {
        if (!released_) ReleaseSemaphore(h_, 1, nullptr);
        released_ = true;
    }

private:
    HANDLE h_;
    bool released_ = false;
};

// ---- loop thread ----
struct LoopThreadStart {
    // Points into RunOnLoopThread's frame; `failure` is written by the thread and read only after
    // the join.
    const std::function<void()>* body;
    std::exception_ptr failure;
};

unsigned __stdcall LoopThreadProc(void* arg) {
    auto* start = static_cast<LoopThreadStart*>(arg);
    try {
        (*start->body)();
    } catch (...) {
        // An exception cannot cross the thread's end, so it is kept and rethrown by
        // RunOnLoopThread after the wait.
        start->failure = std::current_exception();
    }
    return 0;
}

std::string ProfileFolderUtf8() { return WideToUtf8(KnownFolders::Profile()); }

void WriteLogLine(std::string_view line) { DaemonConsole::WriteOut(line); }

}  // namespace

DaemonWin32System::DaemonWin32System() {
    Runtime::SetLogSink(WriteLogLine);
    Config::SetProfileFolderProvider(ProfileFolderUtf8);
}

void DaemonWin32System::WriteErr(std::string_view line) { DaemonConsole::WriteErr(line); }

void DaemonWin32System::SetDpiAwareness() {
    // Looked up at run time: older systems lack it. Its result does not matter.
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return;
    const auto set = reinterpret_cast<SetContext>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (set != nullptr) set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

void DaemonWin32System::SetCtrlCHandler(std::function<void()> onCtrlC) {
    std::lock_guard guard(CtrlLock());
    CtrlCallback() = std::move(onCtrlC);
    // The handler is installed once; later calls only swap the callback, and a failed install is
    // tried again at the next call because the flag stays false.
    if (!g_ctrlInstalled) g_ctrlInstalled = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
}

std::unique_ptr<Runtime::IInstanceGuard> DaemonWin32System::TryAcquireInstanceGuard() {
    // Initial and maximum count are both 1; when another process already created the name, this
    // opens that same semaphore.
    HANDLE h = CreateSemaphoreW(nullptr, 1, 1, InstanceGuardName);
    if (h == nullptr)
        throw std::runtime_error("cannot open the instance semaphore: " + SystemErrorText(GetLastError()));
    // A zero wait takes the single count only when it is free; with another instance holding it,
    // the wait times out and null means "already running".
    if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) {
        CloseHandle(h);  // not taken, so nothing to release
        return nullptr;
    }
    return std::make_unique<SemaphoreGuard>(h);
}

void DaemonWin32System::OpenLog() { log_.Open(KnownFolders::DataFolder(), KnownFolders::LogFile()); }

void DaemonWin32System::CloseLog() { log_.Close(); }

bool DaemonWin32System::IsProcessRunning(std::string_view imageName) {
    const std::wstring wanted = Utf8ToWide(imageName);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        // Ordinal comparison ignoring case, of the whole snapshot name (-1: null-terminated)
        // against the whole wanted name; the loop stops at the first match.
        found = CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), static_cast<int>(wanted.size()), TRUE) ==
                CSTR_EQUAL;
    }
    CloseHandle(snapshot);
    return found;
}

// A daemon without window events or display notices would run on as if
// all were well: a listener that cannot start is a fatal start-up error.
void DaemonWin32System::StartEventListener(Runtime::RawEventQueue& queue) {
    if (!EventListener::Start(queue)) throw std::runtime_error("cannot start the window-event thread");
}
void DaemonWin32System::StopEventListener() { EventListener::Stop(); }
void DaemonWin32System::StartDisplayListener(Runtime::Inbox& inbox) {
    if (!DisplayListener::Start(inbox)) throw std::runtime_error("cannot start the display thread");
}
void DaemonWin32System::StopDisplayListener() { DisplayListener::Stop(); }

bool DaemonWin32System::WaitForListeners(std::chrono::milliseconds timeout) {
    // Each listener gets the full timeout in turn, so the call can take up to twice it; the second
    // wait runs even when the first fails.
    const auto ms = static_cast<std::uint32_t>(timeout.count());
    const bool events = EventListener::WaitForExit(ms);
    const bool display = DisplayListener::WaitForExit(ms);
    return events && display;
}

bool DaemonWin32System::FileExists(const std::string& path) {
    return FileOps::Exists(Utf8ToWide(path)) == FileState::Present;
}

void DaemonWin32System::RunOnLoopThread(const std::function<void()>& body, const std::function<void()>& alongside) {
    LoopThreadStart start{&body, nullptr};
    unsigned id = 0;
    // STACK_SIZE_PARAM_IS_A_RESERVATION makes LoopStackBytes the reserved size rather than the
    // committed one.
    const std::uintptr_t thread =
        _beginthreadex(nullptr, LoopStackBytes, LoopThreadProc, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    if (thread == 0)
        throw std::system_error(errno, std::generic_category(), "cannot start the window-manager thread");
    // The thread reads `start` and `body` on this frame: it is not left
    // before the thread has ended, whatever `alongside` does.
    std::exception_ptr alongsideFailure;
    try {
        alongside();
    } catch (...) {
        alongsideFailure = std::current_exception();
    }
    WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    // `alongside`'s exception wins: when both sides throw, the loop body's is dropped.
    if (alongsideFailure) std::rethrow_exception(alongsideFailure);
    if (start.failure) std::rethrow_exception(start.failure);
}

void DaemonWin32System::NameCurrentThread(std::string_view name) {
    Win32::NameCurrentThread(Utf8ToWide(name).c_str());
}

void DaemonWin32System::Sleep(std::chrono::milliseconds duration) {
    ::Sleep(static_cast<DWORD>(duration.count()));
}

}  // namespace Sorvan::Win32
