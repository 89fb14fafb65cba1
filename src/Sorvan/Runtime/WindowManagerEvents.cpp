// Reactions to window events: windows that appear, vanish or take the focus,
// and mouse drags of tiles, which become swaps or new split sizes.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "Sorvan/Core/LayoutResizer.h"
#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {
namespace {

constexpr auto Saturate = Core::SaturateToInt32;

std::int64_t Abs64(std::int64_t v) { return v < 0 ? -v : v; }

bool Contains(const RectI& r, const Point& p) {
    return r.X <= p.X && static_cast<std::int64_t>(p.X) < static_cast<std::int64_t>(r.X) + r.W && r.Y <= p.Y &&
           static_cast<std::int64_t>(p.Y) < static_cast<std::int64_t>(r.Y) + r.H;
}

}  // namespace

void WindowManager::HandleOsEvent(const RawWinEvent& event) {
    if (paused_) return;
    const std::optional<WmEventKind> kind = WinEventMap::Map(event.EventId);
    if (!kind || *kind == WmEventKind::TitleUpdate) return;
    const WindowHandle h = event.Hwnd;

    switch (*kind) {
        case WmEventKind::Show:
        case WmEventKind::Uncloak: {
            const WindowLocation* where = windowIndex_.Find(h);
            if (!where) {
                TryAddWindow(h, true, false);
                return;
            }
            // Even when it is the echo of an earlier show of the daemon's, the
            // window is one to keep hidden: hiding it again does no harm.
            NoteReappeared(h, *where, true);
            return;
        }
        case WmEventKind::Hide:
        case WmEventKind::Cloak: {
            if (cloaked_.Contains(h)) return;
            if (!windowIndex_.Contains(h)) return;
            // A hide of a window that has not carried out what was asked of
            // it may be the daemon's own, ahead of a show asked after it; the
            // reaper looks at the window once it has caught up.
            if (!Settled(h, Reading::Shown)) return;
            // Events arrive late: one left over from an earlier hide must not
            // drop a window that is on screen now.
            const WindowSnapshot snap = platform_.Windows.Capture(h);
            if (snap.Exists && snap.Visible && !snap.Cloaked) return;
            RemoveWindow(h);
            return;
        }
        case WmEventKind::Destroy:
            RemoveWindow(h);
            return;
        case WmEventKind::Minimize:
            if (Now() < suppressMinimizeUntil_) return;
            RemoveWindow(h);
            return;
        case WmEventKind::FocusChange:
            HandleFocusChange(h);
            return;
        case WmEventKind::MoveResizeStart: {
            if (!windowIndex_.Contains(h)) return;
            dragHwnd_ = h;
            // The user moves it: where a placement left it says nothing now.
            if (ManagedWindow* mw = FindManagedMutable(h)) mw->PlacedCell.reset();
            // Its thread carries out the placement asked before the drag
            // began, then the drag: that placement is where the drag starts.
            const ManagedWindow* mw = FindManaged(h);
            if (mw && !Settled(h, Reading::Place) && mw->AppliedAt != 0) {
                dragStartRect_ = mw->Applied;
            } else {
                dragStartRect_ = TryGetRect(h);
            }
            return;
        }
        case WmEventKind::MoveResizeEnd:
            // The move or size loop ran on the window's thread and took what
            // was posted to it before: a placement asked before is behind it.
            if (Outstanding* entry = asks_.Find(h); entry && entry->Place) entry->Place.reset();
            break;
        case WmEventKind::TitleUpdate:
            return;
    }

    // The end of a drag.
    const bool hadStart = dragStartRect_.has_value() && dragHwnd_ == h;
    RectI s = dragStartRect_.value_or(RectI{});
    dragHwnd_ = 0;
    dragStartRect_.reset();

    const WindowLocation* found = windowIndex_.Find(h);
    if (!found || !IsActive(*found) || IsFloating(*found, h)) return;
    const WindowLocation where = *found;
    const std::int32_t m = where.Monitor;
    Workspace& ws = WorkspaceAt(where);
    std::int32_t idx = -1;
    for (std::size_t i = 0; i < ws.Tiled.size(); ++i) {
        if (ws.Tiled[i].Hwnd == h) {
            idx = static_cast<std::int32_t>(i);
            break;
        }
    }
    const std::optional<RectI> dropped = idx < 0 || ws.MonocleHwnd != 0 ? std::nullopt : TryGetRect(h);
    if (!dropped) {
        Retile(m);
        return;
    }
    if (IsZoomedWin(h)) {
        if (!dryRun_) RestoreWindow(h);
        Retile(m);
        return;
    }
    if (!hadStart) s = ws.Tiled[static_cast<std::size_t>(idx)].Applied;
    const RectI n = *dropped;
    const bool sameSize = Abs64(static_cast<std::int64_t>(n.W) - s.W) <= 8 && Abs64(static_cast<std::int64_t>(n.H) - s.H) <= 8;

    if (sameSize) {
        if (const std::optional<Point> cursor = TryGetCursor()) {
            for (std::size_t t = 0; t < ws.Tiled.size(); ++t) {
                if (ws.Tiled[t].Hwnd == h || !Contains(ws.Tiled[t].Cell, *cursor)) continue;
                std::swap(ws.Tiled[t], ws.Tiled[static_cast<std::size_t>(idx)]);
                ws.FocusIndex = static_cast<std::int32_t>(t);
                Log("drag-swap " + HandleText(h) + " -> slot " + std::to_string(t));
                Retile(m);
                PublishEvent("move");
                return;
            }
        }
    } else if (hadStart) {
        const std::int32_t dLeft = Saturate(static_cast<std::int64_t>(n.X) - s.X);
        const std::int32_t dTop = Saturate(static_cast<std::int64_t>(n.Y) - s.Y);
        const std::int32_t dRight =
            Saturate((static_cast<std::int64_t>(n.X) + n.W) - (static_cast<std::int64_t>(s.X) + s.W));
        const std::int32_t dBottom =
            Saturate((static_cast<std::int64_t>(n.Y) + n.H) - (static_cast<std::int64_t>(s.Y) + s.H));
        const bool changed = Core::LayoutResizer::ApplyEdgeDeltas(
            ws.Layout, monitors_[static_cast<std::size_t>(m)].EffectiveWorkArea(),
            static_cast<std::int32_t>(ws.Tiled.size()), config_.Gap, ws.Ratios, ws.Weights, idx, dLeft, dTop, dRight,
            dBottom, 8);
        if (changed) {
            Log("resize " + HandleText(h) + " folded into layout");
            Retile(m);
            PublishEvent("resize");
            return;
        }
    }

    const char* reason = sameSize ? "moved, no drop target" : hadStart ? "no split absorbed it" : "start rect lost";
    Log("drag " + HandleText(h) + " slot " + std::to_string(idx) + "/" + std::to_string(ws.Tiled.size()) + " [" +
        Core::LayoutKindName(ws.Layout) + "] not folded — " + reason + "; before=" + s.ToString() +
        " dropped=" + n.ToString());
    Retile(m);
}

