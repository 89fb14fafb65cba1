#pragma once
// The records the daemon and the client exchange over the pipe. Immutable by
// convention (built whole, then only read); compared by value. A record read
// from JSON may lack any string, record or list member, so those are optional;
// an array element written as null is an absent element.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Sorvan::Protocol {

template <class T>
using List = std::vector<std::optional<T>>;

struct RectDto {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t W = 0;
    std::int32_t H = 0;
    friend bool operator==(const RectDto&, const RectDto&) = default;
};

struct WindowDto {
    std::int64_t Hwnd = 0;
    std::uint32_t Pid = 0;
    std::optional<std::string> Exe;
    std::optional<std::string> Title;
    std::optional<RectDto> Rect;
    friend bool operator==(const WindowDto&, const WindowDto&) = default;
};

struct WorkspaceDto {
    std::optional<std::string> Layout;
    std::int32_t Focused = 0;
    std::optional<List<WindowDto>> Windows;
    std::optional<List<WindowDto>> Floating;
    friend bool operator==(const WorkspaceDto&, const WorkspaceDto&) = default;
};

struct MonitorDto {
    std::optional<std::string> Device;
    bool Primary = false;
    std::optional<RectDto> WorkArea;
    std::int32_t Active = 0;
    std::optional<List<WorkspaceDto>> Workspaces;
    friend bool operator==(const MonitorDto&, const MonitorDto&) = default;
};

struct StateDto {
    std::optional<std::string> Version;
    bool Paused = false;
    bool DryRun = false;
    std::optional<List<MonitorDto>> Monitors;
    friend bool operator==(const StateDto&, const StateDto&) = default;
};

struct CommandRequest {
    std::optional<std::string> Cmd;
    std::optional<std::string> Arg{};  // may be left out: absent
    friend bool operator==(const CommandRequest&, const CommandRequest&) = default;
};

struct CommandReply {
    bool Ok = false;
    // These three may be left out at the end of an initializer: absent.
    std::optional<std::string> Error{};
    std::optional<std::string> Message{};
    std::optional<StateDto> State{};
    friend bool operator==(const CommandReply&, const CommandReply&) = default;

    static CommandReply Success(std::string message) { return {true, std::nullopt, std::move(message), std::nullopt}; }
    static CommandReply Failure(std::string error) { return {false, std::move(error), std::nullopt, std::nullopt}; }
};

struct NotificationDto {
    std::optional<std::string> Event;
    std::optional<StateDto> State;
    friend bool operator==(const NotificationDto&, const NotificationDto&) = default;
};

}  // namespace Sorvan::Protocol
