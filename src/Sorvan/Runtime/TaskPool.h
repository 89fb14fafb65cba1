#pragma once
// Threads for the daemon's short tasks (pipe connections, writing
// notifications): a task takes a parked thread when one is free, else a new
// one, and a thread that finds no task for the idle limit ends. So the daemon
// keeps threads only while there is work: under Wine each costs about 1 MB of
// private memory, and starting one costs more than a whole pipe round trip.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <thread>

#include "Sorvan/Runtime/WaitPoint.h"

namespace Sorvan::Runtime {

class TaskPool {
public:
    static constexpr std::chrono::milliseconds DefaultIdleLimit{5000};

    // onThreadStart runs first on every new thread (to name it, say).
    explicit TaskPool(std::function<void()> onThreadStart = {}, std::chrono::milliseconds idleLimit = DefaultIdleLimit);
    ~TaskPool();  // Close()
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs the task on a thread of the pool. A task must not throw. Throws
    // std::system_error when no thread is free and none can be started; the
    // task has not run then.
    void Run(std::function<void()> task);

    // Waits for the tasks that still run, then for every thread to end; Run
    // fails from then on. Calling it again does nothing.
    void Close();

    // Threads that have not ended: running a task or parked.
    std::size_t Threads() const;
    // Threads waiting for a task.
    std::size_t Parked() const;

private:
    struct Worker {
        std::thread thread;
        bool ended = false;
    };
    void Serve(Worker& self);
    void JoinEndedLocked(std::list<Worker>& ended);

    const std::function<void()> onThreadStart_;
    const std::chrono::milliseconds idleLimit_;
    mutable WaitPoint point_;  // guards everything below
    std::deque<std::function<void()>> tasks_;
    std::list<Worker> workers_;
    std::size_t parked_ = 0;
    bool closing_ = false;
};

}  // namespace Sorvan::Runtime
