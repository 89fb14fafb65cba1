#pragma once
// The JSON member names of the protocol records, each spelled once: the
// writer emits the encoded form ("name":), the reader compares the bare name.
#include <cstddef>
#include <string_view>

namespace Sorvan::Protocol::Detail {

template <std::size_t N>
struct MemberName {
    // N counts the literal's terminating NUL; the encoded form adds two quotes and a colon.
    char encoded[N + 2]{};

    constexpr MemberName(const char (&name)[N]) {
        encoded[0] = '"';
        for (std::size_t i = 0; i + 1 < N; ++i) encoded[i + 1] = name[i];
        encoded[N] = '"';
        encoded[N + 1] = ':';
    }
    constexpr std::string_view Encoded() const { return {encoded, N + 2}; }
    constexpr std::string_view Bare() const { return {encoded + 1, N - 1}; }
};

namespace Names {
// CommandRequest
inline constexpr MemberName Cmd{"cmd"};
inline constexpr MemberName Arg{"arg"};
// CommandReply
inline constexpr MemberName Ok{"ok"};
inline constexpr MemberName Error{"error"};
inline constexpr MemberName Message{"message"};
inline constexpr MemberName State{"state"};  // also NotificationDto
// StateDto
inline constexpr MemberName Version{"version"};
inline constexpr MemberName Paused{"paused"};
inline constexpr MemberName DryRun{"dryRun"};
inline constexpr MemberName Monitors{"monitors"};
// MonitorDto
inline constexpr MemberName Device{"device"};
inline constexpr MemberName Primary{"primary"};
inline constexpr MemberName WorkArea{"workArea"};
inline constexpr MemberName Active{"active"};
inline constexpr MemberName Workspaces{"workspaces"};
// WorkspaceDto
inline constexpr MemberName Layout{"layout"};
inline constexpr MemberName Focused{"focused"};
inline constexpr MemberName Windows{"windows"};
inline constexpr MemberName Floating{"floating"};
// WindowDto
inline constexpr MemberName Hwnd{"hwnd"};
inline constexpr MemberName Pid{"pid"};
inline constexpr MemberName Exe{"exe"};
inline constexpr MemberName Title{"title"};
inline constexpr MemberName Rect{"rect"};
// RectDto
inline constexpr MemberName X{"x"};
inline constexpr MemberName Y{"y"};
inline constexpr MemberName W{"w"};
inline constexpr MemberName H{"h"};
// NotificationDto
inline constexpr MemberName Event{"event"};
}  // namespace Names

}  // namespace Sorvan::Protocol::Detail
