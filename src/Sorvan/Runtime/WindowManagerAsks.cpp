// What the daemon asked of other programs' windows and has not seen carried
// out yet. Their threads act on hides, shows, restores and placements when
// they take them, which a hung or busy program does late; until then nothing
// read of the window that the ask concerns decides anything.
//
// When an ask counts as carried out. A probe (a message sent to the thread,
// answered or not within a short bound) meets the asks in one of two orders:
// under Wine they travel in one ordered channel, so an answer comes after
// them; on Windows they are posted, and a thread answers sent messages
// before it takes its posted ones, so an answer comes before them. Hence:
//   - an ask settles when, after an answered probe, a reading of the window
//     agrees with it (hidden or visible; neither maximized nor minimized; at
//     the rectangle asked, or moved from where it was when asked). A window
//     that agrees without having carried the ask out was already so, or was
//     made so by its program; the ask, still queued, then changes nothing.
//   - otherwise it settles once the thread has answered probes for
//     TakenAsCarriedOutMs with the reading still otherwise: a thread that
//     answers takes its posted messages at its next turn, so one that keeps
//     answering has carried the ask out and its program undid it (hid its
//     window again, kept a minimum size). A thread that answers sent
//     messages but cannot take posted ones that long (waiting inside a
//     SendMessage to a hung program, or behind a long backlog of its own)
//     is misjudged; each decision that follows is one the late ask undoes or
//     that keeps the window: a hide taken as done is asked again if the
//     window reads shown; a show taken as done while the window reads
//     hidden leaves the recovery file (the queued show still runs, crash or
//     not) but keeps the window managed (ShowUnseen) until it is seen shown.
//   - a window that is gone settles everything.
//
// At most one ask of each kind is on its way per window: a newer wish of that
// kind waits, and once the one on its way settles, the latest wish is sent
// if it differs from it. So a program hung through any number of commands
// holds at most one hide or show, one restore and one placement, and when it
// pumps again it carries out the first and then the last. A placement also
// waits for a restore, which changes the rectangle and the frame it is
// measured with. An ask the system refuses is not on its way: it waits too,
// and is tried again at the next tick.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {

WindowManager::Outstanding& WindowManager::AccountOf(WindowHandle h) {
    if (Outstanding* entry = asks_.Find(h)) return *entry;
    Outstanding fresh;
    fresh.Thread = platform_.Windows.ThreadOf(h);
    asks_.Set(h, std::move(fresh));
    return *asks_.Find(h);
}

void WindowManager::NoteRefusal(WindowHandle h, std::string_view what) {
    Outstanding& entry = AccountOf(h);
    // Nothing is posted to a window that is gone; the next tick forgets it.
    if (entry.Refusing || !IsWindowAlive(h)) return;
    entry.Refusing = true;
    Log("the system refused to pass on the " + std::string(what) + " of " + HandleText(h) +
        " — trying again at every tick");
}

bool WindowManager::WentOut(WindowHandle h, Posted posted, bool Outstanding::*wanted, std::string_view what,
                            std::string_view denied) {
    switch (posted) {
        case Posted::Yes: return true;
        case Posted::Denied: NoteDenied(h, denied); return false;
        case Posted::Refused: break;
    }
    AccountOf(h).*wanted = true;
    NoteRefusal(h, what);
    return false;
}

void WindowManager::EndRefusals(WindowHandle h) {
    if (Outstanding* entry = asks_.Find(h)) entry->Refusing = false;
}

void WindowManager::NoteShow(const CloakRecord& record, CloakResult result) {
    const WindowHandle h = record.Hwnd;
    switch (result) {
        case CloakResult::Done:
            if (Outstanding* entry = asks_.Find(h)) {
                entry->Shown.reset();
                entry->VisibilityWanted = false;
            }
            EndRefusals(h);
            return;
        case CloakResult::Asked: {
            Outstanding& entry = AccountOf(h);
            entry.Visibility = VisibilityAsk{NewAsk(), false};
            entry.VisibilityWanted = false;
            entry.Shown = record;
            entry.Refusing = false;
            return;
        }
        // A show denied to a window the daemon could hide is as good as
        // refused: it stays owed, in the recovery file, rather than lost.
        case CloakResult::Refused:
        case CloakResult::Denied: {
            Outstanding& entry = AccountOf(h);
            entry.Shown = record;
            entry.VisibilityWanted = true;
            NoteRefusal(h, "show");
            return;
        }
        case CloakResult::NotDone:
            return;
    }
}

