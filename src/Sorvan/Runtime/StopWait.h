#pragma once
// Waits that end when a stop token is cancelled, without registering a stop
// callback. With the mingw-w64 GCC 12 runtime, removing a stop callback while
// request_stop runs it can block forever (and condition_variable_any's
// stop-aware waits, std::latch and the semaphores share that path), so these
// waits wake in short slices to look at the token instead.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Sorvan::Runtime {

inline constexpr std::chrono::milliseconds StopPollSlice{20};

// Waits on cv (notified by the writers) until pred() holds, stop is requested
// or the deadline passes; returns pred().
template <class Pred>
bool WaitOrStop(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, const std::stop_token& stop,
                Pred pred, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    while (!pred()) {
        if (stop.stop_requested()) return false;
        auto until = std::chrono::steady_clock::now() + StopPollSlice;
        if (deadline) {
            if (std::chrono::steady_clock::now() >= *deadline) return false;
            if (*deadline < until) until = *deadline;
        }
        cv.wait_until(lock, until);
    }
    return true;
}

// Sleeps until the deadline; false when stop was requested first.
bool WaitUntilOrStop(std::chrono::steady_clock::time_point deadline, std::stop_token stop);

}  // namespace Sorvan::Runtime
