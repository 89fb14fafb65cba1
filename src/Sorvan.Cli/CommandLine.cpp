/*
 * Maps the first word of the client's arguments to its handling. Help and version words are
 * answered here; start, stop and autostart run in this process; subscribe streams; every other
 * known word has its argument count checked and is sent to the daemon as one request, and the
 * reply is printed. Main wraps all of it, so any exception still ends with one error line and code
 * 1. Exit codes are 0 for success, 1 for a failure reaching the daemon or one it reports, and 2
 * for a usage error.
 */
#include <array>
#include <exception>
#include <string>

#include "Sorvan.Cli/Program.h"

namespace Sorvan::Cli {
namespace {

using Protocol::CommandReply;
using Protocol::CommandRequest;

// The count in the type must equal the number of lines. One line too many will not compile, and
// one too few leaves an empty string_view, which UsageText writes as a blank line.
constexpr std::array<std::string_view, 28> UsageLines{
    "sorvan 0.1.6 — CLI for the Sorvan daemon (sorvand)",
    "",
    "usage: sorvan <command>",
    "",
    "  start [--force] [--dry-run] [--whkd|--no-hotkeys]",
    "                            launch sorvand in the background plus the",
    "                            bundled hovix hotkey daemon (--whkd uses whkd",
    "                            instead, --no-hotkeys skips both;",
    "                            logs to %LOCALAPPDATA%\\sorvan\\sorvand.log)",
    "  autostart <on [--whkd|--no-hotkeys]|off|status>  run 'sorvan start' at login",
    "  state                     show monitors, workspaces, and windows",
    "  focus <left|right|up|down>   focus that way (crosses monitors at the edge)",
    "  move  <left|right|up|down>   swap focused window that way (crosses monitors)",
    "  resize <left|right|up|down> [px]  grow the focused window that way (negative px shrinks)",
    "  workspace <1-9>           switch the focused monitor's workspace",
    "  send <1-9>                send the focused window to a workspace",
    "  layout <bsp|columns>      set layout on the active workspace",
    "  float                     toggle floating for the focused window",
    "  monocle                   toggle fullscreen-within-layout for the focused window",
    "  subscribe                 stream state-change notifications (NDJSON)",
    "  reserve <m> <l> <t> <r> <b>  reserve screen edges on a monitor (bars)",
    "  retile                    recompute and apply the layout",
    "  reload                    reload ~/.config/sorvan/sorvan.json and resync",
    "  pause                     restore hidden windows, stop reacting",
    "  resume                    resync from the OS and start tiling",
    "  stop [--whkd|--no-hotkeys]  shut the daemon and hovix down (--whkd stops",
    "                            whkd too, --no-hotkeys leaves hotkey daemons alone)",
    "  version                   daemon version",
};

using H = Program::Handling;
using C = Program::ArgumentCheck;

// FindCommand searches this table in order. Local words go to RunLocal, which treats every Local
// word other than start and stop as autostart, so a new Local entry needs its own branch there.
// The usage text is printed only when a Sent entry fails its check.
constexpr std::array<Program::CommandEntry, 19> Commands{{
    {"start", H::Local, C::None, {}},
    {"stop", H::Local, C::None, {}},
    {"autostart", H::Local, C::None, {}},
    {"subscribe", H::Subscribe, C::None, {}},
    {"layout", H::Sent, C::AtLeastOne, "usage: sorvan layout <bsp|columns>"},
    {"focus", H::Sent, C::AtLeastOne, "usage: sorvan focus <left|right|up|down>"},
    {"move", H::Sent, C::AtLeastOne, "usage: sorvan move <left|right|up|down>"},
    {"workspace", H::Sent, C::AtLeastOne, "usage: sorvan workspace <1-9>"},
    {"send", H::Sent, C::AtLeastOne, "usage: sorvan send <1-9>"},
    {"resize", H::Sent, C::AtLeastOne, "usage: sorvan resize <left|right|up|down> [px]"},
    {"reserve", H::Sent, C::ExactlyFive, "usage: sorvan reserve <monitor> <left> <top> <right> <bottom>"},
    {"float", H::Sent, C::None, {}},
    {"pause", H::Sent, C::None, {}},
    {"state", H::Sent, C::None, {}},
    {"reload", H::Sent, C::None, {}},
    {"retile", H::Sent, C::None, {}},
    {"resume", H::Sent, C::None, {}},
    {"version", H::Sent, C::None, {}},
    {"monocle", H::Sent, C::None, {}},
}};

// Our own fixed lines, written as they are in one write.
void WriteUsage(IConsole& console) { console.WriteOut(Program::UsageText() + std::string(NewLine)); }

// The count leaves out the command word. "reserve 0 10 0 0 0" gives 5 and passes; "reserve 0 10"
// gives 2 and fails.
bool CheckPasses(C check, std::size_t argumentCount) {
    switch (check) {
        case C::None: return true;
        case C::AtLeastOne: return argumentCount >= 1;
        case C::ExactlyFive: return argumentCount == 5;
    }
    // Any check value outside the enum fails rather than passing.
    return false;
}

// Dispatch has already ensured args is non-empty. Local handlers get the remaining words as a
// list, not the joined string that sent commands use.
int RunLocal(std::string_view word, const std::vector<std::string>& args, ClientContext& context) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (word == "start") return Program::Start(rest, context);
    if (word == "stop") return Program::Stop(rest, context);
    return Program::Autostart(rest, context);
}

}  // namespace

