#include "Sorvan/Runtime/IpcServer.h"

#include <algorithm>
#include <exception>
#include <string>

#include "Sorvan.Protocol/ProtocolJson.h"
#include "Sorvan/Runtime/Log.h"

namespace Sorvan::Runtime {
namespace {

using Protocol::CommandReply;
using Protocol::CommandRequest;
using Protocol::ProtocolJsonContext;

static_assert(EventHub::MaxSubscribers == 7, "the refusal names the limit");

}  // namespace

IpcServer::IpcServer(Inbox& inbox, EventHub& hub, IPipeListener& listener, TaskPool& pool, IpcLimits limits)
    : inbox_(inbox), hub_(hub), listener_(listener), pool_(pool), limits_(limits) {}

void IpcServer::Log(std::string_view message) { Runtime::Log(message); }

void IpcServer::Run(const StopToken& stop) {
    while (!stop.stop_requested()) AcceptOnce(stop, nullptr, Clock::time_point::max());
    Close();
}

void IpcServer::Close() { listener_.Close(); }

void IpcServer::AcceptOnce(const StopToken& stop, Signal* wake, Clock::time_point until) {
    if (retryAt_) {
        if (Clock::now() < *retryAt_ && !WaitUntilOrStop(std::min(until, *retryAt_), stop, wake)) return;
        if (Clock::now() < *retryAt_) return;  // `until` came first
        retryAt_.reset();
    }
    if (stop.stop_requested()) return;
    std::string failure;
    try {
        IPipeListener::AcceptResult accepted = listener_.Accept(stop, wake, until);
        switch (accepted.status) {
            case IPipeListener::AcceptResult::Status::Connected: {
                failing_.reset();  // a streak of failures ends with a client
                ConnectionPtr connection = accepted.connection;
                try {
                    pool_.Run([this, connection, stop] { HandleConnection(connection, stop); });
                    return;
                } catch (const std::exception& e) {
                    // No task took the connection over: it is still ours to close.
                    connection->Close();
                    failure = e.what();
                }
                break;
            }
            case IPipeListener::AcceptResult::Status::Woken:
            case IPipeListener::AcceptResult::Status::Stopped:
                return;
            case IPipeListener::AcceptResult::Status::Failed:
                failure = accepted.error;
                break;
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (stop.stop_requested()) return;
    // Once per streak: all instances busy lasts as long as its clients do,
    // and a line at every retry would fill the log.
    if (failing_ != failure) Log("ipc error: " + failure);
    failing_ = failure;
    retryAt_ = Clock::now() + limits_.AcceptRetryPause;
}

void IpcServer::HandleConnection(ConnectionPtr connection, const StopToken& stop) {
    bool attached = false;
    bool stopRequest = false;
    try {
        // A write waits for its client to read; at stop it gives up, so a
        // client that never reads does not hold the shutdown. The answer to
        // "stop" itself is the exception: its client is owed it, and the
        // daemon stops right after giving it.
        const auto write = [&](const CommandReply& reply, bool outlivesStop = false) {
            const StopToken none;
            std::optional<std::string> failure = connection->WriteLineOrStop(
                ProtocolJsonContext::Write(reply), limits_.WriteTimeout, outlivesStop ? none : stop);
            if (failure && (outlivesStop || !stop.stop_requested())) Log("ipc connection error: " + *failure);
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
                if (!hub_.Reserve()) {
                    write(CommandReply::Failure(std::string(TooManySubscribers)));
                } else if (write(CommandReply::Success("subscribed"))) {
                    // The hub may write only after the acknowledgement went out.
                    hub_.Attach(connection);
                    attached = true;
                } else {
                    hub_.Unreserve();
                }
            } else {
                stopRequest = parsed.value->Cmd == "stop";
                std::optional<CommandReply> reply = Dispatch(std::move(*parsed.value), stop);
                if (reply) write(*reply, stopRequest);
            }
        }
    } catch (const std::exception& e) {
        Log(std::string("ipc connection error: ") + e.what());
    } catch (...) {
        Log("ipc connection error: unknown failure");
    }
    if (!attached) {
        try {
            // A daemon that stops leaves none of its instances behind, also
            // for a client that keeps its end: the next daemon must be the
            // pipe's first server. What was written has been taken by then.
            if (stopRequest || stop.stop_requested()) {
                connection->Disconnect();
            } else {
                connection->Close();
            }
        } catch (...) {
        }
    }
}

std::optional<CommandReply> IpcServer::Dispatch(CommandRequest request, const StopToken& stop) {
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
