#pragma once
// Re-reading the configuration when its file changes: every event about the
// file restarts a one-shot timer, so one reload follows 300 ms after the last
// event of a burst; the reload prints one line and hands the new list to the
// hotkey listener.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hovix/HotkeyParser.h"
#include "Hovix/HovixConfig.h"
#include "Hovix/Output.h"

namespace Hovix {

inline constexpr std::chrono::milliseconds ReloadDelay{300};
inline constexpr std::string_view ConfigFileName = "hovix.json";

// A timer that fires once, `due` after its latest Restart; Stop cancels it.
// Both may be called from any thread.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    virtual void Restart(std::chrono::milliseconds due) = 0;
    virtual void Stop() = 0;
};

enum class FileEvent { Changed, Created, Deleted, Renamed };

// Whether an event of the watched folder is about the configuration file; a
// rename counts when its old or its new name is that file's.
bool ConcernsConfigFile(FileEvent kind, std::string_view name, std::string_view oldName = {});

// The watcher's handler of change, create, delete and rename events.
class ReloadDebounce {
public:
    explicit ReloadDebounce(OneShotTimer& timer) : timer_(timer) {}
    // True when the event restarted the timer.
    bool OnEvent(FileEvent kind, std::string_view name, std::string_view oldName = {});

private:
    OneShotTimer& timer_;
};

// "config reloaded with problems: <error>" or "config reloaded (<n> hotkeys)".
std::string ReloadLine(const std::optional<std::string>& error, std::size_t bindings);

// The reload that the timer's expiry runs. Reloads are serialised, so the
// list applied last is always that of the latest reading of the file.
class ConfigReloader {
public:
    using ApplyBindings = std::function<void(std::vector<HotkeyBinding>)>;
    ConfigReloader(ConfigFiles& files, Output& out, ApplyBindings apply)
        : files_(files), out_(out), apply_(std::move(apply)) {}

    void Reload();

private:
    std::mutex lock_;
    ConfigFiles& files_;
    Output& out_;
    ApplyBindings apply_;
};

}  // namespace Hovix
