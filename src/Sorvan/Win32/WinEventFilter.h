#pragma once
// What the window-event hook keeps and where it puts it. The hook callback is
// only a thin shell around ForwardWinEvent.
#include <array>
#include <cstdint>

#include "Sorvan/Core/Types.h"
#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Win32 {

constexpr std::int32_t ObjIdWindow = 0;   // OBJID_WINDOW
constexpr std::int32_t ChildIdSelf = 0;   // CHILDID_SELF

struct EventRange {
    std::uint32_t Min;
    std::uint32_t Max;
};

// The seven SetWinEventHook ranges, in the order they are installed.
constexpr std::array<EventRange, 7> HookRanges{{
    {0x0003, 0x0003},  // SYSTEM_FOREGROUND
    {0x000A, 0x000B},  // SYSTEM_MOVESIZESTART..END
    {0x0016, 0x0017},  // SYSTEM_MINIMIZESTART..END
    {0x8001, 0x8003},  // OBJECT_DESTROY..HIDE
    {0x8005, 0x8005},  // OBJECT_FOCUS
    {0x800C, 0x800C},  // OBJECT_NAMECHANGE
    {0x8017, 0x8018},  // OBJECT_CLOAKED..UNCLOAKED
}};

// An event about a whole top-level window: a real handle, the window object
// itself, no child element (carets, scroll bars and menu items are dropped).
constexpr bool IsWindowLevelEvent(WindowHandle hwnd, std::int32_t idObject, std::int32_t idChild) {
    return hwnd != 0 && idObject == ObjIdWindow && idChild == ChildIdSelf;
}

// The hook callback's work: filter, then one non-blocking write. A missing
// writer drops the event. Never throws: nothing may unwind into the system's
// callback frame.
void ForwardWinEvent(Runtime::RawEventQueue* writer, std::uint32_t eventId, WindowHandle hwnd,
                     std::int32_t idObject, std::int32_t idChild, std::uint32_t timeMs) noexcept;

}  // namespace Sorvan::Win32
