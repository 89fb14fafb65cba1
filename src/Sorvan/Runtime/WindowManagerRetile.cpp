// Turning the model into what the user sees: layouts, hidden windows, the
// focus border and the taskbars.
#include <algorithm>
#include <string>
#include <vector>

#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {

void WindowManager::Retile(std::int32_t monitor) {
    if (monitor < 0 || static_cast<std::size_t>(monitor) >= monitors_.size()) return;
    MonitorCtx& mon = monitors_[static_cast<std::size_t>(monitor)];
    Workspace& ws = mon.ActiveWs();
    const RectI inner = Core::Layouts::Inner(mon.EffectiveWorkArea(), config_.Gap);
    const Tick now = Now();

    const auto place = [&](ManagedWindow& w, RectI cell) {
        const RectI applied = platform_.Positioner.Apply(w.Hwnd, cell, dryRun_);
        if (dryRun_) return;
        w.PlacedDpi = platform_.Windows.DpiOf(w.Hwnd);
        Asked(w.Hwnd, AskKind::Place);
        w.Applied = applied;
        w.AppliedAt = now;
        w.CheckFrom = now;
        w.VerifyPending = true;
    };

    if (ws.MonocleHwnd != 0) {
        for (ManagedWindow& w : ws.Tiled) {
            if (w.Hwnd != ws.MonocleHwnd) continue;
            w.Cell = inner;
            place(w, inner);
            return;
        }
        // The monocled window left the tiled list: the monocle ends here.
        ExitMonocle(ws);
    }

    const auto n = static_cast<std::int32_t>(ws.Tiled.size());
    if (n == 0) return;
    const std::vector<RectI> cells = ws.Layout == LayoutKind::Columns
                                         ? Core::Layouts::Columns(inner, n, config_.Gap, &ws.Weights)
                                         : Core::Layouts::BspCore(inner, n, config_.Gap, &ws.Ratios).Cells;
    for (std::size_t i = 0; i < ws.Tiled.size() && i < cells.size(); ++i) {
        ManagedWindow& w = ws.Tiled[i];
        w.Cell = cells[i];
        if (w.Hwnd == dragHwnd_) continue;  // the user holds it
        place(w, cells[i]);
    }
}

void WindowManager::RetileAll() {
    for (std::size_t i = 0; i < monitors_.size(); ++i) Retile(static_cast<std::int32_t>(i));
}

void WindowManager::ProcessPendingRetiles() {
    if (pendingRetiles_.empty() || paused_) return;
    const Tick now = Now();
    for (std::size_t i = pendingRetiles_.size(); i-- > 0;) {
        if (pendingRetiles_[i].Due > now) continue;
        const std::int32_t monitor = pendingRetiles_[i].Monitor;
        pendingRetiles_.erase(pendingRetiles_.begin() + static_cast<std::ptrdiff_t>(i));
        if (monitor >= 0 && static_cast<std::size_t>(monitor) < monitors_.size()) Retile(monitor);
    }
}

void WindowManager::ExitMonocle(Workspace& ws) {
    if (ws.MonocleHwnd == 0) return;
    ws.MonocleHwnd = 0;
    std::vector<WindowHandle> hidden;
    for (const ManagedWindow& w : ws.Tiled)
        if (cloaked_.Contains(w.Hwnd)) hidden.push_back(w.Hwnd);
    UncloakWins(hidden);
}

void WindowManager::SaveCloaked() {
    std::vector<CloakRecord> records;
    records.reserve(cloaked_.Size() + leftHidden_.Size());
    for (const auto& [h, record] : cloaked_) records.push_back(record);
    const auto showAsked = [&](WindowHandle h) {
        const Outstanding* entry = asks_.Find(h);
        return entry && entry->Shown;
    };
    for (const auto& [h, entry] : asks_)
        if (entry.Shown && !cloaked_.Contains(h)) records.push_back(*entry.Shown);
    for (const auto& [h, record] : leftHidden_)
        if (!cloaked_.Contains(h) && !showAsked(h)) records.push_back(record);
    // Still unsaved should the store throw: the next tick tries again.
    recoveryUnsaved_ = true;
    recoveryUnsaved_ = !platform_.CloakStore.Save(records);
    if (recoveryUnsaved_ == recoveryFailureLogged_) return;
    recoveryFailureLogged_ = recoveryUnsaved_;
    Log(recoveryUnsaved_ ? "FAILED to save the recovery file — trying again at every tick"
                         : "recovery file saved again");
}

