// The loop: dispatch, error handling, "stop", the stop token, the final
// clean-up, and the reply slot shared with a pipe connection.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

using Protocol::CommandReply;
using Runtime::Inbox;
using Runtime::ReplySlot;
using Runtime::WmMessage;

// Makes a fresh reply slot, writes a command carrying it into the inbox and returns the same slot,
// so the test can later read the answer or the slot's state.
std::shared_ptr<ReplySlot> Queue(Inbox& inbox, std::string cmd, std::optional<std::string> arg = std::nullopt) {
    auto slot = std::make_shared<ReplySlot>();
    inbox.TryWrite(WmMessage::Command(Protocol::CommandRequest{std::move(cmd), std::move(arg)}, slot));
    return slot;
}

// A zero wait with a default stop token only reports an answer already stored; an unanswered
// command gives an empty optional.
std::optional<CommandReply> ReplyOf(const std::shared_ptr<ReplySlot>& slot) {
    return slot->Wait(std::chrono::milliseconds(0), Runtime::StopToken{});
}

TEST(Loop, StopEndsTheLoopAfterItsOwnMessageAndTheCleanUpRuns) {
    WmHarness t;
    t.config.HideTaskbar = true;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.SetForeground(w[0]);
    Inbox inbox;
    auto monocle = Queue(inbox, "monocle");
    auto stop = Queue(inbox, "stop");
    auto after = Queue(inbox, "layout", "columns");
    Runtime::StopSource source;
    source.request_stop();  // had "stop" not ended the loop, the queue would be drained

    // Run executes on this thread and returns only after the clean-up, so every check below sees
    // the final state.
    t.Create().Run(inbox, source.get_token());

    EXPECT_EQ(ReplyOf(monocle), CommandReply::Success("monocle " + WmHarness::Hex(w[0])));
    EXPECT_EQ(ReplyOf(stop), CommandReply::Success("stopping"));
    EXPECT_EQ(after->Current(), ReplySlot::State::Pending) << "never handled";
    // The layout stays Bsp because "layout columns" sat behind "stop" in the inbox.
    EXPECT_EQ(t.ActiveWs().Layout, Core::LayoutKind::Bsp);
    // Clean-up: hidden windows shown, border removed, taskbars shown.
    EXPECT_FALSE(t.desktop.Window(w[1]).Cloaked);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    EXPECT_EQ(t.wm().BorderHwnd(), 0);
    EXPECT_EQ(t.desktop.BorderCalls.back(), (BorderCall{w[0], std::nullopt}));
    EXPECT_TRUE(t.desktop.PrimaryTaskbar->Visible);
    EXPECT_EQ(t.log.Lines().back(), "restored all hidden windows");
}

// The token is cancelled before Run starts, yet an OS event, a command, a display change and a
// second command are all handled in order, and the inbox ends empty.
TEST(Loop, ACancelledTokenStillLetsEveryQueuedMessageBeHandled) {
    WmHarness t;
    // With the left button held, the MoveSizeStart event below is expected to leave a as the drag
    // window.
    t.desktop.SetLeftButton(true);
    const WindowHandle a = t.desktop.OpenWindow("a.exe", "a");
    Inbox inbox;
    inbox.TryWrite(WmMessage::Os(Runtime::RawWinEvent{Ev::MoveSizeStart, a, 0}));
    auto layout = Queue(inbox, "layout", "columns");
    inbox.TryWrite(WmMessage::DisplayChange());
    auto version = Queue(inbox, "version");
    Runtime::StopSource source;
    source.request_stop();

    t.Create().Run(inbox, source.get_token());

    EXPECT_EQ(inbox.Count(), 0u);
    EXPECT_EQ(ReplyOf(layout), CommandReply::Success("layout columns on monitor 0"));
    EXPECT_EQ(ReplyOf(version), CommandReply::Success("0.1.6"));
    EXPECT_EQ(t.wm().DragHwnd(), a);
    EXPECT_EQ(t.wm().DisplayChangedAt(), t.desktop.Now());
}

// With the only monitor removed, bootstrap throws "no monitors found"; the inner catch checks the
// text and rethrows so EXPECT_THROW still sees the exception.
TEST(Loop, ABootstrapFailureIsRethrownAfterTheCleanUp) {
    WmHarness t;
    t.desktop.RemoveMonitor(t.primary);
    t.desktop.TaskbarHiddenFlag = true;  // the controller holds the taskbars hidden
    t.desktop.PrimaryTaskbar->Visible = false;
    Inbox inbox;
    auto version = Queue(inbox, "version");
    EXPECT_THROW(
        {
            try {
                t.Create().Run(inbox, Runtime::StopToken{});
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "no monitors found");
                throw;
            }
        },
        std::runtime_error);
    // Pump lets the desktop carry out what the clean-up asked before the taskbar is read.
    t.desktop.Pump();
    EXPECT_TRUE(t.desktop.PrimaryTaskbar->Visible) << "the clean-up showed them";
    // The version command stays Pending because the failure came before any message was
    // dispatched.
    EXPECT_EQ(version->Current(), ReplySlot::State::Pending);
}

