/*
 * Simulates a Windows desktop in memory for tests: monitors, windows in z-order, per-thread
 * message queues, taskbars, cloaking, a recovery file and a config source, all behind the
 * runtime's platform interfaces. Parts holds one adapter per interface, each forwarding to the
 * desktop, and Platform() hands those adapters out. Most adapter calls first pass through Called,
 * which reports the call to OnCall and can throw on demand. Changes that Windows carries out on a
 * window's own thread go through OnThread, which runs them at once or queues them until the thread
 * is thawed or pumped, or the clock advances. Recording gates several of the logs that tests
 * inspect, and ClearRecords empties them.
 */
#include "MemoryDesktop.h"

#include "MemoryShell.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Win32/MouseButtons.h"
#include "Sorvan/Win32/TaskbarLogic.h"

namespace Sorvan::Testing {
namespace {

// Clamps a 64-bit result into int32 range, so frame arithmetic and DPI scaling on extreme
// rectangles pin at the limits instead of wrapping. For example, INT32_MAX + 7 comes back as
// INT32_MAX.
std::int32_t Saturate(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Length of the part shared by the intervals a0..a1 and b0..b1, never negative. For example,
// 0..100 and 80..200 share 20, while 0..10 and 20..30 give 0.
std::int64_t Overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// Distance between two intervals; 0 when they touch or overlap.
std::int64_t Gap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    // For example, 0..10 and 25..40 give 15; 0..10 and 10..20 touch and give 0.
    if (a1 < b0) return b0 - a1;
    if (b1 < a0) return a0 - b1;
    return 0;
}

}  // namespace

// The adapters: each interface of the platform seam forwards to the desktop.
struct MemoryDesktop::Parts {
    struct Clock final : Runtime::IClock {
        MemoryDesktop& d;
        explicit Clock(MemoryDesktop& desk) : d(desk) {}
        // Reads the desktop's own time, so tests control it fully.
        Tick NowMs() override {
            d.Called("NowMs");
            return d.now_;
        }
        // Sleeping advances the desktop clock, so a loop that sleeps also thaws threads that are
        // due and runs queued changes that are due. A ThrowOn("Sleep") throws before any time
        // passes.
        void Sleep(Tick ms) override {
            d.Called("Sleep");
            d.Advance(ms);
        }
    };
    struct Windows final : Runtime::IWindows {
        MemoryDesktop& d;
        explicit Windows(MemoryDesktop& desk) : d(desk) {}
        WindowSnapshot Capture(WindowHandle h) override { return d.Capture(h); }
        std::string ClassNameOf(WindowHandle h) override { return d.ClassNameOf(h); }
        std::vector<WindowHandle> TopLevelWindows() override { return d.TopLevelWindows(); }
        bool IsWindow(WindowHandle h) override { return d.IsWindow(h); }
        bool IsWindowVisible(WindowHandle h) override { return d.IsWindowVisible(h); }
        bool IsIconic(WindowHandle h) override { return d.IsIconic(h); }
        bool IsZoomed(WindowHandle h) override { return d.IsZoomed(h); }
        bool IsHung(WindowHandle h) override { return d.IsHung(h); }
        std::uint32_t ThreadOf(WindowHandle h) override { return d.ThreadOf(h); }
        std::optional<RectI> GetWindowRect(WindowHandle h) override { return d.GetWindowRect(h); }
        std::uint32_t DpiOf(WindowHandle h) override { return d.DpiOf(h); }
        std::optional<Point> GetCursorPos() override { return d.GetCursorPos(); }
        bool IsPrimaryButtonDown() override { return d.IsPrimaryButtonDown(); }
        WindowHandle GetForegroundWindow() override { return d.GetForegroundWindow(); }
        Posted Restore(WindowHandle h) override { return d.RestoreWindow(h); }
        // The process id is fixed at DaemonPid and the rights come from DaemonRights; neither
        // passes through Called, so neither can be made to throw.
        std::uint32_t CurrentProcessId() override { return DaemonPid; }
        Win32::ProcessRights CurrentProcessRights() override { return d.DaemonRights; }
    };
    struct Monitors final : Runtime::IMonitors {
        MemoryDesktop& d;
        explicit Monitors(MemoryDesktop& desk) : d(desk) {}
        std::vector<MonitorDesc> Enumerate() override { return d.EnumerateMonitors(); }
        MonitorHandle MonitorForWindow(WindowHandle h) override { return d.MonitorForWindow(h); }
    };
    struct Positioner final : Runtime::IPositioner {
        MemoryDesktop& d;
        explicit Positioner(MemoryDesktop& desk) : d(desk) {}
        Runtime::Placed Apply(WindowHandle h, RectI target, bool dryRun) override {
            return d.Apply(h, target, dryRun);
        }
        void Nudge(WindowHandle h) override { d.Nudge(h); }
    };
    struct Cloak final : Runtime::ICloak {
        MemoryDesktop& d;
        explicit Cloak(MemoryDesktop& desk) : d(desk) {}
        // In Shell mode this also initializes the in-memory shell; Shutdown only counts.
        void Init() override {
            d.Called("CloakInit");
            ++d.CloakInitCalls;
            if (d.Cloaking == CloakMode::Shell) d.Shell().Init();
        }
        CloakResult SetCloak(WindowHandle h, bool cloak) override { return d.SetCloak(h, cloak); }
        void Shutdown() override {
            d.Called("CloakShutdown");
            ++d.CloakShutdownCalls;
        }
        CloakResult ShowEitherWay(WindowHandle h) override { return d.ShowEitherWay(h); }
    };
    struct CloakStore final : Runtime::ICloakStore {
        MemoryDesktop& d;
        explicit CloakStore(MemoryDesktop& desk) : d(desk) {}
        std::optional<Runtime::FileError> Save(Runtime::RecoverySlot slot,
                                               const std::vector<CloakRecord>& records) override {
            return d.SaveRecovery(slot, records);
        }
        Runtime::RecoveryLoad Load(Runtime::RecoverySlot slot) override { return d.LoadRecovery(slot); }
    };
    struct FocusPart final : Runtime::IFocus {
        MemoryDesktop& d;
        explicit FocusPart(MemoryDesktop& desk) : d(desk) {}
        // Only counted as FocusPolicyCalls; focus and border calls forward.
        void Init() override {
            d.Called("FocusInit");
            ++d.FocusPolicyCalls;
        }
        bool Focus(WindowHandle h) override { return d.FocusWindow(h); }
        bool FocusDesktop() override { return d.FocusDesktop(); }
        void SetBorder(WindowHandle h, std::optional<std::uint32_t> colour) override { d.SetBorder(h, colour); }
    };
    struct Taskbars final : Runtime::ITaskbar {
        MemoryDesktop& d;
        explicit Taskbars(MemoryDesktop& desk) : d(desk) {}
        Runtime::TaskbarAsk SetHidden(bool hide) override { return d.SetTaskbarsHidden(hide); }
        bool AnyTaskbarVisible() override { return d.AnyTaskbarVisible(); }
        bool RecoverFromCrash() override { return d.RecoverTaskbarFromCrash(); }
        // Reports the flag that SetTaskbarsHidden sets when asked, not the bars' visibility. The
        // two differ while the change still waits on the shell's thread.
        bool IsHidden() override { return d.TaskbarHiddenFlag; }
        std::vector<WindowHandle> Windows() override {
            d.Called("TaskbarWindows");
            return d.TaskbarWindows();
        }
    };
    struct ConfigSource final : Runtime::IConfigSource {
        MemoryDesktop& d;
        explicit ConfigSource(MemoryDesktop& desk) : d(desk) {}
        // The out-parameter is overwritten on every load, so it reads empty when ConfigProblems is
        // empty.
        Config::SorvanConfig Load(std::optional<std::string>& problems) override {
            d.Called("LoadConfig");
            problems = d.ConfigProblems;
            return d.ConfigOnDisk;
        }
    };

