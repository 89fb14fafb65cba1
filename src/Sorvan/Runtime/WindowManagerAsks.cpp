// What the daemon asked of other programs' windows and has not seen carried
// out yet. Their threads act on hides, shows, restores and placements when
// they pump, which a hung or busy program does late; until a window's thread
// answers after the asks, nothing read of the window decides anything.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {

void WindowManager::Asked(WindowHandle h, AskKind kind) {
    Outstanding* entry = asks_.Find(h);
    if (!entry) {
        Outstanding fresh;
        if (const ManagedWindow* mw = FindManaged(h)) fresh.Pid = mw->Pid;
        asks_.Set(h, std::move(fresh));
        entry = asks_.Find(h);
    }
    // Asked again right after the same: nothing to add, so that a program
    // hung through many layouts does not grow its list with each.
    if (!entry->Asks.empty() && entry->Asks.back() == kind) return;
    entry->Asks.push_back(kind);
}

void WindowManager::NoteShow(const CloakRecord& record, CloakResult result) {
    if (result != CloakResult::Asked) return;
    Asked(record.Hwnd, AskKind::Show);
    Outstanding& entry = *asks_.Find(record.Hwnd);
    entry.Shown = record;
    if (entry.Pid == 0 && record.Pid) entry.Pid = *record.Pid;
}

bool WindowManager::Settled(WindowHandle h, Reading reading) const {
    const Outstanding* entry = asks_.Find(h);
    if (!entry) return true;
    for (AskKind kind : entry->Asks) {
        if (kind == AskKind::Restore) return false;
        if ((kind == AskKind::Place) == (reading == Reading::Place)) return false;
    }
    return true;
}

std::vector<WindowManager::AskKind> WindowManager::OutstandingAsks(WindowHandle h) const {
    const Outstanding* entry = asks_.Find(h);
    return entry ? entry->Asks : std::vector<AskKind>{};
}

std::vector<WindowHandle> WindowManager::PendingShows() const {
    std::vector<WindowHandle> out;
    for (const auto& [h, entry] : asks_)
        if (entry.Shown) out.push_back(h);
    return out;
}

void WindowManager::SettleAsks(bool adoptShown) {
    if (asks_.Empty()) return;
    std::vector<WindowHandle> settled;
    // A probe of a hung program costs its bound: one per program and pass.
    std::set<std::uint32_t> hungPrograms;
    for (const auto& [h, entry] : asks_) {
        if (!IsWindowAlive(h)) {
            settled.push_back(h);
            continue;
        }
        if (entry.Pid != 0 && hungPrograms.count(entry.Pid)) continue;
        if (platform_.Windows.IsHung(h)) {
            if (entry.Pid != 0) hungPrograms.insert(entry.Pid);
            continue;
        }
        settled.push_back(h);
    }
    if (settled.empty()) return;

    bool fileChanged = false;
    std::vector<WindowHandle> shown;
    for (WindowHandle h : settled) {
        const Outstanding* entry = asks_.Find(h);
        if (entry->Shown) {
            shown.push_back(h);
            if (!cloaked_.Contains(h)) fileChanged = true;
        }
        asks_.Erase(h);
    }
    if (fileChanged) SaveCloaked();
    if (!adoptShown || paused_) return;

    for (WindowHandle h : settled) {
        if (!IsWindowAlive(h)) continue;
        const WindowLocation* where = windowIndex_.Find(h);
        if (!where) {
            // Shown from the hidden set but not managed (one a previous
            // instance left hidden, shown at start after the adoption had
            // passed it by): taken over as its show event would have it.
            if (std::find(shown.begin(), shown.end(), h) != shown.end() && !cloaked_.Contains(h) &&
                platform_.Windows.IsWindowVisible(h))
                TryAddWindow(h, true, false);
            continue;
        }
        if (!cloaked_.Contains(h)) continue;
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
