#include "Sorvan/Win32/Adapters/PumpThread.h"

#include <process.h>

namespace Sorvan::Win32 {

bool PumpThread::RunningLocked() {
    return thread_ != nullptr && WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT;
}

bool PumpThread::Running() {
    std::lock_guard guard(lock_);
    return RunningLocked();
}

bool PumpThread::StartLocked(Body body) {
    if (thread_ != nullptr) {
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    stop_.store(false);
    threadId_.store(0);
    if (ready_ == nullptr) ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ready_ == nullptr) return false;
    ResetEvent(ready_);
    const std::uintptr_t h = _beginthreadex(nullptr, 0, body, this, 0, nullptr);
    if (h == 0) return false;
    thread_ = reinterpret_cast<HANDLE>(h);
    return true;
}

void PumpThread::Publish() {
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // creates the queue
    threadId_.store(GetCurrentThreadId());
}

void PumpThread::MarkReady() {
    // Set before the thread starts and never replaced, so it needs no lock here.
    SetEvent(ready_);
}

bool PumpThread::WaitUntilReady(std::uint32_t timeoutMs) {
    HANDLE h;
    {
        std::lock_guard guard(lock_);
        if (ready_ == nullptr) return false;
        h = ready_;
    }
    return WaitForSingleObject(h, timeoutMs) == WAIT_OBJECT_0;
}

void PumpThread::RunMessageLoop() {
    MSG msg;
    // 0 is WM_QUIT; -1 (an invalid argument, which these arguments never are)
    // ends the loop too rather than spinning on it.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void PumpThread::RequestStop() {
    // The flag first: a thread that publishes its id after this read sees it.
    stop_.store(true);
    if (const std::uint32_t id = threadId_.load(); id != 0) PostThreadMessageW(id, WM_QUIT, 0, 0);
}

bool PumpThread::WaitForExit(std::uint32_t timeoutMs) {
    HANDLE h;
    {
        std::lock_guard guard(lock_);
        h = thread_;
        if (h == nullptr) return true;
        // A duplicate keeps the wait valid should Start replace the handle meanwhile.
        if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &h, SYNCHRONIZE, FALSE, 0)) return false;
    }
    const bool ended = WaitForSingleObject(h, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

}  // namespace Sorvan::Win32
