/*
 * Raises signals and wakes their registered wakers, builds stop requests on them, and waits for a
 * deadline, a stop or an extra signal through one waker.
 */
#include "Sorvan/Runtime/StopWait.h"

#include <algorithm>

namespace Sorvan::Runtime {

bool Signal::Raise() {
    // Already raised: its waiters have been woken, or will see the flag
    // before they sleep.
    if (raised_.exchange(true)) return false;
    // Waking under lock_ means Remove cannot return while this waker is still being called.
    std::lock_guard held(lock_);
    for (Waker* waker : wakers_) waker->Wake();
    return true;
}

void Signal::Add(Waker& waker) {
    std::lock_guard held(lock_);
    wakers_.push_back(&waker);
}

void Signal::Remove(Waker& waker) {
    std::lock_guard held(lock_);
    const auto it = std::find(wakers_.begin(), wakers_.end(), &waker);
    if (it != wakers_.end()) wakers_.erase(it);
}

bool StopSource::request_stop() noexcept { return signal_->Raise(); }

bool WaitUntilOrStop(std::chrono::steady_clock::time_point deadline, const StopToken& stop, Signal* wake) {
    WaitPoint point;
    WaitPointWaker waker(point);
    WakeOn onStop(stop.Wakeups(), waker);
    WakeOn onWake(wake, waker);
    std::unique_lock held(point);
    while (true) {
        // Stop and wake are tested before the deadline, so a raise that is already seen wins even
        // at expiry.
        if (stop.stop_requested() || (wake != nullptr && wake->Raised())) return false;
        if (std::chrono::steady_clock::now() >= deadline) return true;
        point.WaitUntil(held, deadline);
    }
}

}  // namespace Sorvan::Runtime
