#include "Sorvan/Runtime/IpcServer.h"

#include <exception>
#include <string>

#include "Sorvan.Protocol/ProtocolJson.h"
#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Runtime/Reaper.h"

namespace Sorvan::Runtime {
namespace {

using Protocol::CommandReply;
using Protocol::CommandRequest;
using Protocol::ProtocolJsonContext;

}  // namespace

IpcServer::IpcServer(Inbox& inbox, EventHub& hub, IPipeListener& listener, IpcLimits limits)
    : inbox_(inbox), hub_(hub), listener_(listener), limits_(limits) {}

IpcServer::~IpcServer() { JoinAllWorkers(); }

void IpcServer::Log(std::string_view message) { Runtime::Log(message); }

void IpcServer::Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::string failure;
        try {
            IPipeListener::AcceptResult accepted = listener_.Accept(stop);
            if (accepted.connection) {
                ConnectionPtr connection = accepted.connection;
                bool started = false;
                try {
                    StartWorker(std::move(accepted.connection), stop);
                    started = true;
                } catch (const std::exception& e) {
                    // No thread took the connection over: it is still ours to close.
                    connection->Close();
                    failure = e.what();
                }
                if (started) {
                    JoinFinishedWorkers();
                    continue;
                }
            } else if (accepted.cancelled || stop.stop_requested()) {
                break;
            } else {
                failure = accepted.error;
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (stop.stop_requested()) break;
        Log("ipc error: " + failure);
        if (!WaitUntilOrStop(std::chrono::steady_clock::now() + limits_.AcceptRetryPause, stop)) break;
    }
    JoinAllWorkers();
}

void IpcServer::StartWorker(ConnectionPtr connection, std::stop_token stop) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(workersLock_);
    // The list entry exists before the thread, so a thread is never left
    // joinable without an owner.
    Worker& worker = workers_.emplace_back(Worker{std::thread(), done});
    try {
        worker.thread = std::thread([this, connection = std::move(connection), stop, done]() mutable {
            HandleConnection(std::move(connection), stop);
            done->store(true);
        });
    } catch (...) {
        workers_.pop_back();
        throw;
    }
}

void IpcServer::JoinFinishedWorkers() {
    std::list<Worker> finished;
    {
        std::lock_guard lock(workersLock_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto next = std::next(it);
            if (it->done->load()) finished.splice(finished.end(), workers_, it);
            it = next;
        }
    }
    for (Worker& w : finished) w.thread.join();
}

void IpcServer::JoinAllWorkers() {
    std::list<Worker> all;
    {
        std::lock_guard lock(workersLock_);
        all.swap(workers_);
    }
    for (Worker& w : all) w.thread.join();
}

void IpcServer::HandleConnection(ConnectionPtr connection, std::stop_token stop) {
    bool attached = false;
    try {
        const auto write = [&](const CommandReply& reply) {
            std::optional<std::string> failure =
                connection->WriteLine(ProtocolJsonContext::Write(reply), limits_.WriteTimeout);
            if (failure) Log("ipc connection error: " + *failure);
            return !failure;
        };

        ReadLineResult read = connection->ReadLine(limits_.ReadTimeout, stop, limits_.MaxRequestBytes);
        switch (read.status) {
            case ReadLineResult::Status::Line: break;
            case ReadLineResult::Status::TooLong:
                write(CommandReply::Failure("bad request: line too long"));
                break;
            case ReadLineResult::Status::EndOfStream:
            case ReadLineResult::Status::Cancelled:
                break;
            case ReadLineResult::Status::TimedOut:
            case ReadLineResult::Status::Failed:
                if (!stop.stop_requested()) Log("ipc connection error: " + read.error);
                break;
        }
        if (read.status == ReadLineResult::Status::Line) {
            Protocol::ReadResult<CommandRequest> parsed = ProtocolJsonContext::ReadRequest(read.line);
            if (parsed.status == Protocol::ReadResult<CommandRequest>::Status::Invalid) {
                write(CommandReply::Failure("bad request: " + parsed.error));
            } else if (parsed.status == Protocol::ReadResult<CommandRequest>::Status::Null) {
                write(CommandReply::Failure("empty request"));
            } else if (parsed.value->Cmd == "subscribe") {
                // The hub may write only after the acknowledgement went out.
                if (write(CommandReply::Success("subscribed"))) {
                    hub_.Attach(connection);
                    attached = true;
                }
            } else {
                std::optional<CommandReply> reply = Dispatch(std::move(*parsed.value), stop);
                if (reply) write(*reply);
            }
        }
    } catch (const std::exception& e) {
        Log(std::string("ipc connection error: ") + e.what());
    } catch (...) {
        Log("ipc connection error: unknown failure");
    }
    if (!attached) {
        try {
            connection->Close();
        } catch (...) {
        }
    }
}

std::optional<CommandReply> IpcServer::Dispatch(CommandRequest request, std::stop_token stop) {
    auto slot = std::make_shared<ReplySlot>();
    inbox_.TryWrite(WmMessage::Command(std::move(request), slot));
    std::optional<CommandReply> reply = slot->Wait(limits_.ReplyTimeout, stop);
    while (!reply) {
        if (stop.stop_requested()) return std::nullopt;
        if (slot->TryCancel() || slot->Current() == ReplySlot::State::Cancelled)
            return CommandReply::Failure("daemon busy (timeout)");
        // The loop took the command just before the time-out: its reply counts.
        reply = slot->Wait(limits_.ReplyTimeout, stop);
    }
    return reply;
}

}  // namespace Sorvan::Runtime