void WindowManager::AskHide(WindowHandle h) {
    if (const Outstanding* entry = asks_.Find(h); entry && entry->Visibility && !ending_) SettleNow(h);
    if (Outstanding* entry = asks_.Find(h)) {
        entry->Shown.reset();  // the hidden set holds it now
        entry->ShowUnseen = false;
        if (entry->Visibility && !ending_) {
            entry->VisibilityWanted = true;
            return;
        }
    }
    const CloakResult result = platform_.Cloak.SetCloak(h, true);
    const Posted posted = result == CloakResult::Denied    ? Posted::Denied
                          : result == CloakResult::Refused ? Posted::Refused
                                                           : Posted::Yes;
    if (!WentOut(h, posted, &Outstanding::VisibilityWanted, "hide", "to be hidden")) return;
    if (result == CloakResult::Asked) {
        Outstanding& entry = AccountOf(h);
        entry.Visibility = VisibilityAsk{NewAsk(), true};
        entry.VisibilityWanted = false;
        hiddenByShowWindow_.insert(h);
    } else {
        if (Outstanding* entry = asks_.Find(h)) entry->VisibilityWanted = false;
        hiddenByShowWindow_.erase(h);
    }
    EndRefusals(h);
}

void WindowManager::SendWantedVisibility(WindowHandle h) {
    Outstanding* entry = asks_.Find(h);
    if (!entry) return;
    entry->VisibilityWanted = false;
    if (cloaked_.Contains(h)) {
        AskHide(h);
        return;
    }
    if (!entry->Shown) return;  // nothing owed: the window is its program's
    const CloakRecord record = *entry->Shown;
    const CloakResult result = TryShow(h);
    if (result == CloakResult::NotDone) {
        // The shell keeps it cloaked: it goes back to the hidden set (the
        // recovery file lists it either way), and the next show of the set
        // tries again.
        entry = asks_.Find(h);
        if (entry) entry->Shown.reset();
        cloaked_.Set(h, record);
        Log("FAILED to restore " + HandleText(h) + " — kept in the recovery file");
        return;
    }
    NoteShow(record, result);
    if (result == CloakResult::Done) SaveCloaked();
    if (Succeeded(result)) AfterShow(h);
}

bool WindowManager::Settled(WindowHandle h, Reading reading) const {
    const Outstanding* entry = asks_.Find(h);
    if (!entry) return true;
    if (entry->Restore || entry->RestoreWanted) return false;
    if (reading == Reading::Shown) return !entry->Visibility && !entry->VisibilityWanted && !entry->ShowUnseen;
    return !entry->Place && !entry->PlaceWanted;
}

bool WindowManager::AllSettled() const {
    for (const auto& [h, entry] : asks_) {
        if (entry.Visibility || entry.Restore || entry.Place) return false;
        if (entry.VisibilityWanted || entry.RestoreWanted || entry.PlaceWanted) return false;
    }
    return !taskbarsWanted_;
}

std::vector<WindowManager::AskKind> WindowManager::OutstandingAsks(WindowHandle h) const {
    std::vector<AskKind> out;
    const Outstanding* entry = asks_.Find(h);
    if (!entry) return out;
    if (entry->Visibility) out.push_back(entry->Visibility->Hide ? AskKind::Hide : AskKind::Show);
    if (entry->Restore) out.push_back(AskKind::Restore);
    if (entry->Place) out.push_back(AskKind::Place);
    return out;
}

std::vector<WindowHandle> WindowManager::PendingShows() const {
    std::vector<WindowHandle> out;
    for (const auto& [h, entry] : asks_)
        if (entry.Shown) out.push_back(h);
    return out;
}

