#include "Sorvan/Runtime/EventHub.h"

#include <algorithm>
#include <exception>

#include "Sorvan/Runtime/Log.h"

namespace Sorvan::Runtime {

void EventHub::Start(TaskPool& pool, StopToken stop) {
    std::lock_guard held(lock_);
    pool_ = &pool;
    stop_ = std::move(stop);
    StartWritingLocked();
}

void EventHub::Attach(ConnectionPtr connection) {
    {
        std::lock_guard held(lock_);
        subscribers_.push_back(std::move(connection));
    }
    subscriberCount_.fetch_add(1);
    attachGeneration_.fetch_add(1);
    Log("subscriber attached");
}

void EventHub::Post(std::string line) {
    std::lock_guard held(lock_);
    if (stop_.stop_requested()) return;  // it would never be written
    lines_.push_back(std::move(line));
    StartWritingLocked();
}

std::size_t EventHub::Queued() const {
    std::lock_guard held(lock_);
    return lines_.size();
}

void EventHub::StartWritingLocked() {
    if (writing_ || pool_ == nullptr || lines_.empty() || stop_.stop_requested()) return;
    writing_ = true;
    try {
        pool_->Run([this] { Write(); });
    } catch (const std::exception& e) {
        // The lines wait for the next post to try again.
        writing_ = false;
        Log(std::string("notification writer not started: ") + e.what());
    }
}

void EventHub::Write() {
    std::unique_lock held(lock_);
    while (!lines_.empty() && !stop_.stop_requested()) {
        const std::string line = std::move(lines_.front());
        lines_.pop_front();
        // A client that attaches meanwhile receives lines from the next one on.
        const std::vector<ConnectionPtr> snapshot = subscribers_;
        held.unlock();

        std::vector<ConnectionPtr> dropped;
        bool stopped = false;
        for (const ConnectionPtr& sub : snapshot) {
            if (!sub->WriteLineOrStop(line, WriteTimeout, stop_).has_value()) continue;
            // Given up at stop, which drops every line still to come, not the
            // subscriber: those attached end with the process. So shutdown
            // waits for no stalled subscriber.
            if (stop_.stop_requested()) {
                stopped = true;
                break;
            }
            dropped.push_back(sub);
        }
        if (!dropped.empty()) {
            {
                std::lock_guard relock(lock_);
                for (const ConnectionPtr& d : dropped) {
                    auto it = std::find(subscribers_.begin(), subscribers_.end(), d);
                    if (it != subscribers_.end()) subscribers_.erase(it);
                }
            }
            subscriberCount_.fetch_sub(static_cast<int>(dropped.size()));
            for (const ConnectionPtr& d : dropped) {
                try {
                    d->Close();
                } catch (...) {
                    // releasing a dropped subscriber never fails outward
                }
            }
            Log(std::to_string(dropped.size()) + " subscriber(s) dropped");
        }
        held.lock();
        if (stopped) break;
    }
    // Once stop is requested, lines still queued are not written.
    if (stop_.stop_requested()) lines_.clear();
    writing_ = false;
}

void EventHub::Log(std::string_view message) { Runtime::Log(message); }

}  // namespace Sorvan::Runtime
