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
    enum class Status { Line, End, Failed };
    Status status = Status::Failed;
    std::string line;   // Status::Line: UTF-8, without its line end
    std::string error;  // Status::Failed: the failure's text
};

// The process at the server's end of a connection, held so that its id stays
// its own while the client waits for it to end.
class IServerProcess {
public:
    virtual ~IServerProcess() = default;
    virtual std::uint32_t Id() const = 0;
    // True once it has ended; waits at most `limit` for that.
    virtual bool WaitForExit(std::chrono::milliseconds limit) = 0;
};

// One open connection; released (closed) by its destructor.
class IClientConnection {
public:
    virtual ~IClientConnection() = default;
    // Writes line + CR LF; empty optional on success, else the failure's text.
    virtual std::optional<std::string> WriteLine(std::string_view line) = 0;
    // Blocks until a whole line, the end of the stream or a failure.
    virtual ClientReadResult ReadLine() = 0;
    // The server's process; none when the system cannot tell or lets no
    // one wait for it.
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
    enum class Outcome { Connected, Absent, Busy, Failed };
    Outcome outcome = Outcome::Failed;
    std::unique_ptr<IClientConnection> connection;
};

inline constexpr std::chrono::milliseconds ConnectBudget{2000};
inline constexpr std::chrono::milliseconds ConnectSpin{10};

// Tries until the pipe opens or the budget has passed since the first try: a
// missing pipe is tried again after a short spin, a busy one after waiting for
// a free instance (at most for the time left); any other failure ends at once.
// After the budget, the pipe's existence tells busy from absent.
ConnectResult Connect(IPipeEndpoint& pipe, IClientClock& clock, std::chrono::milliseconds budget = ConnectBudget);

}  // namespace Sorvan::Cli
