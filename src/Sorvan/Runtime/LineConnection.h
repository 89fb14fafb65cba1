#pragma once
// A pipe connection as the portable request handling and the event hub see it.
// The named-pipe transport in Win32/Adapters implements it; tests use an in-memory pair.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Sorvan/Runtime/StopWait.h"
#include "Sorvan/Runtime/WaitPoint.h"

namespace Sorvan::Runtime {

// The pipe's instances: at most this many clients are connected at a time,
// the instance that waits for the next one included.
inline constexpr unsigned PipeInstances = 8;

struct ReadLineResult {
    enum class Status { Line, EndOfStream, TimedOut, TooLong, Cancelled, Failed };
    Status status = Status::Failed;
    std::string line;   // UTF-8, without its line end (Status::Line)
    std::string error;  // description for TimedOut / Failed
};

struct WriteTextResult {
    // Late: all of it was taken, but only after the bound or the stop had
    // come; the reader lags (or the daemon ends) and is let go all the same.
    enum class Status { Written, Late, Failed };
    Status status = Status::Failed;
    std::string error;  // Failed: the failure's text
};

class ILineConnection {
public:
    enum class EndWait { Woken, Ended, Stopped };

    virtual ~ILineConnection() = default;
    // Reads the first line: UTF-8 unless a byte-order mark at the start of the
    // connection selects UTF-16/32; ends at CR LF, LF or CR; at most maxBytes.
    // A longer line gives TooLong once the rest of it has been read and
    // dropped, up to its line end, the end of the stream or the time-out: a
    // client that writes its whole request before it reads can then read the
    // answer.
    virtual ReadLineResult ReadLine(std::chrono::milliseconds timeout, const StopToken& stop,
                                    std::size_t maxBytes) = 0;
    // Writes line + CR LF and flushes; a write that does not complete within
    // timeout counts as failed. Empty optional: success; else the failure's text.
    virtual std::optional<std::string> WriteLine(std::string_view line, std::chrono::milliseconds timeout) = 0;
    // The same, but a write still waiting for its reader when stop is
    // requested is given up (a failure). For those who may drop what they
    // write at stop; a connection that never waits needs no more than WriteLine.
    virtual std::optional<std::string> WriteLineOrStop(std::string_view line, std::chrono::milliseconds timeout,
                                                       const StopToken& stop) {
        (void)stop;
        return WriteLine(line, timeout);
    }
    // Writes whole lines, each with its CR LF, as one write: a reader that
    // reads as fast as it can takes many lines per read. A write not taken
    // within `bound`, or still under way at stop, is given `grace` more
    // before it is given up, so that a reader that took part of a line and
    // goes on reading gets the rest of it (Late). A connection that writes
    // at once needs no more than its line writes.
    virtual WriteTextResult WriteText(std::string_view text, std::chrono::milliseconds bound, const StopToken& stop,
                                      std::chrono::milliseconds grace) {
        (void)grace;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find("\r\n", at);
            if (end == std::string_view::npos) end = text.size();
            if (std::optional<std::string> failure = WriteLineOrStop(text.substr(at, end - at), bound, stop))
                return {WriteTextResult::Status::Failed, std::move(*failure)};
            at = end + 2;
        }
        return {WriteTextResult::Status::Written, {}};
    }
    // Waits until `wake` is raised, stop is requested or the client is seen
    // to have closed its end (Ended), whichever comes first; what the client
    // sends meanwhile is dropped. One that cannot see its client go waits for
    // the other two.
    virtual EndWait AwaitEnd(Signal* wake, const StopToken& stop) {
        WaitPoint point;
        WaitPointWaker waker(point);
        WakeOn onStop(stop.Wakeups(), waker);
        WakeOn onWake(wake, waker);
        std::unique_lock held(point);
        while (!stop.stop_requested() && (wake == nullptr || !wake->Raised())) point.Wait(held);
        return stop.stop_requested() ? EndWait::Stopped : EndWait::Woken;
    }
    // Closes the server end of this pipe instance. After a write that
    // completed, what the client has not read yet stays readable and it then
    // sees the end; otherwise the client is disconnected at once.
    virtual void Close() = 0;
    // Closes it and disconnects the client in any case, so that the instance
    // is gone at once even while the client keeps its end. Only after what
    // was written has been taken, or when it may be dropped.
    virtual void Disconnect() { Close(); }
};

using ConnectionPtr = std::shared_ptr<ILineConnection>;

// The server side: a listening pipe instance and the wait for its client.
class IPipeListener {
public:
    virtual ~IPipeListener() = default;
    struct AcceptResult {
        enum class Status { Connected, Woken, Stopped, Failed };
        Status status = Status::Failed;
        ConnectionPtr connection;  // Connected
        std::string error;         // Failed: the failure's text
    };
    // Takes the pipe's name before the first client: throws, with a text
    // that names the pipe, when another program has it. Accept makes the
    // first instance itself when this was not called.
    virtual void Claim() {}
    // Waits for a client on the listening instance, making one first when
    // none listens. Connected hands the instance over; Woken (`wake` raised
    // or `until` passed) keeps the listening instance for the next call;
    // Stopped and Failed close it.
    virtual AcceptResult Accept(const StopToken& stop, Signal* wake, std::chrono::steady_clock::time_point until) = 0;
    // Closes the listening instance, if any.
    virtual void Close() = 0;
};

}  // namespace Sorvan::Runtime
