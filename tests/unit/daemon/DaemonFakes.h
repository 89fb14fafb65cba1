#pragma once
// sorvand's start-up against an in-memory operating system: the console and
// the log file as lists of lines, a journal of every system call in the order
// it came, the in-memory desktop, and pipe clients the test drives.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Sorvan.Protocol/Records.h"
#include "Sorvan/Runtime/DaemonSystem.h"
#include "Sorvan/Runtime/StopWait.h"
#include "Sorvan/Runtime/WaitPoint.h"
#include "support/MemoryDesktop.h"

namespace Sorvan::Testing {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds Deadline = 10s;
// Runtime lines carry this stamp in these tests.
inline constexpr std::string_view Stamp = "12:34:56.789 ";

// One pipe client: its request line is sent at once; the server's lines are kept.
class FakeClient final : public Runtime::ILineConnection {
public:
    explicit FakeClient(std::string requestLine) : request_(std::move(requestLine)) {}

    Runtime::ReadLineResult ReadLine(std::chrono::milliseconds, const Runtime::StopToken&, std::size_t) override;
    std::optional<std::string> WriteLine(std::string_view line, std::chrono::milliseconds) override;
    void Close() override;

    // Waits until the server wrote at least n lines; all lines so far.
    std::vector<std::string> WaitForLines(std::size_t n, std::chrono::milliseconds limit = Deadline);
    // Waits until a line with this text inside arrived.
    bool WaitForLineContaining(std::string_view part, std::chrono::milliseconds limit = Deadline);
    bool Closed() const;
    std::function<void()> onClose;  // at its first close

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::string request_;
    bool requestTaken_ = false;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

// Hands out the clients the test pushes, in order; waits for more until
// stop, a raise of the wake signal or the time given.
class FakePipeListener final : public Runtime::IPipeListener {
public:
    void Push(std::shared_ptr<FakeClient> client);
    AcceptResult Accept(const Runtime::StopToken& stop, Runtime::Signal* wake,
                        std::chrono::steady_clock::time_point until) override;
    // As the real listener: closing a closed one does nothing.
    void Close() override {
        if (closed_.exchange(true)) return;
        if (onClose) onClose();
    }
    // As the real listener: throws when another program holds the name.
    void Claim() override {
        if (claimFailure) throw std::runtime_error(*claimFailure);
        if (onClaim) onClaim();
    }
    std::function<void()> onClose;
    std::function<void()> onClaim;
    std::optional<std::string> claimFailure;

private:
    Runtime::WaitPoint m_;
    std::atomic<bool> closed_{false};
    std::deque<std::shared_ptr<FakeClient>> pending_;
};

class FakeDaemonSystem final : public Runtime::IDaemonSystem {
public:
    FakeDaemonSystem();  // one 1920x1080 primary display (work area 1920x1040); log lines captured
    ~FakeDaemonSystem() override;

    MemoryDesktop desktop;
    MonitorHandle primary = 0;
    FakePipeListener pipe;

    // ---- the situation, set before the run ----
    bool guardHeldElsewhere = false;
    std::optional<std::string> guardOpenFailure;
    std::optional<std::string> logOpenFailure;
    std::set<std::string> runningImages;  // image names, compared ignoring case
    bool configFileExists = false;
    // Runs inside StartDisplayListener (start-up, before the loop runs).
    std::function<void()> duringStartUp;
    // The listener ("event" or "display") whose thread cannot be started:
    // its start throws, as the Windows system does then.
    std::optional<std::string> failListener;
    // NameCurrentThread throws for this thread name.
    std::optional<std::string> failThreadNamed;

    // ---- what the process showed ----
    std::vector<std::string> ConsoleOut() const;
    std::vector<std::string> ConsoleErr() const;
    std::vector<std::string> LogFile() const;
    bool LogEverOpened() const;

    // ---- what it asked for, in order ----
    std::vector<std::string> Journal() const;
    std::size_t CountOf(std::string_view entry) const;
    // Position of the first entry equal to `entry`; npos when absent.
    std::size_t IndexOf(std::string_view entry) const;
    std::set<std::string> ThreadNames() const;

    // Ctrl+C as the console delivers it: on a thread of its own.
    void PressCtrlC();
    // The raw-event queue the event listener writes, once started.
    Runtime::RawEventQueue* RawQueue() const;
    // Waits until the event listener was started; its queue, or none at the deadline.
    Runtime::RawEventQueue* WaitForRawQueue(std::chrono::milliseconds limit = Deadline);
    // Waits until standard output (the console, or the log while it is
    // open) has had at least n lines.
    bool WaitForOutLines(std::size_t n, std::chrono::milliseconds limit = Deadline);

    // ---- IDaemonSystem ----
    void WriteErr(std::string_view line) override;
    void SetDpiAwareness() override;
    void SetCtrlCHandler(std::function<void()> onCtrlC) override;
    std::unique_ptr<Runtime::IInstanceGuard> TryAcquireInstanceGuard() override;
    void OpenLog() override;
    void CloseLog() override;
    bool IsProcessRunning(std::string_view imageName) override;
    void StartEventListener(Runtime::RawEventQueue& queue) override;
    void StopEventListener() override;
    void StartDisplayListener(Runtime::Inbox& inbox) override;
    void StopDisplayListener() override;
    bool WaitForListeners(std::chrono::milliseconds timeout) override;
    Runtime::IPipeListener& PipeListener() override { return pipe; }
    Runtime::Platform DesktopPlatform() override { return desktop.Platform(); }
    bool FileExists(const std::string& path) override;
    void RunOnLoopThread(const std::function<void()>& body, const std::function<void()>& alongside) override;
    void NameCurrentThread(std::string_view name) override;
    void Sleep(std::chrono::milliseconds duration) override;

    void Record(std::string entry);

private:
    // Standard output or error: the log while it is open, else the console.
    void Emit(bool error, std::string_view line);

    mutable std::mutex m_;
    std::condition_variable changed_;  // an output line or the event listener's start
    std::size_t outLines_ = 0;
    std::vector<std::string> journal_;
    std::vector<std::string> consoleOut_, consoleErr_, log_;
    bool logOpen_ = false;
    bool logEverOpened_ = false;
    std::set<std::string> threadNames_;
    Runtime::RawEventQueue* raw_ = nullptr;

    std::mutex ctrlLock_;
    std::function<void()> onCtrlC_;
};

// Runs Main on a thread of its own, as the process's main thread would.
class DaemonProcess {
public:
    DaemonProcess(FakeDaemonSystem& system, std::vector<std::string> args);
    ~DaemonProcess();  // joins; a test that failed early still ends the run
    // Waits for Main to return; its exit code, or none at the deadline.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit = Deadline);

private:
    FakeDaemonSystem& system_;
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<int> code_;
    std::thread thread_;
};

// Sends one request and waits for the reply line, parsed.
std::optional<Protocol::CommandReply> Ask(FakeDaemonSystem& system, std::string cmd,
                                          std::optional<std::string> arg = std::nullopt);

}  // namespace Sorvan::Testing
