#pragma once
// Single-reader queues: the unbounded inbox, and the bounded raw-event queue
// that drops its oldest entry when full. A reader sleeps until an item comes,
// the queue is completed or stop is requested; nothing polls.
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "Sorvan/Runtime/StopWait.h"
#include "Sorvan/Runtime/WaitPoint.h"

namespace Sorvan::Runtime {

// Many writers, one reader. Writing never blocks or fails unless the queue
// was completed. capacity 0: unbounded; otherwise a write to a full queue
// displaces the oldest entry.
template <class T>
class BasicQueue {
public:
    explicit BasicQueue(std::size_t capacity) : capacity_(capacity) {}
    BasicQueue(const BasicQueue&) = delete;
    BasicQueue& operator=(const BasicQueue&) = delete;

    bool TryWrite(T item) {
        {
            std::lock_guard held(point_);
            if (completed_) return false;
            if (capacity_ != 0 && items_.size() >= capacity_) items_.pop_front();
            items_.push_back(std::move(item));
        }
        point_.NotifyOne();
        written_.Raise();
        return true;
    }

    // Next item; none when the queue is completed and empty, or when the stop
    // token is cancelled while the queue is empty (queued items are handed out first).
    std::optional<T> Read(const StopToken& stop) {
        WaitPointWaker waker(point_);
        WakeOn onStop(stop.Wakeups(), waker);
        std::unique_lock held(point_);
        while (items_.empty() && !completed_ && !stop.stop_requested()) point_.Wait(held);
        return TakeLocked();
    }

    std::optional<T> TryRead() {
        std::lock_guard held(point_);
        return TakeLocked();
    }

    // Ends the writing side: later writes fail; the reader gets what is queued, then the end.
    void Complete() {
        {
            std::lock_guard held(point_);
            completed_ = true;
        }
        point_.NotifyAll();
        written_.Raise();
    }

    bool Completed() const {
        std::lock_guard held(point_);
        return completed_;
    }

    std::size_t Count() const {
        std::lock_guard held(point_);
        return items_.size();
    }

    // Raised by every write and by Complete, for a reader that waits on other
    // things as well: it lowers it, takes what is queued, then waits for it.
    Signal& Written() { return written_; }

private:
    std::optional<T> TakeLocked() {
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    const std::size_t capacity_;
    mutable WaitPoint point_;  // guards items_ and completed_
    std::deque<T> items_;
    bool completed_ = false;
    Signal written_;
};

template <class T>
class UnboundedQueue : public BasicQueue<T> {
public:
    UnboundedQueue() : BasicQueue<T>(0) {}
};

template <class T>
class DropOldestQueue : public BasicQueue<T> {
public:
    explicit DropOldestQueue(std::size_t capacity) : BasicQueue<T>(capacity == 0 ? 1 : capacity) {}
};

}  // namespace Sorvan::Runtime