    explicit Parts(MemoryDesktop& d)
        : clock(d), windows(d), monitors(d), positioner(d), cloak(d), cloakStore(d), focus(d), taskbar(d),
          configSource(d) {}

    Clock clock;
    Windows windows;
    Monitors monitors;
    Positioner positioner;
    Cloak cloak;
    CloakStore cloakStore;
    FocusPart focus;
    Taskbars taskbar;
    ConfigSource configSource;
};

// Both the adapters and the shell are given *this, so they stay bound to this object.
MemoryDesktop::MemoryDesktop() : parts_(std::make_shared<Parts>(*this)), shell_(std::make_shared<MemoryShell>(*this)) {}

MemoryShell& MemoryDesktop::Shell() { return *shell_; }

// Hands out the adapters in parts_. Because they refer back to this desktop, it must outlive any
// use of the result.
Runtime::Platform MemoryDesktop::Platform() {
    return Runtime::Platform{parts_->clock,  parts_->windows,    parts_->monitors,
                             parts_->positioner, parts_->cloak,  parts_->cloakStore,
                             parts_->focus,  parts_->taskbar,    parts_->configSource};
}

// Every instrumented call starts here: OnCall sees it first, then a pending ThrowOn for that name
// throws its text. The count is decremented before the throw and the entry is erased at zero or
// below. So ThrowOn("X", t, 2) fails the next two calls of X and lets the third through, while a
// count of 0 or less fails just once.
void MemoryDesktop::Called(std::string_view call) {
    if (OnCall) OnCall(call);
    auto it = throws_.find(call);
    if (it == throws_.end()) return;
    std::string text = it->second.first;
    if (--it->second.second <= 0) throws_.erase(it);
    throw std::runtime_error(text);
}

// Replaces any pending failure for the same name rather than adding to it.
void MemoryDesktop::ThrowOn(std::string call, std::string text, int times) {
    throws_[std::move(call)] = {std::move(text), times};
}

// ---- monitors ----

MonitorHandle MemoryDesktop::AddMonitor(std::string device, RectI bounds, RectI workArea, bool primary) {
    // Handles step by 0x10 from nextMonitor_, and Order records the order monitors were added in.
    // The handle returned is kept until RenewMonitorHandle changes it.
    Monitor m;
    m.Handle = nextMonitor_;
    nextMonitor_ += 0x10;
    m.Desc = MonitorDesc{m.Handle, std::move(device), bounds, workArea, primary};
    m.Order = monitorOrder_++;
    monitors_.push_back(std::move(m));
    return monitors_.back().Handle;
}

// An unknown handle does nothing. Windows that were on the removed monitor then resolve through
// NearestMonitor to the remaining ones.
void MemoryDesktop::RemoveMonitor(MonitorHandle handle) {
    monitors_.erase(std::remove_if(monitors_.begin(), monitors_.end(),
                                   [&](const Monitor& m) { return m.Handle == handle; }),
                    monitors_.end());
}

// Only the geometry changes; the handle, device name and primary flag stay. An unknown handle
// throws out_of_range, unlike RemoveMonitor.
void MemoryDesktop::ChangeMonitor(MonitorHandle handle, RectI bounds, RectI workArea) {
    for (Monitor& m : monitors_) {
        if (m.Handle != handle) continue;
        m.Desc.Bounds = bounds;
        m.Desc.WorkArea = workArea;
        return;
    }
    throw std::out_of_range("no such test monitor");
}

// Sets Primary on the matching monitor and clears it on every other one, so an unknown handle
// leaves no monitor primary.
void MemoryDesktop::SetPrimaryMonitor(MonitorHandle handle) {
    for (Monitor& m : monitors_) m.Desc.Primary = m.Handle == handle;
}

// Updates both the record and its descriptor. A window's NearestOverride that names the old handle
// is not changed here.
MonitorHandle MemoryDesktop::RenewMonitorHandle(MonitorHandle handle) {
    for (Monitor& m : monitors_) {
        if (m.Handle != handle) continue;
        m.Handle = nextMonitor_;
        nextMonitor_ += 0x10;
        m.Desc.Handle = m.Handle;
        return m.Handle;
    }
    throw std::out_of_range("no such test monitor");
}

// Open and FollowScale read this DPI for per-monitor-aware windows. Windows already placed keep
// theirs until their next applied placement.
void MemoryDesktop::SetMonitorDpi(MonitorHandle handle, std::uint32_t dpi) {
    for (Monitor& m : monitors_) {
        if (m.Handle != handle) continue;
        m.Dpi = dpi;
        return;
    }
    throw std::out_of_range("no such test monitor");
}

// Primary first, then left to right by X. stable_sort keeps insertion order among monitors that
// tie, such as two non-primary displays at the same X.
std::vector<MonitorDesc> MemoryDesktop::MonitorList() const {
    std::vector<Monitor> sorted = monitors_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Monitor& a, const Monitor& b) {
        if (a.Desc.Primary != b.Desc.Primary) return a.Desc.Primary;
        return a.Desc.Bounds.X < b.Desc.Bounds.X;
    });
    std::vector<MonitorDesc> list;
    for (const Monitor& m : sorted) list.push_back(m.Desc);
    return list;
}

std::vector<MonitorDesc> MemoryDesktop::EnumerateMonitors() {
    Called("Enumerate");
    return MonitorList();
}

