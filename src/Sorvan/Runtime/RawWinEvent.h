#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "Sorvan/Core/Types.h"

namespace Sorvan::Runtime {

// One window event as the hook delivered it.
struct RawWinEvent {
    std::uint32_t EventId = 0;
    WindowHandle Hwnd = 0;
    std::uint32_t TimeMs = 0;
    friend bool operator==(const RawWinEvent&, const RawWinEvent&) = default;
};

enum class WmEventKind : std::int32_t {
    Show = 0, Hide = 1, Destroy = 2, FocusChange = 3, Minimize = 4,
    MoveResizeStart = 5, MoveResizeEnd = 6, Cloak = 7, Uncloak = 8, TitleUpdate = 9,
};

// "Show", "FocusChange", ...
const char* WmEventKindName(WmEventKind kind);

struct WinEventMap {
    static std::optional<WmEventKind> Map(std::uint32_t eventId);
    // "SYSTEM_FOREGROUND", ... or "0x" + at least four upper-case hex digits.
    static std::string RawName(std::uint32_t eventId);
};

}  // namespace Sorvan::Runtime
