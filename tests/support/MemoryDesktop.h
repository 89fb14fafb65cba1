#pragma once
// An in-memory desktop that stands in for Windows behind every interface of
// Platform.h: windows with styles, rectangles and show states, processes,
// monitors, the foreground, the cursor and mouse button, taskbars, the
// recovery file, a clock the test advances, failures on demand, and a record
// of what the window manager asked for. It behaves the way the Windows
// adapters do (a placement moves the window, but never below its minimum
// size; showing a window can fail; a hide always succeeds), and the way
// Windows does where it matters: hiding or minimizing the foreground window
// activates another, a restore shows and activates, and a minimized window
// reads the off-screen placeholder rectangle.
//
// What only a window's own thread carries out (placements, the ShowWindow
// fallback's hides and shows, restores, and the shell's hides and shows of
// its taskbars) happens later, as with real programs: AskDelay after the ask,
// in the order asked, once the clock gets there (or at Pump); a frozen
// thread carries it out when it is thawed. Several windows may share a
// thread (and two threads a process); a hang is the thread's.
//
// The probe (IsHung, a sent message) meets those asks in one of two orders.
// Wine's: they travel in one ordered channel, so a probe of a thread that
// still has something to carry out waits behind it and times out. Windows':
// they are posted, and a thread answers a sent message before it takes its
// posted ones, so a thread that pumps answers at once with its asks still
// waiting. A thread's queue holds at most PostLimit posted messages (its
// own program's and others' count too); a post beyond that is refused, as
// are posts while refusals are asked for on demand.
//
// Not thread-safe: tests touch it only while the window manager is idle.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Sorvan/Config/SorvanConfig.h"
#include "Sorvan/Runtime/Platform.h"

