/*
 * Posts one Tick per due time and moves the due time along a fixed grid of periods.
 */
#include "Sorvan/Runtime/Reaper.h"

namespace Sorvan::Runtime {

Reaper::Reaper(Inbox& inbox, Clock::time_point start, std::chrono::milliseconds period)
    : inbox_(inbox), period_(period), due_(start + period) {}

Reaper::Clock::time_point Reaper::Post(Clock::time_point now) {
    if (now < due_) return due_;
    inbox_.TryWrite(WmMessage::Tick());
    due_ = NextDue(due_, now, period_);
    return due_;
}

Reaper::Clock::time_point Reaper::NextDue(Clock::time_point due, Clock::time_point now,
                                          std::chrono::milliseconds period) {
    if (period <= std::chrono::milliseconds::zero()) return now;
    auto next = due + period;
    if (next <= now) {
        const auto behind = now - next;
        // Jumps to the first grid point after now: period 250, due 1000, now 1700 gives next 1250,
        // behind 450, then 1250 + 500 = 1750.
        next += period * (behind / period + 1);
    }
    return next;
}

}  // namespace Sorvan::Runtime
