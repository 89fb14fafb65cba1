#pragma once
#include <cstdint>

#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Win32 {

// The thread "sorvan-display-pump": a hidden top-level window "sorvan-display"
// that turns display, device, work-area and resume notifications into
// DisplayChange and PowerResume messages of the inbox, and tells the cloak
// control when the shell restarted ("TaskbarCreated").
struct DisplayListener {
    // Stores the inbox and starts the thread; returns once its window exists
    // (or could not be made), or after a bounded wait. False when a listener
    // thread is still running.
    static bool Start(Runtime::Inbox& inbox);
    // Ends the loop; the thread then unregisters and destroys what it made.
    static void Stop();
    static bool WaitForExit(std::uint32_t timeoutMs);
    static std::uint32_t ThreadId();
};

}  // namespace Sorvan::Win32