namespace Sorvan::Testing {

using Runtime::CloakRecord;
using Runtime::Point;
using Runtime::RectI;
using Win32::MonitorDesc;
using Win32::WindowSnapshot;

// Styles as Windows reports them for an ordinary application window.
namespace WinStyle {
constexpr std::uint32_t OverlappedWindow = 0x00CF0000;  // caption, system menu, frame, min/max boxes
constexpr std::uint32_t Visible = 0x10000000;
constexpr std::uint32_t Child = 0x40000000;
constexpr std::uint32_t Popup = 0x80000000;
}  // namespace WinStyle
namespace WinExStyle {
constexpr std::uint32_t WindowEdge = 0x00000100;
constexpr std::uint32_t ToolWindow = 0x00000080;
constexpr std::uint32_t NoActivate = 0x08000000;
}  // namespace WinExStyle

// The window-event ids the hooks deliver.
namespace Ev {
constexpr std::uint32_t Foreground = 0x0003;
constexpr std::uint32_t MoveSizeStart = 0x000A;
constexpr std::uint32_t MoveSizeEnd = 0x000B;
constexpr std::uint32_t MinimizeStart = 0x0016;
constexpr std::uint32_t MinimizeEnd = 0x0017;
constexpr std::uint32_t Destroy = 0x8001;
constexpr std::uint32_t Show = 0x8002;
constexpr std::uint32_t Hide = 0x8003;
constexpr std::uint32_t NameChange = 0x800C;
constexpr std::uint32_t Cloaked = 0x8017;
constexpr std::uint32_t Uncloaked = 0x8018;
}  // namespace Ev

// How far the outer rectangle reaches beyond the visible frame.
struct FrameInsets {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct WindowSpec {
    std::string Exe = "app.exe";
    std::string Title = "window";
    std::string ClassName = "AppWindow";
    RectI Rect{100, 100, 800, 600};
    std::uint32_t Style = WinStyle::OverlappedWindow | WinStyle::Visible;
    std::uint32_t ExStyle = WinExStyle::WindowEdge;
    bool Visible = true;
    bool Minimized = false;
    bool Maximized = false;
    bool Cloaked = false;
    std::optional<std::uint32_t> Pid;  // default: the process of Exe
    std::optional<std::uint32_t> Thread;  // default: a thread of its own
    FrameInsets Frame;
    std::uint32_t Integrity = Win32::IntegrityLevel::Medium;  // of its process
    bool IntegrityUnreadable = false;                          // its token cannot be opened
    bool PerMonitorDpiAware = false;  // see FakeWindow
};

struct FakeWindow {
    WindowHandle Hwnd = 0;
    std::string Exe, Title, ClassName;
    std::uint32_t Pid = 0;
    std::uint32_t Style = 0, ExStyle = 0;
    RectI Rect;         // what GetWindowRect reads (the placeholder while minimized)
    RectI RestoreRect;  // where a maximized or minimized window goes back to
    bool Exists = true;
    bool Visible = true;
    bool Minimized = false;
    bool Maximized = false;
    bool Cloaked = false;
    FrameInsets Frame;
    // Failures and limits on demand.
    std::int32_t MinWidth = 0, MinHeight = 0;  // placements never make it smaller
    std::int32_t ShowFailures = 0;             // refused attempts to show it again; -1: always
    bool ShowRefused = false;                  // ShowWindow hiding: cloaked since a refused show
    bool RectFails = false;                    // GetWindowRect fails
    std::optional<MonitorHandle> NearestOverride;
    std::optional<std::uint32_t> BorderColour;  // as last set; none: system default
    // Insets while maximized, when they differ (the frame of a maximized
    // window hangs over the work area by its whole border).
    std::optional<FrameInsets> MaximizedFrame;
    std::uint32_t Thread = 0;  // the thread that owns it
    // Its process's integrity level. Windows refuses a process of a lower
    // level (that is not elevated) every placement, hide, show, restore and
    // foreground of the window.
    std::uint32_t Integrity = Win32::IntegrityLevel::Medium;
    bool IntegrityUnreadable = false;
    // A program aware of each display's scale draws at the scale of the
    // display it is on (Dpi), and when a placement takes it to a display of
    // another scale it handles WM_DPICHANGED: it resizes itself by the ratio
    // of the two, keeping its corner. Any other window reads 96 throughout,
    // the system scaling it.
    bool PerMonitorDpiAware = false;
    std::uint32_t Dpi = 96;
};

// A thread of a program, with the queue of what it is asked to carry out.
struct FakeThread {
    // A hung thread: what it is asked waits, in the order asked, until it
    // is thawed; meanwhile its windows read as before and it answers nothing.
    bool Frozen = false;
    std::optional<Tick> ThawAt;  // thawed when the clock reaches it
    // Answers sent messages but takes no posted ones (it waits inside a
    // SendMessage to another program, say). Windows' order only: under
    // Wine the asks are carried out as sent messages are.
    bool PostsStalled = false;
    // The next this many asks posted to it are refused; -1: every one.
    std::int32_t Refusals = 0;
    // Messages other programs posted to it that wait in its queue; they
    // count toward PostLimit and are taken when it pumps.
    std::size_t OthersPosts = 0;
};

struct Placement {
    WindowHandle Hwnd = 0;
    RectI Target;
    RectI Applied;
    bool DryRun = false;
};

struct CloakCall {
    WindowHandle Hwnd = 0;
    bool Cloak = false;
    bool Result = false;
};

struct BorderCall {
    WindowHandle Hwnd = 0;
    std::optional<std::uint32_t> Colour;
    friend bool operator==(const BorderCall&, const BorderCall&) = default;
};

struct Taskbar {
    bool Visible = true;
    // Where it sits, hidden or not (empty: the test did not say). The part of
    // a display it covers is outside the display's work area.
    RectI Rect;
};

// A change that a window's (or the shell's) own thread is to carry out.
struct QueuedChange {
    std::uint32_t Thread = 0;  // the window's thread, or the shell's
    Tick Due = 0;
    std::uint64_t Seq = 0;
    std::function<void()> Change;
};

// How a probe meets the asks waiting for a thread (see the top of this file).
enum class MessageOrder { Wine, Windows };

// How the cloak adapter hides windows on this desktop: through the shell's
// cloak service (the window stays visible but is cloaked), or by the
// ShowWindow fallback of systems without that service (Wine, no shell): a
// hide is SW_HIDE, which makes the window invisible and takes the foreground
// from it, and a show is SW_SHOWNA, which makes it visible without activating.
//
// Shell: through the cloak control's own logic (CloakService, SetCloakWith)
// and a modeled view service that can hang, restart, refuse a window or have
// a layout the daemon does not know (MemoryShell), with the fallback behind.
enum class CloakMode { Service, ShowWindow, Shell };

class MemoryShell;

class MemoryDesktop {
public:
    static constexpr std::uint32_t DaemonPid = 4242;
    static constexpr Tick StartTick = 1'000'000;
    // Where GetWindowRect finds a minimized window.
    static constexpr RectI MinimizedRect{-32000, -32000, 160, 28};

    MemoryDesktop();
    MemoryDesktop(const MemoryDesktop&) = delete;
    MemoryDesktop& operator=(const MemoryDesktop&) = delete;

    // Everything the window manager reaches the desktop through.
    Runtime::Platform Platform();

