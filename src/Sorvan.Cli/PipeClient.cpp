#include "Sorvan.Cli/PipeClient.h"

#include <algorithm>
#include <thread>

#include "Sorvan.Cli/Program.h"
#include "Sorvan.Protocol/ProtocolJson.h"

namespace Sorvan::Cli {
namespace {

using Protocol::CommandReply;
using Protocol::CommandRequest;
using Protocol::ProtocolJsonContext;

constexpr std::string_view CannotReach = "sorvan: cannot reach sorvand — is the daemon running?";
constexpr std::string_view Busy = "sorvan: daemon is busy with another client — try again";
constexpr std::string_view ClosedWithoutReply = "sorvan: daemon closed the pipe without replying";
constexpr std::string_view ConnectionLost = "sorvan: connection lost — ";

}  // namespace

std::chrono::steady_clock::time_point SteadyClientClock::Now() { return std::chrono::steady_clock::now(); }

void SteadyClientClock::Sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

ConnectResult Connect(IPipeEndpoint& pipe, IClientClock& clock, std::chrono::milliseconds budget) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto deadline = clock.Now() + budget;
    while (true) {
        IPipeEndpoint::OpenAttempt attempt = pipe.TryOpen();
        switch (attempt.status) {
            case IPipeEndpoint::OpenStatus::Opened:
                return {ConnectResult::Outcome::Connected, std::move(attempt.connection)};
            case IPipeEndpoint::OpenStatus::Failed:
                return {ConnectResult::Outcome::Failed, nullptr};
            case IPipeEndpoint::OpenStatus::NotFound:
            case IPipeEndpoint::OpenStatus::Busy: {
                const auto now = clock.Now();
                if (now >= deadline) {
                    return {pipe.Exists() ? ConnectResult::Outcome::Busy : ConnectResult::Outcome::Absent, nullptr};
                }
                // Round up so that less than a millisecond left is still a wait.
                auto left = duration_cast<milliseconds>(deadline - now);
                if (left < deadline - now) left += milliseconds(1);
                if (attempt.status == IPipeEndpoint::OpenStatus::Busy) {
                    pipe.WaitForFreeInstance(left);
                } else {
                    clock.Sleep(std::min(left, ConnectSpin));
                }
                break;
            }
        }
    }
}

std::optional<CommandReply> Program::Send(const CommandRequest& request, ClientContext& context,
                                         std::unique_ptr<IServerProcess>* server) {
    IConsole& console = context.console;
    ConnectResult connected = Connect(context.pipe, context.clock);
    if (connected.outcome != ConnectResult::Outcome::Connected) {
        console.ErrLine(connected.outcome == ConnectResult::Outcome::Busy ? Busy : CannotReach);
        return std::nullopt;
    }
    IClientConnection& connection = *connected.connection;
    // Before the request: once the daemon has acted on it, its id may already
    // belong to another program.
    if (server != nullptr) *server = connection.ServerProcess();
    if (std::optional<std::string> failure = connection.WriteLine(ProtocolJsonContext::Write(request))) {
        console.ErrLine(std::string(ConnectionLost) + *failure);
        return std::nullopt;
    }
    ClientReadResult read = connection.ReadLine();
    if (read.status == ClientReadResult::Status::End) {
        console.ErrLine(ClosedWithoutReply);
        return std::nullopt;
    }
    if (read.status == ClientReadResult::Status::Failed) {
        console.ErrLine(std::string(ConnectionLost) + read.error);
        return std::nullopt;
    }
    Protocol::ReadResult<CommandReply> parsed = ProtocolJsonContext::ReadReply(read.line);
    if (parsed.status == Protocol::ReadResult<CommandReply>::Status::Record) return std::move(parsed.value);
    // Not a reply at all: still a failure of the exchange, told like the others.
    console.ErrLine("sorvan: unreadable reply — " +
                    (parsed.status == Protocol::ReadResult<CommandReply>::Status::Null ? std::string("null")
                                                                                        : parsed.error));
    return std::nullopt;
}

int Program::Subscribe(ClientContext& context) {
    IConsole& console = context.console;
    ConnectResult connected = Connect(context.pipe, context.clock);
    if (connected.outcome != ConnectResult::Outcome::Connected) {
        console.ErrLine(CannotReach);
        return 1;
    }
    IClientConnection& connection = *connected.connection;
    // Until the acknowledgement has been read there is no subscription, so a
    // broken exchange is a failure, told like Send's.
    if (std::optional<std::string> failure =
            connection.WriteLine(ProtocolJsonContext::Write(CommandRequest{"subscribe", std::nullopt}))) {
        console.ErrLine(std::string(ConnectionLost) + *failure);
        return 1;
    }
    ClientReadResult ack = connection.ReadLine();
    if (ack.status == ClientReadResult::Status::End) {
        console.ErrLine(ClosedWithoutReply);
        return 1;
    }
    if (ack.status == ClientReadResult::Status::Failed) {
        console.ErrLine(std::string(ConnectionLost) + ack.error);
        return 1;
    }
    // The acknowledgement is dropped unread; every later line passes through,
    // and a break from here on is the stream's quiet end.
    while (true) {
        ClientReadResult read = connection.ReadLine();
        if (read.status != ClientReadResult::Status::Line) return 0;
        // Nobody reads the stream any more (a closed pipe): end it, which also
        // frees the daemon's pipe instance.
        if (!console.OutLine(read.line)) return 0;
    }
}

}  // namespace Sorvan::Cli
