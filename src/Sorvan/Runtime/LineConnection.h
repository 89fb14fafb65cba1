#pragma once
// A pipe connection as the portable request handling and the event hub see it.
// The named-pipe transport in Win32/Adapters implements it; tests use an in-memory pair.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Sorvan/Runtime/StopWait.h"

namespace Sorvan::Runtime {

struct ReadLineResult {
    enum class Status { Line, EndOfStream, TimedOut, TooLong, Cancelled, Failed };
    Status status = Status::Failed;
    std::string line;   // UTF-8, without its line end (Status::Line)
    std::string error;  // description for TimedOut / Failed
};

class ILineConnection {
public:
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
    // Closes the server end of this pipe instance. After a write that
    // completed, what the client has not read yet stays readable and it then
    // sees the end; otherwise the client is disconnected at once.
    virtual void Close() = 0;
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
    // Waits for a client on the listening instance, making one first when
    // none listens. Connected hands the instance over; Woken (`wake` raised
    // or `until` passed) keeps the listening instance for the next call;
    // Stopped and Failed close it.
    virtual AcceptResult Accept(const StopToken& stop, Signal* wake, std::chrono::steady_clock::time_point until) = 0;
    // Closes the listening instance, if any.
    virtual void Close() = 0;
};

}  // namespace Sorvan::Runtime
