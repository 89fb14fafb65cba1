#pragma once
// Distributes notification lines to subscribed pipe connections. The loop only
// posts lines and reads the two counters. Each subscriber has a backlog of its
// own and a task on the task pool for as long as it is attached: it writes
// every line waiting for it in one write, and between lines it waits for the
// next one or for its client to go. So a slow reader falls behind alone, the
// others get every line in order as fast as they read, and one whose client
// has gone gives its pipe instance back at once, whether or not anything is
// published.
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

struct HubLimits {
    // A write that is not taken within this bound counts as failed, so a
    // subscriber that stops reading is dropped.
    std::chrono::milliseconds WriteTimeout{2000};
    // A write under way when its subscriber is let go (the bound passed, or
    // stop) is given this long more: a reader that took part of a line and
    // reads on gets the whole line before its stream ends.
    std::chrono::milliseconds FinishGrace{2000};
};

class EventHub {
public:
    // A subscriber that still has this many lines, or this many bytes of
    // lines, waiting for it when the next one comes is dropped: one that reads
    // slower than the daemon publishes would otherwise hold an ever longer
    // backlog. The lines being written are not counted.
    static constexpr std::size_t MaxBacklogLines = 256;
    static constexpr std::size_t MaxBacklogBytes = 4u << 20;
    // One write takes the lines waiting, up to this many bytes (and always at
    // least one line).
    static constexpr std::size_t MaxWriteBytes = 1u << 20;
    // Subscribers hold their pipe instances: one instance always stays for
    // commands ("stop" and the hotkeys among them).
    static constexpr int MaxSubscribers = static_cast<int>(PipeInstances) - 1;

    // The pool it writes with must have ended (its tasks stopped) before it goes.
    explicit EventHub(HubLimits limits = {}) : limits_(limits) {}
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // From now on subscribers are served by tasks of `pool`, until stop:
    // lines still queued then are not written, a write under way gets its
    // grace, and each subscriber is then let go (disconnected). Once per hub.
    void Start(TaskPool& pool, StopToken stop);
    // A place for one more subscriber, held until Attach or Unreserve; false
    // when MaxSubscribers are attached or about to be.
    bool Reserve();
    void Unreserve();
    // After the connection's "subscribed" reply was written; never fails. It
    // takes the place Reserve held, if any.
    void Attach(ConnectionPtr connection);
    // Loop side: queue one notification line (no line end) for every
    // subscriber attached now. Never waits for a write.
    void Post(std::string line);
    // Shutdown, once the pool has ended: disconnects every subscriber still
    // attached, so that none of its pipe instances outlives the daemon's
    // instance guard.
    void CloseAll();

    int SubscriberCount() const { return subscriberCount_.load(); }
    int AttachGeneration() const { return attachGeneration_.load(); }
    // Lines waiting for the subscriber furthest behind, those being written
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
        Signal wake;           // raised by a line queued and by a drop
        bool serving = false;  // its task runs
        bool dropped = false;  // out of the list; its task (or the one who dropped it) closes it
        bool closed = false;
    };
    using SubscriberPtr = std::shared_ptr<Subscriber>;

    void StartServingLocked(const SubscriberPtr& sub);
    void Serve(const SubscriberPtr& sub);  // a subscriber's task, until it is let go
    void RemoveLocked(const SubscriberPtr& sub);
    static void LogDropped(std::size_t count);
    static void DisconnectQuietly(const ConnectionPtr& connection);

    const HubLimits limits_;
    mutable std::mutex lock_;  // guards everything below but the counters
    std::vector<SubscriberPtr> subscribers_;
    int reserved_ = 0;
    TaskPool* pool_ = nullptr;
    StopToken stop_;

    std::atomic<int> subscriberCount_{0};
    std::atomic<int> attachGeneration_{0};
};

}  // namespace Sorvan::Runtime
