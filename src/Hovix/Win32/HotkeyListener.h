#pragma once
// The pump thread "hovix-pump": it owns a hidden window "hovix", registers
// the bindings on it as global hotkeys and hands each press to the command
// runner. Other threads only exchange the pending list and post messages.
#include <chrono>
#include <vector>

#include "Hovix/CommandRunner.h"
#include "Hovix/HotkeyParser.h"
#include "Hovix/Output.h"

namespace Hovix::Win32 {

struct HotkeyListener {
    // Stores the first list, unless Apply has stored one before, and starts
    // the pump thread; returns at once. Called once per process; runner and
    // out live until the process ends.
    static void Start(std::vector<HotkeyBinding> bindings, CommandRunner& runner, Output& out);
    // Stores a new list (replacing one not yet taken) and wakes the pump thread.
    static void Apply(std::vector<HotkeyBinding> bindings);
    // Asks the pump thread to let go of everything and end; does not wait.
    static void Stop();
    // Waits at most `timeout` for the pump thread to end; true when it has.
    static bool WaitEnded(std::chrono::milliseconds timeout);
};

}  // namespace Hovix::Win32
