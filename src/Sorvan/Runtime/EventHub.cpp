#include "Sorvan/Runtime/EventHub.h"

#include <algorithm>
#include <exception>

#include "Sorvan/Runtime/Log.h"

namespace Sorvan::Runtime {

void EventHub::Start(TaskPool& pool, StopToken stop) {
    std::lock_guard held(lock_);
    pool_ = &pool;
    stop_ = std::move(stop);
    for (const SubscriberPtr& sub : subscribers_) StartWritingLocked(sub);
}

void EventHub::Attach(ConnectionPtr connection) {
    {
        std::lock_guard held(lock_);
        subscribers_.push_back(std::make_shared<Subscriber>(std::move(connection)));
    }
    subscriberCount_.fetch_add(1);
    attachGeneration_.fetch_add(1);
    Log("subscriber attached");
}

void EventHub::Post(std::string line) {
    const Line text = std::make_shared<const std::string>(std::move(line));
    std::vector<ConnectionPtr> toClose;
    std::size_t dropped = 0;
    {
        std::lock_guard held(lock_);
        if (stop_.stop_requested()) return;  // it would never be written
        for (auto it = subscribers_.begin(); it != subscribers_.end();) {
            const SubscriberPtr& sub = *it;
            if (sub->backlog.size() >= MaxBacklogLines || sub->backlogBytes >= MaxBacklogBytes) {
                // Too far behind. Its writer, when one runs, closes it after
                // its current write; the loop never waits for one.
                sub->dropped = true;
                sub->backlog.clear();
                sub->backlogBytes = 0;
                if (!sub->writing) toClose.push_back(sub->connection);
                it = subscribers_.erase(it);
                ++dropped;
                continue;
            }
            sub->backlog.push_back(text);
            sub->backlogBytes += text->size();
            StartWritingLocked(sub);
            ++it;
        }
    }
    for (const ConnectionPtr& c : toClose) CloseQuietly(c);
    if (dropped == 0) return;
    // Counted off last: once the count says so, the drop is closed and logged.
    LogDropped(dropped);
    subscriberCount_.fetch_sub(static_cast<int>(dropped));
}

std::size_t EventHub::Backlog() const {
    std::lock_guard held(lock_);
    std::size_t most = 0;
    for (const SubscriberPtr& sub : subscribers_) most = std::max(most, sub->backlog.size());
    return most;
}

void EventHub::StartWritingLocked(const SubscriberPtr& sub) {
    if (sub->writing || pool_ == nullptr || sub->backlog.empty() || stop_.stop_requested()) return;
    sub->writing = true;
    try {
        pool_->Run([this, sub] { Write(sub); });
    } catch (const std::exception& e) {
        // Its lines wait for the next post to try again.
        sub->writing = false;
        Log(std::string("notification writer not started: ") + e.what());
    }
}

void EventHub::Write(const SubscriberPtr& sub) {
    bool failed = false;
    std::unique_lock held(lock_);
    while (!sub->backlog.empty() && !sub->dropped && !stop_.stop_requested()) {
        const Line line = std::move(sub->backlog.front());
        sub->backlog.pop_front();
        sub->backlogBytes -= line->size();
        held.unlock();
        const bool written = !sub->connection->WriteLineOrStop(*line, WriteTimeout, stop_).has_value();
        held.lock();
        // Given up at stop, which drops every line still to come, not the
        // subscriber: those attached end with the process, and shutdown
        // waits for none of them.
        if (!written && !stop_.stop_requested() && !sub->dropped) {
            RemoveLocked(sub);
            sub->dropped = true;
            failed = true;
        }
        if (!written) break;
    }
    // Once stop is requested, lines still queued are not written.
    if (stop_.stop_requested()) {
        sub->backlog.clear();
        sub->backlogBytes = 0;
    }
    sub->writing = false;
    const bool close = sub->dropped;
    held.unlock();
    if (close) CloseQuietly(sub->connection);
    if (!failed) return;
    LogDropped(1);
    subscriberCount_.fetch_sub(1);
}

void EventHub::RemoveLocked(const SubscriberPtr& sub) {
    const auto it = std::find(subscribers_.begin(), subscribers_.end(), sub);
    if (it != subscribers_.end()) subscribers_.erase(it);
}

void EventHub::LogDropped(std::size_t count) { Log(std::to_string(count) + " subscriber(s) dropped"); }

void EventHub::CloseQuietly(const ConnectionPtr& connection) {
    try {
        connection->Close();
    } catch (...) {
        // releasing a dropped subscriber never fails outward
    }
}

void EventHub::Log(std::string_view message) { Runtime::Log(message); }

}  // namespace Sorvan::Runtime
