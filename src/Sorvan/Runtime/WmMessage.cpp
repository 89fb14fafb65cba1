/*
 * Carries out the one-shot reply slot's states under its wait point's lock: the loop claims and
 * completes, the connection cancels or waits. Each change that can end a wait notifies all
 * waiters. Also gives each message kind a name as text.
 */
#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Runtime {

// No notify: a waiter still in its pending loop wakes at its deadline anyway, finds the slot
// claimed, and goes on waiting without a limit.
bool ReplySlot::TryClaim() {
    std::lock_guard held(point_);
    if (state_ != State::Pending) return false;
    state_ = State::Claimed;
    return true;
}

bool ReplySlot::TryComplete(Protocol::CommandReply reply) {
    {
        std::lock_guard held(point_);
        // A reply is taken from Pending as well as Claimed, so it can come without a claim first;
        // a cancelled or completed slot refuses it, so only the first reply is kept.
        if (state_ != State::Pending && state_ != State::Claimed) return false;
        reply_ = std::move(reply);
        state_ = State::Completed;
    }
    point_.NotifyAll();
    return true;
}

bool ReplySlot::TryCancel() {
    {
        std::lock_guard held(point_);
        // Once the loop has claimed the command, the connection can no longer withdraw it and must
        // wait for the reply.
        if (state_ != State::Pending) return false;
        state_ = State::Cancelled;
    }
    point_.NotifyAll();
    return true;
}

std::optional<Protocol::CommandReply> ReplySlot::Wait(std::chrono::milliseconds timeout, const StopToken& stop) {
    WaitPointWaker waker(point_);
    WakeOn onStop(stop.Wakeups(), waker);
    std::unique_lock held(point_);
    // Both loops check stop again after each wakeup, so a stop ends the wait in either state.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // While pending, the time-out applies; once the loop has claimed the
    // command, its reply is awaited to the end (stop still ends the wait).
    while (state_ == State::Pending && !stop.stop_requested() && std::chrono::steady_clock::now() < deadline)
        point_.WaitUntil(held, deadline);
    while (state_ == State::Claimed && !stop.stop_requested()) point_.Wait(held);
    // Every other end (timeout while pending, cancel, stop) yields nullopt, and a slot that timed
    // out while pending is left Pending.
    if (state_ == State::Completed) return reply_;
    return std::nullopt;
}

ReplySlot::State ReplySlot::Current() const {
    std::lock_guard held(point_);
    return state_;
}

bool ReplySlot::IsDone() const {
    std::lock_guard held(point_);
    return state_ == State::Completed || state_ == State::Cancelled;
}

const char* KindName(WmMessage::Kind kind) {
    switch (kind) {
        case WmMessage::Kind::Os: return "Os";
        case WmMessage::Kind::Command: return "Command";
        case WmMessage::Kind::ReaperTick: return "ReaperTick";
        case WmMessage::Kind::DisplayChange: return "DisplayChange";
        case WmMessage::Kind::PowerResume: return "PowerResume";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "Unknown";
}

}  // namespace Sorvan::Runtime
