#include "Sorvan/Runtime/EventHub.h"

#include <algorithm>
#include <exception>

#include "Sorvan/Runtime/Log.h"

namespace Sorvan::Runtime {

void EventHub::Start(TaskPool& pool, StopToken stop) {
    std::lock_guard held(lock_);
    pool_ = &pool;
    stop_ = std::move(stop);
    for (const SubscriberPtr& sub : subscribers_) StartServingLocked(sub);
}

bool EventHub::Reserve() {
    std::lock_guard held(lock_);
    if (static_cast<int>(subscribers_.size()) + reserved_ >= MaxSubscribers) return false;
    ++reserved_;
    return true;
}

void EventHub::Unreserve() {
    std::lock_guard held(lock_);
    if (reserved_ > 0) --reserved_;
}

void EventHub::Attach(ConnectionPtr connection) {
    const SubscriberPtr sub = std::make_shared<Subscriber>(std::move(connection));
    {
        std::lock_guard held(lock_);
        if (reserved_ > 0) --reserved_;
        subscribers_.push_back(sub);
    }
    // Counted and logged before its task runs, which may find it gone at once.
    subscriberCount_.fetch_add(1);
    attachGeneration_.fetch_add(1);
    Log("subscriber attached");
    std::lock_guard held(lock_);
    StartServingLocked(sub);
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
                // Too far behind. Its task closes it after its current write;
                // the loop never waits for one.
                sub->dropped = true;
                sub->backlog.clear();
                sub->backlogBytes = 0;
                if (sub->serving) {
                    sub->wake.Raise();
                } else {
                    sub->closed = true;
                    toClose.push_back(sub->connection);
                }
                it = subscribers_.erase(it);
                ++dropped;
                continue;
            }
            sub->backlog.push_back(text);
            sub->backlogBytes += text->size();
            sub->wake.Raise();
            StartServingLocked(sub);
            ++it;
        }
    }
    for (const ConnectionPtr& c : toClose) DisconnectQuietly(c);
    if (dropped == 0) return;
    // Counted off last: once the count says so, the drop is logged.
    LogDropped(dropped);
    subscriberCount_.fetch_sub(static_cast<int>(dropped));
}

void EventHub::CloseAll() {
    std::vector<ConnectionPtr> open;
    {
        std::lock_guard held(lock_);
        for (const SubscriberPtr& sub : subscribers_) {
            if (sub->closed || sub->serving) continue;
            sub->closed = true;
            open.push_back(sub->connection);
        }
    }
    for (const ConnectionPtr& c : open) DisconnectQuietly(c);
}

std::size_t EventHub::Backlog() const {
    std::lock_guard held(lock_);
    std::size_t most = 0;
    for (const SubscriberPtr& sub : subscribers_) most = std::max(most, sub->backlog.size());
    return most;
}

void EventHub::StartServingLocked(const SubscriberPtr& sub) {
    if (sub->serving || sub->dropped || sub->closed || pool_ == nullptr || stop_.stop_requested()) return;
    sub->serving = true;
    try {
        pool_->Run([this, sub] { Serve(sub); });
    } catch (const std::exception& e) {
        // Its lines wait for the next post to try again.
        sub->serving = false;
        Log(std::string("notification writer not started: ") + e.what());
    }
}

void EventHub::Serve(const SubscriberPtr& sub) {
    bool lost = false;  // its client went, or could not keep up: a drop
    std::unique_lock held(lock_);
    while (!sub->dropped && !stop_.stop_requested()) {
        if (sub->backlog.empty()) {
            // Lowered with the backlog seen empty: a line queued from here on
            // raises it again and ends the wait.
            sub->wake.Lower();
            held.unlock();
            const ILineConnection::EndWait waited = sub->connection->AwaitEnd(&sub->wake, stop_);
            held.lock();
            if (waited == ILineConnection::EndWait::Ended && !sub->dropped && !stop_.stop_requested()) {
                RemoveLocked(sub);
                sub->dropped = true;
                lost = true;
            }
            continue;
        }
        // Every line waiting, in one write: a reader that keeps up takes
        // them in a few reads instead of one round trip each.
        std::string text;
        do {
            const Line next = std::move(sub->backlog.front());
            sub->backlog.pop_front();
            sub->backlogBytes -= next->size();
            text.append(*next).append("\r\n");
        } while (!sub->backlog.empty() && text.size() + sub->backlog.front()->size() + 2 <= MaxWriteBytes);
        held.unlock();
        const WriteTextResult written = sub->connection->WriteText(text, limits_.WriteTimeout, stop_, limits_.FinishGrace);
        held.lock();
        if (written.status == WriteTextResult::Status::Written) continue;
        // Not taken in time, or given up at stop, which drops every line
        // still to come, not the subscriber: it is let go without a drop.
        if (!stop_.stop_requested() && !sub->dropped) {
            RemoveLocked(sub);
            sub->dropped = true;
            lost = true;
        }
        break;
    }
    // Once stop is requested, lines still queued are not written.
    sub->backlog.clear();
    sub->backlogBytes = 0;
    sub->serving = false;
    const bool close = !sub->closed;
    sub->closed = true;
    held.unlock();
    // Whatever it was written has been taken, or may be dropped: the
    // instance goes at once, also while its client keeps its end.
    if (close) DisconnectQuietly(sub->connection);
    if (!lost) return;
    LogDropped(1);
    subscriberCount_.fetch_sub(1);
}

void EventHub::RemoveLocked(const SubscriberPtr& sub) {
    const auto it = std::find(subscribers_.begin(), subscribers_.end(), sub);
    if (it != subscribers_.end()) subscribers_.erase(it);
}

void EventHub::LogDropped(std::size_t count) { Log(std::to_string(count) + " subscriber(s) dropped"); }

void EventHub::DisconnectQuietly(const ConnectionPtr& connection) {
    try {
        connection->Disconnect();
    } catch (...) {
        // releasing a dropped subscriber never fails outward
    }
}

void EventHub::Log(std::string_view message) { Runtime::Log(message); }

}  // namespace Sorvan::Runtime
