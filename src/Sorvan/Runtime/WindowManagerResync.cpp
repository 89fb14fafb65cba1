// Rebuilding the picture of the desktop from scratch ("resume", "reload")
// while keeping what the user arranged: displays by device name (one to one
// should a name repeat), windows by handle.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {
namespace {

struct Sizing {
    std::vector<double> Ratios;
    std::vector<double> Weights;
};

using PerWorkspaceLayouts = std::array<LayoutKind, MonitorCtx::WorkspaceCount>;
using PerWorkspaceSizing = std::array<Sizing, MonitorCtx::WorkspaceCount>;

// A window taken out of its list, on its way back to where it stood.
struct Pulled {
    ManagedWindow Window;
    std::int32_t Monitor = 0;
    bool FromTiled = false;
    WindowManager::SavedPlacement Placement;
};

}  // namespace

void WindowManager::Resync() {
    // 1. What the user arranged, by display and by window. Displays are
    // keyed by device name and occurrence, so two of one name stay apart.
    const std::vector<DisplayKey> oldKeys = MonitorKeys();
    std::optional<DisplayKey> focusedDisplay;
    if (focusedMonitor_ >= 0 && static_cast<std::size_t>(focusedMonitor_) < monitors_.size())
        focusedDisplay = oldKeys[static_cast<std::size_t>(focusedMonitor_)];
    std::map<DisplayKey, std::int32_t> activeByDisplay;
    std::map<DisplayKey, FocusIndices> focusByDisplay;
    OrderedMap<WindowHandle, SavedPlacement> saved;
    for (std::size_t m = 0; m < monitors_.size(); ++m) {
        const MonitorCtx& mon = monitors_[m];
        const DisplayKey& key = oldKeys[m];
        activeByDisplay[key] = mon.ActiveIndex;
        FocusIndices& focus = focusByDisplay[key];
        for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
            const Workspace& ws = mon.Workspaces[k];
            focus[k] = ws.FocusIndex;
            const auto ws32 = static_cast<std::int32_t>(k);
            for (std::size_t i = 0; i < ws.Tiled.size(); ++i) {
                saved.Set(ws.Tiled[i].Hwnd, SavedPlacement{key.Device, ws32, true, static_cast<std::int32_t>(i),
                                                           ws.Tiled[i].NoAutoFloat, key.Occurrence, ws.Tiled[i].Cell});
            }
            for (std::size_t i = 0; i < ws.Floating.size(); ++i) {
                saved.Set(ws.Floating[i].Hwnd, SavedPlacement{key.Device, ws32, false, static_cast<std::int32_t>(i),
                                                              ws.Floating[i].NoAutoFloat, key.Occurrence,
                                                              ws.Floating[i].Cell});
            }
        }
    }

    // 2. Hidden windows that are gone. The others keep their identity records.
    std::vector<WindowHandle> dead;
    for (const auto& [h, record] : cloaked_)
        if (!IsWindowAlive(h)) dead.push_back(h);
    for (WindowHandle h : dead) cloaked_.Erase(h);
    if (!dead.empty()) SaveCloaked();

    // 3 to 5. The monitors anew, with the settings of the displays known before.
    const std::vector<MonitorDesc> probed = platform_.Monitors.Enumerate();
    if (!probed.empty()) {
        std::map<DisplayKey, PerWorkspaceLayouts> layouts;
        std::map<DisplayKey, ReservedEdges> reserved;
        std::map<DisplayKey, PerWorkspaceSizing> sizing;
        for (std::size_t m = 0; m < monitors_.size(); ++m) {
            const MonitorCtx& mon = monitors_[m];
            PerWorkspaceLayouts& l = layouts[oldKeys[m]];
            PerWorkspaceSizing& s = sizing[oldKeys[m]];
            for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
                l[k] = mon.Workspaces[k].Layout;
                s[k] = Sizing{mon.Workspaces[k].Ratios, mon.Workspaces[k].Weights};
            }
            reserved[oldKeys[m]] = mon.Reserved;
        }
        const std::vector<DisplayKey> newKeys = DisplayKeysOf(probed);
        monitors_.clear();
        for (std::size_t j = 0; j < probed.size(); ++j) {
            MonitorCtx mon(probed[j]);
            const auto l = layouts.find(newKeys[j]);
            const auto s = sizing.find(newKeys[j]);
            for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
                Workspace& ws = mon.Workspaces[k];
                ws.Layout = l != layouts.end() ? l->second[k] : config_.DefaultLayout;
                if (s != sizing.end()) {
                    ws.Ratios.insert(ws.Ratios.end(), s->second[k].Ratios.begin(), s->second[k].Ratios.end());
                    ws.Weights.insert(ws.Weights.end(), s->second[k].Weights.begin(), s->second[k].Weights.end());
                }
            }
            if (const auto r = reserved.find(newKeys[j]); r != reserved.end()) mon.Reserved = r->second;
            monitors_.push_back(std::move(mon));
        }
    } else {
        // No display listed: the old monitors stay, emptied of their windows.
        for (MonitorCtx& mon : monitors_) {
            for (Workspace& ws : mon.Workspaces) {
                ws.Tiled.clear();
                ws.Floating.clear();
                ws.FocusIndex = 0;
            }
        }
    }

    // 6. Active workspaces by display.
    const std::vector<DisplayKey> keys = MonitorKeys();
    for (std::size_t m = 0; m < monitors_.size(); ++m) {
        if (const auto a = activeByDisplay.find(keys[m]); a != activeByDisplay.end())
            monitors_[m].ActiveIndex = a->second;
    }

    // 7. Everything that named old positions.
    focusedMonitor_ = 0;
    windowIndex_.Clear();
    pendingRetiles_.clear();
    pendingRehides_.Clear();
    dragHwnd_ = 0;
    dragStartRect_.reset();

    // 8 to 10. Whether a window is shown is known only once it is back in
    // its place, so no maximized one is restored while they are adopted.
    resyncing_ = true;
    managedBeforeResync_.clear();
    for (const auto& [h, placement] : saved) managedBeforeResync_.insert(h);
    try {
        Adopt();
    } catch (...) {
        resyncing_ = false;
        managedBeforeResync_.clear();
        throw;
    }
    resyncing_ = false;
    managedBeforeResync_.clear();
    RestorePlacements(saved, focusByDisplay, focusedDisplay);
    for (const MonitorCtx& mon : monitors_)
        for (const ManagedWindow& w : mon.ActiveWs().Tiled) RestoreOnceShown(w.Hwnd);
    SeedFocusFromForeground();
}

