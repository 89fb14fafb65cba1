#pragma once
// A window manager on the in-memory desktop, with a real EventHub whose
// subscribers are in-memory connections and with the log captured, so that a
// test reads like the scenario it checks:
//
//   WmHarness t;
//   auto editor = t.desktop.OpenWindow("editor.exe", "report");
//   t.Boot();
//   t.Event(Ev::Show, t.desktop.OpenWindow("term.exe", "shell"));
//   t.desktop.Advance(250);
//   t.Tick();
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "MemoryDesktop.h"
#include "Sorvan/Runtime/EventHub.h"
#include "Sorvan/Runtime/TaskPool.h"
#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {
// Reaches the window manager's private state to arrange what later commands
// (workspace switching, monitor changes) will build.
class WindowManagerProbe {
public:
    static MonitorCtx& Monitor(WindowManager& wm, std::size_t i) { return wm.monitors_.at(i); }
    static void SetActiveWorkspace(WindowManager& wm, std::size_t monitor, std::int32_t ws) {
        wm.monitors_.at(monitor).ActiveIndex = ws;
    }
    static void SetFocusedMonitor(WindowManager& wm, std::int32_t m) { wm.focusedMonitor_ = m; }
    static void AddPendingRetile(WindowManager& wm, Tick due, std::int32_t m) {
        wm.pendingRetiles_.push_back(WindowManager::PendingRetile{due, m});
    }
    static std::size_t PendingRetileCount(const WindowManager& wm) { return wm.pendingRetiles_.size(); }
    // (due, monitor) in the order they were queued.
    static std::vector<std::pair<Tick, std::int32_t>> PendingRetiles(const WindowManager& wm) {
        std::vector<std::pair<Tick, std::int32_t>> out;
        for (const auto& r : wm.pendingRetiles_) out.emplace_back(r.Due, r.Monitor);
        return out;
    }
    static Tick DragReleasedAt(const WindowManager& wm) { return wm.dragReleasedAt_; }
};
}  // namespace Sorvan::Runtime

namespace Sorvan::Testing {

using Runtime::ManagedWindow;
using Runtime::MonitorCtx;
using Runtime::WindowLocation;
using Runtime::WindowManager;
using Runtime::WindowManagerProbe;
using Runtime::Workspace;

// A subscriber connection that keeps every line written to it.
class MemorySubscriber : public Runtime::ILineConnection {
public:
    Runtime::ReadLineResult ReadLine(std::chrono::milliseconds, const Runtime::StopToken&, std::size_t) override;
    std::optional<std::string> WriteLine(std::string_view line, std::chrono::milliseconds) override;
    void Close() override;

    // The client went away: every later write fails.
    void Disconnect();
    bool Disconnected() const;  // by the client or closed by the hub
    bool Closed() const;        // closed by the hub
    // Waits (with a deadline) until a line equal to `line` arrived; false on time-out.
    bool WaitFor(std::string_view line, std::chrono::milliseconds deadline);
    // Lines received so far, removed from the connection.
    std::vector<std::string> Take();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool disconnected_ = false;
    bool closed_ = false;
};

// Captures runtime log lines (time stamp fixed, then stripped) while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const;
    void Clear();
    bool Contains(std::string_view line) const;
    std::size_t Count(std::string_view line) const;
    // Lines that begin with `prefix`.
    std::vector<std::string> StartingWith(std::string_view prefix) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Polls `condition` until it holds or the deadline passes; false on time-out.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

class WmHarness {
public:
    static constexpr std::string_view Version = "0.1.6";
    static constexpr std::string_view PrimaryDevice = "\\\\.\\DISPLAY1";
    static constexpr std::string_view SecondDevice = "\\\\.\\DISPLAY2";
    // The second display to the right of the primary: 1280x1024, work area 1280x1000.
    static constexpr RectI SecondBounds{1920, 0, 1280, 1024};
    static constexpr RectI SecondWorkArea{1920, 0, 1280, 1000};

    // The desktop starts with one 1920x1080 primary display whose work area
    // is 1920x1040 at 0,0 and a primary taskbar.
    WmHarness();
    ~WmHarness();

    MemoryDesktop desktop;
    MonitorHandle primary = 0;
    Config::SorvanConfig config;
    bool dryRun = false;
    bool paused = false;
    LogCapture log;
    Runtime::EventHub hub;

    // Constructs the window manager from the settings above (once).
    WindowManager& Create();
    // Create, then bootstrap as the loop's first step does.
    WindowManager& Boot();
    WindowManager& wm();

    // One inbox message each, through the loop's own dispatch.
    void Event(std::uint32_t eventId, WindowHandle h);
    Protocol::CommandReply Command(std::string cmd, std::optional<std::string> arg = std::nullopt);
    Protocol::CommandReply Request(Protocol::CommandRequest request);
    void Tick();
    // Advance the clock, then run one housekeeping tick.
    void TickAfter(Sorvan::Tick ms);
    void Post(const Runtime::WmMessage& message);
    // The display listener's message: the displays may have changed.
    void DisplayChange();
    // Adds the second display (SecondDevice, SecondBounds, SecondWorkArea).
    MonitorHandle AddSecondMonitor();

    // Subscribers attached to the hub; the hub's writer runs on its own thread.
    std::shared_ptr<MemorySubscriber> Subscribe();
    // Waits until every line queued so far reached the subscribers, then
    // returns the event names a subscriber received since the last call.
    std::vector<std::string> EventsOf(const std::shared_ptr<MemorySubscriber>& subscriber);
    // The same, with the notification lines themselves.
    std::vector<std::string> LinesOf(const std::shared_ptr<MemorySubscriber>& subscriber);

    // Short views of the model.
    const MonitorCtx& Monitor(std::size_t i = 0) { return wm().Monitors().at(i); }
    const Workspace& ActiveWs(std::size_t monitor = 0) { return Monitor(monitor).ActiveWs(); }
    std::vector<WindowHandle> TiledOrder(std::size_t monitor = 0);
    std::vector<WindowHandle> FloatingOrder(std::size_t monitor = 0);
    std::vector<RectI> Cells(std::size_t monitor = 0);
    // Any workspace, hidden ones included.
    std::vector<WindowHandle> TiledOn(std::size_t monitor, std::size_t ws);
    std::vector<WindowHandle> FloatingOn(std::size_t monitor, std::size_t ws);
    const ManagedWindow& Managed(WindowHandle h);

    // Log text for a handle, as the daemon writes it.
    static std::string Hex(WindowHandle h) { return HandleText(h); }

private:
    void Drain();

    std::unique_ptr<WindowManager> wm_;
    std::vector<std::shared_ptr<MemorySubscriber>> subscribers_;
    Runtime::StopSource hubStop_;
    Runtime::TaskPool hubPool_;  // the hub's writer; closed before the hub goes
    int drainCounter_ = 0;
};

}  // namespace Sorvan::Testing
