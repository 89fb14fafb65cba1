// Turning the model into what the user sees: layouts, hidden windows, the
// focus border and the taskbars.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {

void WindowManager::Retile(std::int32_t monitor) {
    if (monitor < 0 || static_cast<std::size_t>(monitor) >= monitors_.size()) return;
    MonitorCtx& mon = monitors_[static_cast<std::size_t>(monitor)];
    Workspace& ws = mon.ActiveWs();
    const RectI inner = Core::Layouts::Inner(mon.EffectiveWorkArea(), config_.Gap);

    if (ws.MonocleHwnd != 0) {
        for (ManagedWindow& w : ws.Tiled) {
            if (w.Hwnd != ws.MonocleHwnd) continue;
            // No room: it stays where it is, on its last cell.
            const bool room = Placeable(inner);
            if (room) {
                w.Cell = inner;
                PlaceWindow(w, inner);
            }
            NoteRoom(monitor, room ? 0 : 1, 1, inner);
            return;
        }
        // The monocled window left the tiled list: the monocle ends here.
        ExitMonocle(ws);
    }

    const auto n = static_cast<std::int32_t>(ws.Tiled.size());
    std::size_t unplaced = 0;
    if (n > 0) {
        const std::vector<RectI> cells = ws.Layout == LayoutKind::Columns
                                             ? Core::Layouts::Columns(inner, n, config_.Gap, &ws.Weights)
                                             : Core::Layouts::BspCore(inner, n, config_.Gap, &ws.Ratios).Cells;
        for (std::size_t i = 0; i < ws.Tiled.size() && i < cells.size(); ++i) {
            ManagedWindow& w = ws.Tiled[i];
            // A cell with no room keeps the window where it is, and managed,
            // until a layout has room for it again.
            if (!Placeable(cells[i])) {
                ++unplaced;
                continue;
            }
            w.Cell = cells[i];
            if (w.Hwnd == dragHwnd_) continue;  // the user holds it
            PlaceWindow(w, cells[i]);
        }
    }
    NoteRoom(monitor, unplaced, ws.Tiled.size(), inner);
}

bool WindowManager::Placeable(const RectI& cell) const {
    if (cell.W <= 0 || cell.H <= 0) return false;
    const std::int64_t left = cell.X, top = cell.Y;
    const std::int64_t right = left + cell.W, bottom = top + cell.H;
    return std::any_of(monitors_.begin(), monitors_.end(), [&](const MonitorCtx& mon) {
        const RectI& b = mon.Desc.Bounds;
        return left < static_cast<std::int64_t>(b.X) + b.W && static_cast<std::int64_t>(b.X) < right &&
               top < static_cast<std::int64_t>(b.Y) + b.H && static_cast<std::int64_t>(b.Y) < bottom;
    });
}

void WindowManager::NoteRoom(std::int32_t monitor, std::size_t unplaced, std::size_t count, const RectI& inner) {
    if (unplaced == 0 && noRoom_.empty()) return;
    const DisplayKey key = MonitorKeys().at(static_cast<std::size_t>(monitor));
    if (unplaced == 0) {
        noRoom_.erase(key);
        return;
    }
    if (!noRoom_.insert(key).second) return;
    Log("monitor " + std::to_string(monitor) + ": no room to tile " + std::to_string(unplaced) + " of " +
        std::to_string(count) + " windows (inner area " + inner.ToString() +
        ") — they stay where they are until the gap or reserve leaves room");
}

void WindowManager::PlaceWindow(ManagedWindow& w, RectI cell) {
    if (dryRun_) {
        platform_.Positioner.Apply(w.Hwnd, cell, true);
        return;
    }
    // One placement at a time; and none measured on a window whose restore
    // is on its way (it would be placed with the maximized frame's insets).
    if (const Outstanding* entry = asks_.Find(w.Hwnd);
        entry && (entry->Place || entry->Restore || entry->RestoreWanted) && !ending_) {
        SettleNow(w.Hwnd);
        if (Outstanding* still = asks_.Find(w.Hwnd); still && (still->Place || still->Restore || still->RestoreWanted)) {
            still->PlaceWanted = true;
            return;
        }
    }
    const std::optional<RectI> before = TryGetRect(w.Hwnd);
    const bool same = w.PlacedCell == cell && before == w.PlacedResult;
    const Placed placed = platform_.Positioner.Apply(w.Hwnd, cell, false);
    if (!WentOut(w.Hwnd, placed.Result, &Outstanding::PlaceWanted, "placement", "its placement")) return;
    Outstanding& entry = AccountOf(w.Hwnd);
    entry.Place = PlaceAsk{NewAsk(), cell, placed.Rect, before, same};
    entry.PlaceWanted = false;
    entry.LastPlacedCell = cell;
    entry.Refusing = false;
    const Tick now = Now();
    w.Applied = placed.Rect;
    w.PlacedDpi = platform_.Windows.DpiOf(w.Hwnd);
    w.AppliedAt = now;
    w.CheckFrom = now;
    w.VerifyPending = true;
}

