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
using Clock = std::chrono::steady_clock;

constexpr std::string_view CannotReach = "sorvan: cannot reach sorvand — is the daemon running?";
constexpr std::string_view Busy = "sorvan: daemon is busy with another client — try again";
constexpr std::string_view ClosedWithoutReply = "sorvan: daemon closed the pipe without replying";
constexpr std::string_view ConnectionLost = "sorvan: connection lost — ";
constexpr std::string_view CutShort = "the reply ended in mid-line";
constexpr std::string_view StreamCut = "sorvan: the stream ended in mid-line — its unfinished line was dropped";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// File names compare without regard to ASCII letter case, as Windows does
// for the names it has.
bool SameFileName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::chrono::milliseconds Left(Clock::time_point deadline, IClientClock& clock) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.Now());
    return std::max(left, std::chrono::milliseconds(0));
}

std::string Pid(std::uint32_t id) { return std::to_string(id); }

// The line for a reply that did not come within the limit.
std::string NoReplyLine(const IServerProcess* server) {
    return "sorvan: sorvand" + (server != nullptr ? " (pid " + Pid(server->Id()) + ")" : std::string()) +
           " has not replied within " + std::string(ReplyLimitText);
}

// One exchange on an open connection: the request, then its reply line
// within ReplyLimit. None after a failure, whose line has been written.
std::optional<std::string> Exchange(IClientConnection& connection, const CommandRequest& request,
                                    const IServerProcess* server, ClientContext& context) {
    IConsole& console = context.console;
    const Clock::time_point deadline = context.clock.Now() + ReplyLimit;
    if (server != nullptr) server->PassForeground();  // before the daemon can act on the request
    const ClientWriteResult written = connection.WriteLine(ProtocolJsonContext::Write(request), ReplyLimit);
    switch (written.status) {
        case ClientWriteResult::Status::Written: break;
        case ClientWriteResult::Status::TimedOut:
            console.ErrLine(NoReplyLine(server));
            return std::nullopt;
        case ClientWriteResult::Status::Failed:
            console.ErrLine(std::string(ConnectionLost) + written.error);
            return std::nullopt;
    }
    ClientReadResult read = connection.ReadLine(Left(deadline, context.clock));
    switch (read.status) {
        case ClientReadResult::Status::Line: return std::move(read.line);
        case ClientReadResult::Status::End: console.ErrLine(ClosedWithoutReply); break;
        case ClientReadResult::Status::Unfinished: console.ErrLine(std::string(ConnectionLost) + std::string(CutShort)); break;
        case ClientReadResult::Status::TimedOut: console.ErrLine(NoReplyLine(server)); break;
        case ClientReadResult::Status::Failed: console.ErrLine(std::string(ConnectionLost) + read.error); break;
    }
    return std::nullopt;
}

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
            case IPipeEndpoint::OpenStatus::Opened: {
                // Whoever owns the name can answer: only the daemon's own
                // program is trusted with a command.
                ConnectResult result;
                result.server = attempt.connection->ServerProcess();
                const std::optional<std::string> image = result.server ? result.server->Image() : std::nullopt;
                if (!image) {
                    result.outcome = ConnectResult::Outcome::Unknown;
                } else if (!SameFileName(BaseName(*image), pipe.ServerImage())) {
                    result.outcome = ConnectResult::Outcome::Foreign;
                } else {
                    result.outcome = ConnectResult::Outcome::Connected;
                    result.connection = std::move(attempt.connection);
                }
                return result;
            }
            case IPipeEndpoint::OpenStatus::Failed:
                return {ConnectResult::Outcome::Failed, nullptr, nullptr};
            case IPipeEndpoint::OpenStatus::NotFound:
            case IPipeEndpoint::OpenStatus::Busy: {
                const auto now = clock.Now();
                if (now >= deadline) {
                    return {pipe.Exists() ? ConnectResult::Outcome::Busy : ConnectResult::Outcome::Absent, nullptr,
                            nullptr};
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

std::string HolderLine(const ConnectResult& result, const IPipeEndpoint& pipe) {
    const std::string pid = result.server ? " (pid " + Pid(result.server->Id()) + ")" : std::string();
    if (result.outcome == ConnectResult::Outcome::Foreign) {
        const std::string image(BaseName(result.server->Image().value_or("")));
        return "sorvan: " + pipe.PathText() + " is held by " + image + pid + ", not by sorvand";
    }
    return "sorvan: cannot tell which program holds " + pipe.PathText() + pid;
}

std::optional<CommandReply> Program::Send(const CommandRequest& request, ClientContext& context,
                                         std::unique_ptr<IServerProcess>* server) {
    IConsole& console = context.console;
    ConnectResult connected = Connect(context.pipe, context.clock);
    switch (connected.outcome) {
        case ConnectResult::Outcome::Connected: break;
        case ConnectResult::Outcome::Foreign:
        case ConnectResult::Outcome::Unknown:
            console.ErrLine(HolderLine(connected, context.pipe));
            return std::nullopt;
        case ConnectResult::Outcome::Busy:
            console.ErrLine(Busy);
            return std::nullopt;
        case ConnectResult::Outcome::Absent:
        case ConnectResult::Outcome::Failed:
            console.ErrLine(CannotReach);
            return std::nullopt;
    }
    std::optional<std::string> line = Exchange(*connected.connection, request, connected.server.get(), context);
    if (!line) return std::nullopt;
    Protocol::ReadResult<CommandReply> parsed = ProtocolJsonContext::ReadReply(*line);
    if (parsed.status == Protocol::ReadResult<CommandReply>::Status::Record) {
        // Held from before the request: once the daemon has acted on it,
        // its id may belong to another program.
        if (server != nullptr) *server = std::move(connected.server);
        return std::move(parsed.value);
    }
    // Not a reply at all: still a failure of the exchange, told like the others.
    console.ErrLine("sorvan: unreadable reply — " +
                    (parsed.status == Protocol::ReadResult<CommandReply>::Status::Null ? std::string("null")
                                                                                        : parsed.error));
    return std::nullopt;
}

int Program::Subscribe(ClientContext& context) {
    IConsole& console = context.console;
    ConnectResult connected = Connect(context.pipe, context.clock);
    switch (connected.outcome) {
        case ConnectResult::Outcome::Connected: break;
        case ConnectResult::Outcome::Foreign:
        case ConnectResult::Outcome::Unknown:
            console.ErrLine(HolderLine(connected, context.pipe));
            return 1;
        default:
            console.ErrLine(CannotReach);
            return 1;
    }
    IClientConnection& connection = *connected.connection;
    // Until the acknowledgement has been read there is no subscription, so a
    // broken exchange is a failure, told like Send's.
    const std::optional<std::string> ack =
        Exchange(connection, CommandRequest{"subscribe", std::nullopt}, connected.server.get(), context);
    if (!ack) return 1;
    // A refusal (too many subscribers, say) is said; any other first line is
    // the acknowledgement and is dropped unread.
    const Protocol::ReadResult<CommandReply> reply = ProtocolJsonContext::ReadReply(*ack);
    if (reply.status == Protocol::ReadResult<CommandReply>::Status::Record && !reply.value->Ok) {
        console.ErrLine("sorvan: " + reply.value->Error.value_or(""));
        return 1;
    }
    // Every later line passes through; a break from here on is the stream's
    // quiet end, but for a line it cut short.
    while (true) {
        ClientReadResult read = connection.ReadLine(NoLimit);
        if (read.status == ClientReadResult::Status::Unfinished) {
            console.ErrLine(StreamCut);
            return 1;
        }
        if (read.status != ClientReadResult::Status::Line) return 0;
        // Nobody reads the stream any more (a closed pipe): end it, which also
        // frees the daemon's pipe instance.
        if (!console.OutLine(read.line)) return 0;
    }
}

}  // namespace Sorvan::Cli