void WindowManager::RestorePlacements(const OrderedMap<WindowHandle, SavedPlacement>& saved,
                                      const std::map<DisplayKey, FocusIndices>& focusByDisplay,
                                      const std::optional<DisplayKey>& focusedDisplay) {
    if (saved.Empty()) return;

    const std::vector<DisplayKey> keys = MonitorKeys();
    std::map<DisplayKey, std::int32_t> indexOf;
    for (std::size_t i = 0; i < keys.size(); ++i) indexOf[keys[i]] = static_cast<std::int32_t>(i);
    const auto monitorOf = [&](const SavedPlacement& p) {
        const auto it = indexOf.find(DisplayKey{p.Device, p.Occurrence});
        return it == indexOf.end() ? 0 : it->second;  // a display that is gone: the primary one
    };

    // Take every window with a saved place out of where adoption put it.
    std::vector<Pulled> pulled;
    for (MonitorCtx& mon : monitors_) {
        for (Workspace& ws : mon.Workspaces) {
            const auto pull = [&](std::vector<ManagedWindow>& list, bool fromTiled) {
                for (std::size_t i = list.size(); i-- > 0;) {
                    const SavedPlacement* placement = saved.Find(list[i].Hwnd);
                    if (!placement) continue;
                    pulled.push_back(Pulled{std::move(list[i]), monitorOf(*placement), fromTiled, *placement});
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                }
            };
            pull(ws.Tiled, true);
            pull(ws.Floating, false);
        }
    }

    // Back in order of their old positions, each no further than the end of its list.
    std::stable_sort(pulled.begin(), pulled.end(),
                     [](const Pulled& a, const Pulled& b) { return a.Placement.Order < b.Placement.Order; });
    for (Pulled& p : pulled) {
        p.Window.NoAutoFloat = p.Placement.NoAutoFloat;
        p.Window.Cell = p.Placement.Cell;
        const auto k = static_cast<std::size_t>(
            std::clamp<std::int32_t>(p.Placement.Ws, 0, static_cast<std::int32_t>(MonitorCtx::WorkspaceCount) - 1));
        Workspace& ws = monitors_[static_cast<std::size_t>(p.Monitor)].Workspaces[k];
        // Floating when it was floating, or when adoption floated it by a rule.
        std::vector<ManagedWindow>& list = p.Placement.Tiled && p.FromTiled ? ws.Tiled : ws.Floating;
        const std::size_t at = std::min(static_cast<std::size_t>(std::max(0, p.Placement.Order)), list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(p.Window));
    }

    for (std::size_t m = 0; m < monitors_.size(); ++m) {
        const auto focus = focusByDisplay.find(keys[m]);
        if (focus == focusByDisplay.end()) continue;
        for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
            Workspace& ws = monitors_[m].Workspaces[k];
            const std::int32_t last = std::max(0, static_cast<std::int32_t>(ws.Tiled.size()) - 1);
            ws.FocusIndex = std::clamp(focus->second[k], 0, last);
        }
    }

    RebuildWindowIndex();
    if (focusedDisplay) {
        if (const auto it = indexOf.find(*focusedDisplay); it != indexOf.end()) focusedMonitor_ = it->second;
    }

    // The foreground window's workspace becomes the visible one of its
    // monitor, unless that reading may predate what was asked of the window
    // (in front only for not having carried out its hide yet, say).
    const WindowHandle fg = platform_.Windows.GetForegroundWindow();
    if (const WindowLocation* where = fg != 0 ? windowIndex_.Find(fg) : nullptr;
        where && !IsActive(*where) && Settled(fg, Reading::Shown)) {
        MonitorCtx& mon = monitors_[static_cast<std::size_t>(where->Monitor)];
        // A monocle does not survive leaving its workspace (one kept because
        // the probe listed no display would hide tiles a later switch shows).
        mon.ActiveWs().MonocleHwnd = 0;
        mon.ActiveIndex = where->Workspace;
        focusedMonitor_ = where->Monitor;
    }

    // Windows this daemon hid that it no longer manages are shown again. One
    // that cannot be shown stays listed, and so in the recovery file.
    std::vector<WindowHandle> orphans;
    for (const auto& [h, record] : cloaked_)
        if (!windowIndex_.Contains(h)) orphans.push_back(h);
    for (WindowHandle h : orphans) {
        Log(HandleText(h) + " no longer managed — restoring");
        if (dryRun_) continue;
        if (ShowFromHiddenSet(h)) {
            SaveCloaked();
        } else {
            Log("FAILED to restore " + HandleText(h) + " — kept in the recovery file");
        }
    }

    NormalizeCloaks();
    // The keys do not stay with a window the daemon holds hidden.
    if (fg != 0 && cloaked_.Contains(fg) && !dryRun_ && platform_.Windows.GetForegroundWindow() == fg)
        platform_.Focus.FocusDesktop();
    focusGuardUntil_ = Now() + FocusGuardMs;
}

}  // namespace Sorvan::Runtime