void WindowManager::PlaceWanted(WindowHandle h) {
    Outstanding* entry = asks_.Find(h);
    if (!entry) return;
    entry->PlaceWanted = false;
    // Only a window Retile would place now: a tile of a shown workspace, not
    // held by the user, and the monocled one while a monocle is on; and none
    // while paused or once the loop has ended.
    if (paused_ || ending_) return;
    const WindowLocation* where = windowIndex_.Find(h);
    if (!where || !IsActive(*where) || h == dragHwnd_) return;
    Workspace& ws = WorkspaceAt(*where);
    const std::int32_t at = ws.TiledIndexOf(h);
    if (at < 0 || (ws.Monocled() && ws.MonocleHwnd != h)) return;
    ManagedWindow& w = ws.Tiled[static_cast<std::size_t>(at)];
    // Asked already, and not moved by a restore since.
    if (entry->LastPlacedCell == w.Cell) return;
    PlaceWindow(w, w.Cell);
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

std::optional<FileError> WindowManager::SaveCloaked(bool force) {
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

    // A recovery file not read yet is neither replaced nor deleted: the
    // records go beside it until it has been read.
    constexpr auto Main = static_cast<std::size_t>(RecoverySlot::Main);
    constexpr auto Pending = static_cast<std::size_t>(RecoverySlot::Pending);
    const bool writable = !unread_[Main] || !unread_[Pending];
    const RecoverySlot slot = !unread_[Main] ? RecoverySlot::Main : RecoverySlot::Pending;
    // Each save is flushed to the disk: one that would write what is there
    // already is left out.
    if (writable && !force && !recoveryUnsaved_ && lastSaved_ && lastSavedSlot_ == slot && *lastSaved_ == records)
        return std::nullopt;

    // Still unsaved should the store throw: the next tick tries again.
    recoveryUnsaved_ = true;
    lastSaved_.reset();
    std::optional<FileError> failure = writable ? platform_.CloakStore.Save(slot, records) : unread_[Main];
    if (!failure) {
        lastSaved_ = std::move(records);
        lastSavedSlot_ = slot;
        if (slot == RecoverySlot::Pending) {
            pendingStale_ = true;
        } else if (pendingStale_ && !unread_[Pending]) {
            // All it held is in the recovery file now.
            failure = platform_.CloakStore.Save(RecoverySlot::Pending, {});
            if (!failure) pendingStale_ = false;
        }
    }
    recoveryUnsaved_ = failure.has_value();
    if (recoveryUnsaved_ != recoveryFailureLogged_) {
        recoveryFailureLogged_ = recoveryUnsaved_;
        Log(failure ? "FAILED to save the recovery file " + failure->Path + ": " + failure->Reason +
                          " — trying again at every tick"
                    : std::string("recovery file saved again"));
    }
    return failure;
}

void WindowManager::ForgetLeftHidden(WindowHandle h) {
    if (leftHidden_.Erase(h)) SaveCloaked();
}

void WindowManager::RestoreRecords(const std::vector<CloakRecord>& records, bool adopt) {
    std::vector<WindowHandle> shownAtOnce;
    std::set<WindowHandle> seen;
    for (const CloakRecord& record : records) {
        const WindowHandle h = record.Hwnd;
        if (!seen.insert(h).second || !IsWindowAlive(h)) continue;
        // Known already: a window of this daemon's (held hidden or not),
        // one left hidden, or one whose show is under way.
        const Outstanding* entry = asks_.Find(h);
        if (windowIndex_.Contains(h) || cloaked_.Contains(h) || leftHidden_.Contains(h) || (entry && entry->Shown))
            continue;
        // A handle can be reused by another program's window after a crash;
        // showing that one would un-hide a window this daemon never hid.
        if (record.Pid || record.ClassName) {
            const WindowSnapshot live = platform_.Windows.Capture(h);
            const bool samePid = !record.Pid || *record.Pid == live.Pid;
            const bool sameClass = !record.ClassName || *record.ClassName == platform_.Windows.ClassNameOf(h);
            if (!samePid || !sameClass) {
                Log("skipped " + HandleText(h) + " from the recovery file — it now belongs to another window");
                continue;
            }
        }
        // Hidden by a daemon that had the cloak service, or by one that had
        // not (SW_HIDE): the show undoes either.
        if (const CloakResult shown = platform_.Cloak.ShowEitherWay(h); Succeeded(shown)) {
            Log("restored " + HandleText(h) + " cloaked by a previous instance");
            NoteShow(record, shown);
            if (shown == CloakResult::Done) shownAtOnce.push_back(h);
        } else if (shown == CloakResult::Refused || shown == CloakResult::Denied) {
            NoteShow(record, shown);  // owed, and tried again at the next tick
        } else {
            // Later saves of the hidden set keep it too, so the next start tries again.
            leftHidden_.Set(h, record);
            Log("FAILED to restore " + HandleText(h) + " — kept in the recovery file");
        }
    }
    // An asked show is taken over once it is seen (SettleAsks).
    if (adopt && !paused_)
        for (WindowHandle h : shownAtOnce) TryAddWindow(h, true, false);
}

void WindowManager::ReadUnreadRecoveryFiles(bool adopt) {
    bool read = false;
    for (RecoverySlot slot : {RecoverySlot::Main, RecoverySlot::Pending}) {
        std::optional<FileError>& unread = unread_[static_cast<std::size_t>(slot)];
        if (!unread) continue;
        const RecoveryLoad load = platform_.CloakStore.Load(slot);
        if (load.State == RecoveryLoad::Outcome::Unreadable) continue;  // said once, at the first failure
        const std::string path = unread->Path;
        unread.reset();
        read = true;
        if (load.State != RecoveryLoad::Outcome::Read) continue;
        Log("read the recovery file " + path + " at last");
        if (slot == RecoverySlot::Pending) pendingStale_ = true;
        RestoreRecords(load.Records, adopt);
    }
    // Its records and the ones kept beside it meanwhile, in the one file.
    if (read) SaveCloaked();
}

void WindowManager::CheckRecoveryFile(bool save) {
    // At the clean-up (`save`) a window the file shows is not taken over any more.
    ReadUnreadRecoveryFiles(!save);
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
    if (save || !settled.empty() || recoveryUnsaved_) SaveCloaked(save);
}

std::optional<FileError> WindowManager::CloakWin(WindowHandle h) { return CloakWins({h}); }

std::optional<FileError> WindowManager::CloakWins(const std::vector<WindowHandle>& handles) {
    if (std::optional<FileError> failure = RecordHidden(handles)) return failure;
    HideRecorded(handles);
    return std::nullopt;
}

std::optional<FileError> WindowManager::RecordHidden(const std::vector<WindowHandle>& handles) {
    if (handles.empty() || dryRun_) return std::nullopt;
    // What each window had before, to put back should the save fail.
    struct Before {
        WindowHandle Hwnd = 0;
        std::optional<CloakRecord> Hidden;
        std::optional<CloakRecord> Shown;
    };
    std::vector<Before> before;
    before.reserve(handles.size());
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
        Before was{h, std::nullopt, std::nullopt};
        if (const CloakRecord* hidden = cloaked_.Find(h)) was.Hidden = *hidden;
        cloaked_.Set(h, std::move(record));
        // Hidden again: the hidden set holds it now, not an asked show.
        if (Outstanding* entry = asks_.Find(h)) {
            was.Shown = entry->Shown;
            entry->Shown.reset();
        }
        before.push_back(std::move(was));
    }
    // In the recovery file before any of them is hidden; one save for all,
    // as each save is flushed to the disk.
    std::optional<FileError> failure = SaveCloaked();
    if (!failure) return std::nullopt;
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        if (it->Hidden) {
            cloaked_.Set(it->Hwnd, *it->Hidden);
        } else {
            cloaked_.Erase(it->Hwnd);
        }
        if (Outstanding* entry = asks_.Find(it->Hwnd)) entry->Shown = it->Shown;
    }
    return failure;
}