    // Chosen before the window manager starts; the service by default.
    CloakMode Cloaking = CloakMode::Service;
    MessageOrder Order = MessageOrder::Wine;
    // The shell's view service of CloakMode::Shell.
    MemoryShell& Shell();

    // The daemon's own token: a medium integrity level, not elevated.
    Win32::ProcessRights DaemonRights{Win32::IntegrityLevel::Medium, false};
    // Windows keeps the daemon from controlling this window (see Integrity).
    bool Denied(const FakeWindow& w) const;

    // ---- clock ----
    Tick Now() const { return now_; }
    // Also thaws the windows whose ThawAt comes due and carries out what
    // comes due.
    void Advance(Tick ms);

    // ---- late execution ----
    // How long after an ask a thread that pumps carries it out; 0: at once
    // (when nothing asked earlier still waits).
    Tick AskDelay = 40;
    // Every thread that pumps catches up with what it was asked now.
    void Pump();
    // What the window's thread still has to carry out (the asks it was
    // given, not other programs' posts).
    std::size_t Queued(WindowHandle h) const;
    std::size_t QueuedTotal() const { return queue_.size(); }
    // How many posted messages a thread's queue holds at most.
    std::size_t PostLimit = 10'000;
    // The shell's thread (the taskbars) hangs, or recovers and catches up.
    void FreezeShell() { Thread(ShellThread).Frozen = true; }
    void ThawShell();
    bool ShellFrozen() const { return ThreadFrozen(ShellThread); }
    // The handles of the taskbar windows there are, the primary one first.
    std::vector<WindowHandle> TaskbarWindows() const;
    static constexpr WindowHandle PrimaryTaskbarHwnd = 0x0000A010;
    static constexpr std::uint32_t ShellThread = 1;
    // The thread (by its id), created on first use.
    FakeThread& Thread(std::uint32_t id) { return threads_[id]; }
    // Probes made (IsHung), with the window each went to, in order.
    std::vector<WindowHandle> Probes;

    // ---- monitors ----
    MonitorHandle AddMonitor(std::string device, RectI bounds, RectI workArea, bool primary);
    void RemoveMonitor(MonitorHandle handle);
    // A new resolution or work area (a taskbar moved) of the same display.
    void ChangeMonitor(MonitorHandle handle, RectI bounds, RectI workArea);
    // Makes this display the primary one, and every other one not.
    void SetPrimaryMonitor(MonitorHandle handle);
    // The system may give a display a new handle after a change; its device
    // name stays. Returns the new handle.
    MonitorHandle RenewMonitorHandle(MonitorHandle handle);
    // The display's scale as a DPI: 96 for 100% (every display's at first),
    // 144 for 150%.
    void SetMonitorDpi(MonitorHandle handle, std::uint32_t dpi);
    std::vector<MonitorDesc> MonitorList() const;  // primary first, then by left edge

    // ---- windows ----
    WindowHandle Open(WindowSpec spec);
    WindowHandle OpenWindow(std::string exe, std::string title);
    // A window of the same program and thread as `sibling`.
    WindowHandle OpenBeside(WindowHandle sibling, std::string title);
    // A window of the daemon's own process.
    WindowHandle OpenOwnWindow(std::string title);
    // What the system shows in place of a window whose program has stopped
    // answering for a while: a window of class "Ghost" of another process
    // (the desktop window manager's), with the window's title and
    // " (Not Responding)", at its place, in front of it.
    WindowHandle OpenGhost(WindowHandle hung);
    FakeWindow& Window(WindowHandle h);
    const FakeWindow& Window(WindowHandle h) const;
    std::uint32_t ProcessOf(const std::string& exe);
    void Close(WindowHandle h);  // destroyed, without any event
    // Moves the window; a minimized one keeps its placeholder and gets the
    // rectangle it will be restored to.
    void SetRect(WindowHandle h, RectI rect);
    // Hiding or minimizing the foreground window activates the next one.
    void Hide(WindowHandle h);
    void Show(WindowHandle h);
    void Minimize(WindowHandle h);
    void Maximize(WindowHandle h);
    // The program restores its window itself (from the taskbar, say): at
    // once, shown and activated. What the daemon asks is RestoreWindow.
    void Restore(WindowHandle h);
    void SetForeground(WindowHandle h);
    WindowHandle Foreground() const;
    // A hung program: its window's thread stops pumping, and pumps again on
    // the thaw, which carries out at once what was asked meanwhile, in order.
    void Freeze(WindowHandle h);
    void Thaw(WindowHandle h);
    void ThawAfter(WindowHandle h, Tick ms);
    bool IsFrozen(WindowHandle h) const { return ThreadFrozen(Window(h).Thread); }
    // The window's thread answers sent messages but takes no posted ones,
    // or takes them again (and catches up).
    void StallPosts(WindowHandle h);
    void ResumePosts(WindowHandle h);
    // The window's thread refuses the next `n` asks posted to it (-1: all).
    void RefuseAsks(WindowHandle h, std::int32_t n) { Thread(Window(h).Thread).Refusals = n; }
    // Other programs filled the window's thread's queue to its limit.
    void FloodQueue(WindowHandle h);
    // Windows in Z order, topmost first (existing windows only).
    std::vector<WindowHandle> ZOrder() const { return zOrder_; }

