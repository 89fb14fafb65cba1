/*
 * Test doubles that let Program::Main run inside a unit test. FakeDaemonSystem is the system
 * object passed to Main. Each call it gets appends a journal entry, its log and console lines land
 * in lists a test can read, and fields set by the test make chosen steps fail. FakePipeListener
 * hands out queued FakeClient connections; each client yields one request line and collects the
 * lines written back. DaemonProcess runs Main on its own thread and ends it with a simulated
 * Ctrl-C, while Ask drives one request-reply exchange through the pipe.
 */
#include "DaemonFakes.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "Sorvan.Protocol/ProtocolJson.h"
#include "Sorvan/Runtime/DaemonProgram.h"
#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Runtime/StopWait.h"

namespace Sorvan::Testing {
namespace {

// Lower-cases byte by byte; each char passes through unsigned char because std::tolower is
// undefined for negative values other than EOF.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Guard returned by TryAcquireInstanceGuard; releasing it and destroying it each add a journal
// entry, so tests can check the order of the two.
class FakeGuard final : public Runtime::IInstanceGuard {
public:
    explicit FakeGuard(FakeDaemonSystem& system) : system_(system) {}
    ~FakeGuard() override { system_.Record("guard-closed"); }
    void Release() override { system_.Record("guard-released"); }

private:
    FakeDaemonSystem& system_;
};

}  // namespace

// ---- FakeClient ----

Runtime::ReadLineResult FakeClient::ReadLine(std::chrono::milliseconds, const Runtime::StopToken&, std::size_t) {
    // Yields the stored request once, then end of stream on every later read; the timeout, stop
    // token and size limit are ignored.
    std::lock_guard lock(m_);
    if (requestTaken_) return {Runtime::ReadLineResult::Status::EndOfStream, {}, {}};
    requestTaken_ = true;
    return {Runtime::ReadLineResult::Status::Line, request_, {}};
}

// Fails once the client is closed. Otherwise it appends the line and wakes WaitForLines and
// WaitForLineContaining, notifying after the lock is released.
std::optional<std::string> FakeClient::WriteLine(std::string_view line, std::chrono::milliseconds) {
    {
        std::lock_guard lock(m_);
        if (closed_) return std::string("connection closed");
        lines_.emplace_back(line);
    }
    cv_.notify_all();
    return std::nullopt;
}

// Only the call that flips closed_ runs onClose. It runs outside the lock, so the callback may use
// this client again.
void FakeClient::Close() {
    bool first = false;
    {
        std::lock_guard lock(m_);
        first = !closed_;
        closed_ = true;
    }
    cv_.notify_all();
    if (first && onClose) onClose();
}

// Returns whatever lines exist when the limit runs out, which may be fewer than n or none at all.
std::vector<std::string> FakeClient::WaitForLines(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, limit, [&] { return lines_.size() >= n; });
    return lines_;
}

bool FakeClient::WaitForLineContaining(std::string_view part, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] {
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    });
}

bool FakeClient::Closed() const {
    std::lock_guard lock(m_);
    return closed_;
}

// ---- FakePipeListener ----

void FakePipeListener::Push(std::shared_ptr<FakeClient> client) {
    {
        std::lock_guard lock(m_);
        pending_.push_back(std::move(client));
    }
    m_.NotifyAll();
}

// A queued client is returned whenever one is waiting, even after stop was requested. With none
// queued, a stop request gives Stopped ahead of a raised wake signal or a passed deadline, which
// give Woken. The WakeOn objects tie the stop token and the optional wake signal to m_ for the
// whole call, so either can end WaitUntil early.
Runtime::IPipeListener::AcceptResult FakePipeListener::Accept(const Runtime::StopToken& stop, Runtime::Signal* wake,
                                                             std::chrono::steady_clock::time_point until) {
    using Status = AcceptResult::Status;
    Runtime::WaitPointWaker waker(m_);
    Runtime::WakeOn onStop(stop.Wakeups(), waker);
    Runtime::WakeOn onWake(wake, waker);
    std::unique_lock lock(m_);
    while (pending_.empty()) {
        if (stop.stop_requested()) return AcceptResult{Status::Stopped, nullptr, {}};
        if ((wake != nullptr && wake->Raised()) || std::chrono::steady_clock::now() >= until)
            return AcceptResult{Status::Woken, nullptr, {}};
        m_.WaitUntil(lock, until);
    }
    std::shared_ptr<FakeClient> next = std::move(pending_.front());
    pending_.pop_front();
    return AcceptResult{Status::Connected, std::move(next), {}};
}

// ---- FakeDaemonSystem ----

