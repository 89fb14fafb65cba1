#pragma once
// The client program: command table, usage and version texts, argument checks,
// the pipe exchange and the printing of replies. Exit codes: 0 success,
// 1 failure, 2 wrong usage.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sorvan.Cli/Console.h"
#include "Sorvan.Cli/PipeClient.h"
#include "Sorvan.Cli/ProgramControl.h"
#include "Sorvan.Protocol/Records.h"

namespace Sorvan::Cli {

class Program {
public:
    static constexpr std::string_view VersionText = "sorvan 0.1.6";

    // The arguments after the program name, UTF-8.
    static int Main(const std::vector<std::string>& args, ClientContext& context);

    // One request and its reply; none after a failure, whose message has
    // already gone to standard error. With `server`, the daemon's process is
    // taken hold of before the request goes out (none when the system cannot
    // tell which it is).
    static std::optional<Protocol::CommandReply> Send(const Protocol::CommandRequest& request, ClientContext& context,
                                                      std::unique_ptr<IServerProcess>* server = nullptr);
    // Streams notification lines to standard output: 0 when the stream ended,
    // 1 when no subscription came about.
    static int Subscribe(ClientContext& context);
    static void PrintState(const Protocol::StateDto& state, IConsole& console);

    // The local commands, given the arguments after their word; they reach the
    // system through context.control.
    static int Start(const std::vector<std::string>& args, ClientContext& context);
    static int Stop(const std::vector<std::string>& args, ClientContext& context);
    static int Autostart(const std::vector<std::string>& args, ClientContext& context);

    // The log files the daemons write with "--log", under the local
    // application-data folder ("" gives relative paths).
    static std::string DaemonLogPath(std::string_view localAppData);
    static std::string HovixLogPath(std::string_view localAppData);

    enum class HotkeyMode { Hovix, Whkd, None };
    // The hotkey programs; each is true when nothing failed.
    static bool StartHotkeys(HotkeyMode mode, ClientContext& context);
    static bool StartHovix(ClientContext& context);
    static bool StopHovix(ClientContext& context);
    static bool StartWhkd(ClientContext& context);
    static bool StopWhkd(ClientContext& context);
    // The running processes of that image name (without ".exe") in the
    // client's own log-on session.
    static std::vector<ProcessEntry> SessionProcesses(std::string_view imageName, IProcessSystem& system);
    // The sibling program beside the client, else the one on the search
    // path; none when neither exists. Never a program of the current folder.
    static std::optional<std::string> ProgramPath(std::string_view fileName, IProcessSystem& system);

    // The 28 usage lines joined by CR LF (no line end after the last).
    static std::string UsageText();

    enum class Handling { Local, Subscribe, Sent };
    enum class ArgumentCheck { None, AtLeastOne, ExactlyFive };
    struct CommandEntry {
        std::string_view word;
        Handling handling;
        ArgumentCheck check;
        std::string_view usage;  // for sent commands whose check can fail
    };
    static const CommandEntry* FindCommand(std::string_view word);
};

}  // namespace Sorvan::Cli
