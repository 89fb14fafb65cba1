// The nine workspaces of a monitor: showing another one, and sending a
// window away to one that is hidden.
#include <algorithm>
#include <string>
#include <vector>

#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {
namespace {

std::vector<WindowHandle> HandlesOf(const Workspace& ws) {
    std::vector<WindowHandle> handles;
    handles.reserve(ws.Tiled.size() + ws.Floating.size());
    for (const ManagedWindow& w : ws.Tiled) handles.push_back(w.Hwnd);
    for (const ManagedWindow& w : ws.Floating) handles.push_back(w.Hwnd);
    return handles;
}

}  // namespace

std::optional<FileError> WindowManager::SwitchWorkspace(std::int32_t monitor, std::int32_t workspace,
                                                       WindowHandle focus) {
    MonitorCtx& mon = monitors_.at(static_cast<std::size_t>(monitor));
    if (workspace == mon.ActiveIndex) return std::nullopt;
    Workspace& left = mon.ActiveWs();
    Workspace& entered = mon.Workspaces.at(static_cast<std::size_t>(workspace));
    // Recorded before anything changes: a switch that cannot hide the old
    // windows does not happen at all.
    const std::vector<WindowHandle> leaving = HandlesOf(left);
    if (std::optional<FileError> failure = RecordHidden(leaving)) return failure;
    mon.ActiveIndex = workspace;

    UncloakWins(HandlesOf(entered));
    // Laid out while the old windows still cover the screen.
    Retile(monitor);
    HideRecorded(leaving);
    left.MonocleHwnd = 0;

    focusGuardUntil_ = Now() + FocusGuardMs;
    focusedMonitor_ = monitor;

    WindowHandle target = focus;
    if (target == 0) {
        if (const ManagedWindow* focused = entered.Focused()) {
            target = focused->Hwnd;
        } else if (!entered.Floating.empty()) {
            target = entered.Floating.back().Hwnd;
        }
    }
    // The border follows the focus event the system reports. A window that
    // could not be shown, or that Windows refused the foreground, leaves the
    // focus to the desktop, not to the old workspace's windows, which are
    // hidden now.
    if (target == 0 || !FocusOrLog(target)) {
        ClearBorder();
        FocusDesktopAfterHiding();
    }
    Log("monitor " + std::to_string(monitor) + " -> workspace " + std::to_string(workspace + 1));
    PublishEvent("workspace_change");
    return std::nullopt;
}

Protocol::CommandReply WindowManager::SendToWorkspace(MonitorCtx& monitor, std::int32_t workspace,
                                                      std::int32_t number) {
    using Protocol::CommandReply;
    Workspace& source = monitor.ActiveWs();

    WindowHandle target = 0;
    const WindowHandle fg = ForegroundAsSeen();
    if (fg != 0) {
        const WindowLocation* where = windowIndex_.Find(fg);
        if (where && where->Monitor == focusedMonitor_ && where->Workspace == monitor.ActiveIndex) target = fg;
    }
    if (target == 0) {
        if (const ManagedWindow* focused = source.Focused()) target = focused->Hwnd;
    }
    if (target == 0) return CommandReply::Failure("no managed window to send");

    const auto sameHandle = [&](const ManagedWindow& w) { return w.Hwnd == target; };
    if (std::none_of(source.Tiled.begin(), source.Tiled.end(), sameHandle) &&
        std::none_of(source.Floating.begin(), source.Floating.end(), sameHandle))
        return CommandReply::Failure("no managed window to send");
    // Recorded as hidden before it moves: a window that could not be hidden
    // stays where it is.
    if (std::optional<FileError> failure = RecordHidden({target})) return Unrecorded(*failure);
    ManagedWindow moved;
    bool fromFloating = false;
    if (auto it = std::find_if(source.Tiled.begin(), source.Tiled.end(), sameHandle); it != source.Tiled.end()) {
        const auto at = static_cast<std::int32_t>(it - source.Tiled.begin());
        moved = std::move(*it);
        source.Tiled.erase(it);
        FixFocusAfterRemoval(source, at);
    } else if (auto fit = std::find_if(source.Floating.begin(), source.Floating.end(), sameHandle);
               fit != source.Floating.end()) {
        moved = std::move(*fit);
        source.Floating.erase(fit);
        fromFloating = true;
    } else {
        return CommandReply::Failure("no managed window to send");
    }

    // The fit check does not follow it to a workspace nobody sees.
    moved.VerifyPending = false;
    Workspace& destination = monitor.Workspaces.at(static_cast<std::size_t>(workspace));
    (fromFloating ? destination.Floating : destination.Tiled).push_back(std::move(moved));
    windowIndex_.Set(target, WindowLocation{focusedMonitor_, workspace});

    if (borderHwnd_ == target) {
        if (!dryRun_) platform_.Focus.SetBorder(target, std::nullopt);
        borderHwnd_ = 0;
    }
    HideRecorded({target});
    focusGuardUntil_ = Now() + FocusGuardMs;
    Retile(focusedMonitor_);
    if (!dryRun_) {
        // The window the user sees next: the monocled one while monocled,
        // else the focused tile; the desktop when there is none or it cannot
        // take the focus, so that the keys do not go on to the window sent away.
        const ManagedWindow* next = source.Focused();
        if (const std::int32_t m = source.TiledIndexOf(source.MonocleHwnd); m >= 0)
            next = &source.Tiled[static_cast<std::size_t>(m)];
        if (!next || !FocusOrLog(next->Hwnd)) FocusDesktopAfterHiding();
    }
    const std::string text = HandleText(target);
    Log("send " + text + " -> workspace " + std::to_string(number));
    PublishEvent("workspace_change");
    return CommandReply::Success("sent " + text + " to workspace " + std::to_string(number));
}

}  // namespace Sorvan::Runtime
