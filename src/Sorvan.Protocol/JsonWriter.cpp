// Writing: one writer per record kind, members in declaration order, names
// pre-encoded, output ASCII only.
#include <charconv>
#include <cstdint>

#include "Sorvan.Protocol/JsonNames.h"
#include "Sorvan.Protocol/ProtocolJson.h"
#include "Sorvan.Text/Utf8.h"

namespace Sorvan::Protocol {
namespace {

namespace N = Detail::Names;

void AppendEscapedUnit(std::string& out, unsigned unit) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\u";
    out.push_back(hex[(unit >> 12) & 0xF]);
    out.push_back(hex[(unit >> 8) & 0xF]);
    out.push_back(hex[(unit >> 4) & 0xF]);
    out.push_back(hex[unit & 0xF]);
}

void AppendAscii(std::string& out, unsigned char c) {
    switch (c) {
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        case '\\': out += "\\\\"; return;
        // Characters that are unsafe inside HTML or script are always escaped.
        case '"':
        case '&':
        case '\'':
        case '+':
        case '<':
        case '>':
        case '`': AppendEscapedUnit(out, c); return;
        default: break;
    }
    if (c < 0x20 || c == 0x7F) {
        AppendEscapedUnit(out, c);
    } else {
        out.push_back(static_cast<char>(c));
    }
}

template <class Int>
void AppendInteger(std::string& out, Int value) {
    // 24 bytes hold any 64-bit integer in decimal; the longest, -9223372036854775808, takes 20.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

// Emits the separators of one object; absent members are simply not announced.
class ObjectWriter {
public:
    // The constructor writes the opening brace, and nothing closes it on destruction, so Close
    // must be called once all members are written.
    explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    void Close() { out_.push_back('}'); }

    // Puts a comma before every member but the first, then the pre-encoded name with its colon. It
    // hands back the buffer so that the value is appended right after the colon.
    std::string& Member(std::string_view encodedName) {
        if (!first_) out_.push_back(',');
        first_ = false;
        out_.append(encodedName);
        return out_;
    }

    // An empty optional writes nothing at all, not even null, so the member is missing from the
    // output.
    void String(std::string_view encodedName, const std::optional<std::string>& value) {
        if (value) ProtocolJsonContext::AppendString(Member(encodedName), *value);
    }

private:
    std::string& out_;
    bool first_ = true;
};

template <class T, class WriteElement>
void AppendList(std::string& out, const List<T>& list, WriteElement writeElement) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : list) {
        if (!first) out.push_back(',');
        first = false;
        // Empty list entries become null, which ReadListMember reads back as empty entries.
        if (element) {
            writeElement(out, *element);
        } else {
            out += "null";
        }
    }
    out.push_back(']');
}

void AppendRect(std::string& out, const RectDto& r) {
    ObjectWriter w(out);
    // Integers and booleans are always written. Optional strings, records and lists are written
    // only when set.
    AppendInteger(w.Member(N::X.Encoded()), r.X);
    AppendInteger(w.Member(N::Y.Encoded()), r.Y);
    AppendInteger(w.Member(N::W.Encoded()), r.W);
    AppendInteger(w.Member(N::H.Encoded()), r.H);
    w.Close();
}

void AppendWindow(std::string& out, const WindowDto& win) {
    ObjectWriter w(out);
    AppendInteger(w.Member(N::Hwnd.Encoded()), win.Hwnd);
    AppendInteger(w.Member(N::Pid.Encoded()), win.Pid);
    w.String(N::Exe.Encoded(), win.Exe);
    w.String(N::Title.Encoded(), win.Title);
    if (win.Rect) AppendRect(w.Member(N::Rect.Encoded()), *win.Rect);
    w.Close();
}