void WindowManager::HideRecorded(const std::vector<WindowHandle>& handles) {
    if (dryRun_) {
        for (WindowHandle h : handles) Log("DRYRUN cloak " + HandleText(h));
        return;
    }
    for (WindowHandle h : handles) AskHide(h);
}

Protocol::CommandReply WindowManager::Unrecorded(const FileError& failure) {
    return Protocol::CommandReply::Failure("cannot save the recovery file " + failure.Path + ": " + failure.Reason +
                                           " — no window was hidden");
}

CloakResult WindowManager::TryShow(WindowHandle h) {
    const CloakResult first = platform_.Cloak.SetCloak(h, false);
    // Still cloaked by the shell: once more. A refusal would only be refused again.
    return first == CloakResult::NotDone ? platform_.Cloak.SetCloak(h, false) : first;
}

bool WindowManager::ShowFromHiddenSet(WindowHandle h, std::vector<WindowHandle>* sent) {
    const CloakRecord record = *cloaked_.Find(h);
    if (const Outstanding* entry = asks_.Find(h); entry && entry->Visibility && !ending_) SettleNow(h);
    if (Outstanding* entry = asks_.Find(h); entry && entry->Visibility && !ending_) {
        // Its hide (or a show before it) is on its way: the show follows once
        // that is carried out; until then it is owed, in the recovery file.
        cloaked_.Erase(h);
        entry->Shown = record;
        entry->VisibilityWanted = true;
        EndReappearStreak(h);
        return true;
    }
    const CloakResult result = TryShow(h);
    // A window that stays hidden must stay in the set and the recovery
    // file, or nothing would ever show it again.
    if (result == CloakResult::NotDone) return false;
    cloaked_.Erase(h);
    EndReappearStreak(h);
    NoteShow(record, result);
    if (sent && Succeeded(result)) sent->push_back(h);
    return true;
}

