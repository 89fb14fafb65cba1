#pragma once
// Single-reader queues: the unbounded inbox and notification-line queue, and
// the bounded raw-event queue that drops its oldest entry when full.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

#include "Sorvan/Runtime/StopWait.h"

namespace Sorvan::Runtime {

// Unbounded FIFO, many writers, one reader. Writing never blocks or fails
// unless the queue was completed.
template <class T>
class UnboundedQueue {
public:
    bool TryWrite(T item) {
        {
            std::lock_guard lock(mutex_);
            if (completed_) return false;
            items_.push_back(std::move(item));
        }
        cv_.notify_one();
        return true;
    }

    // Next item; none when the queue is completed and empty, or when the stop
    // token is cancelled while the queue is empty (queued items are handed out first).
    std::optional<T> Read(std::stop_token stop) {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitOrStop(cv_, lock, stop, [&] { return !items_.empty() || completed_; });
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    std::optional<T> TryRead() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    void Complete() {
        {
            std::lock_guard lock(mutex_);
            completed_ = true;
        }
        cv_.notify_all();
    }

    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<T> items_;
    bool completed_ = false;
};

// Bounded FIFO: when full, a write displaces the oldest entry.
template <class T>
class DropOldestQueue {
public:
    explicit DropOldestQueue(std::size_t capacity) : capacity_(capacity) {}

    bool TryWrite(T item) {
        {
            std::lock_guard lock(mutex_);
            if (completed_) return false;
            if (items_.size() >= capacity_) items_.pop_front();
            items_.push_back(std::move(item));
        }
        cv_.notify_one();
        return true;
    }

    std::optional<T> Read(std::stop_token stop) {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitOrStop(cv_, lock, stop, [&] { return !items_.empty() || completed_; });
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    void Complete() {
        {
            std::lock_guard lock(mutex_);
            completed_ = true;
        }
        cv_.notify_all();
    }

    bool Completed() const {
        std::lock_guard lock(mutex_);
        return completed_;
    }

    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<T> items_;
    bool completed_ = false;
};

}  // namespace Sorvan::Runtime
