#pragma once
// Distributes notification lines to subscribed pipe connections. The loop only
// posts lines and reads the two counters; one writer task does all writing.
#include <atomic>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "Sorvan/Runtime/LineConnection.h"
#include "Sorvan/Runtime/Queues.h"

namespace Sorvan::Runtime {

class EventHub {
public:
    // A write that does not complete within this bound counts as failed, so a
    // subscriber that stops reading is dropped instead of holding back the rest.
    static constexpr std::chrono::milliseconds WriteTimeout{2000};

    EventHub() = default;
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // After the connection's "subscribed" reply was written; never fails.
    void Attach(ConnectionPtr connection);
    // Loop side: queue one notification line (no line end).
    void Post(std::string line);
    // The writer task; returns when stop is requested.
    void Run(std::stop_token stop);

    int SubscriberCount() const { return subscriberCount_.load(); }
    int AttachGeneration() const { return attachGeneration_.load(); }

    static void Log(std::string_view message);

private:
    UnboundedQueue<std::string> lines_;
    std::mutex subscribersLock_;
    std::vector<ConnectionPtr> subscribers_;
    std::atomic<int> subscriberCount_{0};
    std::atomic<int> attachGeneration_{0};
};

}  // namespace Sorvan::Runtime
