// The system's slim reader/writer lock and condition variable. Built into the
// runtime library of Windows builds in place of the standard pair.
#include <windows.h>

#include "Sorvan/Runtime/WaitPoint.h"

namespace Sorvan::Runtime {
namespace {

DWORD MillisecondsUntil(WaitPoint::Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WaitPoint::Clock::now()).count();
    if (left <= 0) return 0;
    // INFINITE would never return; a long wait is split instead.
    return left >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left);
}

}  // namespace

struct WaitPoint::Impl {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

WaitPoint::WaitPoint() : impl_(std::make_unique<Impl>()) {}
WaitPoint::~WaitPoint() = default;

void WaitPoint::lock() { AcquireSRWLockExclusive(&impl_->lock); }
void WaitPoint::unlock() { ReleaseSRWLockExclusive(&impl_->lock); }

void WaitPoint::Wait(std::unique_lock<WaitPoint>&) {
    SleepConditionVariableSRW(&impl_->condition, &impl_->lock, INFINITE, 0);
}

void WaitPoint::WaitUntil(std::unique_lock<WaitPoint>&, Clock::time_point deadline) {
    const DWORD ms = MillisecondsUntil(deadline);
    if (ms == 0) return;
    SleepConditionVariableSRW(&impl_->condition, &impl_->lock, ms, 0);
}

void WaitPoint::NotifyOne() { WakeConditionVariable(&impl_->condition); }
void WaitPoint::NotifyAll() { WakeAllConditionVariable(&impl_->condition); }

}  // namespace Sorvan::Runtime
