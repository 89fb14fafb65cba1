// "start" and "stop": the daemon in the background, then the hotkey program.
#include "Sorvan.Cli/ProgramControl.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "Sorvan.Cli/Program.h"
#include "Sorvan.Protocol/ProtocolJson.h"

namespace Sorvan::Cli {
namespace {

using namespace std::chrono_literals;
using Protocol::CommandReply;
using Protocol::CommandRequest;
using Protocol::ProtocolJsonContext;

constexpr std::string_view StartUsage = "usage: sorvan start [--force] [--dry-run] [--whkd|--no-hotkeys]";
constexpr std::string_view StopUsage = "usage: sorvan stop [--whkd|--no-hotkeys]";
constexpr std::string_view MutuallyExclusive = "sorvan: --whkd and --no-hotkeys are mutually exclusive";
constexpr std::string_view WhkdPage = "https://github.com/LGUG2Z/whkd";

// The daemon's pipe is looked for this often after the start, and this long apart.
constexpr int PipeChecks = 20;
constexpr auto PipeCheckInterval = 100ms;
// A hotkey program still running after this long is taken as started.
constexpr auto HotkeyGrace = 400ms;
// How long "stop" waits for the daemon to end, and "start" for one that is
// ending: past the daemon's own bounds on its shutdown (the shows a hung
// program owes, the listener threads, the last pause).
constexpr auto DaemonGoneLimit = 10s;
constexpr std::string_view DaemonGoneLimitText = "10 s";
constexpr auto DaemonGonePoll = 100ms;
// A running daemon has an instance listening, or one within moments.
constexpr auto AnswerBudget = 250ms;

constexpr std::uint32_t FileNotFoundCode = 2;

std::string Pid(ProcessId id) { return std::to_string(id); }

// Ends each of the listed processes of `name`; the texts differ only in the name.
bool StopAll(std::string_view name, const std::vector<ProcessEntry>& processes, ClientContext& context) {
    IConsole& console = context.console;
    bool ok = true;
    for (const ProcessEntry& p : processes) {
        if (std::optional<std::string> failure = context.control.system.Terminate(p)) {
            console.ErrLine("sorvan: cannot stop " + std::string(name) + " (pid " + Pid(p.id) + ") — " + *failure);
            ok = false;
        } else {
            console.OutLine(std::string(name) + " stopped (pid " + Pid(p.id) + ")");
        }
    }
    return ok;
}

// A line back from the daemon within the time left, whatever it says: its
// loop runs. One that is ending listens no more, or lets the connection go
// unanswered.
bool Answers(IClientConnection& connection, std::chrono::steady_clock::time_point deadline, ClientContext& context) {
    const auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - context.clock.Now());
        return std::clamp(ms, std::chrono::milliseconds(0), ReplyLimit);
    };
    const std::string request = ProtocolJsonContext::Write(CommandRequest{"version", std::nullopt});
    if (connection.WriteLine(request, left()).status != ClientWriteResult::Status::Written) return false;
    return connection.ReadLine(left()).status == ClientReadResult::Status::Line;
}

enum class Found { None, Running, Ending, Silent, Foreign };

// Before a start: a daemon that runs, none, one that is ending, a sorvand
// that holds the pipe and does not answer, or another program that holds it
// (`why` then has the line that says so). An ending daemon keeps its instance
// guard until just before it exits; a new one started meanwhile would be
// refused, so it is waited for, within the limit.
Found FindDaemon(ClientContext& context, std::string& why) {
    const auto deadline = context.clock.Now() + DaemonGoneLimit;
    std::optional<ProcessId> silent;  // a sorvand that took the connection but did not answer
    bool pipe = context.pipe.Exists();
    while (true) {
        if (pipe) {
            ConnectResult connected = Connect(context.pipe, context.clock, AnswerBudget);
            switch (connected.outcome) {
                case ConnectResult::Outcome::Connected:
                    if (Answers(*connected.connection, deadline, context)) return Found::Running;
                    silent = connected.server->Id();
                    break;
                case ConnectResult::Outcome::Foreign:
                case ConnectResult::Outcome::Unknown:
                    why = HolderLine(connected, context.pipe);
                    return Found::Foreign;
                default: break;
            }
        }
        if (!context.control.system.DaemonGuardHeld()) return Found::None;
        if (context.clock.Now() >= deadline) {
            if (pipe && silent) {
                why = "sorvan: sorvand (pid " + Pid(*silent) + ") holds " + context.pipe.PathText() +
                      " but has not answered within " + std::string(DaemonGoneLimitText) + " — see " +
                      context.control.daemonLogPath;
                return Found::Silent;
            }
            // A pipe that never lets one in: a daemon busy with every instance, say.
            return pipe ? Found::Running : Found::Ending;
        }
        context.clock.Sleep(DaemonGonePoll);
        pipe = context.pipe.Exists();
    }
}

// After "stop" was answered: true once the daemon has ended.
bool AwaitDaemonGone(IServerProcess& daemon, ClientContext& context) {
    if (daemon.WaitForExit(DaemonGoneLimit)) return true;
    context.console.ErrLine("sorvan: sorvand (pid " + Pid(daemon.Id()) + ") has not exited within " +
                            std::string(DaemonGoneLimitText) + " — see " + context.control.daemonLogPath);
    return false;
}

}  // namespace