void AppendWorkspace(std::string& out, const WorkspaceDto& ws) {
    ObjectWriter w(out);
    w.String(N::Layout.Encoded(), ws.Layout);
    AppendInteger(w.Member(N::Focused.Encoded()), ws.Focused);
    if (ws.Windows) AppendList(w.Member(N::Windows.Encoded()), *ws.Windows, AppendWindow);
    if (ws.Floating) AppendList(w.Member(N::Floating.Encoded()), *ws.Floating, AppendWindow);
    w.Close();
}

void AppendMonitor(std::string& out, const MonitorDto& m) {
    ObjectWriter w(out);
    w.String(N::Device.Encoded(), m.Device);
    AppendBool(w.Member(N::Primary.Encoded()), m.Primary);
    if (m.WorkArea) AppendRect(w.Member(N::WorkArea.Encoded()), *m.WorkArea);
    AppendInteger(w.Member(N::Active.Encoded()), m.Active);
    if (m.Workspaces) AppendList(w.Member(N::Workspaces.Encoded()), *m.Workspaces, AppendWorkspace);
    w.Close();
}

void AppendState(std::string& out, const StateDto& s) {
    ObjectWriter w(out);
    w.String(N::Version.Encoded(), s.Version);
    AppendBool(w.Member(N::Paused.Encoded()), s.Paused);
    AppendBool(w.Member(N::DryRun.Encoded()), s.DryRun);
    if (s.Monitors) AppendList(w.Member(N::Monitors.Encoded()), *s.Monitors, AppendMonitor);
    w.Close();
}

void AppendRequest(std::string& out, const CommandRequest& r) {
    ObjectWriter w(out);
    w.String(N::Cmd.Encoded(), r.Cmd);
    w.String(N::Arg.Encoded(), r.Arg);
    w.Close();
}

void AppendReply(std::string& out, const CommandReply& r) {
    ObjectWriter w(out);
    AppendBool(w.Member(N::Ok.Encoded()), r.Ok);
    w.String(N::Error.Encoded(), r.Error);
    w.String(N::Message.Encoded(), r.Message);
    // The state tree is written only when the reply carries one.
    if (r.State) AppendState(w.Member(N::State.Encoded()), *r.State);
    w.Close();
}

void AppendNotification(std::string& out, const NotificationDto& n) {
    ObjectWriter w(out);
    w.String(N::Event.Encoded(), n.Event);
    if (n.State) AppendState(w.Member(N::State.Encoded()), *n.State);
    w.Close();
}

}  // namespace

void ProtocolJsonContext::AppendString(std::string& out, std::string_view utf8) {
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[pos]);
        // ASCII bytes go through AppendAscii. Any other byte starts a code point that is decoded
        // and always escaped, so the output stays ASCII.
        if (c < 0x80) {
            AppendAscii(out, c);
            ++pos;
            continue;
        }
        const char32_t cp = Utf8::NextCodePoint(utf8, pos);
        if (cp <= 0xFFFF) {
            AppendEscapedUnit(out, static_cast<unsigned>(cp));
        } else {
            const char32_t v = cp - 0x10000;
            AppendEscapedUnit(out, static_cast<unsigned>(0xD800 + (v >> 10)));
            AppendEscapedUnit(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        }
    }
    out.push_back('"');
}

std::string ProtocolJsonContext::Write(const CommandRequest& r) {
    std::string out;
    AppendRequest(out, r);
    return out;
}

std::string ProtocolJsonContext::Write(const CommandReply& r) {
    std::string out;
    AppendReply(out, r);
    return out;
}

std::string ProtocolJsonContext::Write(const NotificationDto& n) {
    std::string out;
    // Notifications and state carry the nested monitor tree, so their buffer is reserved up front,
    // while requests and replies start empty.
    out.reserve(1024);
    AppendNotification(out, n);
    return out;
}

std::string ProtocolJsonContext::Write(const StateDto& s) {
    std::string out;
    out.reserve(1024);
    AppendState(out, s);
    return out;
}

}  // namespace Sorvan::Protocol
