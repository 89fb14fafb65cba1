#pragma once
// The one JSON form of the protocol records: compact, members in declaration
// order, absent members left out, ASCII-only output; strict reading.
#include <optional>
#include <string>
#include <string_view>

#include "Sorvan.Protocol/Records.h"

namespace Sorvan::Protocol {

template <class T>
struct ReadResult {
    enum class Status { Record, Null, Invalid };
    Status status = Status::Invalid;
    std::optional<T> value;  // set for Status::Record
    std::string error;       // one-line description for Status::Invalid
};

struct ProtocolJsonContext {
    static std::string Write(const CommandRequest& r);
    static std::string Write(const CommandReply& r);
    static std::string Write(const NotificationDto& n);
    static std::string Write(const StateDto& s);

    static ReadResult<CommandRequest> ReadRequest(std::string_view text);
    static ReadResult<CommandReply> ReadReply(std::string_view text);

    // A string value in quotes with the system's escaping table (input UTF-8;
    // invalid sequences and lone surrogates become \uFFFD).
    static void AppendString(std::string& out, std::string_view utf8);
};

}  // namespace Sorvan::Protocol
