// Strict reading: exactly one JSON value, an object or null; every member is
// checked against its record's type, unknown members are validated and skipped.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "Sorvan.Protocol/JsonNames.h"
#include "Sorvan.Protocol/ProtocolJson.h"
#include "Sorvan.Text/JsonTokenizer.h"

namespace Sorvan::Protocol {
namespace {

namespace N = Detail::Names;
using Json::Kind;
using Json::Tokenizer;

// Quotes a member name for error messages, as in member "rect".
std::string MemberText(std::string_view member) { return "member \"" + std::string(member) + "\""; }

// Number tokens hold only ASCII digits and signs; long ones are cut.
// A known member got a value of the wrong kind. Malformed tokens are
// reported as such; well-formed ones by their kind.
[[noreturn]] void WrongType(Tokenizer& p, std::string_view member, std::string_view wanted) {
    // The offset taken after Next is the one reported with the error, so it points at the
    // offending value rather than at the member name.
    p.Next();
    const std::size_t at = p.Position();
    // Mismatch describes the token found; the callback supplies only the wording used when that
    // token is a number.
    const std::string found = p.Mismatch([](std::string_view number) { return "the number " + Json::QuotedNumber(number); });
    p.Fail(MemberText(member) + " takes " + std::string(wanted) + ", found " + found, at);
}

void ReadString(Tokenizer& p, std::optional<std::string>& value, std::string_view member) {
    // A null resets the field. Since each occurrence overwrites the field, a repeated member keeps
    // its last value.
    if (p.TryNull()) value.reset();
    else if (p.Next() == Kind::String) value = p.String();
    else WrongType(p, member, "a string or null");
}

void ReadBool(Tokenizer& p, bool& value, std::string_view member) {
    const Kind kind = p.Next();
    // Only the literals true and false are accepted; 0, 1 or a string is a type error.
    if (kind == Kind::True || kind == Kind::False) value = p.Boolean();
    else WrongType(p, member, "true or false");
}

template <class Int>
void ReadInteger(Tokenizer& p, Int& value, std::string_view member) {
    using Limits = std::numeric_limits<Int>;
    // Built from the target type's limits. With Int = std::uint32_t it reads "an integer from 0 to
    // 4294967295". The same text serves both the wrong-kind and the out-of-range message.
    const std::string wanted =
        "an integer from " + std::to_string(Limits::min()) + " to " + std::to_string(Limits::max());
    if (p.Next() != Kind::Number) WrongType(p, member, wanted);
    const std::size_t at = p.Position();
    const Json::NumberToken n = p.Number();
    // An empty result is reported with the range, quoting the number as written, at the offset
    // where the number began.
    const std::optional<Int> read = Json::IntegerOf<Int>(n);
    if (!read) p.Fail(MemberText(member) + " takes " + wanted + ", found " + Json::QuotedNumber(n.Text), at);
    // Fail does not come back here, as WrongType, which ends with it, is [[noreturn]]. So *read is
    // reached only for a number that was accepted.
    value = *read;
}

// A record member: an object read afresh (a repeat replaces, never merges) or null.
template <class T, class ReadRecord>
void ReadRecordMember(Tokenizer& p, std::optional<T>& value, std::string_view member, ReadRecord read) {
    if (p.TryNull()) value.reset();
    else if (p.Next() == Kind::Object) value = read(p);
    else WrongType(p, member, "an object or null");
}

template <class T, class ReadRecord>
void ReadListMember(Tokenizer& p, std::optional<List<T>>& value, std::string_view member, ReadRecord read) {
    // A null clears the list; any value other than an array or null is a type error.
    if (p.TryNull()) {
        value.reset();
        return;
    }
    if (p.Next() != Kind::Array) WrongType(p, member, "an array or null");
    List<T> list;
    // Null elements are kept as empty entries, which the writer emits as null again. Any other
    // non-object element fails, and the message names the list member, not an index.
    p.Array([&] {
        if (p.TryNull()) list.emplace_back(std::nullopt);
        else if (p.Next() == Kind::Object) list.emplace_back(read(p));
        else WrongType(p, member, "an array of objects");
    });
    value = std::move(list);
}

RectDto ReadRect(Tokenizer& p) {
    RectDto r;
    p.Object([&](const std::string& name) {
        // Each record reader starts from a default-built value, so members missing from the text
        // keep their defaults. Unknown names go to Skip.
        if (name == N::X.Bare()) ReadInteger(p, r.X, N::X.Bare());
        else if (name == N::Y.Bare()) ReadInteger(p, r.Y, N::Y.Bare());
        else if (name == N::W.Bare()) ReadInteger(p, r.W, N::W.Bare());
        else if (name == N::H.Bare()) ReadInteger(p, r.H, N::H.Bare());
        else p.Skip();
    });
    return r;
}

WindowDto ReadWindow(Tokenizer& p) {
    WindowDto w;
    p.Object([&](const std::string& name) {
        if (name == N::Hwnd.Bare()) ReadInteger(p, w.Hwnd, N::Hwnd.Bare());
        else if (name == N::Pid.Bare()) ReadInteger(p, w.Pid, N::Pid.Bare());
        else if (name == N::Exe.Bare()) ReadString(p, w.Exe, N::Exe.Bare());
        else if (name == N::Title.Bare()) ReadString(p, w.Title, N::Title.Bare());
        else if (name == N::Rect.Bare()) ReadRecordMember(p, w.Rect, N::Rect.Bare(), ReadRect);
        else p.Skip();
    });
    return w;
}

WorkspaceDto ReadWorkspace(Tokenizer& p) {
    WorkspaceDto ws;
    p.Object([&](const std::string& name) {
        if (name == N::Layout.Bare()) ReadString(p, ws.Layout, N::Layout.Bare());
        else if (name == N::Focused.Bare()) ReadInteger(p, ws.Focused, N::Focused.Bare());
        else if (name == N::Windows.Bare()) ReadListMember(p, ws.Windows, N::Windows.Bare(), ReadWindow);
        else if (name == N::Floating.Bare()) ReadListMember(p, ws.Floating, N::Floating.Bare(), ReadWindow);
        else p.Skip();
    });
    return ws;
}

MonitorDto ReadMonitor(Tokenizer& p) {
    MonitorDto m;
    p.Object([&](const std::string& name) {
        if (name == N::Device.Bare()) ReadString(p, m.Device, N::Device.Bare());
        else if (name == N::Primary.Bare()) ReadBool(p, m.Primary, N::Primary.Bare());
        else if (name == N::WorkArea.Bare()) ReadRecordMember(p, m.WorkArea, N::WorkArea.Bare(), ReadRect);
        else if (name == N::Active.Bare()) ReadInteger(p, m.Active, N::Active.Bare());
        else if (name == N::Workspaces.Bare())
            ReadListMember(p, m.Workspaces, N::Workspaces.Bare(), ReadWorkspace);
        else p.Skip();
    });
    return m;
}

StateDto ReadState(Tokenizer& p) {
    StateDto s;
    p.Object([&](const std::string& name) {
        if (name == N::Version.Bare()) ReadString(p, s.Version, N::Version.Bare());
        else if (name == N::Paused.Bare()) ReadBool(p, s.Paused, N::Paused.Bare());
        else if (name == N::DryRun.Bare()) ReadBool(p, s.DryRun, N::DryRun.Bare());
        else if (name == N::Monitors.Bare()) ReadListMember(p, s.Monitors, N::Monitors.Bare(), ReadMonitor);
        else p.Skip();
    });
    return s;
}

CommandRequest ReadRequestObject(Tokenizer& p) {
    CommandRequest r;
    p.Object([&](const std::string& name) {
        if (name == N::Cmd.Bare()) ReadString(p, r.Cmd, N::Cmd.Bare());
        else if (name == N::Arg.Bare()) ReadString(p, r.Arg, N::Arg.Bare());
        else p.Skip();
    });
    return r;
}

CommandReply ReadReplyObject(Tokenizer& p) {
    CommandReply r;
    p.Object([&](const std::string& name) {
        if (name == N::Ok.Bare()) ReadBool(p, r.Ok, N::Ok.Bare());
        else if (name == N::Error.Bare()) ReadString(p, r.Error, N::Error.Bare());
        else if (name == N::Message.Bare()) ReadString(p, r.Message, N::Message.Bare());
        else if (name == N::State.Bare()) ReadRecordMember(p, r.State, N::State.Bare(), ReadState);
        else p.Skip();
    });
    return r;
}

template <class T, class ReadRecord>
ReadResult<T> ReadTopLevel(std::string_view text, ReadRecord read) {
    ReadResult<T> result;
    try {
        Tokenizer p(text);
        // Only the first token decides the outcome: null or an object. ExpectEnd then rejects
        // anything after that value, so "{} x" is Invalid.
        switch (p.Next()) {
            case Kind::Null:
                // TryNull takes the null that Next reported.
                p.TryNull();
                p.ExpectEnd();
                result.status = ReadResult<T>::Status::Null;
                return result;
            case Kind::Object: {
                T value = read(p);
                p.ExpectEnd();
                result.status = ReadResult<T>::Status::Record;
                result.value = std::move(value);
                return result;
            }
            default: {
                // Empty or blank text leaves the position at the end and gets its own message.
                if (p.Position() >= text.size()) p.Fail("the text holds no value");
                const std::size_t at = p.Position();
                // Skip reads the whole value first, so a malformed value is reported by the
                // tokenizer's own error. A well-formed one, such as [1], fails with the
                // object-or-null message at its start offset.
                p.Skip();
                p.Fail("the value must be an object or null", at);
            }
        }
    } catch (const Json::Failure& f) {
        // Any Json::Failure from any depth lands here. The status becomes Invalid, a partly read
        // value is dropped, and the message gets " at offset N" appended.
        result.status = ReadResult<T>::Status::Invalid;
        result.value.reset();
        result.error = f.Message + " at offset " + std::to_string(f.Offset);
    }
    return result;
}

}  // namespace

ReadResult<CommandRequest> ProtocolJsonContext::ReadRequest(std::string_view text) {
    return ReadTopLevel<CommandRequest>(text, ReadRequestObject);
}

ReadResult<CommandReply> ProtocolJsonContext::ReadReply(std::string_view text) {
    return ReadTopLevel<CommandReply>(text, ReadReplyObject);
}

}  // namespace Sorvan::Protocol
