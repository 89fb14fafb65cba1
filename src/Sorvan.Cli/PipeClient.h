#pragma once
// The client's side of the pipe: opening it with the retry rules, one request
// and its reply (Send), and the notification stream (Subscribe). The Windows
// layer supplies the endpoint and the connection; everything else is here.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Sorvan.Cli/Console.h"
#include "Sorvan.Protocol/Records.h"

namespace Sorvan::Cli {

struct ClientReadResult {
    // Unfinished: the stream ended in mid-line; `line` holds the piece, which
    // is never taken for a line.
    enum class Status { Line, End, Unfinished, TimedOut, Failed };
    Status status = Status::Failed;
    std::string line;   // Status::Line: UTF-8, without its line end
    std::string error;  // Status::Failed: the failure's text
};

struct ClientWriteResult {
    enum class Status { Written, TimedOut, Failed };
    Status status = Status::Failed;
    std::string error;  // Status::Failed: the failure's text
};

// For a read that waits as long as it takes: the lines of a subscription.
inline constexpr std::chrono::milliseconds NoLimit = std::chrono::milliseconds::max();

// The process at the server's end of a connection, held so that its id stays
// its own while the client looks at it or waits for it to end.
class IServerProcess {
public:
    virtual ~IServerProcess() = default;
    virtual std::uint32_t Id() const = 0;
    // The file name of its program ("sorvand.exe"); none when the system
    // does not tell.
    virtual std::optional<std::string> Image() const = 0;
    // True once it has ended; waits at most `limit` for that.
    virtual bool WaitForExit(std::chrono::milliseconds limit) = 0;
    // Passes on this client's right to take the foreground (a client run
    // for a hotkey has it), which a focus command needs in the daemon.
    virtual void PassForeground() const = 0;
};

// One open connection; released (closed) by its destructor. Every wait is
// bounded by its `limit` but for a read given NoLimit.
class IClientConnection {
public:
    virtual ~IClientConnection() = default;
    // Writes line + CR LF: the server has taken it, or not within `limit`.
    virtual ClientWriteResult WriteLine(std::string_view line, std::chrono::milliseconds limit) = 0;
    // Waits for a whole line, the end of the stream, a failure or `limit`.
    virtual ClientReadResult ReadLine(std::chrono::milliseconds limit) = 0;
    // The server's process; none when the system cannot tell its id.
    virtual std::unique_ptr<IServerProcess> ServerProcess() = 0;
};

// The pipe's name on this machine.
class IPipeEndpoint {
public:
    enum class OpenStatus { Opened, NotFound, Busy, Failed };
    struct OpenAttempt {
        OpenStatus status = OpenStatus::Failed;
        std::unique_ptr<IClientConnection> connection;  // Opened
    };
    virtual ~IPipeEndpoint() = default;
    virtual OpenAttempt TryOpen() = 0;
    // Waits at most `limit` for an instance to come free.
    virtual void WaitForFreeInstance(std::chrono::milliseconds limit) = 0;
    // Whether a server of this name exists at all.
    virtual bool Exists() = 0;
    // The pipe's path as messages name it: \\.\pipe\sorvan.
    virtual std::string PathText() const = 0;
    // The program whose pipe this is: a server of another program is not
    // talked to.
    virtual std::string ServerImage() const = 0;
};

class IClientClock {
public:
    virtual ~IClientClock() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
    virtual void Sleep(std::chrono::milliseconds d) = 0;
};

class SteadyClientClock final : public IClientClock {
public:
    std::chrono::steady_clock::time_point Now() override;
    void Sleep(std::chrono::milliseconds d) override;
};

struct ControlContext;

struct ClientContext {
    IConsole& console;
    IPipeEndpoint& pipe;
    IClientClock& clock;
    // Processes and the registry, for "start", "stop" and "autostart".
    ControlContext& control;
};

struct ConnectResult {
    // Foreign: the pipe's server is another program; Unknown: the system does
    // not tell which program it is. Neither is talked to.
    enum class Outcome { Connected, Absent, Busy, Failed, Foreign, Unknown };
    Outcome outcome = Outcome::Failed;
    std::unique_ptr<IClientConnection> connection;  // Connected
    std::unique_ptr<IServerProcess> server;         // Connected, Foreign, and Unknown when its id is known
};

inline constexpr std::chrono::milliseconds ConnectBudget{2000};
inline constexpr std::chrono::milliseconds ConnectSpin{10};
// For one exchange once connected: the request taken and the reply read. A
// daemon answers within its own 5000 ms bounds ("daemon busy (timeout)" at
// worst); one that does not within this is not answering.
inline constexpr std::chrono::milliseconds ReplyLimit{10000};
inline constexpr std::string_view ReplyLimitText = "10 s";

// Tries until the pipe opens or the budget has passed since the first try: a
// missing pipe is tried again after a short spin, a busy one after waiting for
// a free instance (at most for the time left); any other failure ends at once.
// After the budget, the pipe's existence tells busy from absent. An opened
// pipe is kept only when its server is the endpoint's program.
ConnectResult Connect(IPipeEndpoint& pipe, IClientClock& clock, std::chrono::milliseconds budget = ConnectBudget);

// The "sorvan: " line that says who holds the pipe when it is not the daemon
// (Foreign, Unknown).
std::string HolderLine(const ConnectResult& result, const IPipeEndpoint& pipe);

}  // namespace Sorvan::Cli
