#pragma once
// Signals that wake their waiters, and the stop request built on one.
//
// The standard stop token cannot wake a wait without a std::stop_callback,
// and with the mingw-w64 GCC 12 runtime removing one while request_stop runs
// it can block forever (condition_variable_any's stop-aware waits, std::latch
// and the semaphores share that path). Here a waiter registers a Waker with
// the signal it waits on, and raising the signal wakes it under the signal's
// own lock, so nothing polls and no wake-up is lost.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "Sorvan/Runtime/WaitPoint.h"

namespace Sorvan::Runtime {

// What a raised signal calls to end a wait: a notify, or setting an event.
class Waker {
public:
    virtual void Wake() noexcept = 0;

protected:
    ~Waker() = default;
};

// Wakes a wait that sleeps on a WaitPoint. Taking the lock first means the
// waiter is either asleep, so it gets the notify, or has yet to test its
// condition, so it sees what was raised.
class WaitPointWaker final : public Waker {
public:
    explicit WaitPointWaker(WaitPoint& point) : point_(point) {}
    void Wake() noexcept override {
        { std::lock_guard held(point_); }
        point_.NotifyAll();
    }

private:
    WaitPoint& point_;
};

// A flag with the wakers of those who wait for it. Raising it wakes them all
// once; lowering it is the waiter's business.
//
// A waiter registers its waker, then tests Raised() (and whatever the signal
// stands for) and only then sleeps; Raise sets the flag before it wakes. So a
// raise before the registration is seen by the test, and one after it wakes.
// A waker must not hold the lock of anything that Raise is called under.
class Signal {
public:
    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // True when this call raised it, false when it was raised already.
    bool Raise();
    void Lower() { raised_.store(false); }
    bool Raised() const { return raised_.load(); }

    void Add(Waker& waker);
    // Once this returns, the waker is not called any more.
    void Remove(Waker& waker);

private:
    std::atomic<bool> raised_{false};
    std::mutex lock_;  // guards wakers_; held while they are woken
    std::vector<Waker*> wakers_;
};

// Keeps a waker registered with a signal for one wait (nothing when the
// signal is absent).
class WakeOn {
public:
    WakeOn(Signal* signal, Waker& waker) : signal_(signal), waker_(waker) {
        if (signal_ != nullptr) signal_->Add(waker_);
    }
    ~WakeOn() {
        if (signal_ != nullptr) signal_->Remove(waker_);
    }
    WakeOn(const WakeOn&) = delete;
    WakeOn& operator=(const WakeOn&) = delete;

private:
    Signal* signal_;
    Waker& waker_;
};

// The stop request of one run: std::stop_source's and std::stop_token's
// interface, with a Signal in place of stop callbacks. A default token never
// stops.
class StopToken {
public:
    StopToken() = default;
    bool stop_requested() const noexcept { return signal_ != nullptr && signal_->Raised(); }
    bool stop_possible() const noexcept { return signal_ != nullptr; }
    // The signal raised by the stop request; null for a token that never stops.
    Signal* Wakeups() const noexcept { return signal_.get(); }

private:
    friend class StopSource;
    explicit StopToken(std::shared_ptr<Signal> signal) : signal_(std::move(signal)) {}
    std::shared_ptr<Signal> signal_;
};

class StopSource {
public:
    StopSource() : signal_(std::make_shared<Signal>()) {}
    // True for the request that stopped it, false when it had already stopped.
    bool request_stop() noexcept;
    bool stop_requested() const noexcept { return signal_->Raised(); }
    StopToken get_token() const noexcept { return StopToken(signal_); }

private:
    std::shared_ptr<Signal> signal_;
};

// Sleeps until the deadline, stop or, when given, a raise of `wake`; true when
// the deadline came first.
bool WaitUntilOrStop(std::chrono::steady_clock::time_point deadline, const StopToken& stop, Signal* wake = nullptr);

}  // namespace Sorvan::Runtime
