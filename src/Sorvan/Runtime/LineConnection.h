#pragma once
// A pipe connection as the portable request handling and the event hub see it.
// The named-pipe transport in Win32/Adapters implements it; tests use an in-memory pair.
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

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
    virtual ReadLineResult ReadLine(std::chrono::milliseconds timeout, std::stop_token stop,
                                    std::size_t maxBytes) = 0;
    // Writes line + CR LF and flushes; a write that does not complete within
    // timeout counts as failed. Empty optional: success; else the failure's text.
    virtual std::optional<std::string> WriteLine(std::string_view line, std::chrono::milliseconds timeout) = 0;
    // Closes the connection (the server end of this pipe instance).
    virtual void Close() = 0;
};

using ConnectionPtr = std::shared_ptr<ILineConnection>;

// The server side: waits for the next client on a fresh pipe instance.
class IPipeListener {
public:
    virtual ~IPipeListener() = default;
    struct AcceptResult {
        ConnectionPtr connection;  // set on success
        bool cancelled = false;
        std::string error;         // failure's text otherwise
    };
    virtual AcceptResult Accept(std::stop_token stop) = 0;
};

}  // namespace Sorvan::Runtime
