#pragma once
#include <cstdint>

#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Win32 {

// The thread "sorvan-winevent-pump": owns the system-wide window-event hooks
// and queues every whole-window event of other processes.
struct EventListener {
    // Stores the writer and starts the hook thread, which completes the queue
    // when it ends. False when a hook thread is still running.
    static bool Start(Runtime::RawEventQueue& writer);
    // Ends the hook thread's loop; harmless when repeated or before Start.
    static void Stop();
    // True when the hook thread has ended within the time-out (or never ran).
    static bool WaitForExit(std::uint32_t timeoutMs);
    // The hook thread's id; 0 until it has started.
    static std::uint32_t ThreadId();
};

}  // namespace Sorvan::Win32