FakeDaemonSystem::FakeDaemonSystem() {
    primary = desktop.AddMonitor("\\\\.\\DISPLAY1", RectI{0, 0, 1920, 1080}, RectI{0, 0, 1920, 1040}, true);
    // The calls of start-up into the desktop join the journal; the loop's own
    // calls are many and stay out of it.
    desktop.OnCall = [this](std::string_view call) {
        if (call == "FocusInit" || call == "LoadConfig") Record(std::string(call));
    };
    pipe.onClose = [this] { Record("pipe-closed"); };
    pipe.onClaim = [this] { Record("pipe-claimed"); };
    // A fixed time of day keeps log lines repeatable, and every log line goes through Emit as a
    // non-error line.
    Runtime::SetLogTimeSource([] { return Runtime::TimeOfDay{12, 34, 56, 789}; });
    Runtime::SetLogSink([this](std::string_view line) { Emit(false, line); });
}

// Clears both global hooks so neither still refers to this object after it is destroyed.
FakeDaemonSystem::~FakeDaemonSystem() {
    Runtime::SetLogSink({});
    Runtime::SetLogTimeSource({});
}

// Lines go to the log file while it is open and to the console otherwise. outLines_ counts each
// non-error line either way, and WaitForOutLines waits on that count.
void FakeDaemonSystem::Emit(bool error, std::string_view line) {
    {
        std::lock_guard lock(m_);
        if (logOpen_) log_.emplace_back(line);
        else (error ? consoleErr_ : consoleOut_).emplace_back(line);
        if (!error) ++outLines_;
    }
    changed_.notify_all();
}

void FakeDaemonSystem::Record(std::string entry) {
    std::lock_guard lock(m_);
    journal_.push_back(std::move(entry));
}

std::vector<std::string> FakeDaemonSystem::ConsoleOut() const {
    std::lock_guard lock(m_);
    return consoleOut_;
}
std::vector<std::string> FakeDaemonSystem::ConsoleErr() const {
    std::lock_guard lock(m_);
    return consoleErr_;
}
std::vector<std::string> FakeDaemonSystem::LogFile() const {
    std::lock_guard lock(m_);
    return log_;
}
bool FakeDaemonSystem::LogEverOpened() const {
    std::lock_guard lock(m_);
    return logEverOpened_;
}
std::vector<std::string> FakeDaemonSystem::Journal() const {
    std::lock_guard lock(m_);
    return journal_;
}
std::size_t FakeDaemonSystem::CountOf(std::string_view entry) const {
    std::lock_guard lock(m_);
    return static_cast<std::size_t>(std::count(journal_.begin(), journal_.end(), entry));
}
// Gives std::string::npos when the entry was never recorded.
std::size_t FakeDaemonSystem::IndexOf(std::string_view entry) const {
    std::lock_guard lock(m_);
    auto it = std::find(journal_.begin(), journal_.end(), entry);
    return it == journal_.end() ? std::string::npos : static_cast<std::size_t>(it - journal_.begin());
}
std::set<std::string> FakeDaemonSystem::ThreadNames() const {
    std::lock_guard lock(m_);
    return threadNames_;
}
Runtime::RawEventQueue* FakeDaemonSystem::RawQueue() const {
    std::lock_guard lock(m_);
    return raw_;
}

Runtime::RawEventQueue* FakeDaemonSystem::WaitForRawQueue(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    changed_.wait_for(lock, limit, [&] { return raw_ != nullptr; });
    return raw_;
}

bool FakeDaemonSystem::WaitForOutLines(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, limit, [&] { return outLines_ >= n; });
}

// Runs the stored handler on a fresh thread and waits for it; ctrlLock_ keeps this from
// overlapping SetCtrlCHandler replacing the handler.
void FakeDaemonSystem::PressCtrlC() {
    std::thread console([this] {
        std::lock_guard lock(ctrlLock_);
        Record("ctrl-c");
        if (onCtrlC_) onCtrlC_();
    });
    console.join();
}

void FakeDaemonSystem::WriteErr(std::string_view line) { Emit(true, line); }

void FakeDaemonSystem::SetDpiAwareness() { Record("dpi"); }

void FakeDaemonSystem::SetCtrlCHandler(std::function<void()> onCtrlC) {
    // Journals first, through Record, which takes m_, a different lock from ctrlLock_.
    Record(onCtrlC ? "ctrl-handler-set" : "ctrl-handler-cleared");
    std::lock_guard lock(ctrlLock_);
    onCtrlC_ = std::move(onCtrlC);
}

// The test fields pick the outcome: a failure message makes it throw, guardHeldElsewhere makes it
// return null, and otherwise a FakeGuard is issued. Each path leaves its own journal entry.
std::unique_ptr<Runtime::IInstanceGuard> FakeDaemonSystem::TryAcquireInstanceGuard() {
    if (guardOpenFailure) {
        Record("guard-failed");
        throw std::runtime_error(*guardOpenFailure);
    }
    if (guardHeldElsewhere) {
        Record("guard-busy");
        return nullptr;
    }
    Record("guard-taken");
    return std::make_unique<FakeGuard>(*this);
}