const MemoryDesktop::Monitor* MemoryDesktop::NearestMonitor(const RectI& r) const {
    // As MonitorFromWindow(MONITOR_DEFAULTTONEAREST): the largest overlap,
    // else the nearest display; the system's first display on a tie.
    const Monitor* best = nullptr;
    // bestArea starts at 0, so a monitor must overlap by a positive area to be chosen by this
    // first pass.
    std::int64_t bestArea = 0;
    for (const Monitor& m : monitors_) {
        const RectI& b = m.Desc.Bounds;
        // Coordinates are widened to 64 bits before widths are added, so X + W cannot overflow.
        // For example, a 100x100 window at (1900,0) over a 1920-wide display at 0 overlaps 20 x
        // 100 = 2000.
        const std::int64_t area =
            Overlap(r.X, static_cast<std::int64_t>(r.X) + r.W, b.X, static_cast<std::int64_t>(b.X) + b.W) *
            Overlap(r.Y, static_cast<std::int64_t>(r.Y) + r.H, b.Y, static_cast<std::int64_t>(b.Y) + b.H);
        if (area > bestArea) {
            best = &m;
            bestArea = area;
        }
    }
    if (best) return best;
    // When nothing overlaps, including an empty rect, whose area is 0, the squared distance
    // between edges decides. For example, a gap of 30 across and 40 down gives 2500. With no
    // monitors at all, null is returned.
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (const Monitor& m : monitors_) {
        const RectI& b = m.Desc.Bounds;
        const std::int64_t dx = Gap(r.X, static_cast<std::int64_t>(r.X) + r.W, b.X, static_cast<std::int64_t>(b.X) + b.W);
        const std::int64_t dy = Gap(r.Y, static_cast<std::int64_t>(r.Y) + r.H, b.Y, static_cast<std::int64_t>(b.Y) + b.H);
        const std::int64_t distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            best = &m;
            bestDistance = distance;
        }
    }
    return best;
}

// A window's NearestOverride wins outright. An unknown or closed window is looked up with an empty
// rect at the origin, so 0 comes back only when there are no monitors.
MonitorHandle MemoryDesktop::MonitorForWindow(WindowHandle h) {
    Called("MonitorForWindow");
    const FakeWindow* w = Find(h);
    if (w && w->NearestOverride) return *w->NearestOverride;
    // A minimized window counts where it will be restored, not at its placeholder.
    const Monitor* m = NearestMonitor(w ? (w->Minimized ? w->RestoreRect : w->Rect) : RectI{});
    return m ? m->Handle : 0;
}

// ---- windows ----

std::uint32_t MemoryDesktop::ProcessOf(const std::string& exe) {
    // One pid per executable name, counting up by 4 from nextPid_. Windows opened with the same
    // exe therefore share a process unless the spec gives a pid.
    auto it = processes_.find(exe);
    if (it != processes_.end()) return it->second;
    const std::uint32_t pid = nextPid_;
    nextPid_ += 4;
    processes_.emplace(exe, pid);
    return pid;
}

WindowHandle MemoryDesktop::Open(WindowSpec spec) {
    // A minimized spec gets the placeholder rect and keeps spec.Rect as the rect it restores to.
    FakeWindow w;
    w.Hwnd = nextHwnd_;
    nextHwnd_ += 0x10;
    w.Exe = spec.Exe;
    w.Title = std::move(spec.Title);
    w.ClassName = std::move(spec.ClassName);
    w.Pid = spec.Pid ? *spec.Pid : ProcessOf(spec.Exe);
    w.Style = spec.Style;
    w.ExStyle = spec.ExStyle;
    w.Rect = spec.Minimized ? MinimizedRect : spec.Rect;
    w.RestoreRect = spec.Rect;
    w.Visible = spec.Visible;
    w.Minimized = spec.Minimized;
    w.Cloaked = spec.Cloaked;
    w.Frame = spec.Frame;
    // Without a given thread, each window gets a new one. Indexing threads_ creates that thread's
    // record, so later freezes and queue checks find it.
    w.Thread = spec.Thread ? *spec.Thread : nextThread_++;
    threads_[w.Thread];
    w.Integrity = spec.Integrity;
    w.IntegrityUnreadable = spec.IntegrityUnreadable;
    w.PerMonitorDpiAware = spec.PerMonitorDpiAware;
    // Only a per-monitor-aware window takes the DPI of the monitor nearest its spec rect; DpiOf
    // reports 96 for the others whatever their Dpi.
    if (const Monitor* m = NearestMonitor(spec.Rect); m && w.PerMonitorDpiAware) w.Dpi = m->Dpi;
    const WindowHandle h = w.Hwnd;
    windows_.emplace(h, std::move(w));
    zOrder_.insert(zOrder_.begin(), h);  // a new window opens on top
    // Maximize runs only after the window is stored, because it looks the window up by handle.
    if (spec.Maximized) Maximize(h);
    return h;
}

WindowHandle MemoryDesktop::OpenWindow(std::string exe, std::string title) {
    WindowSpec spec;
    spec.Exe = std::move(exe);
    spec.Title = std::move(title);
    return Open(std::move(spec));
}

// The new window shares the sibling's process and thread, so freezing either one freezes both.
WindowHandle MemoryDesktop::OpenBeside(WindowHandle sibling, std::string title) {
    const FakeWindow& s = Window(sibling);
    WindowSpec spec;
    spec.Exe = s.Exe;
    spec.Title = std::move(title);
    spec.Pid = s.Pid;
    spec.Thread = s.Thread;
    return Open(std::move(spec));
}

// A window of the daemon's own process, marked by DaemonPid, on a new thread.
WindowHandle MemoryDesktop::OpenOwnWindow(std::string title) {
    WindowSpec spec;
    spec.Exe = "sorvand.exe";
    spec.Title = std::move(title);
    spec.Pid = DaemonPid;
    return Open(std::move(spec));
}

// A separate window under another exe with the hung one's rect and styles. It is on its own new
// thread, so it still answers probes while the hung one does not.
WindowHandle MemoryDesktop::OpenGhost(WindowHandle hung) {
    const FakeWindow& w = Window(hung);
    WindowSpec spec;
    spec.Exe = "dwm.exe";
    spec.Title = w.Title + " (Not Responding)";
    spec.ClassName = "Ghost";
    spec.Rect = w.Rect;
    spec.Style = w.Style;
    spec.ExStyle = w.ExStyle;
    return Open(std::move(spec));
}

bool MemoryDesktop::Denied(const FakeWindow& w) const {
    // A daemon that is not elevated is refused on windows of higher integrity than its own; its
    // own level counts as Medium when it can't be read. An elevated daemon is refused nothing.
    return !DaemonRights.Elevated && w.Integrity > DaemonRights.Integrity.value_or(Win32::IntegrityLevel::Medium);
}

FakeWindow* MemoryDesktop::Find(WindowHandle h) {
    auto it = windows_.find(h);
    // Closed windows stay in windows_ with Exists false. Find hides them, while Window still
    // returns them and throws only for handles that were never opened.
    if (it == windows_.end() || !it->second.Exists) return nullptr;
    return &it->second;
}

FakeWindow& MemoryDesktop::Window(WindowHandle h) {
    auto it = windows_.find(h);
    if (it == windows_.end()) throw std::out_of_range("no such test window");
    return it->second;
}

const FakeWindow& MemoryDesktop::Window(WindowHandle h) const {
    auto it = windows_.find(h);
    if (it == windows_.end()) throw std::out_of_range("no such test window");
    return it->second;
}

