// Which windows are managed: taking them over, forgetting them, reaping the
// ones that are gone, and floating the ones that do not fit their cells.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Sorvan/Config/WindowRule.h"
#include "Sorvan/Runtime/WindowManager.h"
#include "Sorvan/Win32/Eligibility.h"

namespace Sorvan::Runtime {
namespace {

std::string ManageLine(const WindowSnapshot& snap) {
    return "manage " + HandleText(snap.Hwnd) + " " + snap.Exe + " \"" + snap.Title + "\"";
}

std::int64_t Distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

bool WindowManager::TryAddWindow(WindowHandle h, bool retile, bool quiet) {
    if (windowIndex_.Contains(h)) return false;
    const WindowSnapshot snap = platform_.Windows.Capture(h);
    // Hidden by the daemon, or, in a resync, shown by it without the show
    // carried out yet: that it reads invisible says nothing about its
    // program, and it keeps its place. (Elsewhere a window whose show is
    // outstanding is taken over once the show is seen.)
    const bool heldHidden = cloaked_.Contains(h);
    const bool ours = heldHidden || (resyncing_ && !Settled(h, Reading::Shown));
    if (snap.Pid == ownPid_) return false;
    if (!snap.Visible && !ours) return false;
    if (snap.Minimized) return false;
    // A resync does not drop a window it managed for the size a layout gave it.
    const bool managedBefore = resyncing_ && managedBeforeResync_.count(h) != 0;
    if (Win32::Eligibility::SkipReason(snap, ours, managedBefore)) return false;
    const std::optional<Config::RuleAction> rule = config_.RuleFor(snap);
    if (rule == Config::RuleAction::Ignore) return false;
    // Moving, hiding or focusing it would be refused, and a window the daemon
    // cannot hide would show over every workspace it is sent to.
    if (const std::uint32_t* pid = uncontrollable_.Find(h)) {
        if (*pid == snap.Pid) return false;
        uncontrollable_.Erase(h);  // the handle names another window now
    }
    if (const std::optional<std::string> why = Win32::Eligibility::BeyondControl(snap, rights_)) {
        if (NoteUncontrollable(h, snap.Pid))
            Log("not managing " + HandleText(h) + " " + snap.Exe + " \"" + snap.Title + "\" — " + *why);
        return false;
    }

    ManagedWindow mw;
    mw.Hwnd = h;
    mw.Pid = snap.Pid;
    mw.Exe = snap.Exe;

    if (rule == Config::RuleAction::Float) {
        const std::int32_t m = MonitorIndexFor(h);
        MonitorCtx& mon = monitors_.at(static_cast<std::size_t>(m));
        mon.ActiveWs().Floating.push_back(std::move(mw));
        windowIndex_.Set(h, WindowLocation{m, mon.ActiveIndex});
        ForgetLeftHidden(h);
        if (!quiet) {
            Log(ManageLine(snap) + " -> floating (rule)");
            PublishEvent("manage");
        }
        return true;
    }

    // A paused or dry-run daemon moves no window, so a maximized one stays so.
    // A restore also shows and activates: a window held hidden, or one a
    // resync may yet hide, is restored once it is shown.
    if (snap.Maximized && !dryRun_ && !paused_) {
        if (heldHidden || resyncing_) {
            mw.RestoreWhenShown = true;
        } else {
            RestoreWindow(h);
        }
    }
    const std::int32_t m = MonitorIndexFor(h);
    MonitorCtx& mon = monitors_.at(static_cast<std::size_t>(m));
    Workspace& ws = mon.ActiveWs();
    ExitMonocle(ws);
    const auto count = static_cast<std::int32_t>(ws.Tiled.size());
    const auto at = quiet ? count : static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{ws.FocusIndex} + 1, 0, count));
    ws.Tiled.insert(ws.Tiled.begin() + at, std::move(mw));
    windowIndex_.Set(h, WindowLocation{m, mon.ActiveIndex});
    ForgetLeftHidden(h);
    if (!quiet) {
        Log(ManageLine(snap) + " -> monitor " + std::to_string(m) + " ws " + std::to_string(mon.ActiveIndex + 1));
    }
    if (retile) Retile(m);
    if (!quiet) PublishEvent("manage");
    return true;
}

