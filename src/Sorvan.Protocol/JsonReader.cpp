// Strict reading: exactly one JSON value, an object or null; every member is
// checked against its record's type, unknown members are validated and skipped.
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "Sorvan.Protocol/JsonNames.h"
#include "Sorvan.Protocol/ProtocolJson.h"
#include "Sorvan.Protocol/Utf8.h"

namespace Sorvan::Protocol {
namespace {

namespace N = Detail::Names;

constexpr int MaxDepth = 64;

struct Failure {
    std::string message;
    std::size_t offset;
};

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct NumberToken {
    bool integral = true;
    bool negative = false;
    bool overflow = false;  // magnitude beyond 64 bits
    std::uint64_t magnitude = 0;
    std::string_view text;
};

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::size_t Position() const { return pos_; }
    bool AtEnd() const { return pos_ >= text_.size(); }
    int Peek() const { return AtEnd() ? -1 : static_cast<unsigned char>(text_[pos_]); }

    [[noreturn]] void Fail(std::string message, std::size_t offset) const {
        throw Failure{std::move(message), offset};
    }

    [[noreturn]] void Unexpected(std::string_view expected) const {
        std::string message = "expected ";
        message += expected;
        message += ", found ";
        message += DescribeCurrent();
        Fail(std::move(message), pos_);
    }

    void SkipWhitespace() {
        while (!AtEnd()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
            ++pos_;
        }
    }

    void ExpectEnd() {
        SkipWhitespace();
        if (!AtEnd()) Unexpected("the end of the text after the value");
    }

    // pos_ at the opening brace. onMember(name, childDepth) reads the value.
    template <class OnMember>
    void Object(int depth, OnMember&& onMember) {
        Enter(depth);
        ++pos_;
        SkipWhitespace();
        if (Peek() == '}') {
            ++pos_;
            return;
        }
        for (;;) {
            SkipWhitespace();
            if (Peek() != '"') Unexpected("a member name in double quotes");
            const std::string name = String();
            SkipWhitespace();
            if (Peek() != ':') Unexpected("':' after the member name");
            ++pos_;
            SkipWhitespace();
            onMember(name, depth + 1);
            SkipWhitespace();
            const int c = Peek();
            if (c == ',') {
                ++pos_;
                continue;
            }
            if (c == '}') {
                ++pos_;
                return;
            }
            Unexpected("',' or '}' after a member value");
        }
    }

    // pos_ at the opening bracket. onElement(childDepth) reads the element.
    template <class OnElement>
    void Array(int depth, OnElement&& onElement) {
        Enter(depth);
        ++pos_;
        SkipWhitespace();
        if (Peek() == ']') {
            ++pos_;
            return;
        }
        for (;;) {
            SkipWhitespace();
            onElement(depth + 1);
            SkipWhitespace();
            const int c = Peek();
            if (c == ',') {
                ++pos_;
                continue;
            }
            if (c == ']') {
                ++pos_;
                return;
            }
            Unexpected("',' or ']' after an array element");
        }
    }