void WindowManager::ForgetLeftHidden(WindowHandle h) {
    if (leftHidden_.Erase(h)) SaveCloaked();
}

void WindowManager::CheckRecoveryFile(bool save) {
    std::vector<WindowHandle> settled;
    for (const auto& [h, record] : leftHidden_) {
        if (!IsWindowAlive(h)) {
            settled.push_back(h);
            continue;
        }
        // The cloak that kept it hidden is gone. Its show was asked at start;
        // until the window is seen visible, it stays listed as a show not
        // seen yet (its program may hang).
        const WindowSnapshot snap = platform_.Windows.Capture(h);
        if (snap.Cloaked) continue;
        settled.push_back(h);
        if (!snap.Visible) NoteShow(record, CloakResult::Asked);
    }
    for (WindowHandle h : settled) leftHidden_.Erase(h);
    if (save || !settled.empty() || recoveryUnsaved_) SaveCloaked();
}

void WindowManager::CloakWin(WindowHandle h) { CloakWins({h}); }

void WindowManager::CloakWins(const std::vector<WindowHandle>& handles) {
    if (handles.empty()) return;
    if (dryRun_) {
        for (WindowHandle h : handles) Log("DRYRUN cloak " + HandleText(h));
        return;
    }
    for (WindowHandle h : handles) {
        // Who the window is, so that a later start shows it only while the
        // handle still names the same window.
        CloakRecord record;
        record.Hwnd = h;
        if (const ManagedWindow* mw = FindManaged(h); mw && mw->Pid != 0) {
            record.Pid = mw->Pid;
        } else if (const WindowSnapshot snap = platform_.Windows.Capture(h); snap.Exists && snap.Pid != 0) {
            record.Pid = snap.Pid;
        }
        if (std::string cls = platform_.Windows.ClassNameOf(h); !cls.empty()) record.ClassName = std::move(cls);
        cloaked_.Set(h, std::move(record));
        // Hidden again: the hidden set holds it now, not an asked show.
        if (Outstanding* entry = asks_.Find(h)) entry->Shown.reset();
    }
    // In the recovery file before any of them is hidden; one save for all,
    // as each save is flushed to the disk.
    SaveCloaked();
    // A hide always counts as done or asked.
    for (WindowHandle h : handles)
        if (platform_.Cloak.SetCloak(h, true) == CloakResult::Asked) Asked(h, AskKind::Hide);
}

CloakResult WindowManager::TryShow(WindowHandle h) {
    const CloakResult first = platform_.Cloak.SetCloak(h, false);
    return Succeeded(first) ? first : platform_.Cloak.SetCloak(h, false);
}

void WindowManager::UncloakWin(WindowHandle h) { UncloakWins({h}); }

void WindowManager::UncloakWins(const std::vector<WindowHandle>& handles) {
    bool changed = false;
    std::vector<WindowHandle> shown;
    for (WindowHandle h : handles) {
        if (dryRun_) {
            Log("DRYRUN uncloak " + HandleText(h));
            continue;
        }
        if (!cloaked_.Contains(h)) continue;  // only windows this daemon hid itself
        if (!IsWindowAlive(h)) {
            cloaked_.Erase(h);
            changed = true;
            continue;
        }
        // A window that stays hidden must stay in the set and the recovery
        // file, or nothing would ever show it again.
        const CloakResult result = TryShow(h);
        if (!Succeeded(result)) {
            Log("FAILED to restore " + HandleText(h) + " — kept in the recovery file");
            continue;
        }
        // An asked show keeps it in the recovery file until it is seen.
        NoteShow(*cloaked_.Find(h), result);
        cloaked_.Erase(h);
        changed = true;
        shown.push_back(h);
    }
    if (changed) SaveCloaked();
    for (WindowHandle h : shown) {
        RestoreOnceShown(h);
        if (platform_.Windows.ClassNameOf(h).rfind("Chrome_WidgetWin_", 0) == 0) {
            platform_.Positioner.Nudge(h);
            pendingNudges_.push_back(PendingNudge{h, Now() + 300});
        }
    }
}