bool WindowManager::NoteUncontrollable(WindowHandle h, std::uint32_t pid) {
    if (uncontrollable_.Contains(h)) return false;
    constexpr std::size_t Prune = 64;
    if (uncontrollable_.Size() >= Prune) {
        std::vector<WindowHandle> gone;
        for (const auto& [known, unused] : uncontrollable_)
            if (!IsWindowAlive(known)) gone.push_back(known);
        for (WindowHandle g : gone) uncontrollable_.Erase(g);
    }
    uncontrollable_.Set(h, pid);
    return true;
}

void WindowManager::ControlDenied(WindowHandle h, std::string_view ask) {
    const ManagedWindow* mw = FindManaged(h);
    const bool first = NoteUncontrollable(h, mw ? mw->Pid : platform_.Windows.Capture(h).Pid);
    // A hide it refused hid nothing: it must not stay listed as hidden.
    if (cloaked_.Erase(h)) SaveCloaked();
    pendingRehides_.Erase(h);
    if (first) Log(HandleText(h) + " refused " + std::string(ask) + " (access denied) — left unmanaged");
    RemoveWindow(h);
}

void WindowManager::NoteDenied(WindowHandle h, std::string_view ask) {
    if (!deniedAsks_.Contains(h)) deniedAsks_.Set(h, ask);
}

void WindowManager::ProcessDeniedAsks() {
    while (deniedAsks_.Size() != 0) {
        const auto [h, ask] = *deniedAsks_.begin();
        deniedAsks_.Erase(h);
        ControlDenied(h, ask);
    }
}

std::int32_t WindowManager::MonitorIndexFor(WindowHandle h) {
    const MonitorHandle nearest = platform_.Monitors.MonitorForWindow(h);
    for (std::size_t i = 0; i < monitors_.size(); ++i) {
        if (monitors_[i].Desc.Handle == nearest) return static_cast<std::int32_t>(i);
    }
    return 0;
}

void WindowManager::RemoveWindow(WindowHandle h) {
    const WindowLocation* found = windowIndex_.Find(h);
    if (!found) return;
    const WindowLocation where = *found;
    windowIndex_.Erase(h);
    if (cloaked_.Contains(h)) {
        // A window this daemon hid (on a hidden workspace, say, when it
        // minimizes itself) must not be let go hidden: nothing would ever
        // show it again. Shown, it keeps its minimized state.
        if (dryRun_) {
            cloaked_.Erase(h);
            SaveCloaked();
        } else {
            UncloakWin(h);
        }
    }
    pendingRehides_.Erase(h);

    MonitorCtx& mon = monitors_.at(static_cast<std::size_t>(where.Monitor));
    Workspace& ws = mon.Workspaces.at(static_cast<std::size_t>(where.Workspace));
    bool wasTiled = false;
    for (std::size_t i = 0; i < ws.Tiled.size(); ++i) {
        if (ws.Tiled[i].Hwnd != h) continue;
        ws.Tiled.erase(ws.Tiled.begin() + static_cast<std::ptrdiff_t>(i));
        FixFocusAfterRemoval(ws, static_cast<std::int32_t>(i));
        wasTiled = true;
        break;
    }
    if (!wasTiled) {
        auto it = std::find_if(ws.Floating.begin(), ws.Floating.end(),
                               [&](const ManagedWindow& w) { return w.Hwnd == h; });
        if (it != ws.Floating.end()) ws.Floating.erase(it);
    }

    if (dragHwnd_ == h) {
        dragHwnd_ = 0;
        dragStartRect_.reset();
    }
    if (borderHwnd_ == h) {
        if (!dryRun_ && IsWindowAlive(h)) platform_.Focus.SetBorder(h, std::nullopt);
        borderHwnd_ = 0;
    }
    const bool active = mon.ActiveIndex == where.Workspace;
    if (ws.MonocleHwnd == h) {
        // On a hidden workspace its tiles stay hidden with it.
        if (active) {
            ExitMonocle(ws);
        } else {
            ws.MonocleHwnd = 0;
        }
    }
    std::string line = "unmanage " + HandleText(h);
    if (!active) line += " (ws " + std::to_string(where.Workspace + 1) + ")";
    Log(line);
    if (wasTiled && active) Retile(where.Monitor);
    PublishEvent("unmanage");
}