TEST(Loop, AnExceptionWhileHandlingAMessageIsLoggedAndTheLoopGoesOn) {
    WmHarness t;
    t.Boot();
    t.log.Clear();
    const WindowHandle a = t.desktop.OpenWindow("a.exe", "a");
    t.desktop.ThrowOn("Capture", "the window could not be read");
    t.Event(Ev::Show, a);
    // The failure is logged under the message's kind, here Os, and the window is left unmanaged.
    EXPECT_EQ(t.log.Lines(), Lines{"error processing Os: the window could not be read"});
    EXPECT_EQ(t.wm().ManagedCount(), 0u);
    t.Event(Ev::Show, a);
    EXPECT_EQ(t.wm().ManagedCount(), 1u) << "the next message is handled normally";
}

TEST(Loop, AThrowingCommandIsAnsweredWithItsTextAndNotLogged) {
    WmHarness t;
    OpenInLayoutOrder(t.desktop, {"a"});
    t.Boot();
    t.log.Clear();
    t.desktop.ThrowOn("GetForegroundWindow", "access denied");
    // A command's exception becomes its failure reply with the exception text, and nothing is
    // written to the log.
    EXPECT_EQ(t.Command("monocle"), CommandReply::Failure("access denied"));
    EXPECT_TRUE(t.log.Lines().empty());
    EXPECT_EQ(t.Command("version"), CommandReply::Success("0.1.6"));
}

TEST(Loop, AnExceptionInTheFourthHousekeepingStepSkipsTheRestOfThatTickOnly) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.Window(w[0]).MinWidth = 1500;  // the fit check (step 5) will float it
    t.Boot();
    // The subscription is taken before the tick so that the "ready" event from step 2 is recorded.
    auto sub = t.Subscribe();
    t.log.Clear();
    t.desktop.ThrowOn("IsWindow", "desktop unavailable");  // the reaper (step 4) reads it first

    t.TickAfter(250);
    EXPECT_EQ(t.log.Lines(), Lines{"error processing ReaperTick: desktop unavailable"});
    EXPECT_TRUE(t.FloatingOrder().empty()) << "step 5 was skipped";
    EXPECT_EQ(t.EventsOf(sub), Lines{"ready"}) << "step 2 ran before the failure";

    t.TickAfter(250);
    EXPECT_EQ(t.FloatingOrder(), V{w[0]}) << "the next tick runs every step";
}

// A slot cancelled before posting makes the loop skip the command: no layout change, no log line,
// and the state stays Cancelled.
TEST(Loop, ACommandWhoseSlotWasGivenUpIsSkippedSilently) {
    WmHarness t;
    OpenInLayoutOrder(t.desktop, {"a"});
    t.Boot();
    t.log.Clear();
    auto slot = std::make_shared<ReplySlot>();
    ASSERT_TRUE(slot->TryCancel());
    t.Post(WmMessage::Command({"layout", "columns"}, slot));
    EXPECT_EQ(t.ActiveWs().Layout, Core::LayoutKind::Bsp);
    EXPECT_TRUE(t.log.Lines().empty());
    EXPECT_EQ(slot->Current(), ReplySlot::State::Cancelled);

    auto stop = std::make_shared<ReplySlot>();
    ASSERT_TRUE(stop->TryCancel());
    // The same holds for "stop": HandleMessage returns false and Stopping stays false, so a
    // given-up stop does not end the loop.
    EXPECT_FALSE(t.wm().HandleMessage(WmMessage::Command({"stop", std::nullopt}, stop)));
    EXPECT_FALSE(t.wm().Stopping());
}

// Even while paused, both messages stamp DisplayChangedAt with the current time; a resume at
// start+200 also sets minimize suppression until start+10200.
TEST(Loop, DisplayAndResumeMessagesStampTheirTimesAlsoWhilePaused) {
    WmHarness t;
    t.paused = true;
    t.Boot();
    t.desktop.Advance(100);
    t.Post(WmMessage::DisplayChange());
    EXPECT_EQ(t.wm().DisplayChangedAt(), t.desktop.Now());
    t.desktop.Advance(100);
    t.log.Clear();
    t.Post(WmMessage::PowerResume());
    EXPECT_EQ(t.wm().DisplayChangedAt(), t.desktop.Now());
    EXPECT_EQ(t.wm().SuppressMinimizeUntil(), t.desktop.Now() + 10000);
    EXPECT_EQ(t.log.Lines(), Lines{"resume from sleep — minimize suppression for 10s"});
}

