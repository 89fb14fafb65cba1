#include "Sorvan/Runtime/EventHub.h"

#include <algorithm>

#include "Sorvan/Runtime/Log.h"

namespace Sorvan::Runtime {

void EventHub::Attach(ConnectionPtr connection) {
    {
        std::lock_guard lock(subscribersLock_);
        subscribers_.push_back(std::move(connection));
    }
    subscriberCount_.fetch_add(1);
    attachGeneration_.fetch_add(1);
    Log("subscriber attached");
}

void EventHub::Post(std::string line) { lines_.TryWrite(std::move(line)); }

void EventHub::Run(std::stop_token stop) {
    while (true) {
        std::optional<std::string> line = lines_.Read(stop);
        // Once stop is requested, lines still queued are not written.
        if (!line || stop.stop_requested()) return;
        std::vector<ConnectionPtr> snapshot;
        {
            std::lock_guard lock(subscribersLock_);
            snapshot = subscribers_;
        }
        std::vector<ConnectionPtr> dropped;
        for (const ConnectionPtr& sub : snapshot) {
            if (sub->WriteLine(*line, WriteTimeout).has_value()) dropped.push_back(sub);
        }
        if (dropped.empty()) continue;
        {
            std::lock_guard lock(subscribersLock_);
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
}

void EventHub::Log(std::string_view message) { Runtime::Log(message); }

}  // namespace Sorvan::Runtime
