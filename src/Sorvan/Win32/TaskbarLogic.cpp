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
    if (hide) {
        // A handle no longer among the taskbars belongs to a shell that has
        // gone; forget it rather than ever show a window that reused it.
        std::erase_if(hiddenByUs_, [&](WindowHandle h) { return !Contains(found, h); });
        for (WindowHandle h : found) {
            const bool wasVisible = shell.IsVisible(h);
            shell.Show(h, false);
            if (wasVisible && !Contains(hiddenByUs_, h)) hiddenByUs_.push_back(h);
        }
    } else {
        for (WindowHandle h : found)
            if (Contains(hiddenByUs_, h)) shell.Show(h, true);
        hiddenByUs_.clear();
    }
    hidden_ = hide && !found.empty();
    shell.WriteMarker(hidden_);
    return !found.empty();
}

bool TaskbarState::AnyTaskbarVisible(ITaskbarShell& shell) {
    const std::vector<WindowHandle> found = FindAll(shell);
    return std::any_of(found.begin(), found.end(), [&](WindowHandle h) { return shell.IsVisible(h); });
}

bool TaskbarState::RecoverFromCrash(ITaskbarShell& shell) {
    const auto marker = shell.MarkerState();
    if (marker == ITaskbarShell::Marker::Unknown) return false;
    if (marker == ITaskbarShell::Marker::Present && !AnyTaskbarVisible(shell)) {
        if (hiddenByUs_.empty()) hiddenByUs_ = FindAll(shell);
        SetHidden(shell, false);
        return true;
    }
    shell.WriteMarker(false);
    return false;
}

}  // namespace Sorvan::Win32
