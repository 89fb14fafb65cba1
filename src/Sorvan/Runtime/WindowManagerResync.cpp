// Rebuilding the picture of the desktop from scratch ("resume", "reload")
// while keeping what the user arranged: displays by device name, windows by
// handle.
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
    // 1. What the user arranged, by device and by window.
    std::optional<std::string> focusedDevice;
    if (focusedMonitor_ >= 0 && static_cast<std::size_t>(focusedMonitor_) < monitors_.size())
        focusedDevice = monitors_[static_cast<std::size_t>(focusedMonitor_)].Desc.Device;
    std::map<std::string, std::int32_t> activeByDevice;
    std::map<std::string, FocusIndices> focusByDevice;
    OrderedMap<WindowHandle, SavedPlacement> saved;
    for (const MonitorCtx& mon : monitors_) {
        const std::string& device = mon.Desc.Device;
        activeByDevice[device] = mon.ActiveIndex;
        FocusIndices& focus = focusByDevice[device];
        for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
            const Workspace& ws = mon.Workspaces[k];
            focus[k] = ws.FocusIndex;
            const auto ws32 = static_cast<std::int32_t>(k);
            for (std::size_t i = 0; i < ws.Tiled.size(); ++i) {
                saved.Set(ws.Tiled[i].Hwnd,
                          SavedPlacement{device, ws32, true, static_cast<std::int32_t>(i), ws.Tiled[i].NoAutoFloat});
            }
            for (std::size_t i = 0; i < ws.Floating.size(); ++i) {
                saved.Set(ws.Floating[i].Hwnd, SavedPlacement{device, ws32, false, static_cast<std::int32_t>(i),
                                                              ws.Floating[i].NoAutoFloat});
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
        std::map<std::string, PerWorkspaceLayouts> layouts;
        std::map<std::string, ReservedEdges> reserved;
        std::map<std::string, PerWorkspaceSizing> sizing;
        for (const MonitorCtx& mon : monitors_) {
            PerWorkspaceLayouts& l = layouts[mon.Desc.Device];
            PerWorkspaceSizing& s = sizing[mon.Desc.Device];
            for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
                l[k] = mon.Workspaces[k].Layout;
                s[k] = Sizing{mon.Workspaces[k].Ratios, mon.Workspaces[k].Weights};
            }
            reserved[mon.Desc.Device] = mon.Reserved;
        }
        monitors_.clear();
        for (const MonitorDesc& desc : probed) {
            MonitorCtx mon(desc);
            const auto l = layouts.find(desc.Device);
            const auto s = sizing.find(desc.Device);
            for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
                Workspace& ws = mon.Workspaces[k];
                ws.Layout = l != layouts.end() ? l->second[k] : config_.DefaultLayout;
                if (s != sizing.end()) {
                    ws.Ratios.insert(ws.Ratios.end(), s->second[k].Ratios.begin(), s->second[k].Ratios.end());
                    ws.Weights.insert(ws.Weights.end(), s->second[k].Weights.begin(), s->second[k].Weights.end());
                }
            }
            if (const auto r = reserved.find(desc.Device); r != reserved.end()) mon.Reserved = r->second;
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

    // 6. Active workspaces by device.
    for (MonitorCtx& mon : monitors_) {
        if (const auto a = activeByDevice.find(mon.Desc.Device); a != activeByDevice.end()) mon.ActiveIndex = a->second;
    }

    // 7. Everything that named old positions.
    focusedMonitor_ = 0;
    windowIndex_.Clear();
    pendingRetiles_.clear();
    pendingRehides_.Clear();
    dragHwnd_ = 0;
    dragStartRect_.reset();

    // 8 to 10.
    Adopt();
    RestorePlacements(saved, focusByDevice, focusedDevice);
    SeedFocusFromForeground();
}

void WindowManager::RestorePlacements(const OrderedMap<WindowHandle, SavedPlacement>& saved,
                                      const std::map<std::string, FocusIndices>& focusByDevice,
                                      const std::optional<std::string>& focusedDevice) {
    if (saved.Empty()) return;

    std::map<std::string, std::int32_t> indexOf;  // a device listed twice: the later index
    for (std::size_t i = 0; i < monitors_.size(); ++i) indexOf[monitors_[i].Desc.Device] = static_cast<std::int32_t>(i);
    const auto monitorOf = [&](const std::string& device) {
        const auto it = indexOf.find(device);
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
                    pulled.push_back(Pulled{std::move(list[i]), monitorOf(placement->Device), fromTiled, *placement});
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
        const auto k = static_cast<std::size_t>(
            std::clamp<std::int32_t>(p.Placement.Ws, 0, static_cast<std::int32_t>(MonitorCtx::WorkspaceCount) - 1));
        Workspace& ws = monitors_[static_cast<std::size_t>(p.Monitor)].Workspaces[k];
        // Floating when it was floating, or when adoption floated it by a rule.
        std::vector<ManagedWindow>& list = p.Placement.Tiled && p.FromTiled ? ws.Tiled : ws.Floating;
        const std::size_t at = std::min(static_cast<std::size_t>(std::max(0, p.Placement.Order)), list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(p.Window));
    }

    for (MonitorCtx& mon : monitors_) {
        const auto focus = focusByDevice.find(mon.Desc.Device);
        if (focus == focusByDevice.end()) continue;
        for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
            Workspace& ws = mon.Workspaces[k];
            const std::int32_t last = std::max(0, static_cast<std::int32_t>(ws.Tiled.size()) - 1);
            ws.FocusIndex = std::clamp(focus->second[k], 0, last);
        }
    }

    RebuildWindowIndex();
    if (focusedDevice) {
        if (const auto it = indexOf.find(*focusedDevice); it != indexOf.end()) focusedMonitor_ = it->second;
    }

    // The foreground window's workspace becomes the visible one of its monitor.
    const WindowHandle fg = platform_.Windows.GetForegroundWindow();
    if (const WindowLocation* where = fg != 0 ? windowIndex_.Find(fg) : nullptr; where && !IsActive(*where)) {
        monitors_[static_cast<std::size_t>(where->Monitor)].ActiveIndex = where->Workspace;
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
        if (TryShow(h)) {
            cloaked_.Erase(h);
            SaveCloaked();
        } else {
            Log("FAILED to restore " + HandleText(h) + " — kept in the recovery file");
        }
    }

    NormalizeCloaks();
    focusGuardUntil_ = Now() + FocusGuardMs;
}

}  // namespace Sorvan::Runtime