    // pos_ at the opening quote; returns the decoded text as UTF-8.
    std::string String() {
        ++pos_;
        std::string out;
        for (;;) {
            if (AtEnd()) Fail("unterminated string", pos_);
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c == '\\') {
                Escape(out);
            } else if (c < 0x20) {
                Fail("unescaped control character " + ByteText(c) + " in a string", pos_);
            } else if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                ++pos_;
            } else {
                Utf8::AppendUtf8(out, Utf8::NextCodePoint(text_, pos_));
            }
        }
    }

    // pos_ at '-' or a digit.
    NumberToken Number() {
        NumberToken n;
        const std::size_t start = pos_;
        if (Peek() == '-') {
            n.negative = true;
            ++pos_;
        }
        if (!IsDigit(Peek())) Unexpected("a digit in the number");
        if (Peek() == '0') {
            ++pos_;
            if (IsDigit(Peek())) Fail("a number must not have a leading zero", pos_ - 1);
        } else {
            while (IsDigit(Peek())) {
                const auto digit = static_cast<std::uint64_t>(Peek() - '0');
                if (n.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    n.overflow = true;
                } else {
                    n.magnitude = n.magnitude * 10 + digit;
                }
                ++pos_;
            }
        }
        if (Peek() == '.') {
            n.integral = false;
            ++pos_;
            if (!IsDigit(Peek())) Unexpected("a digit after the decimal point");
            while (IsDigit(Peek())) ++pos_;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            n.integral = false;
            ++pos_;
            if (Peek() == '+' || Peek() == '-') ++pos_;
            if (!IsDigit(Peek())) Unexpected("a digit in the exponent");
            while (IsDigit(Peek())) ++pos_;
        }
        n.text = text_.substr(start, pos_ - start);
        return n;
    }

    // pos_ at the literal's first letter.
    void Literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) Fail("invalid literal, expected " + std::string(word), pos_);
        pos_ += word.size();
    }

    bool TryNull() {
        if (Peek() != 'n') return false;
        Literal("null");
        return true;
    }

    // Validates one value of any kind and discards it.
    void Skip(int depth) {
        switch (Peek()) {
            case '{': Object(depth, [this](const std::string&, int child) { Skip(child); }); return;
            case '[': Array(depth, [this](int child) { Skip(child); }); return;
            case '"': String(); return;
            case 't': Literal("true"); return;
            case 'f': Literal("false"); return;
            case 'n': Literal("null"); return;
            default: break;
        }
        if (Peek() == '-' || IsDigit(Peek())) {
            Number();
            return;
        }
        Unexpected("a value");
    }

    // A known member got a value of the wrong kind. Malformed tokens are
    // reported as such; well-formed ones by their kind.
    [[noreturn]] void WrongType(std::string_view member, std::string_view wanted) {
        const std::size_t at = pos_;
        std::string found;
        switch (Peek()) {
            case '{': found = "an object"; break;
            case '[': found = "an array"; break;
            case '"': found = "a string"; break;
            case 't': Literal("true"); found = "true"; break;
            case 'f': Literal("false"); found = "false"; break;
            case 'n': Literal("null"); found = "null"; break;
            default:
                if (Peek() == '-' || IsDigit(Peek())) {
                    found = "the number " + Shortened(Number().text);
                    break;
                }
                Unexpected("a value");
        }
        Fail(MemberText(member) + " takes " + std::string(wanted) + ", found " + found, at);
    }

    void ReadString(std::optional<std::string>& value, std::string_view member) {
        if (TryNull()) {
            value.reset();
        } else if (Peek() == '"') {
            value = String();
        } else {
            WrongType(member, "a string or null");
        }
    }

    void ReadBool(bool& value, std::string_view member) {
        if (Peek() == 't') {
            Literal("true");
            value = true;
        } else if (Peek() == 'f') {
            Literal("false");
            value = false;
        } else {
            WrongType(member, "true or false");
        }
    }

    template <class Int>
    void ReadInteger(Int& value, std::string_view member) {
        using Limits = std::numeric_limits<Int>;
        const auto wanted = [] {
            return "an integer from " + std::to_string(Limits::min()) + " to " + std::to_string(Limits::max());
        };
        if (Peek() != '-' && !IsDigit(Peek())) WrongType(member, wanted());
        const std::size_t at = pos_;
        const NumberToken n = Number();
        const auto fail = [&] {
            Fail(MemberText(member) + " takes " + wanted() + ", found " + Shortened(n.text), at);
        };
        if (!n.integral || n.overflow) fail();
        const auto maxMagnitude = static_cast<std::uint64_t>(Limits::max());
        if (!n.negative) {
            if (n.magnitude > maxMagnitude) fail();
            value = static_cast<Int>(n.magnitude);
        } else if constexpr (std::is_signed_v<Int>) {
            if (n.magnitude > maxMagnitude + 1) fail();
            // Built from the magnitude without overflowing at the minimum.
            value = n.magnitude == 0 ? Int{0} : static_cast<Int>(-static_cast<Int>(n.magnitude - 1) - 1);
        } else {
            if (n.magnitude != 0) fail();  // -0 is zero
            value = 0;
        }
    }

    // A record member: an object read afresh (a repeat replaces, never merges) or null.
    template <class T, class ReadRecord>
    void ReadRecordMember(std::optional<T>& value, int depth, std::string_view member, ReadRecord read) {
        if (TryNull()) {
            value.reset();
        } else if (Peek() == '{') {
            value = read(*this, depth);
        } else {
            WrongType(member, "an object or null");
        }
    }

    template <class T, class ReadRecord>
    void ReadListMember(std::optional<List<T>>& value, int depth, std::string_view member, ReadRecord read) {
        if (TryNull()) {
            value.reset();
            return;
        }
        if (Peek() != '[') WrongType(member, "an array or null");
        List<T> list;
        Array(depth, [&](int child) {
            if (TryNull()) {
                list.emplace_back(std::nullopt);
            } else if (Peek() == '{') {
                list.emplace_back(read(*this, child));
            } else {
                WrongType(member, "an array of objects");
            }
        });
        value = std::move(list);
    }