ControlContext::ControlContext(IProcessSystem& system_, IRunRegistry& registry_)
    : ControlContext(system_, registry_, system_.LocalAppData()) {}

ControlContext::ControlContext(IProcessSystem& system_, IRunRegistry& registry_, const std::string& localAppData)
    : system(system_),
      registry(registry_),
      daemonLogPath(Program::DaemonLogPath(localAppData)),
      hovixLogPath(Program::HovixLogPath(localAppData)) {}

std::string JoinPath(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string path(folder);
    if (path.back() != '\\' && path.back() != '/') path.push_back('\\');
    path.append(name);
    return path;
}

bool IsFullyQualified(std::string_view path) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    const bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (letter && path.size() >= 3 && path[1] == ':' && separator(path[2])) return true;
    return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

std::optional<std::string> FindOnSearchPath(std::string_view fileName, IProcessSystem& system) {
    const std::optional<std::string> variable = system.PathVariable();
    if (!variable) return std::nullopt;
    std::string_view rest = *variable;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A relative entry would be resolved against the current folder.
        if (!IsFullyQualified(entry)) continue;
        std::string candidate = JoinPath(entry, fileName);
        if (system.FileExists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string QuoteArgument(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

std::string BuildCommandLine(std::string_view program, const std::vector<std::string>& args) {
    // The program text is read up to the next quote, with no escapes.
    std::string line(1, '"');
    line.append(program).push_back('"');
    for (const std::string& a : args) {
        line.push_back(' ');
        line.append(QuoteArgument(a));
    }
    return line;
}

std::string Program::DaemonLogPath(std::string_view localAppData) {
    return JoinPath(JoinPath(localAppData, "sorvan"), "sorvand.log");
}

std::string Program::HovixLogPath(std::string_view localAppData) {
    return JoinPath(JoinPath(localAppData, "hovix"), "hovix.log");
}

std::optional<std::string> Program::ProgramPath(std::string_view fileName, IProcessSystem& system) {
    // An unknown own folder would make the sibling a name in the current folder.
    const std::string folder = system.OwnFolder();
    if (IsFullyQualified(folder)) {
        std::string sibling = JoinPath(folder, fileName);
        if (system.FileExists(sibling)) return sibling;
    }
    return FindOnSearchPath(fileName, system);
}

std::vector<ProcessEntry> Program::SessionProcesses(std::string_view imageName, IProcessSystem& system) {
    std::vector<ProcessEntry> found = system.ProcessesNamed(imageName);
    const std::optional<std::uint32_t> own = system.OwnSession();
    std::vector<ProcessEntry> mine;
    for (ProcessEntry& p : found) {
        if (own && p.session == own) mine.push_back(std::move(p));
    }
    return mine;
}

int Program::Start(const std::vector<std::string>& args, ClientContext& context) {
    IConsole& console = context.console;
    ControlContext& control = context.control;

    HotkeyMode mode = HotkeyMode::Hovix;
    std::vector<std::string> daemonOptions;
    for (const std::string& a : args) {
        if (a == "--whkd" || a == "--no-hotkeys") {
            const bool whkd = a == "--whkd";
            if (mode == (whkd ? HotkeyMode::None : HotkeyMode::Whkd)) {
                console.ErrLine(MutuallyExclusive);
                return 2;
            }
            mode = whkd ? HotkeyMode::Whkd : HotkeyMode::None;
        } else if (a == "--force" || a == "--dry-run") {
            daemonOptions.push_back(a);
        } else {
            console.ErrLine(StartUsage);
            return 2;
        }
    }

    std::string why;
    switch (FindDaemon(context, why)) {
        case Found::Running:
            console.ErrLine("sorvan: sorvand is already running.");
            StartHotkeys(mode, context);
            return 1;
        case Found::Ending:
            console.ErrLine("sorvan: the sorvand that is stopping has not exited within " +
                            std::string(DaemonGoneLimitText) + " — see " + control.daemonLogPath);
            return 1;
        case Found::Silent:
        case Found::Foreign:
            console.ErrLine(why);
            return 1;
        case Found::None: break;
    }

    std::vector<std::string> daemonArgs{"--log"};
    daemonArgs.insert(daemonArgs.end(), daemonOptions.begin(), daemonOptions.end());
    const std::optional<std::string> daemonPath = ProgramPath("sorvand.exe", control.system);
    if (!daemonPath) {
        console.ErrLine("sorvan: cannot start sorvand — " + control.system.ErrorText(FileNotFoundCode));
        return 1;
    }
    DirectStart started = control.system.StartHidden(*daemonPath, daemonArgs);
    if (!started.process) {
        console.ErrLine("sorvan: cannot start sorvand — " + started.error);
        return 1;
    }
    IStartedProcess& daemon = *started.process;

    context.clock.Sleep(PipeCheckInterval);
    for (int check = 1;; ++check) {
        if (std::optional<std::int32_t> code = daemon.ExitCode()) {
            console.ErrLine("sorvan: sorvand exited immediately (code " + std::to_string(*code) + ") — see " +
                            control.daemonLogPath);
            return 1;
        }
        if (context.pipe.Exists()) {
            console.OutLine("sorvand started (pid " + Pid(daemon.Id()) + "), logging to " + control.daemonLogPath);
            break;
        }
        if (check == PipeChecks) {
            console.OutLine("sorvand launched (pid " + Pid(daemon.Id()) + ") but its pipe hasn't appeared yet — check " +
                            control.daemonLogPath);
            break;
        }
        context.clock.Sleep(PipeCheckInterval);
    }
    return StartHotkeys(mode, context) ? 0 : 1;
}

bool Program::StartHotkeys(HotkeyMode mode, ClientContext& context) {
    switch (mode) {
        case HotkeyMode::Hovix: return StartHovix(context);
        case HotkeyMode::Whkd: return StartWhkd(context);
        case HotkeyMode::None: return true;
    }
    return true;
}

bool Program::StartHovix(ClientContext& context) {
    IConsole& console = context.console;
    ControlContext& control = context.control;
    if (!SessionProcesses("hovix", control.system).empty()) {
        console.OutLine("hovix already running");
        return true;
    }
    const std::optional<std::string> path = ProgramPath("hovix.exe", control.system);
    ShellStart started;
    if (path) started = control.system.StartThroughShell(*path, "--log");
    if (!path || (!started.ok && started.errorCode == FileNotFoundCode)) {
        // Not a failure: the hotkeys are simply off.
        console.OutLine(
            "sorvan: hovix.exe not found — hotkeys off (reinstall Sorvan, use --whkd, or --no-hotkeys to silence "
            "this)");
        return true;
    }
    if (!started.ok) {
        console.ErrLine("sorvan: cannot start hovix — " + started.error);
        return false;
    }
    if (started.process) {
        context.clock.Sleep(HotkeyGrace);
        if (started.process->ExitCode()) {
            console.ErrLine("sorvan: hovix exited immediately — see " + control.hovixLogPath);
            return false;
        }
    }
    console.OutLine("hovix started (config: ~/.config/hovix/hovix.json, log: " + control.hovixLogPath + ")");
    return true;
}

bool Program::StartWhkd(ClientContext& context) {
    IConsole& console = context.console;
    ControlContext& control = context.control;
    if (!SessionProcesses("whkd", control.system).empty()) {
        console.OutLine("whkd already running");
        return true;
    }
    // By name, on the search path alone: never a whkd.exe of the current folder.
    const std::optional<std::string> path = FindOnSearchPath("whkd.exe", control.system);
    ShellStart started;
    if (path) started = control.system.StartThroughShell(*path, "");
    if (!started.ok) {
        const std::string why = path ? started.error : control.system.ErrorText(FileNotFoundCode);
        console.ErrLine("sorvan: cannot start whkd — " + why + " (is whkd installed? " + std::string(WhkdPage) + ")");
        return false;
    }
    if (started.process) {
        context.clock.Sleep(HotkeyGrace);
        if (started.process->ExitCode()) {
            console.ErrLine("sorvan: whkd exited immediately — is ~/.config/whkdrc present? see examples/whkdrc-sorvan");
            return false;
        }
    }
    console.OutLine("whkd started");
    return true;
}

bool Program::StopHovix(ClientContext& context) {
    return StopAll("hovix", SessionProcesses("hovix", context.control.system), context);
}

bool Program::StopWhkd(ClientContext& context) {
    const std::vector<ProcessEntry> running = SessionProcesses("whkd", context.control.system);
    if (running.empty()) {
        context.console.OutLine("whkd not running");
        return true;
    }
    return StopAll("whkd", running, context);
}

int Program::Stop(const std::vector<std::string>& args, ClientContext& context) {
    IConsole& console = context.console;
    bool whkd = false;
    bool leaveHovix = false;
    for (const std::string& a : args) {
        if (a == "--whkd") {
            whkd = true;
        } else if (a == "--no-hotkeys") {
            leaveHovix = true;
        } else {
            console.ErrLine(StopUsage);
            return 2;
        }
    }

    bool failed = false;
    // The hotkey programs are ended even when the daemon did not answer.
    std::unique_ptr<IServerProcess> daemon;
    if (std::optional<CommandReply> reply = Send(CommandRequest{"stop", std::nullopt}, context, &daemon)) {
        if (reply->Ok) {
            if (reply->Message) console.OutLine(*reply->Message);
            // Returns once the daemon has gone, so that a start right after
            // finds none. A reply comes only from a server whose process is known.
            if (daemon && !AwaitDaemonGone(*daemon, context)) failed = true;
        } else {
            console.ErrLine("sorvan: " + reply->Error.value_or(""));
            failed = true;
        }
    } else {
        failed = true;
    }
    if (!leaveHovix && !StopHovix(context)) failed = true;
    if (whkd && !StopWhkd(context)) failed = true;
    return failed ? 1 : 0;
}

}  // namespace Sorvan::Cli
