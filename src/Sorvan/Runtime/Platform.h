#pragma once
// The seam between the window manager and the desktop. WindowManager calls
// only these interfaces; Win32/Adapters implements them for real, and the
// tests' in-memory desktop implements them for the native build.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Sorvan/Core/RectI.h"
#include "Sorvan/Core/Types.h"
#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Core/WindowSnapshot.h"

namespace Sorvan::Config { class SorvanConfig; }

namespace Sorvan::Runtime {

using Core::RectI;
using Win32::MonitorDesc;
using Win32::WindowSnapshot;

struct Point {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// GetTickCount64 and the local time of day.
class IClock {
public:
    virtual ~IClock() = default;
    virtual Tick NowMs() = 0;
    // Blocks the calling thread; only the shutdown wait for shows uses it.
    virtual void Sleep(Tick ms) = 0;
};

// Reading windows: snapshot, enumeration and the small probes.
class IWindows {
public:
    virtual ~IWindows() = default;
    virtual WindowSnapshot Capture(WindowHandle h) = 0;
    virtual std::string ClassNameOf(WindowHandle h) = 0;
    virtual std::vector<WindowHandle> TopLevelWindows() = 0;  // Z order, topmost first
    virtual bool IsWindow(WindowHandle h) = 0;
    virtual bool IsWindowVisible(WindowHandle h) = 0;
    virtual bool IsIconic(WindowHandle h) = 0;
    virtual bool IsZoomed(WindowHandle h) = 0;
    // The window's thread does not answer a message within a short bound (a
    // hung or busy program); costs at most that bound. The probe is a sent
    // message: Wine hands it over behind what was asked of the thread before
    // it, Windows ahead of what was posted (ShowWindowAsync, asynchronous
    // placements), so an answer alone does not prove those were carried out.
    virtual bool IsHung(WindowHandle h) = 0;
    // The thread that owns the window (GetWindowThreadProcessId); 0 when it
    // is gone. A hang belongs to a thread, not to a window or a process.
    virtual std::uint32_t ThreadOf(WindowHandle h) = 0;
    virtual std::optional<RectI> GetWindowRect(WindowHandle h) = 0;
    // GetDpiForWindow: the scale the window draws at (96 for 100%); a window
    // aware of each display's scale changes it, and resizes itself, when it
    // moves to a display of another scale. 0 when unknown.
    virtual std::uint32_t DpiOf(WindowHandle h) = 0;
    virtual std::optional<Point> GetCursorPos() = 0;
    // The logical primary button (the right one when the user swapped them)
    // is down: GetAsyncKeyState of that physical button & 0x8000.
    virtual bool IsPrimaryButtonDown() = 0;
    virtual WindowHandle GetForegroundWindow() = 0;
    // ShowWindowAsync(h, SW_RESTORE): a hung program does not stall it.
    virtual Posted Restore(WindowHandle h) = 0;
    virtual std::uint32_t CurrentProcessId() = 0;
    // The daemon's own integrity level and whether it runs elevated.
    virtual Win32::ProcessRights CurrentProcessRights() = 0;
};

class IMonitors {
public:
    virtual ~IMonitors() = default;
    virtual std::vector<MonitorDesc> Enumerate() = 0;  // primary first, then by left edge
    virtual MonitorHandle MonitorForWindow(WindowHandle h) = 0;  // nearest display
};

// A placement asked of a window: the outer rectangle passed on, and what
// became of the ask.
struct Placed {
    Posted Result = Posted::Yes;
    RectI Rect;
};

class IPositioner {
public:
    virtual ~IPositioner() = default;
    // The outer rectangle passed (or, in dry-run mode, that would be passed)
    // to SetWindowPos; the window's thread carries the placement out later.
    // Nothing is on its way unless Result is Posted::Yes.
    virtual Placed Apply(WindowHandle h, RectI target, bool dryRun) = 0;
    virtual void Nudge(WindowHandle h) = 0;
};

class ICloak {
public:
    virtual ~ICloak() = default;
    virtual void Init() = 0;
    // Hide (true) or show (false); a hide counts as done or asked unless the
    // system refused to pass it on (Refused).
    virtual CloakResult SetCloak(WindowHandle h, bool cloak) = 0;
    // The loop has ended: what Init started stops (within a bound).
    virtual void Shutdown() = 0;
    // Shows a window that may have been hidden either way: uncloaked, and
    // shown by ShowWindow as well when it still reads hidden (one a daemon
    // without the cloak service hid).
    virtual CloakResult ShowEitherWay(WindowHandle h) = 0;
};

// One line of the recovery file, with the identity of the window kept beside it.
struct CloakRecord {
    WindowHandle Hwnd = 0;
    // Process id and class name when the window was hidden; absent for a
    // handle that has no identity record (an older file, or a failed read).
    std::optional<std::uint32_t> Pid;
    std::optional<std::string> ClassName;
    friend bool operator==(const CloakRecord&, const CloakRecord&) = default;
};

// A file that could not be read or written, and why in the system's words.
struct FileError {
    std::string Path;    // UTF-8
    std::string Reason;  // the system's error text
    friend bool operator==(const FileError&, const FileError&) = default;
};

// What a load of the recovery files found. A file that exists but cannot be
// read (a sharing violation, access denied) is no absent file: it may name
// windows that stay hidden until it is read.
struct RecoveryLoad {
    enum class Outcome { Absent, Read, Unreadable };
    Outcome State = Outcome::Absent;
    std::vector<CloakRecord> Records;  // Read: in file order
    FileError Error;                   // Unreadable: which file, and why
};

// The recovery file, and the one beside it that takes the daemon's own
// records while the recovery file exists but cannot be read (until then
// that file is neither replaced nor deleted).
enum class RecoverySlot { Main, Pending };

// The crash-recovery files of self-hidden windows ("cloaked.txt", and
// "cloaked-pending.txt") with their identity companions. Neither operation
// throws on I/O errors.
class ICloakStore {
public:
    virtual ~ICloakStore() = default;
    // Rewrites the slot's files to hold exactly these records (empty: removes
    // them). None when that succeeded; otherwise what failed, each file then
    // its old self or its new one, whole.
    virtual std::optional<FileError> Save(RecoverySlot slot, const std::vector<CloakRecord>& records) = 0;
    // The records in file order. The files stay: only the next save replaces them.
    virtual RecoveryLoad Load(RecoverySlot slot) = 0;
};

class IFocus {
public:
    virtual ~IFocus() = default;
    virtual void Init() = 0;  // the focus policy
    // True when the foreground went to the window (or its thread), read back
    // after the request; false when Windows refused it (the daemon had not
    // the user's last input, or the foreground window is elevated).
    virtual bool Focus(WindowHandle h) = 0;
    // The same for the shell's desktop window; true when there is none.
    virtual bool FocusDesktop() = 0;
    virtual void SetBorder(WindowHandle h, std::optional<std::uint32_t> colour) = 0;
};

// What a hide or show of the taskbars came to.
struct TaskbarAsk {
    bool Found = false;    // at least one taskbar window
    bool Refused = false;  // the system refused to pass the ask on to one of them
};

class ITaskbar {
public:
    virtual ~ITaskbar() = default;
    // Asked of the shell's thread, which carries it out later.
    virtual TaskbarAsk SetHidden(bool hide) = 0;
    virtual bool AnyTaskbarVisible() = 0;
    virtual bool RecoverFromCrash() = 0;
    virtual bool IsHidden() = 0;  // the controller's record that it holds the taskbars hidden
    virtual std::vector<WindowHandle> Windows() = 0;  // the taskbar windows there are now
};

// Re-reads the configuration from its default path ("reload").
class IConfigSource {
public:
    virtual ~IConfigSource() = default;
    virtual Config::SorvanConfig Load(std::optional<std::string>& problems) = 0;
};

// Everything WindowManager reaches the desktop through.
struct Platform {
    IClock& Clock;
    IWindows& Windows;
    IMonitors& Monitors;
    IPositioner& Positioner;
    ICloak& Cloak;
    ICloakStore& CloakStore;
    IFocus& Focus;
    ITaskbar& Taskbar;
    IConfigSource& ConfigSource;
};

}  // namespace Sorvan::Runtime
