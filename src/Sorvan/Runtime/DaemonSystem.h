#pragma once
// What sorvand's start-up needs from the operating system, one operation per
// step, so that the start-up sequence itself is portable. Win32/Adapters
// implements it for the real program; the tests use an in-memory one.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Sorvan/Config/SorvanConfig.h"
#include "Sorvan/Runtime/LineConnection.h"
#include "Sorvan/Runtime/Platform.h"
#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Runtime {

// The held single-instance guard. Destroying it closes it; a guard that was
// not released first stays taken until the process ends.
class IInstanceGuard {
public:
    virtual ~IInstanceGuard() = default;
    virtual void Release() = 0;
};

class IDaemonSystem {
public:
    virtual ~IDaemonSystem() = default;

    // One whole line on standard error (the line end is added).
    virtual void WriteErr(std::string_view line) = 0;
    // Per-monitor DPI awareness, version 2; the outcome does not matter.
    virtual void SetDpiAwareness() = 0;
    // Ctrl+C no longer ends the process; onCtrlC runs instead, on a thread of
    // the console. An empty function makes Ctrl+C do nothing. Once this call
    // returns, no earlier function runs any more.
    virtual void SetCtrlCHandler(std::function<void()> onCtrlC) = 0;
    // Takes the guard without waiting; none when another instance holds it.
    // Throws when the guard cannot be opened at all.
    virtual std::unique_ptr<IInstanceGuard> TryAcquireInstanceGuard() = 0;
    // Creates the log file anew and sends standard output and standard error
    // to it. Throws when that is impossible.
    virtual void OpenLog() = 0;
    // Standard output and error go back where they went before; the file is
    // closed. Harmless when no log is open.
    virtual void CloseLog() = 0;
    // Whether a process with this image name (compared ignoring case) runs.
    virtual bool IsProcessRunning(std::string_view imageName) = 0;

    // The listener threads; each throws when its thread cannot be started.
    virtual void StartEventListener(RawEventQueue& queue) = 0;
    virtual void StopEventListener() = 0;  // any thread; repeating it is harmless
    virtual void StartDisplayListener(Inbox& inbox) = 0;
    virtual void StopDisplayListener() = 0;
    // True when both listener threads have ended (or never ran) within the time-out.
    virtual bool WaitForListeners(std::chrono::milliseconds timeout) = 0;

    virtual IPipeListener& PipeListener() = 0;
    virtual Platform DesktopPlatform() = 0;
    virtual bool FileExists(const std::string& path) = 0;

    // Runs body on a thread of its own whose stack is large enough for the
    // window-manager loop (regular expressions recurse) and, meanwhile,
    // `alongside` on the calling thread; returns once both have returned.
    // Throws, running neither, when that thread cannot be started. When
    // either throws, the exception leaves here once both have returned
    // (alongside's first), so body must end without alongside's help.
    virtual void RunOnLoopThread(const std::function<void()>& body, const std::function<void()>& alongside) = 0;
    virtual void NameCurrentThread(std::string_view name) = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The configuration as "reload" and start-up read it: the default path.
class DaemonConfigSource final : public IConfigSource {
public:
    Config::SorvanConfig Load(std::optional<std::string>& problems) override;
};

// One attempt to open a file, and the outcome that decides whether to retry.
struct OpenAttempt {
    enum class Status { Opened, Held, Failed };  // Held: another handle keeps it
    Status status = Status::Failed;
    std::string error;  // for Held and Failed
};

// Opens with `attempt`; while the file is held by someone else, tries again
// every `interval` until `limit` has passed (counted in intervals, so a slow
// attempt does not shorten the wait). The last outcome is returned.
OpenAttempt OpenWithRetry(const std::function<OpenAttempt()>& attempt,
                          const std::function<void(std::chrono::milliseconds)>& sleep,
                          std::chrono::milliseconds interval = std::chrono::milliseconds(50),
                          std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

}  // namespace Sorvan::Runtime
