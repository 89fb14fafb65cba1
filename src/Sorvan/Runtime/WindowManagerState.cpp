// The state snapshot and the notifications built from it.
#include <string>

#include "Sorvan.Protocol/ProtocolJson.h"
#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {
namespace {

Protocol::RectDto ToDto(const RectI& r) { return Protocol::RectDto{r.X, r.Y, r.W, r.H}; }

}  // namespace

// Walks every monitor and each of its workspaces, and captures every managed window live through
// the platform, so the cost grows with the number of windows; PublishEvent calls it only when
// someone listens.
Protocol::StateDto WindowManager::BuildState() {
    Protocol::List<Protocol::MonitorDto> monitorDtos;
    monitorDtos.reserve(monitors_.size());
    for (const MonitorCtx& mon : monitors_) {
        Protocol::List<Protocol::WorkspaceDto> workspaceDtos;
        workspaceDtos.reserve(MonitorCtx::WorkspaceCount);
        for (const Workspace& ws : mon.Workspaces) {
            // Pid and Exe come from the managed record, while the title comes from a fresh
            // capture; a handle that no longer exists is reported as "(gone)" and, if floating,
            // with a default RectI.
            const auto windowDto = [&](const ManagedWindow& w, bool tiled) {
                const WindowSnapshot snap = platform_.Windows.Capture(w.Hwnd);
                Protocol::WindowDto dto;
                dto.Hwnd = w.Hwnd;
                dto.Pid = w.Pid;
                dto.Exe = w.Exe;
                dto.Title = snap.Exists ? snap.Title : std::string("(gone)");
                // A tiled window reports its cell; a floating one where it is now.
                dto.Rect = ToDto(tiled ? w.Cell : (snap.Exists ? snap.Rect : RectI{}));
                return dto;
            };
            Protocol::List<Protocol::WindowDto> tiled;
            tiled.reserve(ws.Tiled.size());
            for (const ManagedWindow& w : ws.Tiled) tiled.emplace_back(windowDto(w, true));
            Protocol::List<Protocol::WindowDto> floating;
            floating.reserve(ws.Floating.size());
            for (const ManagedWindow& w : ws.Floating) floating.emplace_back(windowDto(w, false));

            // Columns is reported as "columns" and any other kind as "bsp"; a set MonocleHwnd
            // appends "+monocle", for example "bsp+monocle".
            std::string layout = ws.Layout == LayoutKind::Columns ? "columns" : "bsp";
            if (ws.MonocleHwnd != 0) layout += "+monocle";
            Protocol::WorkspaceDto wsDto;
            wsDto.Layout = std::move(layout);
            // FocusIndex is passed on as it stands, without any check against the size of the
            // tiled list.
            wsDto.Focused = ws.FocusIndex;
            wsDto.Windows = std::move(tiled);
            wsDto.Floating = std::move(floating);
            workspaceDtos.emplace_back(std::move(wsDto));
        }
        Protocol::MonitorDto monDto;
        monDto.Device = mon.Desc.Device;
        monDto.Primary = mon.Desc.Primary;
        // The effective work area is the one Retile shrinks by the gap before tiling.
        monDto.WorkArea = ToDto(mon.EffectiveWorkArea());
        monDto.Active = mon.ActiveIndex;
        monDto.Workspaces = std::move(workspaceDtos);
        monitorDtos.emplace_back(std::move(monDto));
    }
    Protocol::StateDto state;
    // version_ lets a subscriber tell which build of the state it is reading.
    state.Version = version_;
    state.Paused = paused_;
    state.DryRun = dryRun_;
    state.Monitors = std::move(monitorDtos);
    return state;
}

void WindowManager::PublishEvent(std::string_view name) {
    // Without a subscriber nothing is built: no snapshot, no window capture.
    if (hub_.SubscriberCount() < 1) return;
    Protocol::NotificationDto notification;
    // The name is copied into an owned string because the view may not outlive this call.
    notification.Event = std::string(name);
    notification.State = BuildState();
    hub_.Post(Protocol::ProtocolJsonContext::Write(notification));
}

}  // namespace Sorvan::Runtime
