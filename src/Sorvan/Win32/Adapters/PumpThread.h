#pragma once
// A listener thread with a message loop that another thread can stop by
// posting WM_QUIT. The thread makes its message queue before it publishes
// its id, and a stop that comes before the id is published is remembered,
// so no stop is ever lost. A starter that must not go on before the thread
// listens waits for the thread to mark itself ready.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Sorvan::Win32 {

class PumpThread {
public:
    using Body = unsigned(__stdcall*)(void*);

    PumpThread() = default;
    PumpThread(const PumpThread&) = delete;
    PumpThread& operator=(const PumpThread&) = delete;

    // Runs `prepare` and starts body on a new thread, unless an earlier
    // thread of this object still runs; false then, or when creation failed.
    template <class Prepare>
    bool Start(Body body, Prepare&& prepare) {
        std::lock_guard guard(lock_);
        if (RunningLocked()) return false;
        prepare();
        return StartLocked(body);
    }

    // On the thread itself, first thing: make the message queue, publish the id.
    void Publish();
    // On the thread, before entering its loop: a stop came before the id was known.
    bool StopRequested() const { return stop_.load(); }
    // On the thread, once what it listens with exists (or could not be made).
    void MarkReady();
    // From the starter: true when the thread of the latest Start has marked
    // itself ready within the time-out.
    bool WaitUntilReady(std::uint32_t timeoutMs);
    // How long a listener's start waits for that. A first window of a process
    // takes the system a moment (under Wine about 0.1 s, longer on a loaded
    // machine); past this, start-up goes on.
    static constexpr std::uint32_t ReadyLimitMs = 5000;
    // Runs the thread's message loop until WM_QUIT (or a GetMessageW error).
    static void RunMessageLoop();

    // From any thread: ends the loop. Calling it twice is harmless.
    void RequestStop();
    // True when the thread has ended within the time-out, or never started.
    bool WaitForExit(std::uint32_t timeoutMs);
    // 0 until the thread has published its id; kept after the thread ended.
    std::uint32_t ThreadId() const { return threadId_.load(); }
    bool Running();

private:
    bool RunningLocked();
    bool StartLocked(Body body);

    std::mutex lock_;
    HANDLE thread_ = nullptr;
    HANDLE ready_ = nullptr;  // manual-reset, lowered by every start; kept for the object's life
    std::atomic<std::uint32_t> threadId_{0};
    std::atomic<bool> stop_{false};
};

}  // namespace Sorvan::Win32