void WindowManager::ReapDeadWindows() {
    if (paused_) return;
    const Tick now = Now();
    std::vector<WindowHandle> dead;
    for (const auto& [h, where] : windowIndex_) {
        if (!IsWindowAlive(h)) {
            dead.push_back(h);
            continue;
        }
        // What is read of a window that has not carried out what was asked
        // of it (its program is hung or slow) may predate the asks: it keeps
        // its place until it has.
        if (IsActive(where) && !cloaked_.Contains(h) && Settled(h, Reading::Shown) && now >= suppressMinimizeUntil_ &&
            (!platform_.Windows.IsWindowVisible(h) || platform_.Windows.IsIconic(h))) {
            dead.push_back(h);
        }
    }
    for (WindowHandle h : dead) RemoveWindow(h);
}

void WindowManager::VerifyCellFits() {
    if (paused_ || dryRun_) return;
    const Tick now = Now();
    std::vector<std::pair<WindowHandle, std::int32_t>> misfits;
    std::vector<std::int32_t> rescaled;
    for (std::size_t i = 0; i < monitors_.size(); ++i) {
        for (ManagedWindow& w : monitors_[i].ActiveWs().Tiled) {
            if (!w.VerifyPending) continue;
            if (w.NoAutoFloat || w.Hwnd == dragHwnd_) continue;
            // Hidden (by a monocle that came right after its placement), it is
            // no window the user could see misfit; its next layout checks it.
            if (cloaked_.Contains(w.Hwnd)) continue;
            // Until it has carried out its placement, its rectangle may be the
            // one from before: the check's clock starts once it has.
            if (!Settled(w.Hwnd, Reading::Place)) {
                w.CheckFrom = now;
                continue;
            }
            if (now - w.CheckFrom < 200) continue;
            // Moved to a display of another scale, a window that follows the
            // scales resizes itself by their ratio once it is there: placed
            // once more at its cell, it is a misfit only when it fails again
            // at the same scale.
            if (const std::uint32_t dpi = platform_.Windows.DpiOf(w.Hwnd);
                dpi != 0 && w.PlacedDpi != 0 && dpi != w.PlacedDpi) {
                const auto monitor = static_cast<std::int32_t>(i);
                if (std::find(rescaled.begin(), rescaled.end(), monitor) == rescaled.end()) rescaled.push_back(monitor);
                continue;
            }
            const std::optional<RectI> rect = TryGetRect(w.Hwnd);
            if (!rect) {
                w.VerifyPending = false;
                continue;
            }
            const bool larger = static_cast<std::int64_t>(rect->W) > static_cast<std::int64_t>(w.Applied.W) + 8 ||
                                static_cast<std::int64_t>(rect->H) > static_cast<std::int64_t>(w.Applied.H) + 8;
            if (larger && Distance(rect->X, w.Applied.X) <= 8 && Distance(rect->Y, w.Applied.Y) <= 8) {
                // Where it was put, but larger: it cannot shrink to its cell.
                w.VerifyPending = false;
                misfits.emplace_back(w.Hwnd, static_cast<std::int32_t>(i));
            } else if (now - w.CheckFrom > 2000) {
                // Moved away larger, or fitting all along: done.
                w.VerifyPending = false;
            }
            // A fitting one is watched as long: a program that keeps a
            // minimum size grows back a moment after it was made smaller.
        }
    }
    for (const auto& [h, m] : misfits) FloatWindow(h, m, "minimum size exceeds its cell");
    for (std::int32_t m : rescaled) Retile(m);
}

