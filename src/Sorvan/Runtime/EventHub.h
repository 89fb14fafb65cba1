#pragma once
// Distributes notification lines to subscribed pipe connections. The loop only
// posts lines and reads the two counters. Each subscriber has a backlog of its
// own and its own writing task on the task pool, which runs only while lines
// wait for it; so a slow reader falls behind alone, and the others get every
// line in order as fast as they read.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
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
    // subscriber that stops reading is dropped.
    static constexpr std::chrono::milliseconds WriteTimeout{2000};
    // A subscriber that still has this many lines, or this many bytes of
    // lines, waiting for it when the next one comes is dropped: one that reads
    // slower than the daemon publishes would otherwise hold an ever longer
    // backlog. The line being written is not counted.
    static constexpr std::size_t MaxBacklogLines = 256;
    static constexpr std::size_t MaxBacklogBytes = 4u << 20;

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
    // Loop side: queue one notification line (no line end) for every
    // subscriber attached now. Never waits for a write.
    void Post(std::string line);

    int SubscriberCount() const { return subscriberCount_.load(); }
    int AttachGeneration() const { return attachGeneration_.load(); }
    // Lines waiting for the subscriber furthest behind, the one being written
    // to it not counted.
    std::size_t Backlog() const;

    static void Log(std::string_view message);

private:
    using Line = std::shared_ptr<const std::string>;  // one text, shared by every backlog
    struct Subscriber {
        explicit Subscriber(ConnectionPtr c) : connection(std::move(c)) {}
        const ConnectionPtr connection;
        std::deque<Line> backlog;
        std::size_t backlogBytes = 0;
        bool writing = false;  // its writing task runs
        bool dropped = false;  // out of the list; closed once no write uses it
    };
    using SubscriberPtr = std::shared_ptr<Subscriber>;

    void StartWritingLocked(const SubscriberPtr& sub);
    void Write(const SubscriberPtr& sub);  // a subscriber's writing task: its backlog, then it ends
    void RemoveLocked(const SubscriberPtr& sub);
    static void LogDropped(std::size_t count);
    static void CloseQuietly(const ConnectionPtr& connection);

    mutable std::mutex lock_;  // guards everything below but the counters
    std::vector<SubscriberPtr> subscribers_;
    TaskPool* pool_ = nullptr;
    StopToken stop_;

    std::atomic<int> subscriberCount_{0};
    std::atomic<int> attachGeneration_{0};
};

}  // namespace Sorvan::Runtime
