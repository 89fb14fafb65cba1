// The loop: one inbox message at a time, the housekeeping tick, and the
// clean-up that runs however the loop ends.
#include <exception>
#include <string>

#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {
void WindowManager::Run(Inbox& inbox, const StopToken& stop, const std::function<void()>& loopEnded) {
    std::exception_ptr failure;
    try {
        Bootstrap();
        while (true) {
            // Queued messages are still handed out after a stop request; the
            // loop ends once the inbox is found empty.
            std::optional<WmMessage> message = inbox.Read(stop);
            if (!message) break;
            if (HandleMessage(*message)) break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    std::exception_ptr cleanupFailure = FinalCleanup();
    if (loopEnded) loopEnded();
    // A hung program shows its windows when it pumps again; until then they
    // stay in the recovery file. The wait is bounded, so a program that never
    // recovers leaves them there for the next start.
    try {
        AwaitPendingShows(ShowWaitMs);
        // A last try should the clean-up's save have failed (or the wait's).
        if (recoveryUnsaved_) SaveCloaked();
    } catch (...) {
        if (!cleanupFailure) cleanupFailure = std::current_exception();
    }
    // Nothing is hidden or shown any more: the cloak's thread ends.
    try {
        platform_.Cloak.Shutdown();
    } catch (...) {
        if (!cleanupFailure) cleanupFailure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    if (cleanupFailure) std::rethrow_exception(cleanupFailure);
}

std::exception_ptr WindowManager::FinalCleanup() {
    // Every step runs even when an earlier one failed: hidden windows and
    // taskbars must come back whatever else went wrong. The first failure is
    // handed back to end the loop with.
    std::exception_ptr first;
    // No later tick sends what would wait behind an ask on its way: the
    // shows and the taskbars' go out now, behind it in its thread's queue.
    ending_ = true;
    const auto attempt = [&first](auto&& step) {
        try {
            step();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    };
    attempt([&] { UncloakAll(); });
    // Written whatever the hidden set holds (it may hold nothing while the
    // file still lists windows a previous instance left): a clean stop leaves
    // a file only for a window still hidden or a show not seen yet.
    attempt([&] { CheckRecoveryFile(true); });
    attempt([&] { ClearBorder(); });
    attempt([&] { ApplyTaskbarPolicy(false); });
    return first;
}

bool WindowManager::HandleMessage(const WmMessage& message) {
    NewProbePass();
    try {
        switch (message.kind) {
            case WmMessage::Kind::Os:
                HandleOsEvent(message.event);
                break;
            case WmMessage::Kind::Command: {
                // A slot the connection gave up (or one already answered) is
                // skipped without a word; a claimed one is always answered.
                if (!message.reply || !message.reply->TryClaim()) break;
                Protocol::CommandReply reply;
                try {
                    reply = HandleCommand(message.request);
                } catch (...) {
                    reply = Protocol::CommandReply::Failure(ExceptionText(std::current_exception()));
                }
                message.reply->TryComplete(std::move(reply));
                break;
            }
            case WmMessage::Kind::ReaperTick:
                HousekeepingTick();
                break;
            case WmMessage::Kind::DisplayChange:
                displayChangedAt_ = Now();
                break;
            case WmMessage::Kind::PowerResume:
                suppressMinimizeUntil_ = Now() + 10000;
                displayChangedAt_ = Now();
                Log("resume from sleep — minimize suppression for 10s");
                break;
        }
    } catch (...) {
        Log(std::string("error processing ") + KindName(message.kind) + ": " +
            ExceptionText(std::current_exception()));
    }
    return stopping_;
}

void WindowManager::HousekeepingTick() {
    ClearStaleDrag();
    AnnounceReadyOnNewSubscriber();
    // Before every step that reads windows.
    SettleAsks();
    ProcessDeniedAsks();
    ReviewDeferredFocus();
    ReassertTaskbarPolicy();
    ReapDeadWindows();
    VerifyCellFits();
    CheckDisplayChange();
    ProcessPendingNudges();
    ProcessPendingRehides();
    ProcessPendingRetiles();
    CheckRecoveryFile();
}

void WindowManager::AnnounceReadyOnNewSubscriber() {
    const int generation = hub_.AttachGeneration();
    if (generation == seenSubscriberGeneration_) return;
    seenSubscriberGeneration_ = generation;
    PublishEvent("ready");
}

}  // namespace Sorvan::Runtime
