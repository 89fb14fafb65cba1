#include "Sorvan/Runtime/Reaper.h"

namespace Sorvan::Runtime {

std::chrono::steady_clock::time_point Reaper::NextDue(std::chrono::steady_clock::time_point due,
                                                      std::chrono::steady_clock::time_point now,
                                                      std::chrono::milliseconds period) {
    if (period <= std::chrono::milliseconds::zero()) return now;
    auto next = due + period;
    if (next <= now) {
        const auto behind = now - next;
        next += period * (behind / period + 1);
    }
    return next;
}

void Reaper::Run(Inbox& inbox, std::stop_token stop, std::chrono::milliseconds period) {
    auto due = std::chrono::steady_clock::now() + period;
    while (WaitUntilOrStop(due, stop)) {
        inbox.TryWrite(WmMessage::Tick());
        due = NextDue(due, std::chrono::steady_clock::now(), period);
    }
}

}  // namespace Sorvan::Runtime
