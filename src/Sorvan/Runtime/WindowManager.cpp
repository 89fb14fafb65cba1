// The data model: constructors, the small members of the records, and the
// lookups every other room of the window manager shares.
#include "Sorvan/Runtime/WindowManager.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <stdexcept>

#include "Sorvan/Runtime/Log.h"

namespace Sorvan::Runtime {
namespace {

// Used below to bring 64-bit edge sums back into RectI's 32-bit fields.
constexpr auto Saturate = Core::SaturateToInt32;

}  // namespace

// ---- Workspace ----

void Workspace::ClearSizing() {
    // With both emptied, every split falls back to the defaults the header gives: ratio 0.5 and
    // weight 1.0.
    Ratios.clear();
    Weights.clear();
}

std::int32_t Workspace::TiledIndexOf(WindowHandle h) const {
    // Handle 0 means no window (for example, MonocleHwnd when the monocle is off), so it never
    // matches a tile.
    if (h == 0) return -1;
    for (std::size_t i = 0; i < Tiled.size(); ++i)
        if (Tiled[i].Hwnd == h) return static_cast<std::int32_t>(i);
    return -1;
}

ManagedWindow* Workspace::Focused() {
    // FocusIndex is not kept in range, for example 0 on an empty list. The bounds test returns
    // null instead of indexing past the end.
    if (FocusIndex < 0 || static_cast<std::size_t>(FocusIndex) >= Tiled.size()) return nullptr;
    return &Tiled[static_cast<std::size_t>(FocusIndex)];
}

const ManagedWindow* Workspace::Focused() const {
    if (FocusIndex < 0 || static_cast<std::size_t>(FocusIndex) >= Tiled.size()) return nullptr;
    return &Tiled[static_cast<std::size_t>(FocusIndex)];
}

// ---- MonitorCtx ----

MonitorCtx::MonitorCtx(MonitorDesc desc) : Desc(std::move(desc)) {}

// at() throws std::out_of_range for an ActiveIndex outside 0..8 instead of reading past the array.
Workspace& MonitorCtx::ActiveWs() { return Workspaces.at(static_cast<std::size_t>(ActiveIndex)); }
const Workspace& MonitorCtx::ActiveWs() const { return Workspaces.at(static_cast<std::size_t>(ActiveIndex)); }

RectI MonitorCtx::Base() const {
    const RectI& work = Desc.WorkArea;
    if (!TaskbarHidden) return work;
    const RectI& bounds = Desc.Bounds;
    // Left, top, right and bottom are kept in 64 bits, so X+W and Y+H cannot overflow.
    const auto edges = [](const RectI& r) {
        return std::array<std::int64_t, 4>{r.X, r.Y, static_cast<std::int64_t>(r.X) + r.W,
                                           static_cast<std::int64_t>(r.Y) + r.H};
    };
    const auto [bl, bt, br, bb] = edges(bounds);
    auto [left, top, right, bottom] = edges(work);
    for (const RectI& bar : TaskbarRects) {
        const auto [tl, tt, tr, tb] = edges(bar);
        // A bar with no width or height is skipped.
        if (tr <= tl || tb <= tt) continue;
        // The edge it docks at: a wide bar at the top or the bottom, a tall
        // one at the left or the right, by the side of the display it is on.
        // Only a strip that touches the work area is given back; one beyond
        // another appbar (or an auto-hidden bar, which reserves nothing)
        // would overlap what is not the taskbar's.
        if (tr - tl >= tb - tt) {
            // This compares doubled midpoints. Example: display 0..1080 and bar 1040..1080 give
            // 2120 > 1080, so the bar docks at the bottom.
            if (tt + tb > bt + bb) {
                // The strip is given back only when the bar spans the work area's current edge,
                // and never beyond the display. In the example, the work bottom 1040 becomes
                // min(1080, 1080) = 1080.
                if (tt <= bottom && tb > bottom) bottom = std::min(bb, tb);
            } else if (tb >= top && tt < top) {
                top = std::max(bt, tt);
            }
        } else if (tl + tr > bl + br) {
            if (tl <= right && tr > right) right = std::min(br, tr);
        } else if (tr >= left && tl < left) {
            left = std::max(bl, tl);
        }
    }
    // An inverted edge pair yields width or height 0, not a negative size.
    return RectI{Saturate(left), Saturate(top), Saturate(std::max<std::int64_t>(0, right - left)),
                 Saturate(std::max<std::int64_t>(0, bottom - top))};
}

RectI MonitorCtx::EffectiveWorkArea() const {
    const RectI b = Base();
    // Example: a Base 1920 wide with Left 100 and Right 50 gives X+100 and W 1770. A Left of 3000
    // gives W 0.
    const std::int64_t w = static_cast<std::int64_t>(b.W) - Reserved.Left - Reserved.Right;
    const std::int64_t h = static_cast<std::int64_t>(b.H) - Reserved.Top - Reserved.Bottom;
    return RectI{Saturate(static_cast<std::int64_t>(b.X) + Reserved.Left),
                 Saturate(static_cast<std::int64_t>(b.Y) + Reserved.Top), Saturate(std::max<std::int64_t>(0, w)),
                 Saturate(std::max<std::int64_t>(0, h))};
}

// ---- DisplayKey ----

std::vector<DisplayKey> DisplayKeysOf(const std::vector<MonitorDesc>& displays) {
    std::map<std::string, std::int32_t> seen;
    std::vector<DisplayKey> keys;
    keys.reserve(displays.size());
    // The counter for each name starts at 0. Names A, B, A give (A,0), (B,0), (A,1).
    for (const MonitorDesc& d : displays) keys.push_back(DisplayKey{d.Device, seen[d.Device]++});
    return keys;
}

// ---- WindowManager ----

WindowManager::WindowManager(std::string version, bool dryRun, bool paused, Config::SorvanConfig config,
                             EventHub& hub, Platform platform)
    : version_(std::move(version)),
      dryRun_(dryRun),
      hub_(hub),
      config_(std::move(config)),
      platform_(platform),
      ownPid_(platform.Windows.CurrentProcessId()),
      rights_(platform.Windows.CurrentProcessRights()),
      paused_(paused) {}

void WindowManager::Log(std::string_view message) { Runtime::Log(message); }

// Time comes from the platform's clock, the same way the desktop is reached only through
// platform_.
Tick WindowManager::Now() { return platform_.Clock.NowMs(); }

// Built from monitors_ in its current order, so entry i is the key of monitor i.
std::vector<DisplayKey> WindowManager::MonitorKeys() const {
    std::vector<MonitorDesc> displays;
    displays.reserve(monitors_.size());
    for (const MonitorCtx& mon : monitors_) displays.push_back(mon.Desc);
    return DisplayKeysOf(displays);
}

std::optional<WindowLocation> WindowManager::LocationOf(WindowHandle h) const {
    const WindowLocation* where = windowIndex_.Find(h);
    if (!where) return std::nullopt;
    // A copy is returned, so the caller's value stays valid when windowIndex_ changes later.
    return *where;
}

std::optional<Tick> WindowManager::PendingRehideDue(WindowHandle h) const {
    const Tick* due = pendingRehides_.Find(h);
    if (!due) return std::nullopt;
    return *due;
}

const ManagedWindow* WindowManager::FindManaged(WindowHandle h) const {
    // The mutable lookup modifies nothing, so the const version reuses it.
    return const_cast<WindowManager*>(this)->FindManagedMutable(h);
}

ManagedWindow* WindowManager::FindManagedMutable(WindowHandle h) {
    const WindowLocation* where = windowIndex_.Find(h);
    // An index entry whose monitor or workspace is out of range yields null here, rather than a
    // throw from the at() calls in WorkspaceAt.
    if (!where || where->Monitor < 0 || static_cast<std::size_t>(where->Monitor) >= monitors_.size()) return nullptr;
    if (where->Workspace < 0 || static_cast<std::size_t>(where->Workspace) >= MonitorCtx::WorkspaceCount) return nullptr;
    Workspace& ws = WorkspaceAt(*where);
    // The index records only monitor and workspace, not the list, so Tiled is searched first and
    // then Floating.
    for (ManagedWindow& w : ws.Tiled)
        if (w.Hwnd == h) return &w;
    for (ManagedWindow& w : ws.Floating)
        if (w.Hwnd == h) return &w;
    return nullptr;
}

MonitorCtx& WindowManager::FocusedCtx() {
    // Throws when there is no monitor to act on, for example when monitors_ is empty.
    if (focusedMonitor_ < 0 || static_cast<std::size_t>(focusedMonitor_) >= monitors_.size())
        throw std::logic_error("no monitor to act on");
    return monitors_[static_cast<std::size_t>(focusedMonitor_)];
}

Workspace& WindowManager::WorkspaceAt(WindowLocation where) {
    // Both at() calls throw std::out_of_range on a bad monitor or workspace index.
    return monitors_.at(static_cast<std::size_t>(where.Monitor)).Workspaces.at(static_cast<std::size_t>(where.Workspace));
}

bool WindowManager::IsActive(WindowLocation where) const {
    // An out-of-range monitor is simply not active.
    if (where.Monitor < 0 || static_cast<std::size_t>(where.Monitor) >= monitors_.size()) return false;
    return monitors_[static_cast<std::size_t>(where.Monitor)].ActiveIndex == where.Workspace;
}

void WindowManager::FixFocusAfterRemoval(Workspace& ws, std::int32_t removedAt) {
    // This runs after the entry at removedAt has been erased, so count is the new size.
    const auto count = static_cast<std::int32_t>(ws.Tiled.size());
    if (removedAt < ws.FocusIndex) {
        // The focus stays on the same window. Example: focus 3, remove 1, and the focus becomes 2.
        ws.FocusIndex -= 1;
    } else if (ws.FocusIndex >= count) {
        // Removing the last tile while it was focused moves the focus back one (focus 4, count 4
        // gives 3). An empty list gives 0.
        ws.FocusIndex = std::max(0, count - 1);
    }
}

WindowHandle WindowManager::ForegroundAsSeen() {
    const WindowHandle fg = platform_.Windows.GetForegroundWindow();
    // A window the daemon holds hidden is in front only until its hide is
    // carried out (or because the cloak did not take the foreground from
    // it); one with a hide, show or restore on its way may not be in front
    // for long. Neither is the window the user works in.
    if (fg == 0 || cloaked_.Contains(fg) || !Settled(fg, Reading::Shown)) return 0;
    return fg;
}

std::optional<WindowHandle> WindowManager::CommandTarget(bool tiledOnly) {
    MonitorCtx& mon = FocusedCtx();
    Workspace& ws = mon.ActiveWs();
    const WindowHandle fg = ForegroundAsSeen();
    if (fg != 0) {
        const WindowLocation* where = windowIndex_.Find(fg);
        // The foreground counts only when it is managed on the focused monitor's active workspace.
        // Otherwise the fallback below is used.
        if (where && where->Monitor == focusedMonitor_ && where->Workspace == mon.ActiveIndex) {
            const bool tiled = std::any_of(ws.Tiled.begin(), ws.Tiled.end(),
                                           [&](const ManagedWindow& w) { return w.Hwnd == fg; });
            // A floating foreground window qualifies only when tiledOnly is false.
            if (!tiledOnly || tiled) return fg;
        }
    }
    // Falls back to the focused tile. With FocusIndex out of range or no tiles, no target is
    // returned.
    if (const ManagedWindow* focused = ws.Focused()) return focused->Hwnd;
    return std::nullopt;
}

}  // namespace Sorvan::Runtime
