#pragma once
// Posts the housekeeping tick to the inbox on a steady schedule.
#include <chrono>
#include <stop_token>

#include "Sorvan/Runtime/StopWait.h"
#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Runtime {

class Reaper {
public:
    static constexpr std::chrono::milliseconds Period{250};

    // Posts WmMessage::Tick() at every due time until stop; ends quietly.
    static void Run(Inbox& inbox, std::stop_token stop, std::chrono::milliseconds period = Period);

    // The due time after a tick that was due at `due`, seen at `now`. Due times
    // stay on the grid of the first one, so delays never add up; when the
    // ticker fell behind by more than a period, the missed ticks collapse into
    // the one just posted and the next due time is the next grid point.
    static std::chrono::steady_clock::time_point NextDue(std::chrono::steady_clock::time_point due,
                                                         std::chrono::steady_clock::time_point now,
                                                         std::chrono::milliseconds period);
};

}  // namespace Sorvan::Runtime
