#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include "Sorvan.Protocol/Records.h"
#include "Sorvan/Runtime/Queues.h"
#include "Sorvan/Runtime/RawWinEvent.h"
#include "Sorvan/Runtime/StopWait.h"
#include "Sorvan/Runtime/WaitPoint.h"

namespace Sorvan::Runtime {

// One-shot reply slot shared by a pipe connection and the loop.
// Pending -> Claimed (the loop began the command) -> Completed, or
// Pending -> Cancelled (the connection gave up before the loop began it).
// A command the loop has claimed is never answered "busy": its connection
// waits for the reply.
class ReplySlot {
public:
    enum class State { Pending, Claimed, Completed, Cancelled };

    // Loop side: take the command; false when it was cancelled or already done.
    bool TryClaim();
    // Loop side: deliver the reply; false when the slot was not claimed or pending.
    bool TryComplete(Protocol::CommandReply reply);
    // Connection side: give up; false when the loop already claimed or completed it.
    bool TryCancel();
    // Connection side: wait until completed, until timeout passes while still
    // pending, or until stop. A claimed slot is waited for without a limit
    // (stop still ends the wait).
    std::optional<Protocol::CommandReply> Wait(std::chrono::milliseconds timeout, const StopToken& stop);

    State Current() const;
    bool IsDone() const;  // completed or cancelled

private:
    mutable WaitPoint point_;  // guards state_ and reply_
    State state_ = State::Pending;
    std::optional<Protocol::CommandReply> reply_;
};

struct WmMessage {
    enum class Kind { Os, Command, ReaperTick, DisplayChange, PowerResume };
    Kind kind = Kind::ReaperTick;
    RawWinEvent event;                  // Os
    Protocol::CommandRequest request;   // Command
    std::shared_ptr<ReplySlot> reply;   // Command

    static WmMessage Os(RawWinEvent e) { WmMessage m; m.kind = Kind::Os; m.event = e; return m; }
    static WmMessage Command(Protocol::CommandRequest r, std::shared_ptr<ReplySlot> slot) {
        WmMessage m; m.kind = Kind::Command; m.request = std::move(r); m.reply = std::move(slot); return m;
    }
    static WmMessage Tick() { WmMessage m; m.kind = Kind::ReaperTick; return m; }
    static WmMessage DisplayChange() { WmMessage m; m.kind = Kind::DisplayChange; return m; }
    static WmMessage PowerResume() { WmMessage m; m.kind = Kind::PowerResume; return m; }
};

// "Os", "Command", "ReaperTick", "DisplayChange", "PowerResume"
const char* KindName(WmMessage::Kind kind);

using Inbox = UnboundedQueue<WmMessage>;
using RawEventQueue = DropOldestQueue<RawWinEvent>;
constexpr std::size_t RawEventQueueCapacity = 256;

}  // namespace Sorvan::Runtime
