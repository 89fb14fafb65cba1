/*
 * Test support that lets a scenario run the window manager on the in-memory desktop and check what
 * it writes. MemorySubscriber stores the lines the hub's writer thread sends it, behind a mutex
 * and condition variable, so the test thread can wait for them. LogCapture routes runtime log
 * lines into a list under a fixed time and strips that stamp. WmHarness builds the desktop with
 * one display, starts the hub, creates the window manager on first use and feeds it messages on
 * the calling thread. Drain pushes a numbered marker through the hub, LinesOf and EventsOf remove
 * markers and pull out event names, and the remaining helpers copy handles or cells out of the
 * model.
 */
#include "WmHarness.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "Sorvan/Runtime/Log.h"

namespace Sorvan::Testing {
namespace {

// The exact prefix the log gives a line under the fixed time LogCapture installs, so it can be cut
// off whole.
constexpr std::string_view StampedTime = "12:34:56.789 ";
// Numbered per drain, so a wait is never satisfied by a marker from an earlier drain.
constexpr std::string_view DrainMarker = "--drain-";
constexpr auto DrainDeadline = std::chrono::seconds(10);

}  // namespace

// ---- MemorySubscriber ----

Runtime::ReadLineResult MemorySubscriber::ReadLine(std::chrono::milliseconds, const Runtime::StopToken&, std::size_t) {
    // The subscriber never sends anything: every read is end of stream.
    Runtime::ReadLineResult r;
    r.status = Runtime::ReadLineResult::Status::EndOfStream;
    return r;
}

std::optional<std::string> MemorySubscriber::WriteLine(std::string_view line, std::chrono::milliseconds) {
    {
        std::lock_guard lock(mutex_);
        // Returning text reports a failed write to the hub. Lines written after a disconnect or
        // close are not kept.
        if (disconnected_ || closed_) return std::string("the pipe is being closed");
        lines_.emplace_back(line);
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    cv_.notify_all();
    return std::nullopt;
}

void MemorySubscriber::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

void MemorySubscriber::Disconnect() {
    // No notify here, so a WaitFor already in progress is not woken by a disconnect and runs until
    // its line, a close or its deadline.
    std::lock_guard lock(mutex_);
    disconnected_ = true;
}

bool MemorySubscriber::Disconnected() const {
    std::lock_guard lock(mutex_);
    return disconnected_ || closed_;
}

bool MemorySubscriber::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool MemorySubscriber::WaitFor(std::string_view line, std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    // The wait also ends on close. The second search then makes the result false when the line
    // never came.
    return cv_.wait_for(lock, deadline, [&] {
        return closed_ || std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }) && std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

std::vector<std::string> MemorySubscriber::Take() {
    std::lock_guard lock(mutex_);
    // Cleared after the move so the next Take starts from an empty list.
    std::vector<std::string> out = std::move(lines_);
    lines_.clear();
    return out;
}

// ---- LogCapture ----

LogCapture::LogCapture() {
    // A fixed time of day makes each stamp the same text, the one StampedTime matches.
    Runtime::SetLogTimeSource([] { return Runtime::TimeOfDay{12, 34, 56, 789}; });
    Runtime::SetLogSink([this](std::string_view line) {
        // Lines without the stamp are kept whole.
        if (line.substr(0, StampedTime.size()) == StampedTime) line.remove_prefix(StampedTime.size());
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

LogCapture::~LogCapture() {
    // Empty functions restore the log's defaults once the capture ends.
    Runtime::SetLogSink({});
    Runtime::SetLogTimeSource({});
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void LogCapture::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

bool LogCapture::Contains(std::string_view line) const { return Count(line) > 0; }

std::size_t LogCapture::Count(std::string_view line) const {
    std::lock_guard lock(mutex_);
    // Counts whole-line matches only. Use StartingWith for prefixes.
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
}

std::vector<std::string> LogCapture::StartingWith(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const std::string& l : lines_)
        if (std::string_view(l).substr(0, prefix.size()) == prefix) out.push_back(l);
    return out;
}

// ---- WmHarness ----

WmHarness::WmHarness() {
    // The work area is 40 pixels shorter than the display, 1080 minus 1040, and the taskbar fills
    // exactly that strip at y 1040.
    primary = desktop.AddMonitor(std::string(PrimaryDevice), RectI{0, 0, 1920, 1080}, RectI{0, 0, 1920, 1040}, true);
    desktop.PrimaryTaskbar->Rect = RectI{0, 1040, 1920, 40};  // what the work area leaves out
    // The hub's writer runs on hubPool_ until hubStop_ is requested.
    hub.Start(hubPool_, hubStop_.get_token());
}

WmHarness::~WmHarness() {
    // Stop is requested before the pool closes, so the writer is asked to end before its pool is
    // shut.
    hubStop_.request_stop();
    hubPool_.Close();
}

WindowManager& WmHarness::Create() {
    if (!wm_) {
        // Built only on the first call, from the settings as they stand then. Later calls return
        // the same manager.
        wm_ = std::make_unique<WindowManager>(std::string(Version), dryRun, paused, config, hub, desktop.Platform());
    }
    return *wm_;
}

WindowManager& WmHarness::Boot() {
    WindowManager& w = Create();
    w.Bootstrap();
    return w;
}

WindowManager& WmHarness::wm() {
    // Unlike Create, this never builds the manager.
    if (!wm_) throw std::logic_error("the window manager was not created");
    return *wm_;
}

void WmHarness::Post(const Runtime::WmMessage& message) { wm().HandleMessage(message); }

void WmHarness::Event(std::uint32_t eventId, WindowHandle h) {
    // One raw window event for handle h, with 0 as its third field.
    Post(Runtime::WmMessage::Os(Runtime::RawWinEvent{eventId, h, 0}));
}

Protocol::CommandReply WmHarness::Command(std::string cmd, std::optional<std::string> arg) {
    return Request(Protocol::CommandRequest{std::move(cmd), std::move(arg)});
}

Protocol::CommandReply WmHarness::Request(Protocol::CommandRequest request) {
    auto slot = std::make_shared<Runtime::ReplySlot>();
    Post(Runtime::WmMessage::Command(std::move(request), slot));
    // Post ran HandleMessage on this thread, so the reply should already be in the slot, and the
    // wait is given zero milliseconds. An empty slot means the command went unanswered.
    std::optional<Protocol::CommandReply> reply = slot->Wait(std::chrono::milliseconds(0), Runtime::StopToken{});
    if (!reply) throw std::logic_error("the command was not answered");
    return *reply;
}

void WmHarness::DisplayChange() { Post(Runtime::WmMessage::DisplayChange()); }

MonitorHandle WmHarness::AddSecondMonitor() {
    return desktop.AddMonitor(std::string(SecondDevice), SecondBounds, SecondWorkArea, false);
}

void WmHarness::Tick() { Post(Runtime::WmMessage::Tick()); }

void WmHarness::TickAfter(Sorvan::Tick ms) {
    // The clock moves first, so the tick sees times already due. After TickAfter(250), retiles due
    // within 250 ms are past.
    desktop.Advance(ms);
    Tick();
}

std::shared_ptr<MemorySubscriber> WmHarness::Subscribe() {
    auto subscriber = std::make_shared<MemorySubscriber>();
    // Kept here so Drain waits for this subscriber too.
    subscribers_.push_back(subscriber);
    hub.Attach(subscriber);
    return subscriber;
}

void WmHarness::Drain() {
    // The hub writes lines in queue order, so once a marker posted now has
    // arrived, every line queued before it has been written too.
    const std::string marker = std::string(DrainMarker) + std::to_string(++drainCounter_);
    hub.Post(marker);
    for (const auto& s : subscribers_) {
        if (s->Disconnected()) continue;  // it will never receive anything again
        // One live subscriber missing the marker within ten seconds fails the whole drain.
        if (!s->WaitFor(marker, DrainDeadline))
            throw std::runtime_error("the event hub did not deliver its lines in time");
    }
}

std::vector<std::string> WmHarness::LinesOf(const std::shared_ptr<MemorySubscriber>& subscriber) {
    Drain();
    std::vector<std::string> out;
    for (std::string& line : subscriber->Take()) {
        // A starts-with test that drops this and every earlier drain marker.
        if (line.rfind(DrainMarker, 0) == 0) continue;
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<std::string> WmHarness::EventsOf(const std::shared_ptr<MemorySubscriber>& subscriber) {
    std::vector<std::string> names;
    constexpr std::string_view head = "{\"event\":\"";
    for (const std::string& line : LinesOf(subscriber)) {
        // Unrecognized lines stay in the list as a visible placeholder, so a test comparing names
        // sees them.
        if (line.rfind(head, 0) != 0) {
            names.push_back("<unexpected line: " + line + ">");
            continue;
        }
        // The name runs up to the next quote: a line starting with {"event":"focus" gives focus.
        // Without a closing quote, end is npos and the rest of the line is kept.
        const std::size_t end = line.find('"', head.size());
        names.push_back(line.substr(head.size(), end - head.size()));
    }
    return names;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a zero deadline. Otherwise it polls every millisecond.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<WindowHandle> WmHarness::TiledOrder(std::size_t monitor) {
    std::vector<WindowHandle> out;
    // Handles in the active workspace's tiled order, which matches Cells index by index.
    for (const ManagedWindow& w : ActiveWs(monitor).Tiled) out.push_back(w.Hwnd);
    return out;
}

std::vector<WindowHandle> WmHarness::FloatingOrder(std::size_t monitor) {
    std::vector<WindowHandle> out;
    for (const ManagedWindow& w : ActiveWs(monitor).Floating) out.push_back(w.Hwnd);
    return out;
}

std::vector<RectI> WmHarness::Cells(std::size_t monitor) {
    std::vector<RectI> out;
    for (const ManagedWindow& w : ActiveWs(monitor).Tiled) out.push_back(w.Cell);
    return out;
}

std::vector<WindowHandle> WmHarness::TiledOn(std::size_t monitor, std::size_t ws) {
    std::vector<WindowHandle> out;
    // at throws for a workspace index the monitor does not have.
    for (const ManagedWindow& w : Monitor(monitor).Workspaces.at(ws).Tiled) out.push_back(w.Hwnd);
    return out;
}

std::vector<WindowHandle> WmHarness::FloatingOn(std::size_t monitor, std::size_t ws) {
    std::vector<WindowHandle> out;
    for (const ManagedWindow& w : Monitor(monitor).Workspaces.at(ws).Floating) out.push_back(w.Hwnd);
    return out;
}

const ManagedWindow& WmHarness::Managed(WindowHandle h) {
    const ManagedWindow* w = wm().FindManaged(h);
    // The message names the handle in the log's own text form.
    if (!w) throw std::logic_error("window " + HandleText(h) + " is not managed");
    return *w;
}

}  // namespace Sorvan::Testing
