/*
 * Records win events from a dedicated hook thread. The constructor starts that thread, which
 * installs the hook, publishes its result and id under the shared mutex, then runs a message loop
 * in which OnEvent appends records and signals the condition variable. The constructor blocks
 * until that setup is published. Readers copy or scan the same vector under the same lock. Mark
 * and WaitFor pair up so a test sees only events after a step. The destructor ends the loop with
 * WM_QUIT and joins.
 */
#include "support/WinEventRecorder.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Sorvan::WineTest {

struct WinEventRecorder::State {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<WinEventRecord> events;
    // Set once the hook thread has tried to install, whether or not it succeeded.
    bool ready = false;
    bool installed = false;
    // Where the destructor posts WM_QUIT.
    DWORD threadId = 0;
    std::thread thread;
};

namespace {
// The hook callback runs on the thread that installed the hook.
thread_local WinEventRecorder::State* t_state = nullptr;

void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG objectId, LONG childId, DWORD, DWORD) {
    // Null on any other thread, and after the hook thread's loop has ended.
    auto* s = t_state;
    if (s == nullptr) return;
    {
        std::lock_guard<std::mutex> l(s->lock);
        s->events.push_back(WinEventRecord{event, hwnd, objectId, childId});
    }
    s->changed.notify_all();
}
}  // namespace

WinEventRecorder::WinEventRecorder(DWORD minEvent, DWORD maxEvent) : state_(std::make_unique<State>()) {
    State* s = state_.get();
    s->thread = std::thread([s, minEvent, maxEvent] {
        t_state = s;
        MSG m;
        PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the queue exists before anyone posts to it
        HWINEVENTHOOK hook = SetWinEventHook(minEvent, maxEvent, nullptr, OnEvent, 0, 0,
                                             WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
        {
            std::lock_guard<std::mutex> l(s->lock);
            s->threadId = GetCurrentThreadId();
            // On failure the thread still runs its loop, so the destructor's quit and join still
            // work.
            s->installed = hook != nullptr;
            s->ready = true;
        }
        s->changed.notify_all();
        // Stops on WM_QUIT (0) and also on error (-1).
        while (GetMessageW(&m, nullptr, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (hook != nullptr) UnhookWinEvent(hook);
        t_state = nullptr;
    });
    std::unique_lock<std::mutex> l(s->lock);
    // Guarantees threadId is valid before the destructor can post to it.
    s->changed.wait(l, [s] { return s->ready; });
}

WinEventRecorder::~WinEventRecorder() {
    PostThreadMessageW(state_->threadId, WM_QUIT, 0, 0);
    state_->thread.join();
}

bool WinEventRecorder::Installed() const {
    std::lock_guard<std::mutex> l(state_->lock);
    return state_->installed;
}

std::vector<WinEventRecord> WinEventRecorder::Events() const {
    std::lock_guard<std::mutex> l(state_->lock);
    return state_->events;
}

size_t WinEventRecorder::Mark() const {
    std::lock_guard<std::mutex> l(state_->lock);
    return state_->events.size();
}

std::optional<size_t> WinEventRecorder::WaitFor(const std::function<bool(const WinEventRecord&)>& match, size_t since,
                                                std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(state_->lock);
    std::optional<size_t> found;
    size_t next = since;  // events before this one were already looked at
    // The predicate runs on each wake, and `next` survives between runs, so already-rejected
    // events are not rescanned. Example: with since 3 and events 3 and 4 rejected, the next wake
    // starts at 5. `match` runs with the lock held, so it must not call back into this recorder.
    state_->changed.wait_for(l, timeout, [&] {
        for (; next < state_->events.size(); ++next)
            if (match(state_->events[next])) {
                found = next;
                return true;
            }
        return false;
    });
    return found;
}

std::optional<size_t> WinEventRecorder::WaitForWindowEvent(DWORD event, HWND hwnd, size_t since,
                                                           std::chrono::milliseconds timeout) {
    return WaitFor(
        [&](const WinEventRecord& e) {
            return e.event == event && e.hwnd == hwnd && e.objectId == OBJID_WINDOW && e.childId == CHILDID_SELF;
        },
        since, timeout);
}

}  // namespace Sorvan::WineTest