private:
    void Enter(int depth) const {
        if (depth > MaxDepth) Fail("more than 64 nested objects and arrays", pos_);
    }

    // pos_ at the backslash.
    void Escape(std::string& out) {
        const std::size_t at = pos_;
        ++pos_;
        const int c = Peek();
        ++pos_;
        switch (c) {
            case '"': out.push_back('"'); return;
            case '\\': out.push_back('\\'); return;
            case '/': out.push_back('/'); return;
            case 'b': out.push_back('\b'); return;
            case 'f': out.push_back('\f'); return;
            case 'n': out.push_back('\n'); return;
            case 'r': out.push_back('\r'); return;
            case 't': out.push_back('\t'); return;
            case 'u': break;
            default: Fail("invalid escape sequence in a string", at);
        }
        const int unit = HexUnit(pos_);
        if (unit < 0) Fail("invalid \\u escape in a string", at);
        pos_ += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high half pairs only with an immediately following low half.
            if (text_.substr(pos_, 2) == "\\u") {
                const int low = HexUnit(pos_ + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    pos_ += 6;
                    Utf8::AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                                (static_cast<char32_t>(low) - 0xDC00));
                    return;
                }
            }
            Utf8::AppendUtf8(out, Utf8::ReplacementCharacter);
            return;
        }
        // A low half on its own becomes U+FFFD inside AppendUtf8.
        Utf8::AppendUtf8(out, static_cast<char32_t>(unit));
    }

    // The four hex digits at offset, or -1.
    int HexUnit(std::size_t offset) const {
        if (offset + 4 > text_.size()) return -1;
        int unit = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int h = HexValue(static_cast<unsigned char>(text_[offset + i]));
            if (h < 0) return -1;
            unit = unit * 16 + h;
        }
        return unit;
    }

    static std::string ByteText(unsigned char c) {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string s = "0x";
        s.push_back(hex[c >> 4]);
        s.push_back(hex[c & 0xF]);
        return s;
    }

    static std::string MemberText(std::string_view member) { return "member \"" + std::string(member) + "\""; }

    // Number tokens hold only ASCII digits and signs; long ones are cut.
    static std::string Shortened(std::string_view token) {
        constexpr std::size_t limit = 40;
        if (token.size() <= limit) return std::string(token);
        return std::string(token.substr(0, limit)) + "...";
    }

    // Printable ASCII is quoted; anything else is named by its byte so the
    // description stays on one line.
    std::string DescribeCurrent() const {
        if (AtEnd()) return "the end of the text";
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == 0xEF && text_.substr(pos_, 3) == "\xEF\xBB\xBF") return "a byte-order mark";
        if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
        return "byte " + ByteText(c);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

RectDto ReadRect(Parser& p, int depth) {
    RectDto r;
    p.Object(depth, [&](const std::string& name, int child) {
        if (name == N::X.Bare()) p.ReadInteger(r.X, N::X.Bare());
        else if (name == N::Y.Bare()) p.ReadInteger(r.Y, N::Y.Bare());
        else if (name == N::W.Bare()) p.ReadInteger(r.W, N::W.Bare());
        else if (name == N::H.Bare()) p.ReadInteger(r.H, N::H.Bare());
        else p.Skip(child);
    });
    return r;
}

WindowDto ReadWindow(Parser& p, int depth) {
    WindowDto w;
    p.Object(depth, [&](const std::string& name, int child) {
        if (name == N::Hwnd.Bare()) p.ReadInteger(w.Hwnd, N::Hwnd.Bare());
        else if (name == N::Pid.Bare()) p.ReadInteger(w.Pid, N::Pid.Bare());
        else if (name == N::Exe.Bare()) p.ReadString(w.Exe, N::Exe.Bare());
        else if (name == N::Title.Bare()) p.ReadString(w.Title, N::Title.Bare());
        else if (name == N::Rect.Bare()) p.ReadRecordMember(w.Rect, child, N::Rect.Bare(), ReadRect);
        else p.Skip(child);
    });
    return w;
}