// Marks the window gone instead of erasing it, so queued changes that look it up later find
// nothing. The foreground drops to 0 without passing on to another window.
void MemoryDesktop::Close(WindowHandle h) {
    Window(h).Exists = false;
    zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), h), zOrder_.end());
    if (foreground_ == h) foreground_ = 0;
}

void MemoryDesktop::SetRect(WindowHandle h, RectI rect) {
    // Sets the rect directly, bypassing threads and minimum sizes.
    FakeWindow& w = Window(h);
    (w.Minimized ? w.RestoreRect : w.Rect) = rect;
}

void MemoryDesktop::Hide(WindowHandle h) {
    // Takes effect at once, without going through the window's thread.
    Window(h).Visible = false;
    PassForegroundOn(h);
}

void MemoryDesktop::Show(WindowHandle h) { Window(h).Visible = true; }

void MemoryDesktop::Minimize(WindowHandle h) {
    FakeWindow& w = Window(h);
    // Only a window in the normal state saves its rect for restoring; a maximized one keeps the
    // rect it saved when it was maximized.
    if (!w.Maximized && !w.Minimized) w.RestoreRect = w.Rect;
    w.Minimized = true;
    w.Rect = MinimizedRect;
    PassForegroundOn(h);
}

void MemoryDesktop::Maximize(WindowHandle h) {
    FakeWindow& w = Window(h);
    if (!w.Maximized && !w.Minimized) w.RestoreRect = w.Rect;
    // From minimized, the window maximizes on the monitor of its restore rect. With no monitors,
    // it keeps that rect.
    const RectI placed = w.Minimized ? w.RestoreRect : w.Rect;
    w.Maximized = true;
    w.Minimized = false;
    w.Rect = placed;
    if (const Monitor* m = NearestMonitor(placed)) {
        // A maximized window's frame hangs over the work area's edges.
        const RectI& a = m->Desc.WorkArea;
        // For example, a work area of 0,0,1920,1040 gives a rect at -8,-8 sized 1936x1056.
        w.Rect = RectI{a.X - 8, a.Y - 8, a.W + 16, a.H + 16};
    }
}

// Sets the foreground directly: no raise, no existence check and no refusals.
void MemoryDesktop::SetForeground(WindowHandle h) { foreground_ = h; }

// Advancing the clock thaws each thread whose ThawAt is due and clears the foreign posts of every
// thread that takes posts. Then only queued changes that are already due run.
void MemoryDesktop::Advance(Tick ms) {
    now_ += ms;
    std::vector<std::uint32_t> due;
    for (const auto& [id, thread] : threads_)
        if (thread.ThawAt && *thread.ThawAt <= now_) due.push_back(id);
    for (std::uint32_t id : due) ThawThread(id);
    for (auto& [id, thread] : threads_)
        if (TakesPosts(id)) thread.OthersPosts = 0;
    RunQueued(false);
}

// Freezes the window's whole thread, so every window on it and every change queued for it waits.
void MemoryDesktop::Freeze(WindowHandle h) { Thread(Window(h).Thread).Frozen = true; }

void MemoryDesktop::Thaw(WindowHandle h) { ThawThread(Window(h).Thread); }

// Cancels any timed thaw too. Then every change queued for this thread runs, due or not, unless
// posts are still stalled under the Windows order.
void MemoryDesktop::ThawThread(std::uint32_t id) {
    FakeThread& thread = Thread(id);
    thread.Frozen = false;
    thread.ThawAt.reset();
    if (TakesPosts(id)) thread.OthersPosts = 0;
    RunQueued(true, id);
}

// Only schedules the thaw for when Advance or Sleep reaches now + ms; it does not freeze the
// thread itself.
void MemoryDesktop::ThawAfter(WindowHandle h, Tick ms) { Thread(Window(h).Thread).ThawAt = now_ + ms; }

void MemoryDesktop::ThawShell() { ThawThread(ShellThread); }

// Stalled posts hold a thread up only under MessageOrder::Windows, as TakesPosts shows.
void MemoryDesktop::StallPosts(WindowHandle h) { Thread(Window(h).Thread).PostsStalled = true; }

void MemoryDesktop::ResumePosts(WindowHandle h) {
    const std::uint32_t id = Window(h).Thread;
    Thread(id).PostsStalled = false;
    if (TakesPosts(id)) Thread(id).OthersPosts = 0;
    RunQueued(true, id);
}

// Fills the rest of the thread's post limit with posts from other senders. With 3 queued and a
// PostLimit of 10, OthersPosts becomes 7, so the next OnThread is refused under the Windows order.
// The flood clears the next time the thread takes posts.
void MemoryDesktop::FloodQueue(WindowHandle h) {
    const std::uint32_t id = Window(h).Thread;
    const std::size_t queued = QueuedOn(id);
    Thread(id).OthersPosts = PostLimit > queued ? PostLimit - queued : 0;
}

// Lets every thread that takes posts drain: foreign posts are cleared and all their queued changes
// run at once, due or not. Frozen or stalled threads keep theirs.
void MemoryDesktop::Pump() {
    for (auto& [id, thread] : threads_)
        if (TakesPosts(id)) thread.OthersPosts = 0;
    RunQueued(true);
}

std::size_t MemoryDesktop::Queued(WindowHandle h) const { return QueuedOn(Window(h).Thread); }

std::size_t MemoryDesktop::QueuedOn(std::uint32_t thread) const {
    return static_cast<std::size_t>(
        std::count_if(queue_.begin(), queue_.end(), [&](const QueuedChange& c) { return c.Thread == thread; }));
}

bool MemoryDesktop::ThreadFrozen(std::uint32_t thread) const {
    // An unknown thread reads as not frozen.
    auto it = threads_.find(thread);
    return it != threads_.end() && it->second.Frozen;
}

bool MemoryDesktop::TakesPosts(std::uint32_t thread) const {
    // An unknown thread takes posts. A known one refuses them while frozen, or while stalled under
    // the Windows order.
    auto it = threads_.find(thread);
    if (it == threads_.end()) return true;
    return !it->second.Frozen && !(Order == MessageOrder::Windows && it->second.PostsStalled);
}

// Every change that a window's thread carries out comes through here. A positive Refusals count is
// used up one refusal at a time, while a negative one refuses every time. Otherwise the change
// runs at once only when nothing is queued for the thread, no delay applies and the thread takes
// posts; in every other case it is queued.
bool MemoryDesktop::OnThread(std::uint32_t thread, std::function<void()> change) {
    FakeThread& t = Thread(thread);
    const std::size_t queued = QueuedOn(thread);
    // A full queue (Windows' limit) or a refusal on demand: nothing is posted.
    if (t.Refusals != 0 || (Order == MessageOrder::Windows && queued + t.OthersPosts >= PostLimit)) {
        if (t.Refusals > 0) --t.Refusals;
        return false;
    }
    // A negative AskDelay counts as 0. The due time is raised to the latest already queued for
    // this thread. For example, with now at 100, a delay of 5 and a change due at 120 already
    // queued, the new change is due at 120.
    Tick due = now_ + std::max<Tick>(0, AskDelay);
    for (const QueuedChange& c : queue_)
        if (c.Thread == thread) due = std::max(due, c.Due);  // a thread carries its asks out in order
    if (queued == 0 && due <= now_ && TakesPosts(thread)) {
        change();
        return true;
    }
    // Seq breaks ties between equal due times in the order the changes were posted.
    queue_.push_back(QueuedChange{thread, due, nextSeq_++, std::move(change)});
    return true;
}

