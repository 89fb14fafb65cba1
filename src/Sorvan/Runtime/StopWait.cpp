#include "Sorvan/Runtime/StopWait.h"

#include <algorithm>
#include <thread>

namespace Sorvan::Runtime {

bool WaitUntilOrStop(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
    while (true) {
        if (stop.stop_requested()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, StopPollSlice));
    }
}

}  // namespace Sorvan::Runtime