WindowManager::Probe WindowManager::ProbeThread(std::uint32_t thread, WindowHandle h, bool atTick, bool& fresh,
                                                std::uint64_t& afterSeq) {
    fresh = false;
    afterSeq = askSeq_;
    if (thread != 0) {
        if (const auto it = probePass_.Answers.find(thread); it != probePass_.Answers.end()) {
            afterSeq = it->second.AfterSeq;
            return it->second.Answered ? Probe::Answered : Probe::Silent;
        }
        // A thread that did not answer is probed again at the next tick, not
        // at every command that meets it.
        if (!atTick && silentThreads_.count(thread)) return Probe::Silent;
    }
    if (probePass_.Probes >= MaxProbesPerTick || probePass_.Silent >= MaxSilentProbesPerTick) return Probe::NotReached;
    ++probePass_.Probes;
    fresh = true;
    const bool answered = !platform_.Windows.IsHung(h);
    if (!answered) ++probePass_.Silent;
    if (thread != 0) {
        probePass_.Answers[thread] = ProbeAnswer{answered, afterSeq};
        if (answered) {
            silentThreads_.erase(thread);
        } else {
            silentThreads_.insert(thread);
        }
    }
    return answered ? Probe::Answered : Probe::Silent;
}

void WindowManager::SettleWindow(WindowHandle h, std::uint64_t afterSeq, bool sendWanted, bool& fileChanged,
                                 std::vector<WindowHandle>& undone) {
    Outstanding* entry = asks_.Find(h);
    if (!entry) return;
    const Tick now = Now();
    const bool taskbar = std::find(taskbars_.begin(), taskbars_.end(), h) != taskbars_.end();
    // Settled by a reading that agrees, or once the thread has kept
    // answering long enough with the reading otherwise.
    const auto judge = [&](SentAsk& ask, bool agrees) {
        if (ask.Seq > afterSeq) return false;  // sent after the probe
        if (agrees) return true;
        if (ask.AnsweredSince == 0) {
            ask.AnsweredSince = now;
            return false;
        }
        return now - ask.AnsweredSince >= TakenAsCarriedOutMs;
    };
    bool visibilitySettled = false, hide = false, agreed = false;
    if (entry->Visibility) {
        hide = entry->Visibility->Hide;
        agreed = platform_.Windows.IsWindowVisible(h) != hide;
        visibilitySettled = judge(*entry->Visibility, agreed);
    }
    bool restoreSettled = false;
    if (entry->Restore) {
        const bool agrees = !platform_.Windows.IsZoomed(h) && !platform_.Windows.IsIconic(h);
        restoreSettled = judge(*entry->Restore, agrees);
    }
    bool placeSettled = false;
    std::optional<RectI> placedAt;
    if (entry->Place) {
        // At the rectangle asked, or moved since it was asked: its thread
        // has acted on it (a window that keeps a minimum size stops short).
        // One whose rectangle cannot be read has nothing left to judge by,
        // and the same placement again changes nothing whenever it runs.
        const std::optional<RectI> rect = TryGetRect(h);
        const PlaceAsk& asked = *entry->Place;
        const bool agrees = !rect || asked.Same || *rect == asked.Applied || (asked.Before && *rect != *asked.Before);
        placeSettled = judge(*entry->Place, agrees);
        if (placeSettled && rect) placedAt = rect;
    }

    if (visibilitySettled) {
        entry->Visibility.reset();
        if (!hide) {
            if (entry->Shown) {
                entry->Shown.reset();
                if (!cloaked_.Contains(h)) fileChanged = true;
                if (!windowIndex_.Contains(h)) seenShown_.push_back(h);
            }
            // Taken as carried out while it reads hidden: its hidden reading
            // decides nothing until it is seen shown.
            entry->ShowUnseen = !agreed && !taskbar;
        }
        if (!taskbar) {
            // The latest wish goes out if it is not the one just carried
            // out; a hide its program undid is asked again.
            const bool differs = cloaked_.Contains(h) != hide;
            if (!differs && hide && !agreed) undone.push_back(h);
            if (sendWanted) {
                entry->VisibilityWanted = false;
                if (differs) SendWantedVisibility(h);
            } else {
                entry->VisibilityWanted = entry->VisibilityWanted || differs;
            }
        }
    }
    entry = asks_.Find(h);
    if (!entry) return;
    if (restoreSettled) entry->Restore.reset();
    if (placeSettled) {
        if (ManagedWindow* mw = FindManagedMutable(h); mw && placedAt) {
            mw->PlacedCell = entry->Place->Cell;
            mw->PlacedResult = *placedAt;
        }
        entry->Place.reset();
    }
    if (sendWanted && (restoreSettled || placeSettled) && entry->PlaceWanted && !entry->Place && !entry->Restore)
        PlaceWanted(h);
}

