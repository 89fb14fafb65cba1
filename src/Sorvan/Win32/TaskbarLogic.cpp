/*
 * Hides and shows the taskbars. FindAll collects the primary taskbar and then the secondary ones.
 * SetHidden hides every taskbar found but records in hiddenByUs_ only those that were visible
 * beforehand; showing restores only the recorded ones. Each SetHidden recomputes refused_ and
 * hidden_ and writes the marker, so RecoverFromCrash can find a marker left with no visible
 * taskbar and show them.
 */
#include "Sorvan/Win32/TaskbarLogic.h"

#include <algorithm>

namespace Sorvan::Win32 {
namespace {

bool Contains(const std::vector<WindowHandle>& list, WindowHandle h) {
    return std::find(list.begin(), list.end(), h) != list.end();
}

}  // namespace

std::vector<WindowHandle> TaskbarState::FindAll(ITaskbarShell& shell) {
    std::vector<WindowHandle> found;
    if (WindowHandle primary = shell.FindPrimary(); primary != 0) found.push_back(primary);
    WindowHandle previous = 0;
    // Each search continues after the previous handle; the MaxSecondaries bound ends the loop even
    // if the search never returns 0.
    for (int i = 0; i < MaxSecondaries; ++i) {
        const WindowHandle next = shell.FindSecondary(previous);
        if (next == 0) break;
        found.push_back(next);
        previous = next;
    }
    return found;
}

bool TaskbarState::SetHidden(ITaskbarShell& shell, bool hide) {
    const std::vector<WindowHandle> found = FindAll(shell);
    refused_ = false;
    if (hide) {
        // A handle no longer among the taskbars belongs to a shell that has
        // gone; forget it rather than ever show a window that reused it.
        std::erase_if(hiddenByUs_, [&](WindowHandle h) { return !Contains(found, h); });
        for (WindowHandle h : found) {
            // Visibility is read before the hide. A taskbar that was already hidden is hidden
            // again but not recorded, so a later show leaves it hidden.
            const bool wasVisible = shell.IsVisible(h);
            if (!shell.Show(h, false)) {
                // A refused hide is not recorded; Refused() reports it so the caller can try
                // again.
                refused_ = true;
                continue;
            }
            if (wasVisible && !Contains(hiddenByUs_, h)) hiddenByUs_.push_back(h);
        }
    } else {
        // One whose show could not be passed on stays hidden by us, for the
        // next call to show.
        std::vector<WindowHandle> kept;
        for (WindowHandle h : found) {
            // Only taskbars that this state hid are shown again.
            if (!Contains(hiddenByUs_, h)) continue;
            if (!shell.Show(h, true)) {
                refused_ = true;
                kept.push_back(h);
            }
        }
        // Recorded handles that are no longer among the taskbars are dropped here, since kept
        // holds only refused ones that were found.
        hiddenByUs_ = std::move(kept);
    }
    // For example, a hide that finds two taskbars sets hidden_ even if both were refused. A show
    // where one refusal stays in kept also leaves it true.
    hidden_ = (hide && !found.empty()) || !hiddenByUs_.empty();
    shell.WriteMarker(hidden_);
    return !found.empty();
}

bool TaskbarState::AnyTaskbarVisible(ITaskbarShell& shell) {
    const std::vector<WindowHandle> found = FindAll(shell);
    return std::any_of(found.begin(), found.end(), [&](WindowHandle h) { return shell.IsVisible(h); });
}

bool TaskbarState::RecoverFromCrash(ITaskbarShell& shell) {
    const auto marker = shell.MarkerState();
    // When the test fails, nothing changes, and the marker is left in place.
    if (marker == ITaskbarShell::Marker::Unknown) return false;
    if (marker == ITaskbarShell::Marker::Present && !AnyTaskbarVisible(shell)) {
        // An empty record after a crash means every taskbar found is treated as hidden by us, and
        // all of them are shown.
        if (hiddenByUs_.empty()) hiddenByUs_ = FindAll(shell);
        SetHidden(shell, false);
        return true;
    }
    // Either there was no marker, or a taskbar is visible, so the marker is cleared.
    shell.WriteMarker(false);
    return false;
}

}  // namespace Sorvan::Win32