void WindowManager::UncloakAll() {
    if (cloaked_.Empty()) return;
    OrderedMap<WindowHandle, CloakRecord> failed;
    for (const auto& [h, record] : cloaked_) {
        if (!IsWindowAlive(h)) continue;
        if (const CloakResult shown = TryShow(h); Succeeded(shown)) {
            NoteShow(record, shown);
            continue;
        }
        failed.Set(h, record);
        Log("FAILED to restore " + HandleText(h) + " — kept in the recovery file");
    }
    const std::size_t failures = failed.Size();
    cloaked_ = std::move(failed);
    SaveCloaked();
    if (failures == 0) {
        Log("restored all hidden windows");
    } else {
        Log("restored hidden windows, " + std::to_string(failures) + " FAILED");
    }
}

void WindowManager::ProcessPendingNudges() {
    if (pendingNudges_.empty()) return;
    const Tick now = Now();
    for (std::size_t i = pendingNudges_.size(); i-- > 0;) {
        if (pendingNudges_[i].Due > now) continue;
        const WindowHandle h = pendingNudges_[i].Hwnd;
        pendingNudges_.erase(pendingNudges_.begin() + static_cast<std::ptrdiff_t>(i));
        if (IsWindowAlive(h) && !cloaked_.Contains(h)) platform_.Positioner.Nudge(h);
    }
}

void WindowManager::SetBorder(WindowHandle h) {
    if (dryRun_ || borderHwnd_ == h) return;
    if (borderHwnd_ != 0) platform_.Focus.SetBorder(borderHwnd_, std::nullopt);
    platform_.Focus.SetBorder(h, config_.FocusBorderColor);
    borderHwnd_ = h;
}

void WindowManager::ClearBorder() {
    if (borderHwnd_ == 0) return;
    platform_.Focus.SetBorder(borderHwnd_, std::nullopt);
    borderHwnd_ = 0;
}

void WindowManager::ApplyTaskbarPolicy(bool active) {
    const bool hide = active && config_.HideTaskbar && !dryRun_;
    // A daemon that never hid the taskbars never shows them.
    if (hide || platform_.Taskbar.IsHidden()) {
        platform_.Taskbar.SetHidden(hide);
        // The shell carries it out when it pumps.
        taskbars_ = platform_.Taskbar.Windows();
        for (WindowHandle h : taskbars_) Asked(h, hide ? AskKind::Hide : AskKind::Show);
    }
    const bool hidden = platform_.Taskbar.IsHidden();
    for (MonitorCtx& mon : monitors_) mon.TaskbarHidden = hidden;
    MeasureTaskbars();
}

void WindowManager::MeasureTaskbars() {
    for (MonitorCtx& mon : monitors_) mon.TaskbarRects.clear();
    if (!platform_.Taskbar.IsHidden()) return;
    for (WindowHandle h : taskbars_) {
        const std::optional<RectI> bar = TryGetRect(h);
        if (!bar) continue;
        // The display its centre lies on.
        const std::int64_t cx = static_cast<std::int64_t>(bar->X) + bar->W / 2;
        const std::int64_t cy = static_cast<std::int64_t>(bar->Y) + bar->H / 2;
        for (MonitorCtx& mon : monitors_) {
            const RectI& b = mon.Desc.Bounds;
            if (cx >= b.X && cx < static_cast<std::int64_t>(b.X) + b.W && cy >= b.Y &&
                cy < static_cast<std::int64_t>(b.Y) + b.H) {
                mon.TaskbarRects.push_back(*bar);
                break;
            }
        }
    }
}

void WindowManager::ReassertTaskbarPolicy() {
    if (paused_ || dryRun_ || !config_.HideTaskbar) return;
    const Tick now = Now();
    if (now < nextTaskbarCheck_) return;
    // A taskbar whose hide the shell has not carried out yet (it hangs) has
    // not come back; it is looked at once the shell has caught up.
    if (!std::all_of(taskbars_.begin(), taskbars_.end(), [&](WindowHandle h) { return Settled(h, Reading::Shown); })) return;
    nextTaskbarCheck_ = now + 2000;
    if (!platform_.Taskbar.AnyTaskbarVisible()) return;
    Log("taskbar reappeared (shell restart?) — hiding it again");
    ApplyTaskbarPolicy(true);
    RetileAll();
}

}  // namespace Sorvan::Runtime