// Record locks m_ itself, so it runs before this function takes m_.
void FakeDaemonSystem::OpenLog() {
    if (logOpenFailure) {
        Record("log-failed");
        throw std::runtime_error(*logOpenFailure);
    }
    Record("log-opened");
    std::lock_guard lock(m_);
    logOpen_ = true;
    logEverOpened_ = true;
    log_.clear();  // created anew
}

void FakeDaemonSystem::CloseLog() {
    Record("log-closed");
    std::lock_guard lock(m_);
    logOpen_ = false;
}

// Case-insensitive match against runningImages.
bool FakeDaemonSystem::IsProcessRunning(std::string_view imageName) {
    Record("process-lookup " + std::string(imageName));
    return std::any_of(runningImages.begin(), runningImages.end(),
                       [&](const std::string& image) { return Lower(image) == Lower(imageName); });
}

// The queue pointer is published under m_, and callers blocked in WaitForRawQueue are then woken.
void FakeDaemonSystem::StartEventListener(Runtime::RawEventQueue& queue) {
    if (failListener == "event") {
        Record("event-listener-failed");
        throw std::runtime_error("cannot start the window-event thread");
    }
    Record("event-listener-started");
    {
        std::lock_guard lock(m_);
        raw_ = &queue;
    }
    changed_.notify_all();
}

void FakeDaemonSystem::StopEventListener() {
    Record("event-listener-stopped");
    // The hook thread ends its queue when it leaves its loop.
    if (Runtime::RawEventQueue* q = RawQueue()) q->Complete();
}

void FakeDaemonSystem::StartDisplayListener(Runtime::Inbox&) {
    if (failListener == "display") {
        Record("display-listener-failed");
        throw std::runtime_error("cannot start the display thread");
    }
    Record("display-listener-started");
    // duringStartUp lets a test act at this point, after the display listener is journalled as
    // started.
    if (duringStartUp) duringStartUp();
}

void FakeDaemonSystem::StopDisplayListener() { Record("display-listener-stopped"); }

// Always reports success and ignores the timeout.
bool FakeDaemonSystem::WaitForListeners(std::chrono::milliseconds) {
    Record("listeners-joined");
    return true;
}

bool FakeDaemonSystem::FileExists(const std::string& path) {
    Record("exists " + path);
    return configFileExists;
}

// body runs on a new thread while alongside runs on the caller's thread. The loop thread is joined
// before an exception from alongside is rethrown, because destroying a joinable std::thread calls
// std::terminate.
void FakeDaemonSystem::RunOnLoopThread(const std::function<void()>& body, const std::function<void()>& alongside) {
    Record("loop-thread");
    std::thread loop(body);
    try {
        alongside();
    } catch (...) {
        loop.join();
        throw;
    }
    loop.join();
}

// The name is recorded before a refusal is thrown, so ThreadNames includes refused names too.
void FakeDaemonSystem::NameCurrentThread(std::string_view name) {
    {
        std::lock_guard lock(m_);
        threadNames_.emplace(name);
    }
    if (failThreadNamed && *failThreadNamed == name) throw std::runtime_error("thread refused");
}

// Only journals the duration; no time passes.
void FakeDaemonSystem::Sleep(std::chrono::milliseconds duration) {
    Record("sleep " + std::to_string(duration.count()));
}

// ---- DaemonProcess ----

DaemonProcess::DaemonProcess(FakeDaemonSystem& system, std::vector<std::string> args)
    : system_(system), thread_([this, args = std::move(args)] {
          // Main runs on thread_; its exit code is stored under m_ and WaitForExit is woken.
          const int code = Program::Main(args, system_);
          {
              std::lock_guard lock(m_);
              code_ = code;
          }
          cv_.notify_all();
      }) {}

DaemonProcess::~DaemonProcess() {
    // A zero wait checks whether Main has returned; if it has not, a simulated Ctrl-C is sent
    // before the thread is joined.
    if (!WaitForExit(0ms)) system_.PressCtrlC();
    thread_.join();
}

// Gives nullopt if Main has not returned within the limit.
std::optional<int> DaemonProcess::WaitForExit(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, limit, [&] { return code_.has_value(); });
    return code_;
}

// Sends one JSON-encoded request through a new client and parses the first written line as the
// reply. Gives nullopt if no line arrives in time; otherwise it gives whatever value ReadReply
// yields.
std::optional<Protocol::CommandReply> Ask(FakeDaemonSystem& system, std::string cmd, std::optional<std::string> arg) {
    auto client = std::make_shared<FakeClient>(
        Protocol::ProtocolJsonContext::Write(Protocol::CommandRequest{std::move(cmd), std::move(arg)}));
    system.pipe.Push(client);
    const std::vector<std::string> lines = client->WaitForLines(1);
    if (lines.empty()) return std::nullopt;
    auto read = Protocol::ProtocolJsonContext::ReadReply(lines.front());
    return read.value;
}

}  // namespace Sorvan::Testing
