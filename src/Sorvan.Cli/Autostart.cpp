// "autostart": the per-user Run value that runs "sorvan start" at log-on.
#include <optional>
#include <string>

#include "Sorvan.Cli/Program.h"

namespace Sorvan::Cli {
namespace {

// Written to standard error for any argument shape Parse rejects, with exit code 2.
constexpr std::string_view Usage = "usage: sorvan autostart <on [--whkd|--no-hotkeys]|off|status>";
// The one Run value name that switching on, switching off and reporting all use, so each action
// touches the same entry.
constexpr std::string_view ValueName = "Sorvan";

// Wrong is what Parse returns for anything it does not accept; Autostart turns it into the usage
// line.
enum class Action { Report, On, Off, Wrong };

struct Request {
    // Defaults to Wrong so that a bare `return {}` in Parse means rejection.
    Action action = Action::Wrong;
    std::optional<std::string> option;  // On: the hotkey option to store
};

// No arguments means a report. One word may also be "enable" or "disable". Two words are accepted
// only as on or enable followed by an option: ["on","--whkd"] gives On with "--whkd".
// ["status","x"] and ["on","--whkd","x"] give Wrong.
Request Parse(const std::vector<std::string>& args) {
    if (args.empty()) return {Action::Report, std::nullopt};
    const std::string& word = args[0];
    if (args.size() == 1) {
        if (word == "status") return {Action::Report, std::nullopt};
        if (word == "on" || word == "enable") return {Action::On, std::nullopt};
        if (word == "off" || word == "disable") return {Action::Off, std::nullopt};
        return {};
    }
    if (args.size() == 2 && (word == "on" || word == "enable") && (args[1] == "--whkd" || args[1] == "--no-hotkeys"))
        return {Action::On, args[1]};
    return {};
}

// The text the Run value holds: the client quoted, " start", the option.
std::string CommandText(IProcessSystem& system, const std::optional<std::string>& option) {
    // With no executable path, falls back to sorvan.exe in the own folder. An exe of
    // C:\S\sorvan.exe with option --whkd yields "C:\S\sorvan.exe" start --whkd, quoted path
    // included.
    std::optional<std::string> exe = system.ExecutablePath();
    // Appended piece by piece: "literal" + temporary trips a false -Wrestrict in GCC 12.
    std::string text(1, '"');
    text.append(exe ? *exe : JoinPath(system.OwnFolder(), "sorvan.exe"));
    text.append("\" start");
    if (option) text.append(" ").append(*option);
    return text;
}

}  // namespace

// Returns 0 on success, 1 when the registry fails and 2 for wrong arguments.
int Program::Autostart(const std::vector<std::string>& args, ClientContext& context) {
    IConsole& console = context.console;
    IRunRegistry& registry = context.control.registry;
    const Request request = Parse(args);
    switch (request.action) {
        case Action::Wrong:
            console.ErrLine(Usage);
            return 2;
        case Action::On: {
            // The whole text is echoed on success, so the user sees exactly what runs at log-on.
            const std::string text = CommandText(context.control.system, request.option);
            // A registry that refuses is reported, never shown as done.
            if (std::optional<std::string> failure = registry.SetValue(ValueName, text)) {
                console.ErrLine("sorvan: cannot switch autostart on — " + *failure);
                return 1;
            }
            console.OutLine("autostart on: " + text);
            return 0;
        }
        case Action::Off: {
            // Absent still counts as success, so switching off twice is not an error.
            const IRunRegistry::Remove removed = registry.DeleteValue(ValueName);
            switch (removed.status) {
                case IRunRegistry::RemoveStatus::Removed: console.OutLine("autostart off."); return 0;
                case IRunRegistry::RemoveStatus::Absent: console.OutLine("autostart was already off."); return 0;
                case IRunRegistry::RemoveStatus::Failed:
                    console.ErrLine("sorvan: cannot switch autostart off — " + removed.error);
                    return 1;
            }
            // Reached only for a status value outside the listed ones.
            return 1;
        }
        case Action::Report: {
            const IRunRegistry::Read read = registry.ReadValue(ValueName);
            switch (read.status) {
                // On a Failed read, the text field carries the error message, not the stored
                // command.
                case IRunRegistry::Read::Status::Text: console.OutLine("autostart: on — " + read.text); return 0;
                case IRunRegistry::Read::Status::Off: console.OutLine("autostart: off"); return 0;
                case IRunRegistry::Read::Status::Failed:
                    console.ErrLine("sorvan: cannot read autostart — " + read.text);
                    return 1;
            }
            // Reached only for a status value outside the listed ones.
            return 1;
        }
    }
    // Reached only for an action value outside the enum's four.
    return 1;
}

}  // namespace Sorvan::Cli
