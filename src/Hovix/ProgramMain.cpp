#include "Hovix/ProgramMain.h"

#include "Hovix/Options.h"

namespace Hovix {

std::vector<std::string> Program::StartLines(const std::string& path, bool fileExists,
                                             const std::optional<std::string>& error) {
    std::vector<std::string> lines;
    if (fileExists) lines.push_back("config: " + path);
    else lines.push_back("config: no file at " + path + " \xE2\x80\x94 no hotkeys until one exists");
    if (error) lines.push_back("config problems: " + *error);
    lines.push_back(std::string(VersionText) + " \xE2\x80\x94 Ctrl+C to exit.");
    return lines;
}

int Program::Main(const std::vector<std::string>& args, Host& host) {
    const Options options = ParseOptions(args);
    Output& out = host.Out();
    if (options.Action == StartAction::Version) {
        out.WriteOut(VersionText);
        return 0;
    }
    if (options.Action == StartAction::Help) {
        out.WriteOutText(HelpText());
        return 0;
    }

    const GuardResult guard = host.TakeInstanceGuard();
    if (guard.Result == GuardResult::Kind::Held) {
        out.WriteErr("hovix: another instance is already running.");
        return 1;
    }
    if (guard.Result == GuardResult::Kind::Failed) {
        out.WriteErr("hovix: cannot take the instance guard \xE2\x80\x94 " + guard.Error);
        return 1;
    }

    if (options.Log) {
        // Without the file the hotkeys still work; the problem goes where
        // the output still goes.
        const std::string problem = host.SendOutputToLog();
        if (!problem.empty()) out.WriteErr("hovix: " + problem);
    }

    // Armed before the start lines say "Ctrl+C to exit.": a press from then
    // on stops hovix in order, never through the console's default ending.
    const std::string armProblem = host.ArmQuit();

    // Watched before the first load: a save made while hovix starts is then
    // followed by a reload, never lost between the load and the watch.
    const std::string watchProblem = host.WatchConfig();
    if (!watchProblem.empty()) out.WriteErr("hovix: " + watchProblem);

    std::optional<std::string> error;
    HovixConfig config = HovixConfig::Load(std::nullopt, error, host.Files());
    const std::string path = host.Files().DefaultPath();
    for (const std::string& line : StartLines(path, host.Files().FileExists(path), error)) out.WriteOut(line);
    host.StartListener(config.Bindings());

    const std::string waitProblem = armProblem.empty() ? host.WaitForQuit() : armProblem;
    if (!waitProblem.empty()) out.WriteErr("hovix: " + waitProblem);
    host.Shutdown();
    return waitProblem.empty() ? 0 : 1;
}

}  // namespace Hovix