void WindowManager::FloatWindow(WindowHandle h, std::int32_t monitor, std::string_view reason) {
    if (monitor < 0 || static_cast<std::size_t>(monitor) >= monitors_.size()) return;
    Workspace& ws = monitors_[static_cast<std::size_t>(monitor)].ActiveWs();
    auto it = std::find_if(ws.Tiled.begin(), ws.Tiled.end(), [&](const ManagedWindow& w) { return w.Hwnd == h; });
    if (it == ws.Tiled.end()) return;
    const auto at = static_cast<std::int32_t>(it - ws.Tiled.begin());
    ManagedWindow mw = std::move(*it);
    ws.Tiled.erase(it);
    FixFocusAfterRemoval(ws, at);
    mw.VerifyPending = false;
    mw.NoAutoFloat = false;
    mw.RestoreWhenShown = false;  // a floating window keeps its size
    const std::string exe = mw.Exe;
    ws.Floating.push_back(std::move(mw));
    Log("float " + HandleText(h) + " " + exe + " — " + std::string(reason));
    // Floating windows are not hidden by a monocle: one it hid is shown again.
    if (cloaked_.Contains(h)) UncloakWin(h);
    Retile(monitor);
    PublishEvent("float_change");
}

bool WindowManager::IsFloating(WindowLocation where, WindowHandle h) const {
    if (where.Monitor < 0 || static_cast<std::size_t>(where.Monitor) >= monitors_.size()) return false;
    if (where.Workspace < 0 || static_cast<std::size_t>(where.Workspace) >= MonitorCtx::WorkspaceCount) return false;
    const Workspace& ws =
        monitors_[static_cast<std::size_t>(where.Monitor)].Workspaces[static_cast<std::size_t>(where.Workspace)];
    return std::any_of(ws.Floating.begin(), ws.Floating.end(), [&](const ManagedWindow& w) { return w.Hwnd == h; });
}

void WindowManager::RestoreWindow(WindowHandle h) {
    if (const Outstanding* entry = asks_.Find(h); entry && entry->Restore) return;  // one is on its way
    if (!WentOut(h, platform_.Windows.Restore(h), &Outstanding::RestoreWanted, "restore", "to be restored")) return;
    Outstanding& entry = AccountOf(h);
    entry.Restore = NewAsk();
    if (ManagedWindow* mw = FindManagedMutable(h)) mw->PlacedCell.reset();
    entry.RestoreWanted = false;
    entry.LastPlacedCell.reset();  // it moves the window: its cell is asked again
    entry.Refusing = false;
}

void WindowManager::RestoreOnceShown(WindowHandle h) {
    ManagedWindow* mw = FindManagedMutable(h);
    if (!mw || !mw->RestoreWhenShown || cloaked_.Contains(h) || dryRun_ || paused_) return;
    mw->RestoreWhenShown = false;
    if (const WindowLocation* where = windowIndex_.Find(h); where && !IsFloating(*where, h)) RestoreWindow(h);
}

bool WindowManager::IsWindowAlive(WindowHandle h) { return platform_.Windows.IsWindow(h); }

bool WindowManager::IsZoomedWin(WindowHandle h) { return platform_.Windows.IsZoomed(h); }

std::optional<RectI> WindowManager::TryGetRect(WindowHandle h) { return platform_.Windows.GetWindowRect(h); }

std::optional<Point> WindowManager::TryGetCursor() { return platform_.Windows.GetCursorPos(); }

}  // namespace Sorvan::Runtime
