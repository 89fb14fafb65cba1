#pragma once
// hovix's start-up and shutdown as a sequence of steps over the platform:
// the informational options, the instance guard, the log file, the watcher,
// the first load of the configuration and its lines, the listener, the wait
// for Ctrl+C and the shutdown.
#include <optional>
#include <string>
#include <vector>

#include "Hovix/HotkeyParser.h"
#include "Hovix/HovixConfig.h"
#include "Hovix/Output.h"

namespace Hovix {

struct GuardResult {
    enum class Kind { Taken, Held, Failed };
    Kind Result = Kind::Failed;
    std::string Error;  // the system's message when Failed
};

class Host {
public:
    virtual ~Host() = default;
    virtual Output& Out() = 0;
    virtual ConfigFiles& Files() = 0;
    // "Local\hovix-instance", taken without waiting and held for the run.
    virtual GuardResult TakeInstanceGuard() = 0;
    // Standard output and error to the log file, created anew. Empty on
    // success, else why it could not be opened (output then stays where it was).
    virtual std::string SendOutputToLog() = 0;
    // The pump thread with the first list; returns at once. A list that a
    // reload applied before it is newer than the first load, and stays.
    virtual void StartListener(std::vector<HotkeyBinding> bindings) = 0;
    // Creates the configuration folder and starts the watcher and its timer,
    // whose reloads may come before the listener has started. Empty on
    // success, else why the folder cannot be watched.
    virtual std::string WatchConfig() = 0;
    // Installs the Ctrl+C and Ctrl+Break handler: a press from now on ends
    // the wait below. Empty on success, else why not.
    virtual std::string ArmQuit() = 0;
    // Waits until Ctrl+C or Ctrl+Break has come, also one that came before
    // the wait. Empty then, else why it cannot wait (at once).
    virtual std::string WaitForQuit() = 0;
    // Stops the listener (a grace of 100 ms for its thread to let go of the
    // hotkeys and its window), the watcher and the guard.
    virtual void Shutdown() = 0;
};

struct Program {
    // The lines printed after the first load, without time stamps.
    static std::vector<std::string> StartLines(const std::string& path, bool fileExists,
                                               const std::optional<std::string>& error);
    // The whole run; the process's exit code.
    static int Main(const std::vector<std::string>& args, Host& host);
};

}  // namespace Hovix
