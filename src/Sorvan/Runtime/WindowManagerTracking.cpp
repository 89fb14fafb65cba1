// Which windows are managed: taking them over, forgetting them, reaping the
// ones that are gone, and floating the ones that do not fit their cells.
#include <algorithm>
#include <cstdlib>
#include <map>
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
    const bool ours = cloaked_.Contains(h);
    if (snap.Pid == ownPid_) return false;
    if (!snap.Visible && !ours) return false;
    if (snap.Minimized) return false;
    if (Win32::Eligibility::SkipReason(snap, ours)) return false;
    const std::optional<Config::RuleAction> rule = config_.RuleFor(snap);
    if (rule == Config::RuleAction::Ignore) return false;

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
    if (snap.Maximized && !dryRun_ && !paused_) platform_.Windows.Restore(h);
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
        // A window whose asked show has not happened yet (its program is
        // hung) is not gone; it keeps its place.
        if (IsActive(where) && !cloaked_.Contains(h) && !pendingShows_.Contains(h) && now >= suppressMinimizeUntil_ &&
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
    // One probe per program and tick, as each probe of a hung one costs its
    // bound; the windows of one program share its verdict for the tick.
    std::map<std::uint32_t, bool> hungByPid;
    const auto hung = [&](const ManagedWindow& w) {
        if (w.Pid == 0) return platform_.Windows.IsHung(w.Hwnd);
        const auto it = hungByPid.find(w.Pid);
        if (it != hungByPid.end()) return it->second;
        return hungByPid[w.Pid] = platform_.Windows.IsHung(w.Hwnd);
    };
    for (std::size_t i = 0; i < monitors_.size(); ++i) {
        for (ManagedWindow& w : monitors_[i].ActiveWs().Tiled) {
            if (!w.VerifyPending) continue;
            if (w.NoAutoFloat || now - w.AppliedAt < 200 || w.Hwnd == dragHwnd_) continue;
            // Hidden (by a monocle that came right after its placement), it is
            // no window the user could see misfit; its next layout checks it.
            if (cloaked_.Contains(w.Hwnd)) continue;
            const std::optional<RectI> rect = TryGetRect(w.Hwnd);
            if (!rect) {
                w.VerifyPending = false;
                continue;
            }
            const bool larger = static_cast<std::int64_t>(rect->W) > static_cast<std::int64_t>(w.Applied.W) + 8 ||
                                static_cast<std::int64_t>(rect->H) > static_cast<std::int64_t>(w.Applied.H) + 8;
            if (!larger) {
                w.VerifyPending = false;
                continue;
            }
            // Still where it stood before the placement, and its thread does
            // not answer: a hung program that has not acted on the placement
            // yet. It keeps its place and is checked again at the next tick,
            // without the give-up below. (The rectangle alone cannot tell it
            // from a window that acted and stayed where an earlier placement
            // left it; the probe runs only in that case.)
            if (w.PlacedFrom && *rect == *w.PlacedFrom && hung(w)) continue;
            if (Distance(rect->X, w.Applied.X) <= 8 && Distance(rect->Y, w.Applied.Y) <= 8) {
                // Where it was put, but larger: it cannot shrink to its cell.
                w.VerifyPending = false;
                misfits.emplace_back(w.Hwnd, static_cast<std::int32_t>(i));
            } else if (now - w.AppliedAt > 2000) {
                w.VerifyPending = false;
            }
        }
    }
    for (const auto& [h, m] : misfits) FloatWindow(h, m, "minimum size exceeds its cell");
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

bool WindowManager::IsWindowAlive(WindowHandle h) { return platform_.Windows.IsWindow(h); }

bool WindowManager::IsZoomedWin(WindowHandle h) { return platform_.Windows.IsZoomed(h); }

std::optional<RectI> WindowManager::TryGetRect(WindowHandle h) { return platform_.Windows.GetWindowRect(h); }

std::optional<Point> WindowManager::TryGetCursor() { return platform_.Windows.GetCursorPos(); }

}  // namespace Sorvan::Runtime
