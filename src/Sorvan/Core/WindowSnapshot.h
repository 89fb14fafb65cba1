#pragma once
// Records the Windows adapters hand to the portable code: plain data that the
// configuration's window rules and the runtime read, so they live here below
// both, in the Windows side's namespace whose adapters fill them. No
// <windows.h> here.
#include <cstdint>
#include <optional>
#include <string>

#include "Sorvan/Core/RectI.h"
#include "Sorvan/Core/Types.h"

namespace Sorvan::Win32 {

// A process's integrity level: the last relative id of its token's mandatory
// label. Windows keeps a process from moving, hiding or focusing the windows
// of a higher level.
namespace IntegrityLevel {
constexpr std::uint32_t Low = 0x1000;
constexpr std::uint32_t Medium = 0x2000;
constexpr std::uint32_t High = 0x3000;  // an elevated process
constexpr std::uint32_t System = 0x4000;
}  // namespace IntegrityLevel

// What the daemon's own token allows it.
struct ProcessRights {
    std::optional<std::uint32_t> Integrity;  // none when the token cannot be read
    bool Elevated = false;
    friend bool operator==(const ProcessRights&, const ProcessRights&) = default;
};

// One unsynchronised read of a top-level window. A handle that is not a
// window gives the empty snapshot (texts "", zeros, all flags false).
struct WindowSnapshot {
    std::string Title;
    std::string ClassName;
    std::string Exe;  // last path component of the process image, "" when unreadable
    WindowHandle Hwnd = 0;
    std::uint32_t Pid = 0;
    std::uint32_t Style = 0;
    std::uint32_t ExStyle = 0;
    Core::RectI Rect;
    bool Exists = false;
    bool Visible = false;
    bool Minimized = false;
    bool Maximized = false;
    bool Cloaked = false;
    // The owning process's integrity level; none when its token cannot be read.
    std::optional<std::uint32_t> Integrity;

    friend bool operator==(const WindowSnapshot&, const WindowSnapshot&) = default;

    // Defined by the Windows adapters only; portable code reaches them
    // through Runtime::IWindows.
    static WindowSnapshot Capture(WindowHandle hwnd);
    static std::string ClassNameOf(WindowHandle hwnd);  // "" when it cannot be read
};

// One display as probed.
struct MonitorDesc {
    MonitorHandle Handle = 0;
    std::string Device;  // at most 32 characters
    Core::RectI Bounds;
    Core::RectI WorkArea;
    bool Primary = false;

    friend bool operator==(const MonitorDesc&, const MonitorDesc&) = default;
};

}  // namespace Sorvan::Win32
