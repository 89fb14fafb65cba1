#pragma once
// Posts the housekeeping tick to the inbox on a steady schedule. It has no
// thread of its own: the thread that runs it waits until NextTick() (or for
// other work) and calls Post, which never blocks.
#include <chrono>

#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Runtime {

class Reaper {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds Period{250};

    // The first tick is due one period after `start`.
    Reaper(Inbox& inbox, Clock::time_point start, std::chrono::milliseconds period = Period);

    // Posts WmMessage::Tick() when one is due at `now` (one, however late);
    // returns when the next one is due.
    Clock::time_point Post(Clock::time_point now);
    Clock::time_point NextTick() const { return due_; }

    // The due time after a tick that was due at `due`, seen at `now`. Due times
    // stay on the grid of the first one, so delays never add up; when the
    // ticker fell behind by more than a period, the missed ticks collapse into
    // the one just posted and the next due time is the next grid point.
    static Clock::time_point NextDue(Clock::time_point due, Clock::time_point now, std::chrono::milliseconds period);

private:
    Inbox& inbox_;
    const std::chrono::milliseconds period_;
    Clock::time_point due_;
};

}  // namespace Sorvan::Runtime