// Runs one change per pass and re-scans until none qualifies; only limits the run to one thread,
// and all ignores due times.
void MemoryDesktop::RunQueued(bool all, std::optional<std::uint32_t> only) {
    while (true) {
        // The earliest change that may run: the first of its thread, on a
        // thread that takes its posts, and due (unless all are run).
        std::size_t pick = queue_.size();
        std::vector<std::uint32_t> seen;
        for (std::size_t i = 0; i < queue_.size(); ++i) {
            const QueuedChange& c = queue_[i];
            // A thread counts as seen even when its first entry is skipped, so its later entries
            // can never run ahead of it.
            if (std::find(seen.begin(), seen.end(), c.Thread) != seen.end()) continue;
            seen.push_back(c.Thread);
            if ((only && c.Thread != *only) || !TakesPosts(c.Thread) || (!all && c.Due > now_)) continue;
            if (pick == queue_.size() || c.Due < queue_[pick].Due ||
                (c.Due == queue_[pick].Due && c.Seq < queue_[pick].Seq))
                pick = i;
        }
        if (pick == queue_.size()) return;
        // The change is moved out and erased before it runs, so the queue stays consistent if
        // running it posts again.
        std::function<void()> change = std::move(queue_[pick].Change);
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(pick));
        change();
    }
}

bool MemoryDesktop::IsTaskbarHandle(WindowHandle h) const {
    const std::vector<WindowHandle> bars = TaskbarWindows();
    return std::find(bars.begin(), bars.end(), h) != bars.end();
}

const Taskbar* MemoryDesktop::TaskbarOf(WindowHandle h) const {
    // The primary handle maps to PrimaryTaskbar. The others map by position in TaskbarWindows,
    // less one when a primary bar takes the first slot.
    if (h == PrimaryTaskbarHwnd) return PrimaryTaskbar ? &*PrimaryTaskbar : nullptr;
    const std::vector<WindowHandle> bars = TaskbarWindows();
    const auto it = std::find(bars.begin(), bars.end(), h);
    if (it == bars.end()) return nullptr;
    return &SecondaryTaskbars[static_cast<std::size_t>(it - bars.begin()) - (PrimaryTaskbar ? 1 : 0)];
}

// The primary bar's fixed handle if there is one, then one handle per secondary at steps of 0x10
// above it, capped at 16. For example, a primary and two secondaries give Primary, +0x10 and
// +0x20.
std::vector<WindowHandle> MemoryDesktop::TaskbarWindows() const {
    std::vector<WindowHandle> out;
    if (PrimaryTaskbar) out.push_back(PrimaryTaskbarHwnd);
    for (std::size_t i = 0; i < SecondaryTaskbars.size() && i < 16; ++i)
        out.push_back(PrimaryTaskbarHwnd + 0x10 * static_cast<WindowHandle>(i + 1));
    return out;
}

void MemoryDesktop::PassForegroundOn(WindowHandle from) {
    // Acts only when the window leaving was the foreground. The topmost other window that exists
    // and is visible, not minimized, not cloaked, not a child and not no-activate takes it; if
    // none qualifies, the foreground stays 0.
    if (foreground_ != from) return;
    foreground_ = 0;
    for (WindowHandle h : zOrder_) {
        const FakeWindow* w = Find(h);
        if (h == from || !w || !w->Visible || w->Minimized || w->Cloaked) continue;
        if ((w->Style & WinStyle::Child) || (w->ExStyle & WinExStyle::NoActivate)) continue;
        foreground_ = h;
        return;
    }
}

// Rescales size but not position to the DPI of the monitor nearest the new rect. For example, an
// 800x600 window at 96 moved onto a 144 monitor becomes 1200x900, and a minimum width of 400
// becomes 600. A DPI of 0 or an unchanged one leaves the window as it is.
void MemoryDesktop::FollowScale(FakeWindow& w) {
    if (!w.PerMonitorDpiAware) return;
    const Monitor* m = NearestMonitor(w.Rect);
    if (!m || m->Dpi == w.Dpi || w.Dpi == 0) return;
    const auto scaled = [&](std::int32_t v) {
        return Saturate(static_cast<std::int64_t>(v) * m->Dpi / w.Dpi);
    };
    // Its minimum size is in its own units, so it scales as well.
    w.MinWidth = scaled(w.MinWidth);
    w.MinHeight = scaled(w.MinHeight);
    w.Rect = RectI{w.Rect.X, w.Rect.Y, std::max(scaled(w.Rect.W), w.MinWidth), std::max(scaled(w.Rect.H), w.MinHeight)};
    w.Dpi = m->Dpi;
}

void MemoryDesktop::Raise(WindowHandle h) {
    // Moves the window to the front and keeps the others in their order; an unknown handle is
    // ignored.
    auto it = std::find(zOrder_.begin(), zOrder_.end(), h);
    if (it != zOrder_.end()) std::rotate(zOrder_.begin(), it, it + 1);
}

WindowHandle MemoryDesktop::Foreground() const {
    // 0 when the foreground handle is closed or is not a window in windows_, such as a taskbar
    // handle set through SetForeground.
    auto it = windows_.find(foreground_);
    return it != windows_.end() && it->second.Exists ? foreground_ : 0;
}

std::vector<WindowHandle> MemoryDesktop::RecoveryHandles() const {
    // The handles in the main recovery file, in stored order; empty when there is no file.
    std::vector<WindowHandle> handles;
    if (RecoveryFile)
        for (const CloakRecord& r : *RecoveryFile) handles.push_back(r.Hwnd);
    return handles;
}

// Probes and the init and shutdown counts are left as they are.
void MemoryDesktop::ClearRecords() {
    Placements.clear();
    CloakCalls.clear();
    FocusCalls.clear();
    FocusDesktopCalls = 0;
    BorderCalls.clear();
    Nudges.clear();
    Restores.clear();
    SetHiddenCalls.clear();
    Captures = 0;
    RecoverySaves = 0;
    UnchangedSaves = 0;
}

std::vector<Placement> MemoryDesktop::PlacementsOf(WindowHandle h) const {
    std::vector<Placement> out;
    for (const Placement& p : Placements)
        if (p.Hwnd == h) out.push_back(p);
    return out;
}

