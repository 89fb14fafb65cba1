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
    // The file stays as it is until the new contents replace it: each show
    // is a call into another process, and a kill meanwhile must leave every
    // window that is still hidden listed.
    const std::vector<CloakRecord> records = platform_.CloakStore.Load();
    if (records.empty()) return;
    for (const CloakRecord& record : records) {
        const WindowHandle h = record.Hwnd;
        if (!IsWindowAlive(h)) continue;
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
        if (const CloakResult shown = platform_.Cloak.SetCloak(h, false); Succeeded(shown)) {
            Log("restored " + HandleText(h) + " cloaked by a previous instance");
            NoteShow(record, shown);
        } else if (shown == CloakResult::Refused) {
            NoteShow(record, shown);  // owed, and tried again at the next tick
        } else {
            // Later saves of the hidden set keep it too, so the next start tries again.
            leftHidden_.Set(h, record);
            Log("FAILED to restore " + HandleText(h) + " — kept in the recovery file");
        }
    }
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