WorkspaceDto ReadWorkspace(Parser& p, int depth) {
    WorkspaceDto ws;
    p.Object(depth, [&](const std::string& name, int child) {
        if (name == N::Layout.Bare()) p.ReadString(ws.Layout, N::Layout.Bare());
        else if (name == N::Focused.Bare()) p.ReadInteger(ws.Focused, N::Focused.Bare());
        else if (name == N::Windows.Bare()) p.ReadListMember(ws.Windows, child, N::Windows.Bare(), ReadWindow);
        else if (name == N::Floating.Bare()) p.ReadListMember(ws.Floating, child, N::Floating.Bare(), ReadWindow);
        else p.Skip(child);
    });
    return ws;
}

MonitorDto ReadMonitor(Parser& p, int depth) {
    MonitorDto m;
    p.Object(depth, [&](const std::string& name, int child) {
        if (name == N::Device.Bare()) p.ReadString(m.Device, N::Device.Bare());
        else if (name == N::Primary.Bare()) p.ReadBool(m.Primary, N::Primary.Bare());
        else if (name == N::WorkArea.Bare()) p.ReadRecordMember(m.WorkArea, child, N::WorkArea.Bare(), ReadRect);
        else if (name == N::Active.Bare()) p.ReadInteger(m.Active, N::Active.Bare());
        else if (name == N::Workspaces.Bare())
            p.ReadListMember(m.Workspaces, child, N::Workspaces.Bare(), ReadWorkspace);
        else p.Skip(child);
    });
    return m;
}

StateDto ReadState(Parser& p, int depth) {
    StateDto s;
    p.Object(depth, [&](const std::string& name, int child) {
        if (name == N::Version.Bare()) p.ReadString(s.Version, N::Version.Bare());
        else if (name == N::Paused.Bare()) p.ReadBool(s.Paused, N::Paused.Bare());
        else if (name == N::DryRun.Bare()) p.ReadBool(s.DryRun, N::DryRun.Bare());
        else if (name == N::Monitors.Bare()) p.ReadListMember(s.Monitors, child, N::Monitors.Bare(), ReadMonitor);
        else p.Skip(child);
    });
    return s;
}

CommandRequest ReadRequestObject(Parser& p, int depth) {
    CommandRequest r;
    p.Object(depth, [&](const std::string& name, int child) {
        if (name == N::Cmd.Bare()) p.ReadString(r.Cmd, N::Cmd.Bare());
        else if (name == N::Arg.Bare()) p.ReadString(r.Arg, N::Arg.Bare());
        else p.Skip(child);
    });
    return r;
}

CommandReply ReadReplyObject(Parser& p, int depth) {
    CommandReply r;
    p.Object(depth, [&](const std::string& name, int child) {
        if (name == N::Ok.Bare()) p.ReadBool(r.Ok, N::Ok.Bare());
        else if (name == N::Error.Bare()) p.ReadString(r.Error, N::Error.Bare());
        else if (name == N::Message.Bare()) p.ReadString(r.Message, N::Message.Bare());
        else if (name == N::State.Bare()) p.ReadRecordMember(r.State, child, N::State.Bare(), ReadState);
        else p.Skip(child);
    });
    return r;
}

template <class T, class ReadRecord>
ReadResult<T> ReadTopLevel(std::string_view text, ReadRecord read) {
    ReadResult<T> result;
    try {
        Parser p(text);
        p.SkipWhitespace();
        if (p.AtEnd()) p.Fail("the text holds no value", p.Position());
        if (p.TryNull()) {
            p.ExpectEnd();
            result.status = ReadResult<T>::Status::Null;
            return result;
        }
        if (p.Peek() != '{') {
            const std::size_t at = p.Position();
            p.Skip(1);
            p.Fail("the value must be an object or null", at);
        }
        T value = read(p, 1);
        p.ExpectEnd();
        result.status = ReadResult<T>::Status::Record;
        result.value = std::move(value);
    } catch (const Failure& f) {
        result.status = ReadResult<T>::Status::Invalid;
        result.value.reset();
        result.error = f.message + " at offset " + std::to_string(f.offset);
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
