#pragma once
// The daemon's end of the pipe: accepts clients, reads one request line from
// each, hands "subscribe" connections to the EventHub and every other request
// to the window-manager loop as a Command message, and writes the reply line.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Sorvan.Protocol/Records.h"
#include "Sorvan/Runtime/EventHub.h"
#include "Sorvan/Runtime/LineConnection.h"
#include "Sorvan/Runtime/StopWait.h"
#include "Sorvan/Runtime/TaskPool.h"
#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Runtime {

struct IpcLimits {
    std::chrono::milliseconds ReadTimeout{5000};      // for the request line
    std::chrono::milliseconds ReplyTimeout{5000};     // for the loop to take the command
    // For the client to read the reply or the "subscribed" acknowledgement: a
    // pipe write completes only once the client has read it. A stop ends the
    // wait at once, but for the answer to "stop".
    std::chrono::milliseconds WriteTimeout{5000};
    std::chrono::milliseconds AcceptRetryPause{250};  // after a failed accept
    std::size_t MaxRequestBytes = 64 * 1024;
};

// Each connection is served by a task of `pool`, which must end (its tasks
// stopped) before the server goes.
class IpcServer {
public:
    using Clock = std::chrono::steady_clock;

    IpcServer(Inbox& inbox, EventHub& hub, IPipeListener& listener, TaskPool& pool, IpcLimits limits = {});
    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;

    // The accept loop: passes until stop, then Close.
    void Run(const StopToken& stop);
    // One pass: waits for the next client until one connects, stop is
    // requested, `wake` is raised or `until` passes, and hands a client to a
    // task. After a failed accept the next passes first wait out the pause.
    void AcceptOnce(const StopToken& stop, Signal* wake, Clock::time_point until);
    // Stops listening: the waiting instance is closed, so the pipe is gone
    // once the connections are.
    void Close();
    // Serves one connection to its end; never throws.
    void HandleConnection(ConnectionPtr connection, const StopToken& stop);
    // Posts the command and waits for the loop's reply; none only when stop was
    // requested. A command still pending after ReplyTimeout is given up and
    // answered "daemon busy (timeout)"; one the loop has begun is awaited.
    std::optional<Protocol::CommandReply> Dispatch(Protocol::CommandRequest request, const StopToken& stop);

    static void Log(std::string_view message);

    // The answer to a subscriber that would take the instance commands need.
    static constexpr std::string_view TooManySubscribers =
        "too many subscribers — at most 7 at a time, so that commands always get through";

private:
    Inbox& inbox_;
    EventHub& hub_;
    IPipeListener& listener_;
    TaskPool& pool_;
    const IpcLimits limits_;
    // The accept loop's own thread only:
    std::optional<Clock::time_point> retryAt_;
    std::optional<std::string> failing_;  // the failure of the streak under way, logged once
};

}  // namespace Sorvan::Runtime
