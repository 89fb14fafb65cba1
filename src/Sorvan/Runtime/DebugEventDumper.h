#pragma once
// sorvand's event debug mode: one stamped line on standard output for every
// raw window event, with the window manager's reading of it, the window, its
// process, whether it would be tiled and a short description of the window.
#include "Sorvan/Runtime/Platform.h"
#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Runtime {

struct DebugEventDumper {
    // The queue's only reader. Returns when the queue has ended (after what
    // was still queued) or when stop is requested and nothing is queued.
    static void Run(RawEventQueue& events, const StopToken& stop, IWindows& windows);
};

}  // namespace Sorvan::Runtime