std::vector<CloakCall> MemoryDesktop::CloakCallsOf(WindowHandle h) const {
    std::vector<CloakCall> out;
    for (const CloakCall& c : CloakCalls)
        if (c.Hwnd == h) out.push_back(c);
    return out;
}

// ---- the window reads ----

WindowSnapshot MemoryDesktop::Capture(WindowHandle h) {
    // Every capture is counted, even of a missing window, which comes back as a default snapshot
    // carrying only its handle.
    Called("Capture");
    ++Captures;
    WindowSnapshot s;
    s.Hwnd = h;
    const FakeWindow* w = Find(h);
    if (!w) return s;
    s.Title = w->Title;
    s.ClassName = w->ClassName;
    s.Exe = w->Exe;
    s.Pid = w->Pid;
    s.Style = w->Style;
    s.ExStyle = w->ExStyle;
    // With RectFails the rect reads as empty while the window still counts as existing.
    s.Rect = w->RectFails ? RectI{} : w->Rect;
    s.Exists = true;
    s.Visible = w->Visible;
    s.Minimized = w->Minimized;
    s.Maximized = w->Maximized;
    s.Cloaked = w->Cloaked;
    // An unreadable integrity leaves the snapshot's default in place.
    if (!w->IntegrityUnreadable) s.Integrity = w->Integrity;
    return s;
}

std::string MemoryDesktop::ClassNameOf(WindowHandle h) {
    Called("ClassNameOf");
    const FakeWindow* w = Find(h);
    return w ? w->ClassName : std::string();
}

std::vector<WindowHandle> MemoryDesktop::TopLevelWindows() {
    // Topmost first. Closed windows and taskbars are not in the list.
    Called("TopLevelWindows");
    return zOrder_;
}

bool MemoryDesktop::IsWindow(WindowHandle h) {
    Called("IsWindow");
    // Taskbar handles count as windows even though they are not in windows_.
    return Find(h) != nullptr || IsTaskbarHandle(h);
}

bool MemoryDesktop::IsWindowVisible(WindowHandle h) {
    Called("IsWindowVisible");
    // Taskbars answer from their own record before any window lookup.
    if (const Taskbar* bar = TaskbarOf(h)) return bar->Visible;
    const FakeWindow* w = Find(h);
    return w && w->Visible;
}

bool MemoryDesktop::IsIconic(WindowHandle h) {
    Called("IsIconic");
    const FakeWindow* w = Find(h);
    return w && w->Minimized;
}

// Taskbars are probed on the shell's thread, and unknown handles never read as hung. Probes are
// logged only while recording.
bool MemoryDesktop::IsHung(WindowHandle h) {
    Called("IsHung");
    if (Recording) Probes.push_back(h);
    std::uint32_t thread = 0;
    if (IsTaskbarHandle(h)) {
        thread = ShellThread;
    } else if (const FakeWindow* w = Find(h)) {
        thread = w->Thread;
    } else {
        return false;
    }
    if (ThreadFrozen(thread)) return true;
    // Under Wine the probe waits behind what the thread has yet to carry
    // out; on Windows the thread answers it first.
    return Order == MessageOrder::Wine && QueuedOn(thread) > 0;
}

std::uint32_t MemoryDesktop::ThreadOf(WindowHandle h) {
    Called("ThreadOf");
    if (IsTaskbarHandle(h)) return ShellThread;
    const FakeWindow* w = Find(h);
    return w ? w->Thread : 0;
}

bool MemoryDesktop::IsZoomed(WindowHandle h) {
    Called("IsZoomed");
    const FakeWindow* w = Find(h);
    return w && w->Maximized;
}

std::optional<RectI> MemoryDesktop::GetWindowRect(WindowHandle h) {
    Called("GetWindowRect");
    // A taskbar's rect always reads; a window's read fails when the window is closed or RectFails
    // is set.
    if (const Taskbar* bar = TaskbarOf(h)) return bar->Rect;
    const FakeWindow* w = Find(h);
    if (!w || w->RectFails) return std::nullopt;
    return w->Rect;
}

std::uint32_t MemoryDesktop::DpiOf(WindowHandle h) {
    Called("DpiOf");
    const FakeWindow* w = Find(h);
    if (!w) return 0;
    // 0 for an unknown window, 96 for any window that is not per-monitor aware.
    return w->PerMonitorDpiAware ? w->Dpi : 96;
}

std::optional<Point> MemoryDesktop::GetCursorPos() {
    Called("GetCursorPos");
    return cursor_;
}

bool MemoryDesktop::IsPrimaryButtonDown() {
    Called("IsPrimaryButtonDown");
    // As the adapter reads it: the physical button that acts as the primary one.
    return Win32::PrimaryButtonKey(ButtonsSwapped) == Win32::VkRButton ? rightButton_ : leftButton_;
}

WindowHandle MemoryDesktop::GetForegroundWindow() {
    Called("GetForegroundWindow");
    return Foreground();
}

// Existence and rights are checked when the restore is asked. The restore itself runs on the
// window's thread and checks again that the window is still there. Restores logs every posted ask,
// whether or not it has run yet.
Posted MemoryDesktop::RestoreWindow(WindowHandle h) {
    Called("Restore");
    FakeWindow* found = Find(h);
    // ShowWindowAsync on a window that is gone posts nothing and fails.
    if (!found) return Posted::Refused;
    if (Denied(*found)) return Posted::Denied;
    const bool posted = OnWindowThread(*found, [this, h] {
        if (Find(h)) Restore(h);
    });
    if (!posted) return Posted::Refused;
    Restores.push_back(h);
    return Posted::Yes;
}

void MemoryDesktop::Restore(WindowHandle h) {
    FakeWindow& w = Window(h);
    // Only a maximized or minimized window takes back its saved rect; a normal one keeps its
    // current rect.
    if (w.Maximized || w.Minimized) w.Rect = w.RestoreRect;
    w.Maximized = false;
    w.Minimized = false;
    // SW_RESTORE shows and activates the window too.
    w.Visible = true;
    // Makes the window foreground without the refusals that FocusWindow honours.
    foreground_ = h;
    Raise(h);
}

// ---- placing ----

