/*
 * Loads the configuration from its default location, and retries a file open for as long as
 * another handle holds the file.
 */
#include "Sorvan/Runtime/DaemonSystem.h"

namespace Sorvan::Runtime {

Config::SorvanConfig DaemonConfigSource::Load(std::optional<std::string>& problems) {
    return Config::SorvanConfig::Load(std::nullopt, problems);
}

OpenAttempt OpenWithRetry(const std::function<OpenAttempt()>& attempt,
                          const std::function<void(std::chrono::milliseconds)>& sleep,
                          std::chrono::milliseconds interval, std::chrono::milliseconds limit) {
    OpenAttempt outcome = attempt();
    std::chrono::milliseconds waited{0};
    // Only Held retries, and a zero interval never retries. With the defaults (50 ms, 1000 ms) it
    // makes one attempt plus 20 retries, the last at 1000 ms waited.
    while (outcome.status == OpenAttempt::Status::Held && interval.count() > 0 && waited + interval <= limit) {
        sleep(interval);
        waited += interval;
        outcome = attempt();
    }
    return outcome;
}

}  // namespace Sorvan::Runtime
