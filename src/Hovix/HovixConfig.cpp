/*
 * Loads the configuration in stages, and several of them end it with an empty binding list. A
 * missing file gives no error, and neither does a literal null. A read or parse failure gives one
 * path-prefixed error. Otherwise Validate keeps every good entry and joins the problems of the bad
 * ones into one error.
 */
#include "Hovix/HovixConfig.h"

#include <set>

#include "Hovix/Text.h"

namespace Hovix {

HovixConfig HovixConfig::Load(const std::optional<std::string>& path, std::optional<std::string>& error,
                              ConfigFiles& files) {
    error.reset();
    const std::string where = path ? *path : files.DefaultPath();
    if (!files.FileExists(where)) return HovixConfig();

    const ConfigFiles::ReadResult read = files.ReadAll(where);
    if (!read.Ok) {
        error = where + ": " + read.Error;
        return HovixConfig();
    }
    const ConfigJson::Result parsed = ConfigJson::Read(DecodeTextFile(read.Bytes));
    if (!parsed.Ok) {
        error = where + ": " + parsed.Error;
        return HovixConfig();
    }
    if (!parsed.Dto) return HovixConfig();
    return Validate(where, *parsed.Dto, error);
}

HovixConfig HovixConfig::Validate(const std::string& path, const ConfigDto& dto, std::optional<std::string>& error) {
    error.reset();
    std::vector<std::string> problems;
    std::vector<HotkeyBinding> good;
    // Duplicates are found by modifiers and key, not by text, so "ctrl+t" and "Control + T"
    // collide and the first in file order is kept.
    std::set<std::pair<HotKeyModifiers, std::uint32_t>> bound;
    if (dto.Hotkeys) {
        for (const auto& [chord, command] : *dto.Hotkeys) {
            HotKeyModifiers modifiers = 0;
            std::uint32_t key = 0;
            std::optional<std::string> why;
            // Checks run in this order, so a chord that is both unparseable and without a command
            // reports only the parse problem.
            if (!HotkeyParser::TryParse(chord, modifiers, key, why)) {
                problems.push_back("bad hotkey '" + chord + "': " + why.value_or(""));
                continue;
            }
            if (!command || IsBlank(*command)) {
                problems.push_back("hotkey '" + chord + "' has no command");
                continue;
            }
            if (!bound.insert({modifiers, key}).second) {
                problems.push_back("hotkey '" + chord + "' duplicates an earlier binding");
                continue;
            }
            good.push_back(HotkeyBinding{chord, modifiers, key, std::string(Trim(*command))});
        }
    }
    // Problems are joined with "; " after a single "<path>: " prefix, and the good bindings are
    // returned either way.
    if (!problems.empty()) {
        std::string text = path + ": ";
        for (std::size_t i = 0; i < problems.size(); ++i) {
            if (i > 0) text += "; ";
            text += problems[i];
        }
        error = std::move(text);
    }
    return HovixConfig(std::move(good));
}

}  // namespace Hovix