Runtime::Placed MemoryDesktop::Apply(WindowHandle h, RectI target, bool dryRun) {
    Called("Apply");
    FakeWindow* w = Find(h);
    // Read off the window as it is now, as the positioner does.
    const FrameInsets f = !w ? FrameInsets{} : w->Maximized && w->MaximizedFrame ? *w->MaximizedFrame : w->Frame;
    const RectI applied{Saturate(static_cast<std::int64_t>(target.X) - f.Left),
                        Saturate(static_cast<std::int64_t>(target.Y) - f.Top),
                        Saturate(static_cast<std::int64_t>(target.W) + f.Left + f.Right),
                        Saturate(static_cast<std::int64_t>(target.H) + f.Top + f.Bottom)};
    // Dry runs are logged even when not recording, and they skip the rights check.
    if (dryRun) {
        if (Recording) Placements.push_back(Placement{h, target, applied, dryRun});
        Runtime::Log("DRYRUN SetWindowPos hwnd=" + HandleText(h) + " -> " + target.ToString() + " (adjusted " +
                     applied.ToString() + ")");
        return Runtime::Placed{Posted::Yes, applied};
    }
    // Denied is reported before anything is queued or recorded.
    if (w && Denied(*w)) return Runtime::Placed{Posted::Denied, applied};
    if (w) {
        // The window keeps the corner it is given but not a size below its
        // minimum. SetWindowPos moves only the off-screen icon of a window
        // minimized by then; it stays minimized and is restored to where it
        // was before.
        const bool posted = OnWindowThread(*w, [this, h, applied] {
            if (FakeWindow* placed = Find(h); placed && !placed->Minimized) {
                placed->Rect = RectI{applied.X, applied.Y, std::max(applied.W, placed->MinWidth),
                                     std::max(applied.H, placed->MinHeight)};
                FollowScale(*placed);
            }
        });
        // A refused post is not recorded as a placement.
        if (!posted) return Runtime::Placed{Posted::Refused, applied};
    }
    // Recorded when asked, not when carried out, so a queued placement shows here before the
    // window moves.
    if (Recording) Placements.push_back(Placement{h, target, applied, dryRun});
    return Runtime::Placed{Posted::Yes, applied};
}

void MemoryDesktop::Nudge(WindowHandle h) {
    Called("Nudge");
    // Only records the handle; the window itself is left as it is.
    if (Recording) Nudges.push_back(h);
}

// ---- hiding and the recovery file ----

CloakResult MemoryDesktop::SetCloak(WindowHandle h, bool cloak) {
    // Works one of three ways, set by Cloaking. Shell hands the call to the in-memory shell.
    // ShowWindow hides or shows through the window thread's queue. The direct mode sets the flag
    // itself. ShowFailures makes uncloaks fail on demand, and a negative count makes them fail
    // forever.
    Called("SetCloak");
    if (Cloaking == CloakMode::Shell) {
        const CloakResult done = shell_->SetCloak(h, cloak);
        if (Recording) CloakCalls.push_back(CloakCall{h, cloak, Succeeded(done)});
        return done;
    }
    FakeWindow* w = Find(h);
    if (w && Denied(*w)) {
        // Access denied, by the shell's service and by ShowWindowAsync alike.
        if (Recording) CloakCalls.push_back(CloakCall{h, cloak, false});
        return CloakResult::Denied;
    }
    bool result = true;
    if (Cloaking == CloakMode::ShowWindow) {
        // ShowWindowAsync: the window's own thread hides or shows it.
        if (cloak && w) {
            if (!QueueShowWindow(*w, false)) {
                if (Recording) CloakCalls.push_back(CloakCall{h, cloak, false});
                return CloakResult::Refused;
            }
        } else if (w) {
            if (!QueueShowWindow(*w, true)) {
                if (Recording) CloakCalls.push_back(CloakCall{h, cloak, false});
                return CloakResult::Refused;
            }
            // The show counts only when no cloak is left. A refusal on demand
            // stands for a cloak of the shell's, which the window then reads.
            if (w->ShowFailures != 0) {
                if (w->ShowFailures > 0) --w->ShowFailures;
                w->Cloaked = true;
                w->ShowRefused = true;
            } else if (w->ShowRefused) {
                w->Cloaked = false;
                w->ShowRefused = false;
            }
            // For example, with ShowFailures at 1, the first show is posted but sets Cloaked and
            // ShowRefused and reports NotDone. The next show clears both and succeeds.
            result = !w->Cloaked;
        }
    } else if (cloak) {
        if (w) w->Cloaked = true;
    } else if (w) {
        if (w->ShowFailures != 0) {
            if (w->ShowFailures > 0) --w->ShowFailures;
            result = false;  // still cloaked
        } else {
            w->Cloaked = false;
        }
    }
    // A window that is gone reads as not cloaked, so showing it "succeeds".
    if (Recording) CloakCalls.push_back(CloakCall{h, cloak, result});
    if (!result) return CloakResult::NotDone;
    // A successful ShowWindow-mode call reports Asked, since its change may still be queued; the
    // direct mode reports Done.
    return Cloaking == CloakMode::ShowWindow ? CloakResult::Asked : CloakResult::Done;
}

// Each change looks the window up again when it runs, so a window closed in the meantime is
// skipped. A hide also passes the foreground on.
bool MemoryDesktop::QueueShowWindow(FakeWindow& w, bool show) {
    const WindowHandle h = w.Hwnd;
    if (!show) {
        return OnWindowThread(w, [this, h] {
            if (FakeWindow* hidden = Find(h)) {
                hidden->Visible = false;  // SW_HIDE
                PassForegroundOn(h);
            }
        });
    }
    return OnWindowThread(w, [this, h] {
        // SW_SHOWNA: shown, neither activated nor restored
        if (FakeWindow* shown = Find(h)) shown->Visible = true;
    });
}

CloakResult MemoryDesktop::ShowEitherWay(WindowHandle h) {
    // Called is given the SetCloak name here, so a ThrowOn("SetCloak") fails this call as well.
    if (Cloaking == CloakMode::Shell) {
        Called("SetCloak");
        const CloakResult done = shell_->ShowEitherWay(h);
        if (Recording) CloakCalls.push_back(CloakCall{h, false, Succeeded(done)});
        return done;
    }
    const CloakResult shown = SetCloak(h, false);
    FakeWindow* w = Find(h);
    // In the direct mode, a window still hidden after the uncloak is also shown through its
    // thread. It reports Asked unless the uncloak failed.
    if (Cloaking == CloakMode::ShowWindow || !w || w->Visible) return shown;
    // Hidden by SW_HIDE (a daemon without the service): the uncloak left it
    // hidden, so it is shown the ShowWindow way as well.
    if (!QueueShowWindow(*w, true)) return CloakResult::Refused;
    return shown == CloakResult::NotDone ? CloakResult::NotDone : CloakResult::Asked;
}

std::optional<Runtime::FileError> MemoryDesktop::SaveRecovery(Runtime::RecoverySlot slot,
                                                              const std::vector<CloakRecord>& records) {
    // Injected save failures come first and count every attempt. A held file then fails with the
    // read-failure text, without using up the hold.
    Called("SaveRecovery");
    ++RecoverySaves;
    const bool main = slot == Runtime::RecoverySlot::Main;
    if (RecoverySaveFailures != 0) {
        if (RecoverySaveFailures > 0) --RecoverySaveFailures;
        return Runtime::FileError{std::string(main ? RecoveryPath : PendingPath), std::string(SaveFailure)};
    }
    std::optional<std::vector<CloakRecord>>& file = main ? RecoveryFile : PendingFile;
    // A held file cannot be replaced or deleted either.
    if (int& held = main ? RecoveryReadFailures : PendingReadFailures; held != 0)
        return Runtime::FileError{std::string(main ? RecoveryPath : PendingPath), std::string(ReadFailure)};
    // Saving what is already stored counts as unchanged, and that includes an empty list when no
    // file exists. An empty list deletes the file.
    if (file.value_or(std::vector<CloakRecord>{}) == records) ++UnchangedSaves;
    if (records.empty()) {
        file.reset();
    } else {
        file = records;
    }
    return std::nullopt;
}