void WindowManager::HandleFocusChange(WindowHandle h) {
    if (platform_.Windows.GetForegroundWindow() != h) return;
    if (!windowIndex_.Contains(h) && !TryAddWindow(h, true, false)) return;
    const WindowLocation* found = windowIndex_.Find(h);
    if (!found) return;
    const WindowLocation where = *found;
    if (!IsActive(where)) {
        // The foreground is on a window of a hidden workspace. Right after the
        // daemon hid or showed windows, the focus passing to one it hid is an
        // echo of that, not the user's wish.
        if (DeferFocus(h)) return;
        Log("foreground on hidden workspace — switching monitor " + std::to_string(where.Monitor) +
            " to workspace " + std::to_string(where.Workspace + 1));
        SwitchWorkspace(where.Monitor, where.Workspace, h);
        return;
    }
    Workspace& ws = WorkspaceAt(where);
    if (ws.HiddenByMonocle(h)) {
        // A program brought forward a tile the monocle hides. As on a hidden
        // workspace, right after the daemon hid or showed windows that is an
        // echo. Otherwise the monocle ends, as for a new tile: the window that
        // takes the keys is seen, and the one the user worked in stays.
        if (DeferFocus(h)) return;
        Log("foreground on a window the monocle hides — leaving monocle on monitor " +
            std::to_string(where.Monitor));
        ExitMonocle(ws);
        Retile(where.Monitor);
        if (cloaked_.Contains(h)) {
            // Its show was refused: the keys go to the desktop instead.
            focusedMonitor_ = where.Monitor;
            ClearBorder();
            if (!dryRun_) platform_.Focus.FocusDesktop();
            PublishEvent("focus_change");
            return;
        }
    }
    bool known = false;
    for (std::size_t i = 0; i < ws.Tiled.size(); ++i) {
        if (ws.Tiled[i].Hwnd == h) {
            ws.FocusIndex = static_cast<std::int32_t>(i);
            known = true;
            break;
        }
    }
    if (!known && !IsFloating(where, h)) return;
    focusedMonitor_ = where.Monitor;
    SetBorder(h);
    PublishEvent("focus_change");
}

bool WindowManager::DeferFocus(WindowHandle h) {
    if (!cloaked_.Contains(h) || (Now() >= focusGuardUntil_ && Settled(h, Reading::Shown))) return false;
    deferredFocus_ = h;
    return true;
}

void WindowManager::ReviewDeferredFocus() {
    const WindowHandle h = deferredFocus_;
    if (h == 0 || paused_) return;
    if (Now() < focusGuardUntil_ || !Settled(h, Reading::Shown)) return;
    deferredFocus_ = 0;
    // Still in front once the echoes have passed: a program brought it
    // forward, and it is handled as the focus change it is.
    if (IsWindowAlive(h) && platform_.Windows.GetForegroundWindow() == h) HandleFocusChange(h);
}

