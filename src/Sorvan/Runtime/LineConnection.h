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
    virtual ReadLineResult ReadLine(std::chrono::milliseconds timeout, const StopToken& stop,
                                    std::size_t maxBytes) = 0;
    // Writes line + CR LF and flushes; a write that does not complete within
    // timeout counts as failed. Empty optional: success; else the failure's text.
    virtual std::optional<std::string> WriteLine(std::string_view line, std::chrono::milliseconds timeout) = 0;
    // Closes the server end of this pipe instance. What was written and not
    // yet read stays readable for the client, which then sees the end.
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
