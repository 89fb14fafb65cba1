/*
 * Checks Program::Main end to end with a scripted daemon. It covers the exact usage text and its
 * column layout, help and version flags that answer without opening the pipe, and case-sensitive
 * unknown commands. It also covers the per-command argument checks that exit 2 before any contact,
 * how the remaining words become the request's Arg, and how a reply turns into output and an exit
 * code. ClientRig.DaemonAnswers scripts the reply lines, and SentRequest decodes the one line the
 * client wrote, so each test sees both sides of the exchange.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClientRig.h"
#include "Sorvan.Cli/Program.h"
#include "Sorvan.Protocol/ProtocolJson.h"

namespace Sorvan::Cli {
namespace {

using Testing::ClientRig;
using Testing::LineRead;
using Protocol::CommandReply;
using Protocol::CommandRequest;
using Protocol::ProtocolJsonContext;

// Splits at every CRLF and always keeps the tail after the last one: "a\r\nb" gives {"a","b"},
// "a\r\n" gives {"a",""}, "" gives {""}. Because UsageText has no final CRLF, its split yields
// exactly the 28 expected lines.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            return lines;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
}

// A successful reply with no message, error or state, which prints nothing, so command tests can
// check only the request.
const std::string Ok = ProtocolJsonContext::Write(CommandReply{true, std::nullopt, std::nullopt, std::nullopt});

// The request the daemon received, read back from the line the client wrote.
CommandRequest SentRequest(const ClientRig& rig) {
    // Each command must write exactly one line. On none, a default request is returned so later
    // comparisons fail instead of indexing an empty vector.
    EXPECT_EQ(rig.pipe.connection->written.size(), 1u);
    if (rig.pipe.connection->written.empty()) return {};
    auto parsed = ProtocolJsonContext::ReadRequest(rig.pipe.connection->written[0]);
    EXPECT_EQ(parsed.status, Protocol::ReadResult<CommandRequest>::Status::Record);
    return parsed.value.value_or(CommandRequest{});
}

// --- Usage and version ------------------------------------------------------

// The usage text line by line, every blank included (1-based numbers on the right).
const std::vector<std::string> ExpectedUsageLines = {
        R"~(sorvan 0.1.6 — CLI for the Sorvan daemon (sorvand))~",  // 1
        "",  // 2
        R"~(usage: sorvan <command>)~",  // 3
        "",  // 4
        R"~(  start [--force] [--dry-run] [--whkd|--no-hotkeys])~",  // 5
        R"~(                            launch sorvand in the background plus the)~",  // 6
        R"~(                            bundled hovix hotkey daemon (--whkd uses whkd)~",  // 7
        R"~(                            instead, --no-hotkeys skips both;)~",  // 8
        R"~(                            logs to %LOCALAPPDATA%\sorvan\sorvand.log))~",  // 9
        R"~(  autostart <on [--whkd|--no-hotkeys]|off|status>  run 'sorvan start' at login)~",  // 10
        R"~(  state                     show monitors, workspaces, and windows)~",  // 11
        R"~(  focus <left|right|up|down>   focus that way (crosses monitors at the edge))~",  // 12
        R"~(  move  <left|right|up|down>   swap focused window that way (crosses monitors))~",  // 13
        R"~(  resize <left|right|up|down> [px]  grow the focused window that way (negative px shrinks))~",  // 14
        R"~(  workspace <1-9>           switch the focused monitor's workspace)~",  // 15
        R"~(  send <1-9>                send the focused window to a workspace)~",  // 16
        R"~(  layout <bsp|columns>      set layout on the active workspace)~",  // 17
        R"~(  float                     toggle floating for the focused window)~",  // 18
        R"~(  monocle                   toggle fullscreen-within-layout for the focused window)~",  // 19
        R"~(  subscribe                 stream state-change notifications (NDJSON))~",  // 20
        R"~(  reserve <m> <l> <t> <r> <b>  reserve screen edges on a monitor (bars))~",  // 21
        R"~(  retile                    recompute and apply the layout)~",  // 22
        R"~(  reload                    reload ~/.config/sorvan/sorvan.json and resync)~",  // 23
        R"~(  pause                     restore hidden windows, stop reacting)~",  // 24
        R"~(  resume                    resync from the OS and start tiling)~",  // 25
        R"~(  stop [--whkd|--no-hotkeys]  shut the daemon and hovix down (--whkd stops)~",  // 26
        R"~(                            whkd too, --no-hotkeys leaves hotkey daemons alone))~",  // 27
        R"~(  version                   daemon version)~",  // 28
};

// Puts CRLF only between lines, none after the last, so {"a","b"} gives "a\r\nb"; this matches
// UsageText, which ends without a line break.
std::string JoinCrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text.append("\r\n");
        text.append(lines[i]);
    }
    return text;
}

TEST(CliUsage, TwentyEightCrLfLinesWithItsColumns) {
    ASSERT_EQ(ExpectedUsageLines.size(), 28u);
    const std::string usage = Program::UsageText();
    EXPECT_EQ(usage, JoinCrLf(ExpectedUsageLines));
    // Line by line too, so a mismatch names its line.
    const std::vector<std::string> lines = SplitCrLf(usage);
    ASSERT_EQ(lines.size(), ExpectedUsageLines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], ExpectedUsageLines[i]) << "line " << i + 1;

    // As written: one further line end after the last line.
    ClientRig rig;
    // help prints UsageText plus one CRLF, so standard output ends with a line break even though
    // UsageText does not.
    EXPECT_EQ(Program::Main({"help"}, rig.context), 0);
    EXPECT_EQ(rig.console.out, JoinCrLf(ExpectedUsageLines) + "\r\n");

    // The columns: continuation lines sit at column 28; synopsis lines have
    // their description at column 28 unless the synopsis is too long.
    const std::vector<int> continuation = {6, 7, 8, 9, 27};
    const std::vector<int> twoBlanks = {10, 14, 21, 26};
    // The focus and move lines use three blanks, which lines their directions up with each other
    // (checked at the end).
    const std::vector<int> threeBlanks = {12, 13};
    auto in = [](const std::vector<int>& v, int n) { return std::find(v.begin(), v.end(), n) != v.end(); };
    for (int n = 5; n <= 28; ++n) {
        const std::string& l = lines[n - 1];
        SCOPED_TRACE("line " + std::to_string(n) + ": " + l);
        if (in(continuation, n)) {
            // Continuation lines begin with exactly 28 blanks, the description column.
            EXPECT_EQ(l.find_first_not_of(' '), 28u);
            continue;
        }
        // Every synopsis line is indented by exactly two blanks, then a non-blank.
        ASSERT_GE(l.size(), 3u);
        EXPECT_EQ(l.substr(0, 2), "  ");
        EXPECT_NE(l[2], ' ');
        if (n == 5) {
            EXPECT_EQ(l.find("   "), std::string::npos);  // its synopsis stands alone
            continue;
        }
        // The gap between synopsis and description: the first run of 2+ blanks
        // after the synopsis (line 13 has two blanks inside its synopsis).
        const std::size_t searchFrom = n == 13 ? std::string("  move  ").size() : 2;
        const std::size_t gap = l.find("  ", searchFrom);
        ASSERT_NE(gap, std::string::npos);
        // desc - gap is the width of the blank run between synopsis and description.
        const std::size_t desc = l.find_first_not_of(' ', gap);
        if (in(twoBlanks, n)) {
            EXPECT_EQ(desc - gap, 2u);
        } else if (in(threeBlanks, n)) {
            EXPECT_EQ(desc - gap, 3u);
        } else {
            EXPECT_EQ(desc, 28u);
        }
    }
    // "focus" plus one blank and "move" plus two both put the directions at index 8.
    EXPECT_EQ(lines[12].find("<left|right|up|down>"), lines[11].find("<left|right|up|down>"));
}

// The first word decides. No arguments prints usage but exits 2, help flags exit 0 whatever
// follows, and version flags print the client's own version even with --help later. None of these
// opens the pipe.
TEST(CliUsage, NoArgumentsHelpAndVersion) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    };
    const std::string usage = Program::UsageText() + "\r\n";
    const std::vector<Case> cases = {
        {{}, 2, usage},
        {{"help"}, 0, usage},
        {{"-h"}, 0, usage},
        {{"--help", "state"}, 0, usage},
        {{"--version"}, 0, "sorvan 0.1.6\r\n"},
        {{"--version", "state", "--help"}, 0, "sorvan 0.1.6\r\n"},
        {{"-V"}, 0, "sorvan 0.1.6\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ClientRig rig;
        EXPECT_EQ(Program::Main(c.args, rig.context), c.exitCode);
        EXPECT_EQ(rig.console.out, c.out);
        EXPECT_EQ(rig.console.err, "");
        EXPECT_EQ(rig.pipe.openCalls, 0);
    }
}

TEST(CliUsage, UnknownWordsAreCaseSensitive) {
    // Capitalised command names and the empty word are unknown. The error quotes the word as
    // given, the usage goes to standard output, and the exit code is 2.
    for (const std::string word : {"Focus", "STATE", "frobnicate", "--force", ""}) {
        SCOPED_TRACE(word);
        ClientRig rig;
        EXPECT_EQ(Program::Main({word, "left"}, rig.context), 2);
        EXPECT_EQ(rig.console.err, "sorvan: unknown command '" + word + "'\r\n");
        EXPECT_EQ(rig.console.out, Program::UsageText() + "\r\n");
        EXPECT_EQ(rig.pipe.openCalls, 0);
    }
}

// --- The command table ------------------------------------------------------

TEST(CliCommands, EveryRowAndItsArgumentCheck) {
    struct Case {
        std::vector<std::string> args;
        const char* usage;  // when set: the check fails with this line
    };
    // Missing arguments fail with that command's own usage line, and reserve needs exactly five
    // (four or six fail). monocle accepts extra words and forwards them.
    const std::vector<Case> cases = {
        {{"layout"}, "usage: sorvan layout <bsp|columns>"},
        {{"focus"}, "usage: sorvan focus <left|right|up|down>"},
        {{"move"}, "usage: sorvan move <left|right|up|down>"},
        {{"workspace"}, "usage: sorvan workspace <1-9>"},
        {{"send"}, "usage: sorvan send <1-9>"},
        {{"resize"}, "usage: sorvan resize <left|right|up|down> [px]"},
        {{"reserve"}, "usage: sorvan reserve <monitor> <left> <top> <right> <bottom>"},
        {{"reserve", "0", "10", "0", "0"}, "usage: sorvan reserve <monitor> <left> <top> <right> <bottom>"},
        {{"reserve", "0", "1", "2", "3", "4", "5"}, "usage: sorvan reserve <monitor> <left> <top> <right> <bottom>"},
        {{"layout", "columns"}, nullptr},
        {{"focus", "left"}, nullptr},
        {{"move", "up"}, nullptr},
        {{"workspace", "3"}, nullptr},
        {{"send", "9"}, nullptr},
        {{"resize", "left", "-40"}, nullptr},
        {{"reserve", "0", "0", "30", "0", "0"}, nullptr},
        {{"float"}, nullptr},
        {{"pause"}, nullptr},
        {{"state"}, nullptr},
        {{"reload"}, nullptr},
        {{"retile"}, nullptr},
        {{"resume"}, nullptr},
        {{"version"}, nullptr},
        {{"monocle"}, nullptr},
        {{"monocle", "extra", "words"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ClientRig rig;
        rig.DaemonAnswers({LineRead(Ok)});
        const int code = Program::Main(c.args, rig.context);
        if (c.usage != nullptr) {
            EXPECT_EQ(code, 2);
            EXPECT_EQ(rig.console.err, std::string(c.usage) + "\r\n");
            EXPECT_EQ(rig.console.out, "");
            // The argument check runs before any pipe open, so a bad call never reaches the
            // daemon.
            EXPECT_EQ(rig.pipe.openCalls, 0);  // the daemon is not contacted
            continue;
        }
        EXPECT_EQ(code, 0);
        EXPECT_EQ(rig.console.err, "");
        const CommandRequest sent = SentRequest(rig);
        EXPECT_EQ(sent.Cmd, c.args[0]);
        // A lone command word sends no Arg at all, not an empty string.
        if (c.args.size() == 1) {
            EXPECT_FALSE(sent.Arg.has_value());
        } else {
            // The expected Arg is every word after the command joined by single blanks.
            std::string joined = c.args[1];
            for (std::size_t i = 2; i < c.args.size(); ++i) joined += " " + c.args[i];
            EXPECT_EQ(sent.Arg, joined);
        }
    }
}

// The client forwards words unchecked: option-like words, letters in numbers and non-ASCII bytes
// pass as-is. An empty word still gets its separator, so {"", "bsp"} becomes " bsp".
TEST(CliCommands, ArgumentsAreJoinedWithSingleBlanksAndNotJudged) {
    struct Case {
        std::vector<std::string> args;
        std::string arg;
    };
    const std::vector<Case> cases = {
        {{"focus", "up", "left"}, "up left"},
        {{"state", "--help"}, "--help"},
        {{"reserve", "1", "-2", "3", "x", "5"}, "1 -2 3 x 5"},
        {{"layout", "", "bsp"}, " bsp"},
        {{"send", "two words", "é—"}, "two words é—"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ClientRig rig;
        rig.DaemonAnswers({LineRead(Ok)});
        EXPECT_EQ(Program::Main(c.args, rig.context), 0);
        EXPECT_EQ(SentRequest(rig), (CommandRequest{c.args[0], c.arg}));
    }
}

// subscribe writes only {"cmd":"subscribe"}, dropping further words. The acknowledging first reply
// is not printed; the event line after it is echoed with CRLF.
TEST(CliCommands, SubscribeIgnoresFurtherArguments) {
    ClientRig rig;
    rig.DaemonAnswers({LineRead(R"({"ok":true,"message":"subscribed"})"), LineRead(R"({"event":"ready"})")});
    EXPECT_EQ(Program::Main({"subscribe", "--whatever"}, rig.context), 0);
    EXPECT_EQ(rig.pipe.connection->written, (std::vector<std::string>{R"({"cmd":"subscribe"})"}));
    EXPECT_EQ(rig.console.out, "{\"event\":\"ready\"}\r\n");
}

// --- Printing the reply -----------------------------------------------------

TEST(CliReply, WhatGetsPrintedAndTheExitCode) {
    // A state with a version and an engaged Monitors. A reply carrying it prints "sorvand " plus
    // that version and ignores the message.
    Protocol::StateDto state;
    state.Version = "0.1.6";
    state.Monitors.emplace();
    struct Case {
        const char* name;
        CommandReply reply;
        int exitCode;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"message", CommandReply::Success("sorvand 0.1.6"), 0, "sorvand 0.1.6\r\n", ""},
        {"nothing", CommandReply{true, std::nullopt, std::nullopt, std::nullopt}, 0, "", ""},
        {"state wins over message", CommandReply{true, std::nullopt, "ignored", state}, 0, "sorvand 0.1.6\r\n", ""},
        {"error", CommandReply::Failure("paused — resume first"), 1, "", "sorvan: paused — resume first\r\n"},
        {"error without text", CommandReply{false, std::nullopt, "not shown", std::nullopt}, 1, "", "sorvan: \r\n"},
        // The daemon repeats arguments as received: their control characters stay on the line.
        {"message on one line", CommandReply::Success("layout x\r\ny \x1b[2J"), 0, "layout x\\u000D\\u000Ay \\u001B[2J\r\n",
         ""},
        {"error on one line", CommandReply::Failure("unknown direction 'up\ndown'"), 1, "",
         "sorvan: unknown direction 'up\\u000Adown'\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        rig.DaemonAnswers({LineRead(ProtocolJsonContext::Write(c.reply))});
        EXPECT_EQ(Program::Main({"version"}, rig.context), c.exitCode);
        EXPECT_EQ(rig.console.out, c.out);
        EXPECT_EQ(rig.console.err, c.err);
    }
}

TEST(CliReply, NoReplyIsExitCodeOne) {
    ClientRig rig;  // no daemon
    // By default the pipe answers NotFound to every open, so the command exits 1 with the hint
    // about the daemon.
    EXPECT_EQ(Program::Main({"state"}, rig.context), 1);
    EXPECT_EQ(rig.console.err, "sorvan: cannot reach sorvand — is the daemon running?\r\n");
    EXPECT_EQ(rig.console.out, "");
}

// Every failure of a run says so in a "sorvan: " line: also one that no
// handler expected, such as the system refusing memory or a thread.
TEST(CliReply, AnUnexpectedFailureIsSaidAndExitsOne) {
    // TryOpen throws a standard exception and Exists throws an int, so a run can meet either kind.
    struct ThrowingPipe final : IPipeEndpoint {
        OpenAttempt TryOpen() override { throw std::runtime_error("resource unavailable"); }
        void WaitForFreeInstance(std::chrono::milliseconds) override {}
        bool Exists() override { throw 42; }
        std::string PathText() const override { return "\\\\.\\pipe\\sorvan"; }
        std::string ServerImage() const override { return "sorvand.exe"; }
    };
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"state"}, std::vector<std::string>{"subscribe"},
          std::vector<std::string>{"start", "--no-hotkeys"}}) {
        SCOPED_TRACE(args[0]);
        ClientRig rig;
        ThrowingPipe pipe;
        // Only the pipe is swapped, so the rig's console still records the output.
        ClientContext context{rig.console, pipe, rig.clock, rig.control};
        EXPECT_EQ(Program::Main(args, context), 1);
        // state and subscribe expect the runtime_error's text, while start expects the generic
        // "unexpected failure" line.
        EXPECT_EQ(rig.console.err, args[0] == "start" ? "sorvan: unexpected failure\r\n"
                                                      : "sorvan: resource unavailable\r\n");
        EXPECT_EQ(rig.console.out, "");
    }
}

}  // namespace
}  // namespace Sorvan::Cli