void WindowManager::NoteReappeared(WindowHandle h, WindowLocation where, bool postpone) {
    // On a hidden workspace, or behind the monocle of the shown one; not
    // under the keys, which the focus change decides about.
    const bool active = IsActive(where);
    if (active && !WorkspaceAt(where).HiddenByMonocle(h)) return;
    if (platform_.Windows.GetForegroundWindow() == h) return;
    if (!pendingRehides_.Contains(h)) {
        // A program that shows its window again each time it is hidden
        // costs one line for the whole streak, and a count at its end.
        ReappearStreak* streak = reappearStreaks_.Find(h);
        if (!streak) streak = &reappearStreaks_.Set(h, ReappearStreak{});
        streak->QuietSince = 0;
        if (++streak->Count == 1) {
            Log(HandleText(h) +
                (active ? std::string(" reappeared behind the monocle")
                        : " reappeared on hidden workspace " + std::to_string(where.Workspace + 1)) +
                " — re-hiding once it settles");
        }
    } else if (!postpone) {
        return;
    }
    pendingRehides_.Set(h, Now() + 900);
}

void WindowManager::EndReappearStreak(WindowHandle h) {
    const ReappearStreak* streak = reappearStreaks_.Find(h);
    if (!streak) return;
    if (streak->Count > 1)
        Log(HandleText(h) + " reappeared " + std::to_string(streak->Count) + " times while held hidden");
    reappearStreaks_.Erase(h);
}

void WindowManager::EndReappearStreaks() {
    const Tick now = Now();
    for (WindowHandle h : reappearStreaks_.Keys()) {
        ReappearStreak& streak = *reappearStreaks_.Find(h);
        const bool held = cloaked_.Contains(h) && windowIndex_.Contains(h) && IsWindowAlive(h);
        if (held && (pendingRehides_.Contains(h) || !Settled(h, Reading::Shown))) {
            streak.QuietSince = 0;
            continue;
        }
        if (held && streak.QuietSince == 0) streak.QuietSince = now;
        if (held && now - streak.QuietSince < ReappearQuietMs) continue;
        EndReappearStreak(h);
    }
}

void WindowManager::ClearStaleDrag() {
    if (dragHwnd_ == 0 || paused_ || platform_.Windows.IsPrimaryButtonDown()) {
        dragReleasedAt_ = 0;
        return;
    }
    const Tick now = Now();
    if (dragReleasedAt_ == 0) {
        dragReleasedAt_ = now;
        return;
    }
    if (now - dragReleasedAt_ < 1500) return;
    dragReleasedAt_ = 0;
    const WindowHandle h = dragHwnd_;
    dragHwnd_ = 0;
    dragStartRect_.reset();
    Log("drag state for " + HandleText(h) + " went stale (no MOVESIZEEND) — retiling");
    const WindowLocation* where = windowIndex_.Find(h);
    if (where && IsActive(*where)) Retile(where->Monitor);
}

void WindowManager::ProcessPendingRehides() {
    if (paused_) return;
    // A window hidden the ShowWindow way reads invisible while hidden: one
    // that reads visible showed itself again, whether or not its show event
    // came (events can be lost). In front, it is the focus change that
    // decides, whether or not its event came either.
    for (WindowHandle h : std::vector<WindowHandle>(hiddenByShowWindow_.begin(), hiddenByShowWindow_.end())) {
        if (!cloaked_.Contains(h) || !IsWindowAlive(h)) {
            hiddenByShowWindow_.erase(h);
            continue;
        }
        const WindowLocation* where = windowIndex_.Find(h);
        if (!where || pendingRehides_.Contains(h) || !Settled(h, Reading::Shown)) continue;
        if (!platform_.Windows.IsWindowVisible(h)) continue;
        if (platform_.Windows.GetForegroundWindow() == h) {
            if (deferredFocus_ != h) HandleFocusChange(h);
        } else {
            NoteReappeared(h, *where, false);
        }
    }
    EndReappearStreaks();
    if (pendingRehides_.Empty()) return;
    const Tick now = Now();
    std::vector<WindowHandle> due;
    for (const auto& [h, when] : pendingRehides_)
        if (when <= now) due.push_back(h);
    for (WindowHandle h : due) {
        const WindowLocation* where = windowIndex_.Find(h);
        if (!IsWindowAlive(h) || !where || (IsActive(*where) && !WorkspaceAt(*where).HiddenByMonocle(h))) {
            pendingRehides_.Erase(h);
        } else if (!Settled(h, Reading::Shown)) {
            // Its foreground reading may predate what it was asked; the next tick looks again.
        } else if (platform_.Windows.GetForegroundWindow() == h) {
            // Under the keys, which the focus change decides about, even when
            // its event never came: the window in front is followed (once
            // the focus guard is over), or hidden again once it is not in
            // front any more.
            pendingRehides_.Erase(h);
            HandleFocusChange(h);
        } else {
            pendingRehides_.Erase(h);
            CloakWin(h);
        }
    }
}

}  // namespace Sorvan::Runtime
