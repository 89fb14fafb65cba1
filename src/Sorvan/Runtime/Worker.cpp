/*
 * Runs handed-over calls one at a time on a dedicated thread whose state lives in a shared block,
 * so the thread can outlive the Worker. Start spawns the thread. Run puts a call in the single
 * slot, takes a ticket from given, and waits up to a bound for returned to reach it. Stop sets
 * stopping, then joins the thread or detaches it. Run refuses while the two counters differ, so a
 * late call blocks all further work until it returns.
 */
#include "Sorvan/Runtime/Worker.h"

#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "Sorvan/Runtime/WaitPoint.h"

namespace Sorvan::Runtime {

// Shared with the thread, which may outlive the Worker when a call never returns.
struct Worker::State {
    std::function<void()> onStart;
    std::function<void()> onEnd;
    WaitPoint point;  // guards everything below
    std::function<void()> call;
    std::uint64_t given = 0;     // calls handed over
    std::uint64_t returned = 0;  // calls that have returned
    bool started = false;
    bool stopping = false;
    bool ended = false;
    std::thread thread;

    void Serve() {
        if (onStart) onStart();
        std::unique_lock held(point);
        while (true) {
            while (!call && !stopping) point.Wait(held);
            // A call already handed over still runs after stopping is set: the loop breaks only
            // when no call is waiting.
            if (!call) break;
            std::function<void()> next = std::move(call);
            call = nullptr;
            // The call runs without the lock, so that Run's timed wait and Stop can take the lock
            // meanwhile.
            held.unlock();
            next();
            next = nullptr;  // what it holds goes before the caller hears of it
            held.lock();
            ++returned;
            point.NotifyAll();
        }
        held.unlock();
        // onEnd also runs unlocked, and ended is set only after it returns, so Stop waits for it
        // too.
        if (onEnd) onEnd();
        held.lock();
        ended = true;
        point.NotifyAll();
    }
};

Worker::Worker(std::function<void()> onStart, std::function<void()> onEnd) : state_(std::make_shared<State>()) {
    state_->onStart = std::move(onStart);
    state_->onEnd = std::move(onEnd);
}

Worker::~Worker() { Stop(DestroyBound); }

bool Worker::Start() {
    std::lock_guard held(state_->point);
    if (state_->stopping) return false;
    if (state_->started) return true;
    try {
        // The lambda holds its own shared_ptr, which keeps the state alive after the Worker is
        // gone.
        state_->thread = std::thread([state = state_] { state->Serve(); });
    } catch (...) {
        return false;
    }
    state_->started = true;
    return true;
}

Worker::Outcome Worker::Run(std::function<void()> call, std::chrono::milliseconds bound) {
    State& s = *state_;
    std::unique_lock held(s.point);
    // A late call still running (returned != given) makes every new call NotRun until it returns.
    if (!s.started || s.stopping || s.ended || s.returned != s.given) return Outcome::NotRun;
    s.call = std::move(call);
    // Ticket example: with given 3 and returned 3, mine is 4, and the wait ends once Serve raises
    // returned to 4.
    const std::uint64_t mine = ++s.given;
    s.point.NotifyAll();
    const auto deadline = WaitPoint::Clock::now() + bound;
    while (s.returned < mine) {
        // Late leaves the call running and the counters unequal; the next Run is refused until it
        // returns.
        if (WaitPoint::Clock::now() >= deadline) return Outcome::Late;
        s.point.WaitUntil(held, deadline);
    }
    return Outcome::Done;
}

bool Worker::Busy() const {
    std::lock_guard held(state_->point);
    return state_->returned != state_->given;
}

bool Worker::Stop(std::chrono::milliseconds bound) {
    State& s = *state_;
    std::unique_lock held(s.point);
    // Never started: only the flag is set, so a later Start refuses and there is nothing to join.
    if (!s.started) {
        s.stopping = true;
        return true;
    }
    s.stopping = true;
    s.point.NotifyAll();
    const auto deadline = WaitPoint::Clock::now() + bound;
    while (!s.ended && WaitPoint::Clock::now() < deadline) s.point.WaitUntil(held, deadline);
    const bool ended = s.ended;
    std::thread thread = std::move(s.thread);
    held.unlock();
    // A thread already moved out by an earlier Stop is not joinable: a second Stop only reports
    // ended.
    if (!thread.joinable()) return ended;
    if (ended) {
        thread.join();
    } else {
        thread.detach();  // it holds the state; the process ends it
    }
    return ended;
}

}  // namespace Sorvan::Runtime