// A one-way signal on a mutex and a condition variable (the standard
// library's atomic waits lose wake-ups with mingw-w64).
class Signal {
public:
    // The flag is set under the lock before notifying, so a waiter that checks the predicate
    // cannot miss the raise.
    void Raise() {
        std::lock_guard lock(mutex_);
        raised_ = true;
        cv_.notify_all();
    }
    // Returns true once raised and false when the deadline passes; since the flag is never reset,
    // a Wait after Raise returns at once.
    bool Wait(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, deadline, [&] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool raised_ = false;
};

// The loop on its own thread with a connection on this one, as in the daemon.
struct LoopThread : ::testing::Test {
    WmHarness t;
    Inbox inbox;
    Runtime::StopSource stop;
    std::jthread loop;
    // Set by the loop thread after Run returns, and read from the test thread.
    std::atomic<bool> ended{false};
    // Arms a single block in the next foreground query; the hook clears it.
    std::atomic<bool> holdForeground{false};
    Signal entered;
    Signal release;

    void Start() {
        // While armed, the loop blocks inside the desktop's foreground query,
        // that is in the middle of a command.
        t.desktop.OnCall = [this](std::string_view call) {
            // exchange(false) disarms the hook, so only the first GetForegroundWindow call after
            // arming blocks.
            if (call != "GetForegroundWindow" || !holdForeground.exchange(false)) return;
            entered.Raise();
            // The block lasts until release is raised, bounded at 30 seconds.
            release.Wait(std::chrono::seconds(30));
        };
        // The thread holds a reference to wm; TearDown joins the thread before the fixture's
        // members are destroyed.
        WindowManager& wm = t.Create();
        loop = std::jthread([this, &wm] {
            wm.Run(inbox, stop.get_token());
            ended = true;
        });
        // Bootstrap done once the first command is answered.
        auto first = Queue(inbox, "version");
        // The test goes on only once the loop has answered this version command.
        ASSERT_TRUE(first->Wait(std::chrono::seconds(10), Runtime::StopToken{}).has_value());
    }
    // Release comes first so that a loop blocked in the foreground query can return; joining it
    // before that would wait out the 30-second bound.
    void TearDown() override {
        release.Raise();
        stop.request_stop();
        if (loop.joinable()) loop.join();
    }
};

TEST_F(LoopThread, ACommandTheLoopHasBegunIsNeverAlsoAnsweredAsTimedOut) {
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    Start();
    holdForeground = true;
    auto slot = Queue(inbox, "monocle");
    ASSERT_TRUE(entered.Wait());  // the loop is inside the command now

    // The connection's time-out fires: too late to give the command up.
    EXPECT_FALSE(slot->TryCancel());
    // Once the loop has begun the command, TryCancel fails and the slot reads Claimed, so the
    // connection cannot also answer it as timed out.
    EXPECT_EQ(slot->Current(), ReplySlot::State::Claimed);
    release.Raise();
    const std::optional<CommandReply> reply = slot->Wait(std::chrono::milliseconds(1), Runtime::StopToken{});
    ASSERT_TRUE(reply.has_value()) << "a claimed command is waited for to its end";
    EXPECT_EQ(*reply, CommandReply::Success("monocle " + WmHarness::Hex(w[0])));
}

TEST_F(LoopThread, ACommandGivenUpBeforeTheLoopReachedItIsNeverCarriedOut) {
    OpenInLayoutOrder(t.desktop, {"a", "b"});
    Start();
    holdForeground = true;
    auto blocker = Queue(inbox, "monocle");  // keeps the loop busy
    ASSERT_TRUE(entered.Wait());
    // Queued while the loop is blocked inside monocle, so this command is still pending when it is
    // cancelled.
    auto late = Queue(inbox, "layout", "columns");
    EXPECT_TRUE(late->TryCancel()) << "still pending: the connection answers busy";
    release.Raise();
    ASSERT_TRUE(blocker->Wait(std::chrono::seconds(10), Runtime::StopToken{}).has_value());
    // The state command is queued after the cancelled one, so its answer shows that the loop has
    // already passed the cancelled message.
    auto probe = Queue(inbox, "state");
    const std::optional<CommandReply> state = probe->Wait(std::chrono::seconds(10), Runtime::StopToken{});
    ASSERT_TRUE(state && state->State);
    EXPECT_EQ((*(*state->State->Monitors)[0]->Workspaces)[0]->Layout, "bsp+monocle") << "the layout command never ran";
    EXPECT_EQ(late->Current(), ReplySlot::State::Cancelled);
}

TEST_F(LoopThread, StopAnswersItsClientBeforeTheLoopEnds) {
    Start();
    auto slot = Queue(inbox, "stop");
    EXPECT_EQ(slot->Wait(std::chrono::seconds(10), Runtime::StopToken{}), CommandReply::Success("stopping"));
    // WaitUntil polls the flag that the loop thread sets after Run returns, so "stopping" is
    // answered before the loop has ended.
    EXPECT_TRUE(WaitUntil([&] { return ended.load(); })) << "the loop ends by itself after \"stop\"";
}

}  // namespace
}  // namespace Sorvan::Testing