void WindowManager::SettleNow(WindowHandle h) {
    Outstanding* entry = asks_.Find(h);
    if (!entry || (!entry->Visibility && !entry->Restore && !entry->Place) || !IsWindowAlive(h)) return;
    bool fresh = false;
    std::uint64_t afterSeq = 0;
    const Probe probe = ProbeThread(entry->Thread, h, false, fresh, afterSeq);
    if (probe != Probe::Answered) {
        if (probe == Probe::Silent && fresh) {
            // Answering must go on without a break to count.
            if (entry->Visibility) entry->Visibility->AnsweredSince = 0;
            if (entry->Restore) entry->Restore->AnsweredSince = 0;
            if (entry->Place) entry->Place->AnsweredSince = 0;
        }
        return;
    }
    bool fileChanged = false;
    std::vector<WindowHandle> undone;
    SettleWindow(h, afterSeq, false, fileChanged, undone);
    if (fileChanged) SaveCloaked();
    for (WindowHandle u : undone) {
        const WindowLocation* where = windowIndex_.Find(u);
        if (!where || !cloaked_.Contains(u)) continue;
        const WindowSnapshot snap = platform_.Windows.Capture(u);
        if (snap.Exists && snap.Visible && !snap.Cloaked) NoteReappeared(u, *where, false);
    }
}

