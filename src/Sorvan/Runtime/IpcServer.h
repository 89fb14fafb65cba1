#pragma once
// The daemon's end of the pipe: accepts clients, reads one request line from
// each, hands "subscribe" connections to the EventHub and every other request
// to the window-manager loop as a Command message, and writes the reply line.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

#include "Sorvan.Protocol/Records.h"
#include "Sorvan/Runtime/EventHub.h"
#include "Sorvan/Runtime/LineConnection.h"
#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Runtime {

struct IpcLimits {
    std::chrono::milliseconds ReadTimeout{5000};       // for the request line
    std::chrono::milliseconds ReplyTimeout{5000};      // for the loop to take the command
    std::chrono::milliseconds WriteTimeout{2000};      // for writing one reply line
    std::chrono::milliseconds AcceptRetryPause{250};   // after a failed accept
    std::size_t MaxRequestBytes = 64 * 1024;
};

class IpcServer {
public:
    IpcServer(Inbox& inbox, EventHub& hub, IPipeListener& listener, IpcLimits limits = {});
    ~IpcServer();  // joins connection threads still running
    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;

    // The accept loop. Each connection is served on a thread of its own; Run
    // returns after stop once every connection thread has ended.
    void Run(std::stop_token stop);
    // Serves one connection to its end; never throws.
    void HandleConnection(ConnectionPtr connection, std::stop_token stop);
    // Posts the command and waits for the loop's reply; none only when stop was
    // requested. A command still pending after ReplyTimeout is given up and
    // answered "daemon busy (timeout)"; one the loop has begun is awaited.
    std::optional<Protocol::CommandReply> Dispatch(Protocol::CommandRequest request, std::stop_token stop);

    static void Log(std::string_view message);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void StartWorker(ConnectionPtr connection, std::stop_token stop);
    void JoinFinishedWorkers();
    void JoinAllWorkers();

    Inbox& inbox_;
    EventHub& hub_;
    IPipeListener& listener_;
    const IpcLimits limits_;

    std::mutex workersLock_;
    std::list<Worker> workers_;
};

}  // namespace Sorvan::Runtime
