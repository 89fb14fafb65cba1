// Start of the loop: undo what a crashed run left behind, build the monitors,
// take over the open windows and lay them out.
#include <stdexcept>
#include <string>
#include <vector>

#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {

void WindowManager::Bootstrap() {
    platform_.Cloak.Init();
    if (platform_.Taskbar.RecoverFromCrash()) Log("restored a taskbar left hidden by a previous instance");
    RestoreFromRecoveryFile();

    for (const MonitorDesc& desc : platform_.Monitors.Enumerate()) {
        MonitorCtx mon(desc);
        for (Workspace& ws : mon.Workspaces) ws.Layout = config_.DefaultLayout;
        monitors_.push_back(std::move(mon));
        Log("monitor " + desc.Device + " work=" + desc.WorkArea.ToString() + (desc.Primary ? " primary" : ""));
    }
    if (monitors_.empty()) throw std::runtime_error("no monitors found");

    ApplyTaskbarPolicy(!paused_);
    Adopt();
    SeedFocusFromForeground();
    Log("adopted " + std::to_string(windowIndex_.Size()) + " windows" + (paused_ ? " (paused)" : ""));
    if (!paused_) RetileAll();
    PublishEvent("ready");
}

void WindowManager::RestoreFromRecoveryFile() {
    // The files stay as they are until the new contents replace them: each
    // show is a call into another process, and a kill meanwhile must leave
    // every window that is still hidden listed. The pending file holds what
    // an instance hid while the recovery file could not be read.
    std::vector<CloakRecord> records;
    bool anyFile = false;
    for (RecoverySlot slot : {RecoverySlot::Main, RecoverySlot::Pending}) {
        RecoveryLoad load = platform_.CloakStore.Load(slot);
        if (load.State == RecoveryLoad::Outcome::Unreadable) {
            // Not taken for none: read again at every tick until it reads.
            Log("cannot read the recovery file " + load.Error.Path + ": " + load.Error.Reason +
                " — it is kept as it is and read again at every tick");
            unread_[static_cast<std::size_t>(slot)] = std::move(load.Error);
            anyFile = true;
            continue;
        }
        if (load.State == RecoveryLoad::Outcome::Absent) continue;
        anyFile = true;
        if (slot == RecoverySlot::Pending) pendingStale_ = true;
        records.insert(records.end(), load.Records.begin(), load.Records.end());
    }
    // No file at all: there is nothing to write until something is hidden.
    if (!anyFile) lastSaved_.emplace();
    if (records.empty() && !pendingStale_) return;
    RestoreRecords(records, false);
    // Now only the windows that failed and the shows not seen yet: the rest
    // leave the file (an empty one goes).
    SaveCloaked();
}

void WindowManager::Adopt() {
    for (WindowHandle h : platform_.Windows.TopLevelWindows()) TryAddWindow(h, false, true);
}

void WindowManager::SeedFocusFromForeground() {
    const WindowHandle fg = platform_.Windows.GetForegroundWindow();
    if (fg == 0) return;
    const WindowLocation* where = windowIndex_.Find(fg);
    if (!where || !IsActive(*where)) return;
    Workspace& ws = WorkspaceAt(*where);
    for (std::size_t i = 0; i < ws.Tiled.size(); ++i) {
        if (ws.Tiled[i].Hwnd != fg) continue;
        ws.FocusIndex = static_cast<std::int32_t>(i);
        focusedMonitor_ = where->Monitor;
        if (!paused_) SetBorder(fg);
        return;
    }
}

}  // namespace Sorvan::Runtime