Runtime::RecoveryLoad MemoryDesktop::LoadRecovery(Runtime::RecoverySlot slot) {
    Called("LoadRecovery");
    const bool main = slot == Runtime::RecoverySlot::Main;
    const std::optional<std::vector<CloakRecord>>& file = main ? RecoveryFile : PendingFile;
    Runtime::RecoveryLoad load;
    // A missing file is checked before any hold, so a held but absent file reads as missing
    // without using up a failure. A positive hold count drops by one per load; a negative one
    // holds forever.
    if (!file) return load;
    if (int& held = main ? RecoveryReadFailures : PendingReadFailures; held != 0) {
        if (held > 0) --held;
        load.State = Runtime::RecoveryLoad::Outcome::Unreadable;
        load.Error = Runtime::FileError{std::string(main ? RecoveryPath : PendingPath), std::string(ReadFailure)};
        return load;
    }
    load.State = Runtime::RecoveryLoad::Outcome::Read;
    load.Records = *file;
    return load;
}

// ---- focus and border ----

namespace {

// 0 allows, a positive count counts down one refusal at a time, and a negative count refuses every
// time.
bool Refused(int& refusals) {
    if (refusals == 0) return false;
    if (refusals > 0) --refusals;
    return true;
}

}  // namespace

bool MemoryDesktop::FocusWindow(WindowHandle h) {
    Called("Focus");
    // Every attempt is logged, refused ones too, whether or not Recording is set.
    FocusCalls.push_back(h);
    const FakeWindow* w = Find(h);
    // A closed or denied window fails without using up a ForegroundRefusal.
    if (!w || Denied(*w) || Refused(ForegroundRefusals)) return false;
    foreground_ = h;
    return true;
}

bool MemoryDesktop::FocusDesktop() {
    Called("FocusDesktop");
    ++FocusDesktopCalls;
    if (Refused(ForegroundRefusals)) return false;
    // Success leaves no foreground window.
    foreground_ = 0;
    return true;
}

void MemoryDesktop::SetBorder(WindowHandle h, std::optional<std::uint32_t> colour) {
    Called("SetBorder");
    // Recorded even for a closed window. Only an existing window stores the colour, and nullopt
    // clears it.
    if (Recording) BorderCalls.push_back(BorderCall{h, colour});
    if (FakeWindow* w = Find(h)) w->BorderColour = colour;
}

// ---- taskbars ----

Runtime::TaskbarAsk MemoryDesktop::SetTaskbarsHidden(bool hide) {
    // With no taskbars nothing is posted and the ask reports not found. The queued change also
    // bounds its loop by the list size at the time it runs.
    Called("SetHidden");
    SetHiddenCalls.push_back(hide);
    // The controller looks at no more than 16 secondary taskbars.
    const std::size_t secondaries = std::min<std::size_t>(SecondaryTaskbars.size(), 16);
    const bool found = PrimaryTaskbar.has_value() || secondaries > 0;
    // ShowWindowAsync: the shell's thread carries it out.
    const bool posted = !found || OnThread(ShellThread, [this, hide, secondaries] {
        if (PrimaryTaskbar) PrimaryTaskbar->Visible = !hide;
        for (std::size_t i = 0; i < secondaries && i < SecondaryTaskbars.size(); ++i)
            SecondaryTaskbars[i].Visible = !hide;
    });
    // A show that could not be passed on leaves them held hidden.
    TaskbarHiddenFlag = found && (hide || (!posted && TaskbarHiddenFlag));
    TaskbarMarker = TaskbarHiddenFlag;
    return Runtime::TaskbarAsk{found, !posted};
}

namespace {

// The shell's taskbar windows as the taskbar control finds them, for the
// control's own reading of whether one is visible.
class TaskbarLookup final : public Win32::ITaskbarShell {
public:
    explicit TaskbarLookup(const MemoryDesktop& desktop) : d_(desktop) {}
    WindowHandle FindPrimary() override { return d_.PrimaryTaskbar ? MemoryDesktop::PrimaryTaskbarHwnd : 0; }
    // Returns the first secondary after 0, otherwise the one after the given handle. It returns 0
    // past the last one or for a handle that is not in the list.
    WindowHandle FindSecondary(WindowHandle after) override {
        // Every taskbar the system has, not only the sixteen the control looks at.
        std::vector<WindowHandle> all;
        for (std::size_t i = 0; i < d_.SecondaryTaskbars.size(); ++i)
            all.push_back(MemoryDesktop::PrimaryTaskbarHwnd + 0x10 * static_cast<WindowHandle>(i + 1));
        const auto it = after == 0 ? all.begin() : std::find(all.begin(), all.end(), after);
        if (it == all.end()) return 0;
        const auto next = after == 0 ? it : it + 1;
        return next == all.end() ? 0 : *next;
    }
    bool IsVisible(WindowHandle h) override {
        if (h == MemoryDesktop::PrimaryTaskbarHwnd) return d_.PrimaryTaskbar && d_.PrimaryTaskbar->Visible;
        // A secondary handle is turned back into an index by its step above the primary handle.
        const auto i = static_cast<std::size_t>((h - MemoryDesktop::PrimaryTaskbarHwnd) / 0x10) - 1;
        return i < d_.SecondaryTaskbars.size() && d_.SecondaryTaskbars[i].Visible;
    }
    // Only read here.
    bool Show(WindowHandle, bool) override { return false; }
    Marker MarkerState() override { return Marker::Unknown; }
    void WriteMarker(bool) override {}

private:
    const MemoryDesktop& d_;
};

}  // namespace

bool MemoryDesktop::AnyTaskbarVisible() {
    Called("AnyTaskbarVisible");
    // The taskbar logic's own check runs over this lookup, which sees every secondary, not only
    // the first 16.
    TaskbarLookup shell(*this);
    return Win32::TaskbarState().AnyTaskbarVisible(shell);
}

bool MemoryDesktop::RecoverTaskbarFromCrash() {
    Called("RecoverFromCrash");
    // Recovers only when the marker says hidden and the primary bar is not showing. It then asks
    // for every bar to be shown, which clears the marker if the show is accepted. Otherwise the
    // marker is simply cleared.
    if (TaskbarMarker && !(PrimaryTaskbar && PrimaryTaskbar->Visible)) {
        SetTaskbarsHidden(false);
        return true;
    }
    TaskbarMarker = false;
    return false;
}

}  // namespace Sorvan::Testing