    // ---- cursor and mouse ----
    void SetCursor(std::int32_t x, std::int32_t y) { cursor_ = Point{x, y}; }
    void FailCursor() { cursor_.reset(); }
    // The physical buttons, and whether the user swapped them (SM_SWAPBUTTON).
    void SetLeftButton(bool down) { leftButton_ = down; }
    void SetRightButton(bool down) { rightButton_ = down; }
    bool ButtonsSwapped = false;

    // ---- taskbars ----
    std::optional<Taskbar> PrimaryTaskbar = Taskbar{};
    std::vector<Taskbar> SecondaryTaskbars;
    bool TaskbarHiddenFlag = false;   // the controller's record that it hid them
    bool TaskbarMarker = false;       // the "taskbar-hidden" file
    std::vector<bool> SetHiddenCalls;  // every SetHidden request, in order

    // ---- the recovery files ----
    // "cloaked.txt", and "cloaked-pending.txt", which takes the records while
    // the first cannot be read; none: no file.
    std::optional<std::vector<CloakRecord>> RecoveryFile;
    std::optional<std::vector<CloakRecord>> PendingFile;
    static constexpr std::string_view RecoveryPath = "C:\\users\\test\\AppData\\Local\\sorvan\\cloaked.txt";
    static constexpr std::string_view PendingPath = "C:\\users\\test\\AppData\\Local\\sorvan\\cloaked-pending.txt";
    // The system's words for a failed save and for a file held by another program.
    static constexpr std::string_view SaveFailure = "There is not enough space on the disk (112)";
    static constexpr std::string_view ReadFailure =
        "The process cannot access the file because it is being used by another process (32)";
    int RecoverySaves = 0;  // attempts on either file, failed ones too
    // The next this many saves fail (a full disk, a file denied) and leave
    // the file as it was; -1: every one.
    int RecoverySaveFailures = 0;
    // The next this many loads find the file held by another program without
    // sharing (a scanner, a backup); -1: every one. While they do, a save of
    // that file fails too.
    int RecoveryReadFailures = 0;
    int PendingReadFailures = 0;
    // Saves that wrote what their file held already.
    int UnchangedSaves = 0;
    std::vector<WindowHandle> RecoveryHandles() const;

    // ---- the configuration on disk ("reload") ----
    Config::SorvanConfig ConfigOnDisk;
    std::optional<std::string> ConfigProblems;

    // ---- what was asked for ----
    bool Recording = true;  // off: nothing below grows (benchmarks)
    std::vector<Placement> Placements;
    std::vector<CloakCall> CloakCalls;
    std::vector<WindowHandle> FocusCalls;
    int FocusDesktopCalls = 0;
    // Windows refuses the foreground to a process that has not had the
    // user's last input: the next this many requests (the desktop's too) are
    // refused and the foreground stays; -1: every one.
    int ForegroundRefusals = 0;
    int FocusPolicyCalls = 0;
    int CloakInitCalls = 0;
    int CloakShutdownCalls = 0;
    std::vector<BorderCall> BorderCalls;
    std::vector<WindowHandle> Nudges;
    std::vector<WindowHandle> Restores;
    int Captures = 0;
    void ClearRecords();
    std::vector<Placement> PlacementsOf(WindowHandle h) const;
    std::vector<CloakCall> CloakCallsOf(WindowHandle h) const;

    // ---- failures on demand ----
    // The next `times` calls of the named desktop operation ("IsWindow",
    // "Capture", "GetForegroundWindow", ...) throw std::runtime_error(text).
    void ThrowOn(std::string call, std::string text, int times = 1);
    // Runs before every desktop operation with its name.
    std::function<void(std::string_view call)> OnCall;

