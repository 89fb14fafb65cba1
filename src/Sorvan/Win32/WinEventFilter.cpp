#include "Sorvan/Win32/WinEventFilter.h"

namespace Sorvan::Win32 {

void ForwardWinEvent(Runtime::RawEventQueue* writer, std::uint32_t eventId, WindowHandle hwnd,
                     std::int32_t idObject, std::int32_t idChild, std::uint32_t timeMs) noexcept {
    if (writer == nullptr || !IsWindowLevelEvent(hwnd, idObject, idChild)) return;
    try {
        (void)writer->TryWrite(Runtime::RawWinEvent{eventId, hwnd, timeMs});
    } catch (...) {
        // Out of memory and the like: the event is lost, the hook lives on.
    }
}

}  // namespace Sorvan::Win32
