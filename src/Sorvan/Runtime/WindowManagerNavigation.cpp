// Directions: the neighbouring tile by geometry, the neighbouring monitor,
// and the crossing of "focus" and "move" onto that monitor.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {
namespace {

using Protocol::CommandReply;
using Protocol::CommandRequest;

struct Centre {
    std::int64_t X = 0;
    std::int64_t Y = 0;
};

// Saturated to 32 bits, so that every offset between two centres fits in 33
// bits and its square in an unsigned 64-bit number.
Centre CentreOf(const RectI& r) {
    return Centre{Core::SaturateToInt32(static_cast<std::int64_t>(r.X) + r.W / 2),
                  Core::SaturateToInt32(static_cast<std::int64_t>(r.Y) + r.H / 2)};
}

std::int64_t Abs(std::int64_t v) { return v < 0 ? -v : v; }

// The daemon did not bring the window forward: it holds it hidden, or it is
// gone; or Windows kept the foreground where it was (only the window's
// taskbar button flashes then).
CommandReply CannotFocus(WindowHandle h, bool held) {
    if (held) return CommandReply::Failure("cannot focus " + HandleText(h) + " — hidden or gone");
    return CommandReply::Failure("the system refused the foreground to " + HandleText(h) +
                                 " — the focus stays where it was");
}

// The 90-degree cone of the direction, both diagonals included.
bool InCone(Direction direction, std::int64_t dx, std::int64_t dy) {
    switch (direction) {
        case Direction::Left: return dx < 0 && -dx >= Abs(dy);
        case Direction::Right: return dx > 0 && dx >= Abs(dy);
        case Direction::Up: return dy < 0 && -dy >= Abs(dx);
        case Direction::Down: return dy > 0 && dy >= Abs(dx);
    }
    return false;
}

std::uint64_t SquaredDistance(std::int64_t dx, std::int64_t dy) {
    const auto ax = static_cast<std::uint64_t>(Abs(dx));
    const auto ay = static_cast<std::uint64_t>(Abs(dy));
    const std::uint64_t x2 = ax * ax;
    const std::uint64_t y2 = ay * ay;
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    return x2 > top - y2 ? top : x2 + y2;
}

// The candidate nearest to the origin within the cone; a later one must be
// strictly nearer to win. -1 when none lies in the cone.
std::int32_t NearestInCone(Centre origin, const std::vector<std::pair<std::int32_t, Centre>>& candidates,
                           Direction direction) {
    std::int32_t best = -1;
    std::uint64_t bestDistance = 0;
    for (const auto& [index, c] : candidates) {
        const std::int64_t dx = c.X - origin.X;
        const std::int64_t dy = c.Y - origin.Y;
        if (!InCone(direction, dx, dy)) continue;
        const std::uint64_t d = SquaredDistance(dx, dy);
        if (best < 0 || d < bestDistance) {
            best = index;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace

std::int32_t WindowManager::DirectionalTarget(const Workspace& ws, Direction direction) const {
    // The tiles a monocle hides are no targets: the monocled window is the
    // only tile the user sees, so a direction crosses or meets the edge.
    if (ws.Monocled()) return -1;
    const ManagedWindow* focused = ws.Focused();
    if (!focused) return -1;
    std::vector<std::pair<std::int32_t, Centre>> candidates;
    for (std::size_t i = 0; i < ws.Tiled.size(); ++i) {
        if (static_cast<std::int32_t>(i) == ws.FocusIndex) continue;
        candidates.emplace_back(static_cast<std::int32_t>(i), CentreOf(ws.Tiled[i].Cell));
    }
    return NearestInCone(CentreOf(focused->Cell), candidates, direction);
}

std::int32_t WindowManager::MonitorInDirection(std::int32_t monitor, Direction direction) const {
    if (monitor < 0 || static_cast<std::size_t>(monitor) >= monitors_.size()) return -1;
    std::vector<std::pair<std::int32_t, Centre>> candidates;
    for (std::size_t i = 0; i < monitors_.size(); ++i) {
        if (static_cast<std::int32_t>(i) == monitor) continue;
        candidates.emplace_back(static_cast<std::int32_t>(i), CentreOf(monitors_[i].Desc.WorkArea));
    }
    return NearestInCone(CentreOf(monitors_[static_cast<std::size_t>(monitor)].Desc.WorkArea), candidates,
                         direction);
}

std::int32_t WindowManager::EdgeWindow(const Workspace& ws, Direction direction) {
    std::int32_t best = -1;
    std::int64_t bestKey = 0;
    for (std::size_t i = 0; i < ws.Tiled.size(); ++i) {
        const Centre c = CentreOf(ws.Tiled[i].Cell);
        std::int64_t key = 0;
        switch (direction) {
            case Direction::Left: key = -c.X; break;
            case Direction::Right: key = c.X; break;
            case Direction::Up: key = -c.Y; break;
            case Direction::Down: key = c.Y; break;
        }
        if (best < 0 || key < bestKey) {
            best = static_cast<std::int32_t>(i);
            bestKey = key;
        }
    }
    return best;
}

bool WindowManager::FocusOrLog(WindowHandle h) {
    // Keystrokes must not go to a window nobody sees: one the daemon holds
    // hidden (its show was refused) is not brought to the foreground, and
    // one that is gone cannot take it.
    if (cloaked_.Contains(h) || !IsWindowAlive(h)) return false;
    if (!dryRun_) return platform_.Focus.Focus(h);
    Log("DRYRUN focus " + HandleText(h));
    return true;
}

void WindowManager::FocusDesktopAfterHiding() {
    if (dryRun_ || platform_.Focus.FocusDesktop()) return;
    Log("the system refused the foreground to the desktop — the keys may still go to a window now hidden");
}

CommandReply WindowManager::DirectionalCommand(const CommandRequest& request) {
    const std::optional<Direction> direction = DirectionParser::Parse(request.Arg);
    if (!direction) {
        return CommandReply::Failure("unknown direction '" + request.Arg.value_or("") + "' (left|right|up|down)");
    }
    Workspace& ws = FocusedCtx().ActiveWs();
    const std::int32_t target = DirectionalTarget(ws, *direction);
    if (target < 0) return CrossMonitor(request, *direction, ws);

    const auto at = static_cast<std::size_t>(target);
    if (request.Cmd == "focus") {
        const WindowHandle h = ws.Tiled[at].Hwnd;
        // The focus index and the border follow the system's focus event.
        if (!FocusOrLog(h)) return CannotFocus(h, cloaked_.Contains(h) || !IsWindowAlive(h));
        return CommandReply::Success("focus " + HandleText(h));
    }
    // The sizes stay with the positions, so the two windows trade cells.
    std::swap(ws.Tiled[static_cast<std::size_t>(ws.FocusIndex)], ws.Tiled[at]);
    ws.FocusIndex = target;
    Retile(focusedMonitor_);
    PublishEvent("move");
    return CommandReply::Success("moved");
}

CommandReply WindowManager::CrossMonitor(const CommandRequest& request, Direction direction, Workspace& source) {
    const std::int32_t n = MonitorInDirection(focusedMonitor_, direction);
    if (n < 0) return CommandReply::Failure("no window or monitor " + request.Arg.value_or("") + " of focused");
    MonitorCtx& targetMon = monitors_[static_cast<std::size_t>(n)];
    Workspace& target = targetMon.ActiveWs();
    const std::string monitorText = std::to_string(n);

    if (request.Cmd == "focus") {
        WindowHandle h = 0;
        std::int32_t focusIndex = target.FocusIndex;
        if (target.MonocleHwnd != 0) {
            h = target.MonocleHwnd;
            focusIndex = std::max(0, target.TiledIndexOf(h));
        } else if (const std::int32_t edge = EdgeWindow(target, direction); edge >= 0) {
            focusIndex = edge;
            h = target.Tiled[static_cast<std::size_t>(edge)].Hwnd;
        } else if (!target.Floating.empty()) {
            h = target.Floating.back().Hwnd;
        }
        // A window that cannot take the focus leaves the keys, and so the
        // focused monitor, where they were.
        if (h != 0 && !FocusOrLog(h)) return CannotFocus(h, cloaked_.Contains(h) || !IsWindowAlive(h));
        target.FocusIndex = focusIndex;
        focusedMonitor_ = n;
        if (h != 0) return CommandReply::Success("focus " + HandleText(h) + " (monitor " + monitorText + ")");
        ClearBorder();
        if (!dryRun_) platform_.Focus.FocusDesktop();
        PublishEvent("focus_change");
        return CommandReply::Success("focused monitor " + monitorText + " (empty)");
    }

    // While monocled, the monocled window is the one the user sees and moves.
    const std::int32_t from = source.Monocled() ? source.TiledIndexOf(source.MonocleHwnd)
                              : source.Focused() ? source.FocusIndex
                                                 : -1;
    if (from < 0) return CommandReply::Failure("no tiled window focused");
    const std::int32_t sourceMonitor = focusedMonitor_;
    const WindowHandle h = source.Tiled[static_cast<std::size_t>(from)].Hwnd;
    if (source.MonocleHwnd == h) ExitMonocle(source);

    ManagedWindow moved = std::move(source.Tiled[static_cast<std::size_t>(from)]);
    source.Tiled.erase(source.Tiled.begin() + from);
    FixFocusAfterRemoval(source, from);

    if (cloaked_.Contains(h)) UncloakWin(h);
    ExitMonocle(target);
    // The window enters at the side it comes from.
    const bool atFront = direction == Direction::Right || direction == Direction::Down;
    const std::size_t at = atFront ? 0 : target.Tiled.size();
    target.Tiled.insert(target.Tiled.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
    target.FocusIndex = static_cast<std::int32_t>(at);
    windowIndex_.Set(h, WindowLocation{n, targetMon.ActiveIndex});
    focusedMonitor_ = n;

    Retile(sourceMonitor);
    Retile(n);
    // Windows often settle on a new display (DPI, frame) after the first
    // placement; one more layout shortly after puts them right.
    pendingRetiles_.push_back(PendingRetile{Now() + 300, n});
    FocusOrLog(h);
    Log("move " + HandleText(h) + " -> monitor " + monitorText + " ws " + std::to_string(targetMon.ActiveIndex + 1));
    PublishEvent("move");
    return CommandReply::Success("moved to monitor " + monitorText);
}

}  // namespace Sorvan::Runtime