void WindowManager::SettleAsks(bool adoptShown) {
    NewProbePass();
    if (asks_.Empty() && !taskbarsWanted_ && seenShown_.empty()) return;
    const auto isTaskbar = [&](WindowHandle h) {
        return std::find(taskbars_.begin(), taskbars_.end(), h) != taskbars_.end();
    };

    // Windows that are gone settle everything.
    bool fileChanged = false;
    std::vector<WindowHandle> gone;
    for (const auto& [h, entry] : asks_)
        if (!IsWindowAlive(h)) gone.push_back(h);
    for (WindowHandle h : gone) {
        if (asks_.Find(h)->Shown && !cloaked_.Contains(h)) fileChanged = true;
        asks_.Erase(h);
    }

    // What waited with nothing of its kind on its way (the system refused
    // it, or it settled during a command) goes out now; a window seen shown
    // leaves its ShowUnseen behind.
    for (WindowHandle h : asks_.Keys()) {
        Outstanding* entry = asks_.Find(h);
        if (!entry) continue;
        if (entry->ShowUnseen && platform_.Windows.IsWindowVisible(h)) entry->ShowUnseen = false;
        if (entry->VisibilityWanted && !entry->Visibility && !isTaskbar(h)) SendWantedVisibility(h);
        entry = asks_.Find(h);
        if (entry && entry->RestoreWanted && !entry->Restore) {
            // Still one to restore: a tile that reads maximized.
            entry->RestoreWanted = false;
            const WindowLocation* where = windowIndex_.Find(h);
            if (where && !paused_ && !ending_ && !IsFloating(*where, h) && !cloaked_.Contains(h) && IsZoomedWin(h))
                RestoreWindow(h);
        }
        entry = asks_.Find(h);
        if (entry && entry->PlaceWanted && !entry->Place && !entry->Restore && !entry->RestoreWanted) PlaceWanted(h);
    }

    // One probe per thread with asks on its way, those the last tick did not
    // reach first, within the bound.
    struct Group {
        std::uint32_t Thread = 0;
        std::vector<WindowHandle> Windows;
    };
    std::vector<Group> groups;
    std::map<std::uint32_t, std::size_t> groupOf;
    for (const auto& [h, entry] : asks_) {
        if (!entry.Visibility && !entry.Restore && !entry.Place) continue;
        if (entry.Thread == 0) {
            groups.push_back(Group{0, {h}});
            continue;
        }
        const auto [it, added] = groupOf.emplace(entry.Thread, groups.size());
        if (added) groups.push_back(Group{entry.Thread, {}});
        groups[it->second].Windows.push_back(h);
    }
    const auto rank = [&](const Group& g) {
        const auto at = std::find(unreachedThreads_.begin(), unreachedThreads_.end(), g.Thread);
        return g.Thread != 0 && at != unreachedThreads_.end() ? static_cast<std::size_t>(at - unreachedThreads_.begin())
                                                               : unreachedThreads_.size();
    };
    std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) { return rank(a) < rank(b); });
    unreachedThreads_.clear();
    // Only threads with asks on their way are probed again.
    std::erase_if(silentThreads_, [&](std::uint32_t thread) { return groupOf.count(thread) == 0; });

    std::vector<WindowHandle> undone;  // hides their programs undid
    for (const Group& group : groups) {
        bool fresh = false;
        std::uint64_t afterSeq = 0;
        const Probe probe = ProbeThread(group.Thread, group.Windows.front(), true, fresh, afterSeq);
        if (probe == Probe::NotReached) {
            if (group.Thread != 0) unreachedThreads_.push_back(group.Thread);
            continue;
        }
        if (probe == Probe::Silent) {
            // Answering must go on without a break to count.
            for (WindowHandle h : group.Windows) {
                Outstanding* entry = asks_.Find(h);
                if (!entry) continue;
                if (entry->Visibility) entry->Visibility->AnsweredSince = 0;
                if (entry->Restore) entry->Restore->AnsweredSince = 0;
                if (entry->Place) entry->Place->AnsweredSince = 0;
            }
            continue;
        }
        for (WindowHandle h : group.Windows) SettleWindow(h, afterSeq, true, fileChanged, undone);
    }

    // Accounts with nothing left in them go.
    for (WindowHandle h : asks_.Keys()) {
        Outstanding& entry = *asks_.Find(h);
        const bool wants = entry.VisibilityWanted || entry.RestoreWanted || entry.PlaceWanted;
        if (!wants) entry.Refusing = false;
        if (!windowIndex_.Contains(h)) entry.ShowUnseen = false;  // it keeps no place any more
        if (!entry.Visibility && !entry.Restore && !entry.Place && !wants && !entry.Shown && !entry.ShowUnseen)
            asks_.Erase(h);
    }

    // The taskbars' wish that waited, once none of theirs is on its way.
    if (taskbarsWanted_ &&
        std::none_of(taskbars_.begin(), taskbars_.end(), [&](WindowHandle h) { return !Settled(h, Reading::Shown); })) {
        const bool before = platform_.Taskbar.IsHidden();
        SendTaskbars(*taskbarsWanted_);
        const bool hidden = platform_.Taskbar.IsHidden();
        if (hidden != before) {
            for (MonitorCtx& mon : monitors_) mon.TaskbarHidden = hidden;
            if (!paused_ && !ending_) RetileAll();
        }
    }

    if (fileChanged) SaveCloaked();
    std::vector<WindowHandle> seen = std::move(seenShown_);
    seenShown_.clear();
    if (!adoptShown || paused_) return;

    for (WindowHandle h : seen) {
        if (!IsWindowAlive(h) || windowIndex_.Contains(h) || cloaked_.Contains(h)) continue;
        // Shown from the hidden set but not managed (one a previous instance
        // left hidden, shown at start after the adoption had passed it by):
        // taken over as its show event would have it.
        if (platform_.Windows.IsWindowVisible(h)) TryAddWindow(h, true, false);
    }
    for (WindowHandle h : undone) {
        const WindowLocation* where = windowIndex_.Find(h);
        if (!where || !cloaked_.Contains(h)) continue;
        // Held hidden, its hide carried out, and yet shown: its program
        // showed it again, which may have raised no event the daemon heeded.
        const WindowSnapshot snap = platform_.Windows.Capture(h);
        if (snap.Exists && snap.Visible && !snap.Cloaked) NoteReappeared(h, *where, false);
    }
}

void WindowManager::AwaitPendingShows(Tick boundMs) {
    constexpr Tick PollMs = 50;
    const Tick deadline = Now() + boundMs;
    // The loop has ended: nothing is taken over or placed any more.
    ending_ = true;
    SettleAsks(false);
    while (!PendingShows().empty() && Now() < deadline) {
        platform_.Clock.Sleep(PollMs);
        SettleAsks(false);
    }
    for (WindowHandle h : PendingShows())
        Log("show of " + HandleText(h) + " not seen within " + std::to_string(boundMs / 1000) +
            " s — kept in the recovery file");
}

}  // namespace Sorvan::Runtime
