// The standard library's lock and condition variable (every build but Windows).
#include <condition_variable>

#include "Sorvan/Runtime/WaitPoint.h"

namespace Sorvan::Runtime {

struct WaitPoint::Impl {
    std::mutex mutex;
    std::condition_variable condition;
};

WaitPoint::WaitPoint() : impl_(std::make_unique<Impl>()) {}
WaitPoint::~WaitPoint() = default;

void WaitPoint::lock() { impl_->mutex.lock(); }
void WaitPoint::unlock() { impl_->mutex.unlock(); }

void WaitPoint::Wait(std::unique_lock<WaitPoint>& held) {
    // The caller's lock is this one's mutex; lend it to the condition variable.
    std::unique_lock<std::mutex> inner(impl_->mutex, std::adopt_lock);
    impl_->condition.wait(inner);
    inner.release();
    (void)held;
}

void WaitPoint::WaitUntil(std::unique_lock<WaitPoint>& held, Clock::time_point deadline) {
    std::unique_lock<std::mutex> inner(impl_->mutex, std::adopt_lock);
    impl_->condition.wait_until(inner, deadline);
    inner.release();
    (void)held;
}

void WaitPoint::NotifyOne() { impl_->condition.notify_one(); }
void WaitPoint::NotifyAll() { impl_->condition.notify_all(); }

}  // namespace Sorvan::Runtime
