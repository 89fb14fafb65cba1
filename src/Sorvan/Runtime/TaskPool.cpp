#include "Sorvan/Runtime/TaskPool.h"

#include <mutex>
#include <system_error>
#include <utility>

namespace Sorvan::Runtime {

TaskPool::TaskPool(std::function<void()> onThreadStart, std::chrono::milliseconds idleLimit)
    : onThreadStart_(std::move(onThreadStart)), idleLimit_(idleLimit) {}

TaskPool::~TaskPool() { Close(); }

void TaskPool::Close() {
    std::list<Worker> all;
    {
        std::lock_guard held(point_);
        closing_ = true;
        all.swap(workers_);
    }
    point_.NotifyAll();
    // Parked threads leave at once; busy ones after their task (and any
    // still queued for them).
    for (Worker& w : all)
        if (w.thread.joinable()) w.thread.join();
}

void TaskPool::Run(std::function<void()> task) {
    std::list<Worker> ended;
    {
        std::lock_guard held(point_);
        if (closing_) throw std::system_error(std::make_error_code(std::errc::operation_not_permitted), "task pool closed");
        JoinEndedLocked(ended);
        tasks_.push_back(std::move(task));
        // Each parked thread takes one task; more tasks than parked threads need one more thread.
        if (tasks_.size() > parked_) {
            Worker& worker = workers_.emplace_back();
            try {
                worker.thread = std::thread([this, &worker] { Serve(worker); });
            } catch (...) {
                workers_.pop_back();
                tasks_.pop_back();
                throw;
            }
        } else {
            point_.NotifyOne();
        }
    }
    for (Worker& w : ended) w.thread.join();
}

// Moves the threads that have ended out, to be joined without the lock.
void TaskPool::JoinEndedLocked(std::list<Worker>& ended) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        auto next = std::next(it);
        if (it->ended) ended.splice(ended.end(), workers_, it);
        it = next;
    }
}

std::size_t TaskPool::Threads() const {
    std::lock_guard held(point_);
    std::size_t n = 0;
    for (const Worker& w : workers_) n += w.ended ? 0 : 1;
    return n;
}

std::size_t TaskPool::Parked() const {
    std::lock_guard held(point_);
    return parked_;
}

void TaskPool::Serve(Worker& self) {
    try {
        if (onThreadStart_) onThreadStart_();
    } catch (...) {
        // A thread without its name serves as well.
    }
    std::unique_lock held(point_);
    while (true) {
        if (tasks_.empty()) {
            if (closing_) break;
            const auto until = WaitPoint::Clock::now() + idleLimit_;
            ++parked_;
            while (tasks_.empty() && !closing_ && WaitPoint::Clock::now() < until) point_.WaitUntil(held, until);
            --parked_;
            if (tasks_.empty()) break;  // idle for the whole limit, or closing
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        held.unlock();
        task();
        task = nullptr;  // what it holds goes before the thread parks
        held.lock();
    }
    // Joined by the next Run or by the destructor; `self` is not touched
    // after the lock is let go.
    self.ended = true;
}

}  // namespace Sorvan::Runtime