    // ---- the interface operations (called through Platform) ----
    WindowSnapshot Capture(WindowHandle h);
    std::string ClassNameOf(WindowHandle h);
    std::vector<WindowHandle> TopLevelWindows();
    bool IsWindow(WindowHandle h);
    bool IsWindowVisible(WindowHandle h);
    bool IsIconic(WindowHandle h);
    bool IsZoomed(WindowHandle h);
    bool IsHung(WindowHandle h);  // see MessageOrder
    std::uint32_t ThreadOf(WindowHandle h);
    std::optional<RectI> GetWindowRect(WindowHandle h);
    std::uint32_t DpiOf(WindowHandle h);
    std::optional<Point> GetCursorPos();
    bool IsPrimaryButtonDown();
    WindowHandle GetForegroundWindow();
    Posted RestoreWindow(WindowHandle h);
    std::vector<MonitorDesc> EnumerateMonitors();
    MonitorHandle MonitorForWindow(WindowHandle h);
    Runtime::Placed Apply(WindowHandle h, RectI target, bool dryRun);
    void Nudge(WindowHandle h);
    CloakResult SetCloak(WindowHandle h, bool cloak);
    CloakResult ShowEitherWay(WindowHandle h);
    std::optional<Runtime::FileError> SaveRecovery(Runtime::RecoverySlot slot, const std::vector<CloakRecord>& records);
    Runtime::RecoveryLoad LoadRecovery(Runtime::RecoverySlot slot);
    bool FocusWindow(WindowHandle h);
    bool FocusDesktop();
    void SetBorder(WindowHandle h, std::optional<std::uint32_t> colour);
    Runtime::TaskbarAsk SetTaskbarsHidden(bool hide);
    bool AnyTaskbarVisible();
    bool RecoverTaskbarFromCrash();

private:
    struct Monitor {
        MonitorHandle Handle = 0;
        MonitorDesc Desc;
        std::size_t Order = 0;  // the system's enumeration order
        std::uint32_t Dpi = 96;
    };
    struct Parts;

    void Called(std::string_view call);
    FakeWindow* Find(WindowHandle h);
    const Monitor* NearestMonitor(const RectI& rect) const;
    // As Windows activates the next window when the foreground one is hidden
    // or minimized: the topmost other window that can take the foreground.
    void PassForegroundOn(WindowHandle from);
    void Raise(WindowHandle h);
    // Posts a change to a thread; false when the post is refused. At once
    // when the delay is 0, the thread takes its posts and nothing asked
    // earlier waits.
    bool OnThread(std::uint32_t thread, std::function<void()> change);
    bool OnWindowThread(FakeWindow& w, std::function<void()> change) { return OnThread(w.Thread, std::move(change)); }
    bool ThreadFrozen(std::uint32_t thread) const;
    // The thread takes its posted asks now.
    bool TakesPosts(std::uint32_t thread) const;
    std::size_t QueuedOn(std::uint32_t thread) const;
    // A program aware of the scales after its window was moved: WM_DPICHANGED.
    void FollowScale(FakeWindow& w);
    // ShowWindowAsync(SW_HIDE or SW_SHOWNA), carried out by the window's
    // thread; false when the post is refused.
    bool QueueShowWindow(FakeWindow& w, bool show);
    friend class MemoryShell;
    // Carries out, in order, what is due (everything when `all`) on the
    // threads that take their posts; `only` limits it to one thread.
    void RunQueued(bool all, std::optional<std::uint32_t> only = std::nullopt);
    void ThawThread(std::uint32_t thread);
    bool IsTaskbarHandle(WindowHandle h) const;
    // The taskbar behind one of TaskbarWindows' handles; null for any other.
    const Taskbar* TaskbarOf(WindowHandle h) const;

    Tick now_ = StartTick;
    std::map<WindowHandle, FakeWindow> windows_;
    std::vector<WindowHandle> zOrder_;
    std::map<std::string, std::uint32_t> processes_;
    std::uint32_t nextPid_ = 1000;
    WindowHandle nextHwnd_ = 0x00010010;
    std::vector<Monitor> monitors_;
    MonitorHandle nextMonitor_ = 0x00010001;
    std::size_t monitorOrder_ = 0;
    WindowHandle foreground_ = 0;
    std::optional<Point> cursor_ = Point{0, 0};
    bool leftButton_ = false;
    bool rightButton_ = false;
    std::map<std::string, std::pair<std::string, int>, std::less<>> throws_;
    std::shared_ptr<Parts> parts_;
    std::shared_ptr<MemoryShell> shell_;
    std::vector<QueuedChange> queue_;  // in the order asked
    std::uint64_t nextSeq_ = 1;
    std::map<std::uint32_t, FakeThread> threads_;
    std::uint32_t nextThread_ = 5000;
};

}  // namespace Sorvan::Testing
