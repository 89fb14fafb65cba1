// Displays that come, go or change: waiting until they settle, confirming a
// removal, and bringing the monitor list in line by device name without
// losing a window.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {
namespace {

// A display change is probed once no display message came for this long.
constexpr Tick SettleMs = 500;
// A display must stay missing this long before its windows move away; a mode
// switch makes displays vanish for a moment.
constexpr Tick RemovalConfirmMs = 3000;
// The second layout after a reconciliation, once windows have settled.
constexpr Tick SecondLayoutMs = 300;
// With no change pending the displays are still looked at this often: the
// system gives up on a window that does not take its display broadcast in
// time, and a probe right after one can predate the system's own list, and
// either would leave the monitors wrong for good.
constexpr Tick RecheckMs = 2000;

bool SameDisplays(const std::vector<MonitorDesc>& probed, const std::vector<MonitorCtx>& monitors) {
    return std::equal(probed.begin(), probed.end(), monitors.begin(), monitors.end(),
                      [](const MonitorDesc& d, const MonitorCtx& m) {
                          return d.Device == m.Desc.Device && d.Bounds == m.Desc.Bounds &&
                                 d.WorkArea == m.Desc.WorkArea && d.Primary == m.Desc.Primary;
                      });
}

}  // namespace

void WindowManager::CheckDisplayChange() {
    const Tick now = Now();
    if (displayChangedAt_ == 0) {
        if (displaysCheckedAt_ != 0 && now - displaysCheckedAt_ < RecheckMs) return;
        displaysCheckedAt_ = now;
        const std::vector<MonitorDesc> probed = platform_.Monitors.Enumerate();
        if (probed.empty() || SameDisplays(probed, monitors_)) return;
        // From here on as after a display message: settled, then confirmed.
        Log("the displays changed without a display message");
        displayChangedAt_ = now;
        return;
    }
    if (now - displayChangedAt_ < SettleMs) return;
    const std::vector<MonitorDesc> probed = platform_.Monitors.Enumerate();
    displaysCheckedAt_ = now;
    if (probed.empty()) return;  // the stamp stays: every tick tries again

    // One of two displays of one name going away is a removal too.
    const std::vector<DisplayKey> before = MonitorKeys();
    const std::vector<DisplayKey> after = DisplayKeysOf(probed);
    const bool missing = std::any_of(before.begin(), before.end(), [&](const DisplayKey& k) {
        return std::find(after.begin(), after.end(), k) == after.end();
    });
    if (missing) {
        if (monitorRemovalSince_ == 0) {
            monitorRemovalSince_ = now;
            Log("monitor removal detected — confirming for 3s");
            return;
        }
        if (now - monitorRemovalSince_ < RemovalConfirmMs) return;
    }
    displayChangedAt_ = 0;
    monitorRemovalSince_ = 0;
    ApplyMonitorChanges(probed);
}

void WindowManager::ApplyMonitorChanges(const std::vector<MonitorDesc>& probed) {
    // Each probed display keeps the monitor of its key, so two displays of
    // one device name are matched one to one and neither swallows the
    // other's windows.
    const std::vector<DisplayKey> oldKeys = MonitorKeys();
    const std::vector<DisplayKey> newKeys = DisplayKeysOf(probed);
    std::vector<bool> taken(monitors_.size(), false);
    std::vector<MonitorCtx> next;
    next.reserve(probed.size());
    for (std::size_t j = 0; j < probed.size(); ++j) {
        const MonitorDesc& desc = probed[j];
        const auto old = std::find(oldKeys.begin(), oldKeys.end(), newKeys[j]);
        if (old != oldKeys.end()) {
            const auto i = static_cast<std::size_t>(old - oldKeys.begin());
            taken[i] = true;
            monitors_[i].Desc = desc;
            next.push_back(std::move(monitors_[i]));
            continue;
        }
        MonitorCtx mon(desc);
        for (Workspace& ws : mon.Workspaces) ws.Layout = config_.DefaultLayout;
        next.push_back(std::move(mon));
        Log("monitor added: " + desc.Device + " work=" + desc.WorkArea.ToString());
    }

    for (std::size_t i = 0; i < monitors_.size(); ++i) {
        if (taken[i]) continue;
        MonitorCtx& gone = monitors_[i];
        Log("monitor removed: " + gone.Desc.Device + " — rehoming its windows");
        MonitorCtx& home = next.front();
        for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
            Workspace& from = gone.Workspaces[k];
            Workspace& to = home.Workspaces[k];
            for (ManagedWindow& w : from.Tiled) to.Tiled.push_back(std::move(w));
            for (ManagedWindow& w : from.Floating) to.Floating.push_back(std::move(w));
        }
    }

    monitors_ = std::move(next);
    const auto count = static_cast<std::int32_t>(monitors_.size());
    focusedMonitor_ = std::clamp(focusedMonitor_, 0, count - 1);
    pendingRetiles_.clear();  // their monitor indices may mean other displays now
    RebuildWindowIndex();
    Log("monitors reconciled: " + std::to_string(count) + " active, " + std::to_string(windowIndex_.Size()) +
        " windows");

    ApplyTaskbarPolicy(!paused_);
    if (!paused_) {
        RetileAll();
        NormalizeCloaks();
        const Tick now = Now();
        for (std::int32_t i = 0; i < count; ++i) pendingRetiles_.push_back(PendingRetile{now + SecondLayoutMs, i});
    }
    PublishEvent("monitors_change");
}

void WindowManager::RebuildWindowIndex() {
    windowIndex_.Clear();
    for (std::size_t i = 0; i < monitors_.size(); ++i) {
        for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
            const WindowLocation where{static_cast<std::int32_t>(i), static_cast<std::int32_t>(k)};
            const Workspace& ws = monitors_[i].Workspaces[k];
            for (const ManagedWindow& w : ws.Tiled) windowIndex_.Set(w.Hwnd, where);
            for (const ManagedWindow& w : ws.Floating) windowIndex_.Set(w.Hwnd, where);
        }
    }
}

void WindowManager::NormalizeCloaks() {
    // Decided for every window first, then done, the hides before the shows,
    // each in walk order; hiding and showing change no list. A window is to
    // be hidden on a workspace that is not shown, and on a shown one while
    // its monocle hides it.
    std::vector<WindowHandle> hides;
    std::vector<WindowHandle> shows;
    for (const MonitorCtx& mon : monitors_) {
        for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
            const bool visible = static_cast<std::int32_t>(k) == mon.ActiveIndex;
            const Workspace& ws = mon.Workspaces[k];
            const auto decide = [&](const ManagedWindow& w, bool hide) {
                if (hide != cloaked_.Contains(w.Hwnd)) (hide ? hides : shows).push_back(w.Hwnd);
            };
            for (const ManagedWindow& w : ws.Tiled) decide(w, !visible || ws.HiddenByMonocle(w.Hwnd));
            for (const ManagedWindow& w : ws.Floating) decide(w, !visible);
        }
    }
    const WindowHandle fg = hides.empty() ? 0 : platform_.Windows.GetForegroundWindow();
    const bool hidForeground = fg != 0 && std::find(hides.begin(), hides.end(), fg) != hides.end();
    CloakWins(hides);
    UncloakWins(shows);
    // A hidden window may keep the foreground (the cloak service hides
    // without deactivating): the keys must not go on to it.
    if (hidForeground && !dryRun_) platform_.Focus.FocusDesktop();
}

}  // namespace Sorvan::Runtime
