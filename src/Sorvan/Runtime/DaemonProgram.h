#pragma once
// sorvand's start-up and shutdown: reads the options, guards against a second
// instance, starts the listeners and the background threads, runs the
// window-manager loop and stops everything again.
#include <stop_token>
#include <string>
#include <vector>

#include "Sorvan/Runtime/DaemonOptions.h"
#include "Sorvan/Runtime/DaemonSystem.h"
#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan {

class Program {
public:
    // The exit code: 0 after "--version", after the event debug mode and
    // after a normal stop, 1 when another instance runs, 3 when start-up,
    // the loop or the debug mode failed; that failure is one
    // "sorvand: fatal: " line on standard error.
    static int Main(const std::vector<std::string>& args, Runtime::IDaemonSystem& system);
};

}  // namespace Sorvan

namespace Sorvan::Runtime {

// Moves each raw window event into the inbox as an Os message until the raw
// queue ends or stop is requested.
void ForwardRawEvents(RawEventQueue& raw, Inbox& inbox, std::stop_token stop);

}  // namespace Sorvan::Runtime
