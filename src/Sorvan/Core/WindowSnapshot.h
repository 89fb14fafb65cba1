#pragma once
// Records the Windows adapters hand to the portable code: plain data that the
// configuration's window rules and the runtime read, so they live here below
// both, in the Windows side's namespace whose adapters fill them. No
// <windows.h> here.
#include <cstdint>
#include <string>

#include "Sorvan/Core/RectI.h"
#include "Sorvan/Core/Types.h"

namespace Sorvan::Win32 {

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