void WindowManager::AfterShow(WindowHandle h) {
    RestoreOnceShown(h);
    if (platform_.Windows.ClassNameOf(h).rfind("Chrome_WidgetWin_", 0) == 0) {
        platform_.Positioner.Nudge(h);
        pendingNudges_.push_back(PendingNudge{h, Now() + 300});
    }
}

void WindowManager::UncloakWin(WindowHandle h) { UncloakWins({h}); }

void WindowManager::UncloakWins(const std::vector<WindowHandle>& handles) {
    bool changed = false;
    std::vector<WindowHandle> sent;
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
        if (!ShowFromHiddenSet(h, &sent)) {
            Log("FAILED to restore " + HandleText(h) + " — kept in the recovery file");
            continue;
        }
        changed = true;
    }
    if (changed) SaveCloaked();
    for (WindowHandle h : sent) AfterShow(h);
}

void WindowManager::UncloakAll() {
    if (cloaked_.Empty()) return;
    std::size_t failures = 0;
    for (WindowHandle h : cloaked_.Keys()) {
        if (!IsWindowAlive(h)) {
            cloaked_.Erase(h);
            continue;
        }
        if (ShowFromHiddenSet(h)) continue;
        ++failures;
        Log("FAILED to restore " + HandleText(h) + " — kept in the recovery file");
    }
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
    if (hide || platform_.Taskbar.IsHidden() || taskbarsWanted_) {
        const auto onItsWay = [&] {
            return std::any_of(taskbars_.begin(), taskbars_.end(), [&](WindowHandle h) {
                const Outstanding* entry = asks_.Find(h);
                return entry && entry->Visibility;
            });
        };
        if (onItsWay() && !ending_)
            for (WindowHandle h : taskbars_) SettleNow(h);
        if (onItsWay() && !ending_) {
            // The shell has not carried out the last one yet: this one follows it.
            taskbarsWanted_ = hide;
        } else {
            SendTaskbars(hide);
        }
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

void WindowManager::SendTaskbars(bool hide) {
    const TaskbarAsk asked = platform_.Taskbar.SetHidden(hide);
    // The shell carries it out when it pumps; one refused is asked again
    // whole at the next tick.
    taskbars_ = platform_.Taskbar.Windows();
    if (!asked.Refused)
        for (WindowHandle h : taskbars_) AccountOf(h).Visibility = VisibilityAsk{NewAsk(), hide};
    if (!asked.Refused) {
        taskbarsWanted_.reset();
        taskbarsRefusing_ = false;
        return;
    }
    taskbarsWanted_ = hide;
    if (taskbarsRefusing_) return;
    taskbarsRefusing_ = true;
    Log(std::string("the system refused to pass on the ") + (hide ? "hide" : "show") +
        " of the taskbars — trying again at every tick");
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