// Lines are joined with NewLine but get no final one; WriteUsage adds it.
std::string Program::UsageText() {
    std::string text;
    for (std::size_t i = 0; i < UsageLines.size(); ++i) {
        if (i > 0) text.append(NewLine);
        text.append(UsageLines[i]);
    }
    return text;
}

// Matching is exact and case-sensitive; nullptr means an unknown word.
const Program::CommandEntry* Program::FindCommand(std::string_view word) {
    for (const CommandEntry& entry : Commands) {
        if (entry.word == word) return &entry;
    }
    return nullptr;
}

namespace {

// Declared ahead so that Main, defined before it, can call it.
int Dispatch(const std::vector<std::string>& args, ClientContext& context);

}  // namespace

// Only Dispatch is guarded here; errors that Send or the handlers report themselves return their
// own codes without going through these catch blocks.
int Program::Main(const std::vector<std::string>& args, ClientContext& context) {
    // Whatever fails, the run ends with a line that says so and exit code 1,
    // never silently.
    try {
        return Dispatch(args, context);
    } catch (const std::exception& e) {
        context.console.ErrLine(std::string("sorvan: ") + e.what());
    } catch (...) {
        context.console.ErrLine("sorvan: unexpected failure");
    }
    return 1;
}

namespace {

int Dispatch(const std::vector<std::string>& args, ClientContext& context) {
    using Handling = Program::Handling;
    IConsole& console = context.console;
    if (args.empty()) {
        WriteUsage(console);
        return 2;
    }
    const std::string& word = args[0];
    if (word == "-h" || word == "--help" || word == "help") {
        WriteUsage(console);
        return 0;
    }
    if (word == "--version" || word == "-V") {
        console.OutLine(Program::VersionText);
        return 0;
    }

    // Words after the command are joined with single spaces: "resize left 40" sends "left 40".
    // With only the command word, the argument stays absent, not empty.
    std::optional<std::string> argument;
    if (args.size() >= 2) {
        std::string joined = args[1];
        for (std::size_t i = 2; i < args.size(); ++i) {
            joined.push_back(' ');
            joined.append(args[i]);
        }
        argument = std::move(joined);
    }

    const Program::CommandEntry* entry = Program::FindCommand(word);
    if (entry == nullptr) {
        console.ErrLine("sorvan: unknown command '" + word + "'");
        WriteUsage(console);
        return 2;
    }
    // Local and subscribe words skip CheckPasses; subscribe ignores any extra words.
    if (entry->handling == Handling::Local) return RunLocal(word, args, context);
    if (entry->handling == Handling::Subscribe) return Program::Subscribe(context);
    // args.size() - 1 cannot wrap, since the empty case returned earlier.
    if (!CheckPasses(entry->check, args.size() - 1)) {
        console.ErrLine(entry->usage);
        return 2;
    }

    std::optional<Protocol::CommandReply> reply = Program::Send(Protocol::CommandRequest{word, argument}, context);
    // Send returns nothing only after it has written its own error line, so nothing more is
    // printed here.
    if (!reply) return 1;
    if (!reply->Ok) {
        console.ErrLine("sorvan: " + reply->Error.value_or(""));
        return 1;
    }
    // A state takes precedence over a message. A successful reply with neither prints nothing and
    // still exits 0.
    if (reply->State) {
        Program::PrintState(*reply->State, console);
    } else if (reply->Message) {
        console.OutLine(*reply->Message);
    }
    return 0;
}

}  // namespace
}  // namespace Sorvan::Cli
