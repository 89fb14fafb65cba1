#pragma once
// sorvand's start-up and shutdown: reads the options, guards against a second
// instance, starts the listeners and the background threads, runs the
// window-manager loop and stops everything again.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "Sorvan/Runtime/DaemonOptions.h"
#include "Sorvan/Runtime/DaemonSystem.h"
#include "Sorvan/Runtime/IpcServer.h"
#include "Sorvan/Runtime/Reaper.h"
#include "Sorvan/Runtime/StopWait.h"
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

// Moves the raw window events queued now into the inbox as Os messages, in
// order; how many it moved.
std::size_t ForwardRawEvents(RawEventQueue& raw, Inbox& inbox);

// The service thread's work while the loop runs, until stop: it waits for the
// next pipe client and, between clients, moves window events into the inbox
// as they come and posts a housekeeping tick every period. All three only
// wait and post, never for the loop, so one thread serves them; the wait
// ends for a client, a window event, the next tick or stop, never to look.
void ServeUntilStop(RawEventQueue& raw, Inbox& inbox, IpcServer& server, const StopToken& stop,
                    std::chrono::milliseconds tickPeriod = Reaper::Period);

}  // namespace Sorvan::Runtime
