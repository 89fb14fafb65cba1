#include "Hovix/ConfigWatch.h"

#include <utility>

#include "Hovix/Text.h"

namespace Hovix {

bool ConcernsConfigFile(FileEvent kind, std::string_view name, std::string_view oldName) {
    // File names compare without regard to letter case, as Windows does.
    if (EqualsAsciiNameIgnoreCase(name, ConfigFileName)) return true;
    return kind == FileEvent::Renamed && EqualsAsciiNameIgnoreCase(oldName, ConfigFileName);
}

bool ReloadDebounce::OnEvent(FileEvent kind, std::string_view name, std::string_view oldName) {
    if (!ConcernsConfigFile(kind, name, oldName)) return false;
    // The count always begins at the latest event.
    timer_.Stop();
    timer_.Restart(ReloadDelay);
    return true;
}

std::string ReloadLine(const std::optional<std::string>& error, std::size_t bindings) {
    if (error) return "config reloaded with problems: " + *error;
    return "config reloaded (" + std::to_string(bindings) + " hotkeys)";
}

void ConfigReloader::Reload() {
    std::lock_guard guard(lock_);
    std::optional<std::string> error;
    HovixConfig config = HovixConfig::Load(std::nullopt, error, files_);
    out_.WriteOut(ReloadLine(error, config.Bindings().size()));
    // Also an empty list, also after a reading or parsing failure.
    apply_(config.Bindings());
}

}  // namespace Hovix
