#pragma once
// Distributes notification lines to subscribed pipe connections. The loop only
// posts lines and reads the two counters; one writing task at a time, on the
// task pool, does all writing, and only while lines are waiting.
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Sorvan/Runtime/LineConnection.h"
#include "Sorvan/Runtime/StopWait.h"
#include "Sorvan/Runtime/TaskPool.h"

namespace Sorvan::Runtime {

class EventHub {
public:
    // A write that does not complete within this bound counts as failed, so a
    // subscriber that stops reading is dropped instead of holding back the rest.
    static constexpr std::chrono::milliseconds WriteTimeout{2000};

    // The pool it writes with must have ended (its tasks stopped) before it goes.
    EventHub() = default;
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // From now on queued lines are written by tasks of `pool`, until stop;
    // lines still queued then are not written, and a write still waiting for
    // its reader is given up. Once per hub.
    void Start(TaskPool& pool, StopToken stop);
    // After the connection's "subscribed" reply was written; never fails.
    void Attach(ConnectionPtr connection);
    // Loop side: queue one notification line (no line end).
    void Post(std::string line);

    int SubscriberCount() const { return subscriberCount_.load(); }
    int AttachGeneration() const { return attachGeneration_.load(); }
    // Lines waiting to be written, the one being written not counted.
    std::size_t Queued() const;

    static void Log(std::string_view message);

private:
    void StartWritingLocked();
    void Write();  // the writing task: every queued line, then it ends

    mutable std::mutex lock_;  // guards everything below but the counters
    std::deque<std::string> lines_;
    std::vector<ConnectionPtr> subscribers_;
    TaskPool* pool_ = nullptr;
    StopToken stop_;
    bool writing_ = false;

    std::atomic<int> subscriberCount_{0};
    std::atomic<int> attachGeneration_{0};
};

}  // namespace Sorvan::Runtime
