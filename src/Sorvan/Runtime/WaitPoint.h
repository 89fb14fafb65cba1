#pragma once
// The lock and the condition that every blocking wait of the daemon sleeps
// on. On Windows it is the system's slim lock and condition variable, which
// Wine backs with futexes; mingw-w64's std::condition_variable goes through
// its pthreads emulation instead, whose every wait and notify is a round trip
// to the wineserver. Elsewhere it is the standard pair.
#include <chrono>
#include <memory>
#include <mutex>

namespace Sorvan::Runtime {

class WaitPoint {
public:
    using Clock = std::chrono::steady_clock;

    WaitPoint();
    ~WaitPoint();
    WaitPoint(const WaitPoint&) = delete;
    WaitPoint& operator=(const WaitPoint&) = delete;

    // Lockable, for std::lock_guard and std::unique_lock.
    void lock();
    void unlock();

    // With the lock held through `held`: releases it while asleep and holds it
    // again on return. Returns on a notify, at the deadline, or spuriously, so
    // callers test their condition in a loop.
    void Wait(std::unique_lock<WaitPoint>& held);
    void WaitUntil(std::unique_lock<WaitPoint>& held, Clock::time_point deadline);

    void NotifyOne();
    void NotifyAll();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Sorvan::Runtime
