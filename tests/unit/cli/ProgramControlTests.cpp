/*
 * Tests the start, stop and autostart commands against FakeProcessSystem, FakeRunRegistry and a
 * scripted pipe, all on one virtual clock. In these tests start parses its options, asks a daemon
 * already on the pipe for its version, locates sorvand beside the client or on PATH, launches it
 * hidden, polls for its pipe in 100 ms steps and then starts hovix or whkd through the shell. stop
 * asks the daemon to stop, waits for its process to end and terminates the hotkey programs of the
 * client's session. The helpers above the tests build exact console lines and script daemon
 * behaviour, and SplitCommandLine reads back the client's command line to check its quoting by
 * round trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientRig.h"
#include "Sorvan.Cli/Program.h"
#include "Sorvan.Protocol/ProtocolJson.h"

namespace Sorvan::Cli {
namespace {

using namespace std::chrono_literals;
using Protocol::CommandReply;
using Protocol::ProtocolJsonContext;
using Testing::ClientRig;
using Testing::DaemonLog;
using Testing::FakeProcessSystem;
using Testing::HovixLog;
using Testing::LineRead;
using Testing::TimedOutRead;
using Testing::Ms;

using Args = std::vector<std::string>;

// FakeProcessSystem's default ownFolder, where the installed sorvand.exe and hovix.exe are found.
const std::string Sibling = "C:\\Program Files\\Sorvan\\";
// Each text is a whole console line with CRLF, compared against the entire err or out.
const std::string StartUsage = "usage: sorvan start [--force] [--dry-run] [--whkd|--no-hotkeys]\r\n";
const std::string Exclusive = "sorvan: --whkd and --no-hotkeys are mutually exclusive\r\n";
const std::string HovixStarted =
    "hovix started (config: ~/.config/hovix/hovix.json, log: C:\\Users\\me\\AppData\\Local\\hovix\\hovix.log)\r\n";
const std::string HovixNotFound =
    "sorvan: hovix.exe not found — hotkeys off (reinstall Sorvan, use --whkd, or --no-hotkeys to silence this)\r\n";

// 4242 is FakeProcessSystem's first id, so Started(4242) is the line for the first process a test
// launches.
std::string Started(ProcessId pid) {
    return "sorvand started (pid " + std::to_string(pid) + "), logging to " + DaemonLog + "\r\n";
}

// The daemon's pipe shows up `after` the client started it.
void PipeAppears(ClientRig& rig, Ms after) { rig.pipe.appearsAt = rig.clock.now + after; }

// The request a running daemon is asked when start finds a pipe already there.
const std::string Version = R"({"cmd":"version"})";
// A daemon that runs: it answers whatever it is asked.
void DaemonRuns(ClientRig& rig) {
    // Every connection gets this one version reply and the guard is held for good, so both the
    // pipe and the instance guard say a daemon is running.
    rig.DaemonAnswers({LineRead(ProtocolJsonContext::Write(CommandReply::Success("0.1.6")))});
    rig.system.guardHeldUntil = std::chrono::steady_clock::time_point::max();
}

// A command-line splitter with the documented rules, to read back what the
// client hands to CreateProcessW: argv[0] up to the next quote, then blanks
// separate, quotes toggle, and 2n (2n+1) backslashes before a quote give n
// backslashes and a toggle (a literal quote).
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    std::string first;
    // A quoted argv[0] runs to the next quote with backslashes taken literally; an unquoted one
    // runs to the first blank or tab.
    if (i < line.size() && line[i] == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i) first.push_back(line[i]);
        if (i < line.size()) ++i;
    } else {
        for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) first.push_back(line[i]);
    }
    out.push_back(first);
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Trailing blanks end the split without adding an empty argument.
        if (i >= line.size()) return out;
        std::string arg;
        bool quoted = false;
        // Inside quotes blanks belong to the argument; outside, the first blank ends it and the
        // outer loop skips the rest.
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t slashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // Worked: three backslashes before a quote give one backslash and a literal quote;
                // two give one backslash and toggle quoting.
                arg.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    arg.push_back('"');
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg.push_back('"');  // "" inside quotes
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                // Backslashes not followed by a quote are kept as they are, however many there
                // are.
                arg.append(slashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg.push_back(line[i++]);
            }
        }
        // An argument written as just a pair of quotes comes out as an empty string, not dropped.
        out.push_back(arg);
    }
}

// --- Paths and command lines --------------------------------------------------

TEST(ControlPaths, JoinAndLogPaths) {
    struct Case {
        std::string folder, name, joined;
    };
    // A separator is added only when the folder is non-empty and does not already end in one of
    // either kind; a bare drive like Z: also gets one, giving Z:\x.
    const std::vector<Case> cases = {
        {"", "sorvand.exe", "sorvand.exe"},
        {"C:\\Tools\\", "sorvand.exe", "C:\\Tools\\sorvand.exe"},
        {"C:/Tools/", "hovix.exe", "C:/Tools/hovix.exe"},
        {"C:\\Tools", "hovix.exe", "C:\\Tools\\hovix.exe"},
        {"Z:", "x", "Z:\\x"},
    };
    for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder;

    // A trailing separator on the folder gives the same log path, and an empty folder leaves the
    // log path relative.
    EXPECT_EQ(Program::DaemonLogPath("C:\\Users\\me\\AppData\\Local"), DaemonLog);
    EXPECT_EQ(Program::HovixLogPath("C:\\Users\\me\\AppData\\Local\\"), HovixLog);
    EXPECT_EQ(Program::DaemonLogPath(""), "sorvan\\sorvand.log");
    EXPECT_EQ(Program::HovixLogPath(""), "hovix\\hovix.log");
}

TEST(ControlPaths, FullyQualifiedPaths) {
    struct Case {
        std::string path;
        bool full;
    };
    const std::vector<Case> cases = {
        {"C:\\Tools", true},   {"c:/tools", true},        {"Z:\\", true},       {"\\\\server\\share", true},
        {"//server/share", true}, {"\\\\?\\C:\\x", true}, {"", false},          {".", false},
        {"..\\bin", false},      {"bin", false},            {"\\Tools", false},    {"/tools", false},
        {"C:", false},            {"C:Tools", false},        {"\\\\\\x", false}, {"\"C:\\Tools\"", false},
        {"1:\\x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsFullyQualified(c.path), c.full) << c.path;
}

// A sibling program is taken from the client's folder, else from the first
// PATH entry that holds it; a name that would be looked up in the current
// folder (a relative entry, an unknown own folder) is never even tested.
TEST(ControlPaths, SiblingElseTheSearchPathNeverTheCurrentFolder) {
    struct Case {
        const char* name;
        std::string ownFolder;
        std::optional<std::string> path;
        std::set<std::string> files;
        std::optional<std::string> found;
    };
    // The client's folder wins over PATH; PATH entries are tried left to right with a separator
    // added where missing; entries that are not fully qualified, including a quoted one, are
    // skipped even when their file exists.
    const std::vector<Case> cases = {
        {"beside the client", Sibling, "C:\\Tools", {Sibling + "sorvand.exe", "C:\\Tools\\sorvand.exe"},
         Sibling + "sorvand.exe"},
        {"the first entry that holds it", Sibling, "C:\\A;C:\\Tools\\;D:/B",
         {"C:\\Tools\\sorvand.exe", "D:/B\\sorvand.exe"}, "C:\\Tools\\sorvand.exe"},
        {"an entry without a trailing separator", Sibling, "D:/B", {"D:/B\\sorvand.exe"}, "D:/B\\sorvand.exe"},
        {"a UNC entry", Sibling, "\\\\srv\\share\\bin", {"\\\\srv\\share\\bin\\sorvand.exe"},
         "\\\\srv\\share\\bin\\sorvand.exe"},
        {"relative and empty entries are passed over", Sibling, ".;;bin;\\Tools;C:Tools;\"C:\\Q\";C:\\Real",
         {"sorvand.exe", ".\\sorvand.exe", "bin\\sorvand.exe", "\\Tools\\sorvand.exe", "C:Tools\\sorvand.exe",
          "\"C:\\Q\"\\sorvand.exe", "C:\\Real\\sorvand.exe"},
         "C:\\Real\\sorvand.exe"},
        {"nowhere", Sibling, "C:\\A;C:\\B", {"sorvand.exe"}, std::nullopt},
        {"no PATH at all", Sibling, std::nullopt, {"sorvand.exe"}, std::nullopt},
        {"an unknown own folder is not the current one", "", std::nullopt, {"sorvand.exe"}, std::nullopt},
        {"a relative own folder neither", "bin\\", "C:\\T", {"bin\\sorvand.exe", "C:\\T\\sorvand.exe"},
         "C:\\T\\sorvand.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        rig.system.ownFolder = c.ownFolder;
        rig.system.pathVariable = c.path;
        rig.system.files = c.files;
        EXPECT_EQ(Program::ProgramPath("sorvand.exe", rig.system), c.found);
        // Every existence test must be on a fully qualified path, which keeps the current folder
        // out of the search entirely.
        for (const std::string& tested : rig.system.existsChecks) EXPECT_TRUE(IsFullyQualified(tested)) << tested;
    }
}

TEST(ControlCommandLine, QuotedTheWayItIsSplitBack) {
    struct Case {
        std::string arg, quoted;
    };
    const std::vector<Case> cases = {
        {"--log", "--log"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\a b\\", "\"C:\\a b\\\\\""},
        {"C:\\plain\\", "C:\\plain\\"},
        {"x\\\\\"y", "\"x\\\\\\\\\\\"y\""},
        {"é—日本", "é—日本"},
    };
    std::vector<std::string> args;
    for (const Case& c : cases) {
        // Worked: x, two backslashes, a quote and y become x, five backslashes, a quote and y
        // inside quotes: the two are doubled and one more escapes the quote, and SplitCommandLine
        // turns them back into two backslashes and a literal quote.
        EXPECT_EQ(QuoteArgument(c.arg), c.quoted) << c.arg;
        args.push_back(c.arg);
    }
    const std::string program = "C:\\Program Files\\Sorvan\\sorvand.exe";
    const std::string line = BuildCommandLine(program, args);
    // rfind at position 0 is a starts-with test: the program is quoted because its folder has a
    // blank, and the empty argument survives as a pair of quotes.
    EXPECT_EQ(line.rfind("\"C:\\Program Files\\Sorvan\\sorvand.exe\" --log \"\" ", 0), 0u) << line;
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), args.begin(), args.end());
    // The round trip through SplitCommandLine checks every argument at once, in order.
    EXPECT_EQ(SplitCommandLine(line), expected);
    // Even a program with no blank is quoted, and no arguments means nothing follows the closing
    // quote.
    EXPECT_EQ(BuildCommandLine("sorvand.exe", {}), "\"sorvand.exe\"");
}

// --- start: options ----------------------------------------------------------

TEST(StartOptions, WrongUsageIsExitTwoAndTouchesNothing) {
    struct Case {
        Args args;
        std::string err;
    };
    // Giving both --whkd and --no-hotkeys is reported as such even when an unknown option follows,
    // but an unknown option ahead of them gives the usage line; options match case-sensitively and
    // take no values.
    const std::vector<Case> cases = {
        {{"--whkd", "--no-hotkeys"}, Exclusive},
        {{"--no-hotkeys", "--whkd"}, Exclusive},
        {{"--force", "--no-hotkeys", "--dry-run", "--whkd"}, Exclusive},
        {{"--whkd", "--whkd", "--no-hotkeys", "--bogus"}, Exclusive},  // the first problem decides
        {{"--bogus", "--whkd", "--no-hotkeys"}, StartUsage},
        {{"--no-hotkeys", "--Force"}, StartUsage},                       // case-sensitive
        {{"--log"}, StartUsage},
        {{""}, StartUsage},
        {{"stop"}, StartUsage},
        {{"--force=1"}, StartUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ClientRig rig;
        EXPECT_EQ(Program::Start(c.args, rig.context), 2);
        EXPECT_EQ(rig.console.err, c.err);
        EXPECT_EQ(rig.console.out, "");
        // A usage error leaves the pipe, the process list and both start paths untouched.
        EXPECT_EQ(rig.pipe.existsCalls, 0);
        EXPECT_TRUE(rig.system.direct.empty());
        EXPECT_TRUE(rig.system.shellCalls.empty());
        EXPECT_TRUE(rig.system.lookups.empty());
    }
}

TEST(StartOptions, DaemonGetsLogThenItsOptionsInOrderAndNumber) {
    struct Case {
        Args args;
        Args daemonArgs;
        bool hovix;
    };
    // In every case --log comes first and --dry-run and --force follow in the order and number
    // given; the hotkey options are not passed to the daemon, and hovix starts only when neither
    // is given.
    const std::vector<Case> cases = {
        {{}, {"--log"}, true},
        {{"--dry-run", "--force"}, {"--log", "--dry-run", "--force"}, true},
        {{"--force", "--no-hotkeys", "--dry-run", "--force"}, {"--log", "--force", "--dry-run", "--force"}, false},
        {{"--no-hotkeys", "--no-hotkeys"}, {"--log"}, false},
        {{"--whkd", "--dry-run", "--whkd"}, {"--log", "--dry-run"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ClientRig rig;
        rig.system.pathVariable = "C:\\Tools";
        // whkd.exe is put on PATH so that the --whkd cases can start it.
        rig.system.files.insert("C:\\Tools\\whkd.exe");
        PipeAppears(rig, 100ms);
        EXPECT_EQ(Program::Start(c.args, rig.context), 0) << rig.console.err;
        ASSERT_EQ(rig.system.direct.size(), 1u);
        EXPECT_EQ(rig.system.direct[0].program, Sibling + "sorvand.exe");
        EXPECT_EQ(rig.system.direct[0].args, c.daemonArgs);
        // hovix is started with --log and whkd with no parameters, so the parameters tell which
        // program the shell was asked to start.
        const bool hovixStarted = !rig.system.shellCalls.empty() && rig.system.shellCalls[0].parameters == "--log";
        EXPECT_EQ(hovixStarted, c.hovix);
        EXPECT_EQ(*rig.system.held, 0) << "every process object released";
    }
}

// --- start: the daemon --------------------------------------------------------

TEST(StartDaemon, AlreadyRunningIsExitOneButTheHotkeysStillStart) {
    struct Case {
        const char* name;
        Args args;
        bool hovixRunsHere;
        std::string out;
        std::size_t shellCalls;
    };
    // An existing daemon makes start exit 1 with no new daemon, but the hotkey step still runs: a
    // hovix in the client's session is reported instead of started again, and --no-hotkeys prints
    // nothing.
    const std::vector<Case> cases = {
        {"hovix runs in this session", {}, true, "hovix already running\r\n", 0},
        {"hovix missing", {}, false, HovixStarted, 1},
        {"no hotkeys", {"--no-hotkeys"}, true, "", 0},
        {"whkd", {"--whkd"}, false, "whkd started\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        DaemonRuns(rig);
        rig.system.pathVariable = "C:\\Tools";
        rig.system.files.insert("C:\\Tools\\whkd.exe");
        // Session 1 is FakeProcessSystem's default ownSession, so this hovix counts as the
        // client's.
        if (c.hovixRunsHere) rig.system.Run(77, "hovix.exe", 1);
        EXPECT_EQ(Program::Start(c.args, rig.context), 1);
        EXPECT_EQ(rig.console.err, "sorvan: sorvand is already running.\r\n");
        EXPECT_EQ(rig.console.out, c.out);
        EXPECT_TRUE(rig.system.direct.empty());
        EXPECT_EQ(rig.system.shellCalls.size(), c.shellCalls);
        EXPECT_EQ(rig.pipe.connection->written, std::vector<std::string>{Version}) << "it was asked";
        EXPECT_TRUE(rig.system.guardChecks.empty()) << "and its answer settles it";
    }
}

TEST(StartDaemon, AlreadyRunningIgnoresAFailedHotkeyStart) {
    ClientRig rig;
    DaemonRuns(rig);
    // A shell refusal with code 5; the hotkey error follows the already-running line on stderr and
    // the exit code stays 1.
    rig.system.shell[Sibling + "hovix.exe"] = {false, false, {}, 5, "Access is denied (5)"};
    EXPECT_EQ(Program::Start({}, rig.context), 1);
    EXPECT_EQ(rig.console.err,
              "sorvan: sorvand is already running.\r\nsorvan: cannot start hovix — Access is denied (5)\r\n");
}

TEST(StartDaemon, ADaemonThatIsEndingIsAwaitedWithinTenSeconds) {
    // An ending daemon holds its instance guard until just before it exits,
    // and its pipe's name as long as a subscriber's instance lives, but
    // answers no more. A daemon started meanwhile would be refused.
    using Clock = std::chrono::steady_clock;
    const std::string stillEnding =
        "sorvan: the sorvand that is stopping has not exited within 10 s — see " + DaemonLog + "\r\n";
    struct Case {
        const char* name;
        bool pipeLingers;         // a pipe of the old daemon exists throughout
        std::optional<Ms> guardFor;  // the old daemon's guard is held this long; none: for good
        int exitCode;
        bool launched;
        std::string err;
    };
    // Worked: with the old guard held 1200 ms and checks 100 ms apart, the launch comes at the
    // first check at or after 1200 ms, inside the 400 ms the test allows. A guard held for good
    // keeps start waiting its full 10 s; a lingering pipe then reads as a running daemon, no pipe
    // as one still stopping.
    const std::vector<Case> cases = {
        {"a subscriber keeps the pipe", true, 1200ms, 0, true, ""},
        {"no pipe any more", false, 700ms, 0, true, ""},
        {"in its last moments: the guard already free", true, 0ms, 0, true, ""},
        {"never ends, no pipe", false, std::nullopt, 1, false, stillEnding},
        {"a pipe that never answers", true, std::nullopt, 1, false, "sorvan: sorvand is already running.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        const auto start = rig.clock.now;
        rig.pipe.exists = c.pipeLingers;
        // Every open finds all instances busy, so no daemon answers on the pipe.
        rig.pipe.opens = {IPipeEndpoint::OpenStatus::Busy};  // nothing listens
        // Without the old pipe: the new daemon's, once the old one has gone.
        if (!c.pipeLingers && c.guardFor) PipeAppears(rig, *c.guardFor);
        // The guard is free from start + guardFor itself; with no guardFor it stays held for the
        // whole test.
        rig.system.guardHeldUntil = c.guardFor ? start + *c.guardFor : Clock::time_point::max();
        EXPECT_EQ(Program::Start({"--no-hotkeys"}, rig.context), c.exitCode);
        EXPECT_EQ(rig.console.err, c.err);
        ASSERT_EQ(rig.system.direct.size(), c.launched ? 1u : 0u);
        if (c.launched) {
            EXPECT_EQ(rig.console.out, Started(4242));
            const Ms at = std::chrono::duration_cast<Ms>(rig.system.direct[0].at - start);
            EXPECT_GE(at, *c.guardFor) << "not before the old one let go";
            EXPECT_LT(at, *c.guardFor + 400ms) << "one look after it did";
        } else {
            EXPECT_EQ(rig.console.out, "");
            EXPECT_GE(rig.Elapsed(start), 10s);
            EXPECT_LT(rig.Elapsed(start), 10s + 400ms);
        }
        // Every wait in this loop is one 100 ms sleep.
        for (Ms d : rig.clock.sleeps) EXPECT_EQ(d, 100ms);
        EXPECT_TRUE(rig.system.lookups.empty()) << "no hotkeys asked for";
    }
}

TEST(StartDaemon, APipeHeldByAnotherProgramOrASilentSorvandStartsNothing) {
    // Whatever holds the pipe, "start" ends within its bound and says what
    // it is: another program at once, a sorvand that never answers after
    // its 10 s.
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        std::optional<std::string> image;
        std::vector<ClientReadResult> reads;
        bool closesAtOnce;  // the holder takes each connection and closes it
        std::string err;
        Ms atLeast, below;
    };
    const std::string silent = "sorvan: sorvand (pid 900) holds \\\\.\\pipe\\sorvan but has not answered within 10 s — see " +
                               DaemonLog + "\r\n";
    // Another program is named at once, without a wait or a write; a sorvand that takes the
    // request but never answers gets its 10 s before start gives up.
    const std::vector<Case> cases = {
        {"another program that never answers", std::string("C:\\tools\\holder.exe"), {TimedOutRead()}, false,
         "sorvan: \\\\.\\pipe\\sorvan is held by holder.exe (pid 900), not by sorvand\r\n", 0ms, 1ms},
        {"another program that closes at once", std::string("C:\\tools\\holder.exe"), {}, true,
         "sorvan: \\\\.\\pipe\\sorvan is held by holder.exe (pid 900), not by sorvand\r\n", 0ms, 1ms},
        {"a sorvand that never answers", std::string("C:\\Sorvan\\sorvand.exe"), {TimedOutRead()}, false, silent,
         10s, 10s + 400ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        const auto start = rig.clock.now;
        rig.DaemonAnswers(c.reads);
        rig.pipe.connection->serverImage = c.image;
        rig.system.guardHeldUntil = Clock::time_point::max();  // that sorvand's, or a daemon's that never went
        EXPECT_EQ(Program::Start({}, rig.context), 1);
        EXPECT_EQ(rig.console.err, c.err);
        EXPECT_EQ(rig.console.out, "");
        EXPECT_TRUE(rig.system.direct.empty()) << "no daemon started";
        EXPECT_TRUE(rig.system.shellCalls.empty()) << "and no hotkey program";
        EXPECT_GE(rig.Elapsed(start), c.atLeast);
        EXPECT_LT(rig.Elapsed(start), c.below);
        if (c.image->ends_with("holder.exe")) {
            EXPECT_TRUE(rig.pipe.connection->written.empty());
        }
    }
}

TEST(StartDaemon, CannotStartIsExitOneWithoutHotkeys) {
    {
        SCOPED_TRACE("found nowhere: nothing is started, not even by its bare name");
        ClientRig rig;
        rig.system.files = {"sorvand.exe"};  // in the current folder only
        rig.system.pathVariable = ".;C:\\Tools";
        EXPECT_EQ(Program::Start({}, rig.context), 1);
        // The system text is the fake ErrorText for code 2; no pipe polling follows when nothing
        // was launched, so nothing sleeps.
        EXPECT_EQ(rig.console.err, "sorvan: cannot start sorvand — System error 2\r\n");
        EXPECT_EQ(rig.console.out, "");
        EXPECT_TRUE(rig.system.direct.empty());
        EXPECT_TRUE(rig.system.shellCalls.empty());
        EXPECT_TRUE(rig.clock.sleeps.empty());
    }
    {
        SCOPED_TRACE("the start fails");
        ClientRig rig;
        // A failed StartHidden gives the same line with its own text, and no hotkey program is
        // tried.
        rig.system.directFailure = "Access is denied (5)";
        EXPECT_EQ(Program::Start({}, rig.context), 1);
        EXPECT_EQ(rig.console.err, "sorvan: cannot start sorvand — Access is denied (5)\r\n");
        EXPECT_EQ(rig.console.out, "");
        ASSERT_EQ(rig.system.direct.size(), 1u);
        EXPECT_EQ(rig.system.direct[0].program, Sibling + "sorvand.exe");
        EXPECT_TRUE(rig.system.shellCalls.empty());
        EXPECT_TRUE(rig.clock.sleeps.empty());
    }
    {
        SCOPED_TRACE("on the search path");
        ClientRig rig;
        // The PATH copy is used; the bare sorvand.exe in the current folder is not.
        rig.system.files = {"C:\\Tools\\sorvand.exe", "sorvand.exe"};
        rig.system.pathVariable = "C:\\Tools";
        PipeAppears(rig, 100ms);
        EXPECT_EQ(Program::Start({"--no-hotkeys"}, rig.context), 0);
        ASSERT_EQ(rig.system.direct.size(), 1u);
        EXPECT_EQ(rig.system.direct[0].program, "C:\\Tools\\sorvand.exe");
    }
}

TEST(StartDaemon, TwentyChecksAHundredMillisecondsApart) {
    const std::string launched = "sorvand launched (pid 4242) but its pipe hasn't appeared yet — check " + DaemonLog +
                                 "\r\n";
    struct Case {
        const char* name;
        std::optional<Ms> pipeAfter;
        std::optional<Ms> exitAfter;
        std::int32_t exitCode;
        int checks;  // pipe tests after the start
        int exitCodeOfStart;
        std::string out, err;
    };
    // A check is a pipe test after each 100 ms sleep, up to 20: a pipe at 101 ms is first seen at
    // the second check and one at 2001 ms is missed by the 20th, after which start reports a
    // launch without a pipe and still exits 0. An exit and a pipe both at 200 ms count as an exit.
    const std::vector<Case> cases = {
        {"pipe right after the start", 1ms, {}, 0, 1, 0, Started(4242), ""},
        {"pipe at 100 ms", 100ms, {}, 0, 1, 0, Started(4242), ""},
        {"pipe at 101 ms", 101ms, {}, 0, 2, 0, Started(4242), ""},
        {"pipe at 1 s", 1000ms, {}, 0, 10, 0, Started(4242), ""},
        {"pipe at the last check", 2000ms, {}, 0, 20, 0, Started(4242), ""},
        {"pipe too late", 2001ms, {}, 0, 20, 0, launched, ""},
        {"no pipe", {}, {}, 0, 20, 0, launched, ""},
        {"exits before the first check", {}, 50ms, 3, 0, 1, "",
         "sorvan: sorvand exited immediately (code 3) — see " + DaemonLog + "\r\n"},
        {"exits at 350 ms", {}, 350ms, 1, 3, 1, "",
         "sorvan: sorvand exited immediately (code 1) — see " + DaemonLog + "\r\n"},
        {"an exit wins over a pipe at the same check", 200ms, 200ms, 0, 1, 1, "",
         "sorvan: sorvand exited immediately (code 0) — see " + DaemonLog + "\r\n"},
        {"a crash code", {}, 1900ms, -1073741819, 18, 1, "",
         "sorvan: sorvand exited immediately (code -1073741819) — see " + DaemonLog + "\r\n"},
        {"exits after the pipe appeared", 300ms, 500ms, 1, 3, 0, Started(4242), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        const auto start = rig.clock.now;
        if (c.pipeAfter) PipeAppears(rig, *c.pipeAfter);
        rig.system.daemon = {c.exitAfter, c.exitCode};
        EXPECT_EQ(Program::Start({"--no-hotkeys"}, rig.context), c.exitCodeOfStart);
        EXPECT_EQ(rig.console.out, c.out);
        EXPECT_EQ(rig.console.err, c.err);
        // One test before the start, then one per check, each at 100 ms steps.
        ASSERT_EQ(rig.pipe.existsTimes.size(), static_cast<std::size_t>(c.checks) + 1);
        EXPECT_EQ(rig.pipe.existsTimes[0], start);
        for (int k = 1; k <= c.checks; ++k) EXPECT_EQ(rig.pipe.existsTimes[k] - start, Ms(100 * k)) << "check " << k;
        for (Ms d : rig.clock.sleeps) EXPECT_EQ(d, 100ms);
        // An exit is seen one sleep after the last pipe test, before that check tests the pipe:
        // exiting at 350 ms gives pipe tests at 100, 200 and 300 ms and a return at 400 ms.
        // Otherwise start returns at its last pipe test.
        const Ms lastCheck = c.exitCodeOfStart == 1 && c.checks < 20 ? Ms(100 * (c.checks + 1)) : Ms(100 * c.checks);
        EXPECT_EQ(rig.Elapsed(start), lastCheck);
        // Every process object, the daemon's included, is released by the time start returns.
        EXPECT_EQ(*rig.system.held, 0);
    }
}

TEST(StartDaemon, DaemonThatDiesStartsNoHotkeyProgram) {
    // With and without --whkd, a daemon that dies makes start stop before any hotkey lookup.
    for (const Args& args : {Args{}, Args{"--whkd"}}) {
        ClientRig rig;
        rig.system.daemon = {300ms, 1};
        EXPECT_EQ(Program::Start(args, rig.context), 1);
        EXPECT_TRUE(rig.system.shellCalls.empty());
        EXPECT_TRUE(rig.system.lookups.empty());
    }
}

TEST(StartDaemon, LaunchedWithoutPipeTheExitCodeFollowsTheHotkeys) {
    // With no pipe the daemon's wait runs its 20 checks and start still goes on to hovix, whose
    // early exit alone makes the result 1.
    ClientRig rig;  // the pipe never appears
    rig.system.shell[Sibling + "hovix.exe"].life = {100ms, 1};
    EXPECT_EQ(Program::Start({}, rig.context), 1);
    EXPECT_EQ(rig.console.out.rfind("sorvand launched (pid 4242)", 0), 0u);
    EXPECT_EQ(rig.console.err, "sorvan: hovix exited immediately — see " + HovixLog + "\r\n");
}

TEST(StartDaemon, SuccessWithNoHotkeysLooksForNoHotkeyProgram) {
    ClientRig rig;
    PipeAppears(rig, 300ms);
    // A running hovix would be reported if looked for; with --no-hotkeys it is not looked for at
    // all.
    rig.system.Run(77, "hovix.exe", 1);
    EXPECT_EQ(Program::Start({"--no-hotkeys"}, rig.context), 0);
    EXPECT_EQ(rig.console.out, Started(4242));
    EXPECT_EQ(rig.console.err, "");
    EXPECT_TRUE(rig.system.lookups.empty());
    EXPECT_TRUE(rig.system.shellCalls.empty());
}

// --- start: hovix and whkd ----------------------------------------------------

TEST(StartHotkeys, Hovix) {
    using Outcome = FakeProcessSystem::ShellOutcome;
    // Where hovix.exe is: beside the client, on the search path, nowhere.
    const std::string beside = Sibling + "hovix.exe";
    const std::string onPath = "C:\\Tools\\hovix.exe";
    const std::string nowhere;
    struct Case {
        const char* name;
        std::string file;
        std::vector<ProcessEntry> running;
        std::optional<Outcome> outcome;
        bool result;
        std::size_t shellCalls;
        Ms waited;
        std::string out, err;
    };
    const std::string exited = "sorvan: hovix exited immediately — see " + HovixLog + "\r\n";
    // A hovix in the client's session, matched ignoring case, is reported and not started; one
    // only in other or unknown sessions does not count. A started process is watched for 400 ms,
    // so an exit at 400 ms fails and one at 401 ms passes. A shell failure with code 2 reads as
    // not found and still succeeds; other codes fail.
    const std::vector<Case> cases = {
        {"starts and keeps running", beside, {}, {}, true, 1, 400ms, HovixStarted, ""},
        {"found on the search path", onPath, {}, {}, true, 1, 400ms, HovixStarted, ""},
        {"runs in this session", beside, {{9, "hovix.exe", 1}}, {}, true, 0, 0ms, "hovix already running\r\n", ""},
        {"image name in another case", beside, {{9, "HOVIX.EXE", 1}}, {}, true, 0, 0ms, "hovix already running\r\n",
         ""},
        {"runs in another session only", beside, {{9, "hovix.exe", 2}, {10, "hovix.exe", std::nullopt}}, {}, true, 1,
         400ms, HovixStarted, ""},
        {"found nowhere: not started by its bare name", nowhere, {}, {}, true, 0, 0ms, HovixNotFound, ""},
        {"the shell finds no file", beside, {}, Outcome{false, false, {}, 2, "File not found (2)"}, true, 1, 0ms,
         HovixNotFound, ""},
        {"path not found is a failure", onPath, {}, Outcome{false, false, {}, 3, "Path not found (3)"}, false, 1, 0ms,
         "", "sorvan: cannot start hovix — Path not found (3)\r\n"},
        {"access denied", beside, {}, Outcome{false, false, {}, 5, "Access is denied (5)"}, false, 1, 0ms, "",
         "sorvan: cannot start hovix — Access is denied (5)\r\n"},
        {"the shell starts no process", beside, {}, Outcome{true, false, {}, 0, ""}, true, 1, 0ms, HovixStarted, ""},
        {"exits at once", beside, {}, Outcome{true, true, {10ms, 1}, 0, ""}, false, 1, 400ms, "", exited},
        {"exits at 400 ms", beside, {}, Outcome{true, true, {400ms, 0}, 0, ""}, false, 1, 400ms, "", exited},
        {"exits at 401 ms", beside, {}, Outcome{true, true, {401ms, 0}, 0, ""}, true, 1, 400ms, HovixStarted, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        const std::string& file = c.file;
        rig.system.files = {Sibling + "sorvand.exe", "hovix.exe"};  // one in the current folder never counts
        if (!file.empty()) rig.system.files.insert(file);
        // The relative . entry comes first and is passed over, so in the search-path cases the
        // C:\Tools copy is found.
        rig.system.pathVariable = ".;C:\\Tools";
        rig.system.running = c.running;
        if (c.outcome) rig.system.shell[file] = *c.outcome;
        const auto start = rig.clock.now;
        EXPECT_EQ(Program::StartHovix(rig.context), c.result);
        EXPECT_EQ(rig.console.out, c.out);
        EXPECT_EQ(rig.console.err, c.err);
        ASSERT_EQ(rig.system.shellCalls.size(), c.shellCalls);
        if (c.shellCalls > 0) {
            EXPECT_EQ(rig.system.shellCalls[0].file, file);
            EXPECT_EQ(rig.system.shellCalls[0].parameters, "--log");
        }
        // Time passes only when a process was obtained to watch.
        EXPECT_EQ(rig.Elapsed(start), c.waited);
        // hovix is looked up exactly once in every case, even when it is found nowhere.
        EXPECT_EQ(rig.system.lookups, std::vector<std::string>{"hovix"});
        EXPECT_EQ(*rig.system.held, 0);
    }
}

TEST(StartHotkeys, HovixNotFoundIsNoFailureOfStart) {
    ClientRig rig;
    PipeAppears(rig, 100ms);
    rig.system.files.erase(Sibling + "hovix.exe");
    // Main hands the words after start to Start; hovix not found is reported on stdout and start
    // still exits 0.
    EXPECT_EQ(Program::Main({"start"}, rig.context), 0);
    EXPECT_EQ(rig.console.out, Started(4242) + HovixNotFound);
    EXPECT_EQ(rig.console.err, "");
}

TEST(StartHotkeys, Whkd) {
    using Outcome = FakeProcessSystem::ShellOutcome;
    const std::string installed = "C:\\Tools\\whkd.exe";
    struct Case {
        const char* name;
        bool installed;
        std::vector<ProcessEntry> running;
        std::optional<Outcome> outcome;
        bool result;
        std::size_t shellCalls;
        std::string out, err;
    };
    // whkd is looked for on PATH only and every start failure adds the install hint to the error;
    // an exit within the watch gives a hint about its config instead.
    const std::vector<Case> cases = {
        {"starts", true, {}, {}, true, 1, "whkd started\r\n", ""},
        {"runs here", true, {{5, "whkd.exe", 1}}, {}, true, 0, "whkd already running\r\n", ""},
        {"runs elsewhere", true, {{5, "whkd.exe", 3}}, {}, true, 1, "whkd started\r\n", ""},
        {"not installed", false, {}, {}, false, 0, "",
         "sorvan: cannot start whkd — System error 2 (is whkd installed? https://github.com/LGUG2Z/whkd)\r\n"},
        {"the shell refuses", true, {}, Outcome{false, false, {}, 5, "Access is denied (5)"}, false, 1, "",
         "sorvan: cannot start whkd — Access is denied (5) (is whkd installed? https://github.com/LGUG2Z/whkd)\r\n"},
        {"no process from the shell", true, {}, Outcome{true, false, {}, 0, ""}, true, 1, "whkd started\r\n", ""},
        {"exits at once", true, {}, Outcome{true, true, {200ms, 1}, 0, ""}, false, 1, "",
         "sorvan: whkd exited immediately — is ~/.config/whkdrc present? see examples/whkdrc-sorvan\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        rig.system.running = c.running;
        // Only the search path counts: not the client's folder, not the current one.
        rig.system.files.insert({Sibling + "whkd.exe", "whkd.exe", "whkd"});
        if (c.installed) rig.system.files.insert(installed);
        rig.system.pathVariable = ".;C:\\Tools";
        if (c.outcome) rig.system.shell[installed] = *c.outcome;
        EXPECT_EQ(Program::StartWhkd(rig.context), c.result);
        EXPECT_EQ(rig.console.out, c.out);
        EXPECT_EQ(rig.console.err, c.err);
        ASSERT_EQ(rig.system.shellCalls.size(), c.shellCalls);
        if (c.shellCalls > 0) {
            EXPECT_EQ(rig.system.shellCalls[0].file, installed);
            // whkd is started with no parameters.
            EXPECT_EQ(rig.system.shellCalls[0].parameters, "");
        }
        EXPECT_EQ(rig.system.lookups, std::vector<std::string>{"whkd"});
        EXPECT_EQ(*rig.system.held, 0);
    }
}

TEST(StartHotkeys, SessionProcessesKeepOnlyTheClientsSession) {
    ClientRig rig;
    // Kept: session 1 entries named hovix.exe in any letter case. Dropped: session 0, an unknown
    // session, and hovix2.exe.
    rig.system.running = {{1, "hovix.exe", 1}, {2, "hovix.exe", 0}, {3, "Hovix.exe", 1},
                          {4, "hovix.exe", std::nullopt}, {5, "hovix2.exe", 1}, {6, "whkd.exe", 1}};
    EXPECT_EQ(Program::SessionProcesses("hovix", rig.system),
              (std::vector<ProcessEntry>{{1, "hovix.exe", 1}, {3, "Hovix.exe", 1}}));
    rig.system.ownSession = std::nullopt;  // nothing is known to be ours
    EXPECT_TRUE(Program::SessionProcesses("hovix", rig.system).empty());
}

// --- stop ---------------------------------------------------------------------

const std::string StopUsage = "usage: sorvan stop [--whkd|--no-hotkeys]\r\n";
const std::string CannotReach = "sorvan: cannot reach sorvand — is the daemon running?\r\n";

TEST(StopCommand, OnlyTheTwoHotkeyOptions) {
    // stop takes no --force or --dry-run and no other word, and its options match
    // case-sensitively; a usage error opens no pipe and ends no process.
    for (const Args& args : {Args{"--force"}, Args{"--whkd", "--WHKD"}, Args{"now"}, Args{""},
                             Args{"--no-hotkeys", "--dry-run"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        ClientRig rig;
        rig.system.Run(9, "hovix.exe", 1);
        EXPECT_EQ(Program::Stop(args, rig.context), 2);
        EXPECT_EQ(rig.console.err, StopUsage);
        EXPECT_EQ(rig.console.out, "");
        EXPECT_EQ(rig.pipe.openCalls, 0);
        EXPECT_TRUE(rig.system.terminated.empty());
    }
}

TEST(StopCommand, DaemonAndHotkeyPrograms) {
    struct Case {
        const char* name;
        Args args;
        std::optional<CommandReply> reply;  // none: no daemon
        std::vector<ProcessEntry> running;
        std::map<ProcessId, std::string> failures;
        int exitCode;
        std::vector<ProcessId> terminated;
        std::string out, err;
    };
    const CommandReply stopping = CommandReply::Success("stopping");
    // Two hovix entries in the client's session 1 and one in session 2, which stop leaves alone.
    const std::vector<ProcessEntry> two = {{11, "hovix.exe", 1}, {12, "hovix.exe", 2}, {13, "hovix.exe", 1}};
    // hovix ends whatever the daemon answers, and any failure makes the exit 1. With --whkd, whkd
    // is stopped after hovix; unlike for start, --whkd and --no-hotkeys may be combined here, and
    // then only whkd ends. A success without a message prints nothing.
    const std::vector<Case> cases = {
        {"daemon and every hovix of the session", {}, stopping, two, {}, 0, {11, 13},
         "stopping\r\nhovix stopped (pid 11)\r\nhovix stopped (pid 13)\r\n", ""},
        {"no hovix: nothing said about it", {}, stopping, {}, {}, 0, {}, "stopping\r\n", ""},
        {"no daemon: hovix still ends, exit 1", {}, std::nullopt, two, {}, 1, {11, 13},
         "hovix stopped (pid 11)\r\nhovix stopped (pid 13)\r\n", CannotReach},
        {"daemon refuses", {}, CommandReply::Failure("boom"), two, {}, 1, {11, 13},
         "hovix stopped (pid 11)\r\nhovix stopped (pid 13)\r\n", "sorvan: boom\r\n"},
        {"reply without message", {}, CommandReply{true, std::nullopt, std::nullopt, std::nullopt}, {}, {}, 0, {}, "",
         ""},
        {"leave hovix alone", {"--no-hotkeys"}, stopping, two, {}, 0, {}, "stopping\r\n", ""},
        {"one hovix resists, the next still ends", {}, stopping, two, {{11, "Access is denied (5)"}}, 1, {13},
         "stopping\r\nhovix stopped (pid 13)\r\n", "sorvan: cannot stop hovix (pid 11) — Access is denied (5)\r\n"},
        {"whkd not running", {"--whkd"}, stopping, {}, {}, 0, {}, "stopping\r\nwhkd not running\r\n", ""},
        {"whkd and hovix", {"--whkd"}, stopping, {{5, "whkd.exe", 1}, {6, "whkd.exe", 4}, {7, "hovix.exe", 1}}, {}, 0,
         {7, 5}, "stopping\r\nhovix stopped (pid 7)\r\nwhkd stopped (pid 5)\r\n", ""},
        {"whkd only", {"--no-hotkeys", "--whkd", "--no-hotkeys"}, stopping, {{5, "whkd.exe", 1}, {7, "hovix.exe", 1}},
         {}, 0, {5}, "stopping\r\nwhkd stopped (pid 5)\r\n", ""},
        {"whkd resists", {"--whkd", "--no-hotkeys"}, std::nullopt, {{5, "whkd.exe", 1}}, {{5, "Access is denied (5)"}},
         1, {}, "", CannotReach + "sorvan: cannot stop whkd (pid 5) — Access is denied (5)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        if (c.reply) rig.DaemonAnswers({LineRead(ProtocolJsonContext::Write(*c.reply))});
        rig.system.running = c.running;
        rig.system.terminateFailures = c.failures;
        EXPECT_EQ(Program::Stop(c.args, rig.context), c.exitCode);
        EXPECT_EQ(rig.system.terminated, c.terminated);
        EXPECT_EQ(rig.console.out, c.out);
        EXPECT_EQ(rig.console.err, c.err);
        // The stop request is checked only where a daemon was scripted to answer.
        if (c.reply) {
            EXPECT_EQ(rig.pipe.connection->written, std::vector<std::string>{R"({"cmd":"stop"})"});
        }
    }
}

TEST(StopCommand, ReturnsOnceTheDaemonHasGone) {
    using Clock = std::chrono::steady_clock;
    const std::string notGone = " has not exited within 10 s — see " + DaemonLog + "\r\n";
    struct Case {
        const char* name;
        std::optional<Ms> endsAfter;  // the daemon's process; none: never
        int exitCode;
        Ms returnsAfter;
        std::string err;
    };
    // stop returns within 100 ms of the daemon's process ending; after 10 s without an end it says
    // so and exits 1, with the same output in each case.
    const std::vector<Case> cases = {
        {"at once", 0ms, 0, 0ms, ""},
        {"its shutdown takes a while", 2500ms, 0, 2500ms, ""},
        {"it does not go", std::nullopt, 1, 10s, "sorvan: sorvand (pid 900)" + notGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        const auto start = rig.clock.now;
        rig.DaemonAnswers({LineRead(ProtocolJsonContext::Write(CommandReply::Success("stopping")))});
        rig.pipe.connection->serverEndsAt = c.endsAfter ? start + *c.endsAfter : Clock::time_point::max();
        rig.system.Run(11, "hovix.exe", 1);
        EXPECT_EQ(Program::Stop({}, rig.context), c.exitCode);
        EXPECT_EQ(rig.console.out, "stopping\r\nhovix stopped (pid 11)\r\n");
        EXPECT_EQ(rig.console.err, c.err);
        EXPECT_GE(rig.Elapsed(start), c.returnsAfter);
        EXPECT_LT(rig.Elapsed(start), c.returnsAfter + 100ms);
        // One lookup of the server's process is allowed for the whole wait.
        EXPECT_EQ(rig.pipe.connection->serverLookups, 1);
        EXPECT_EQ(rig.pipe.connection->writtenWhenLookedUp, 0u) << "held before it was asked to stop";
    }
}

TEST(StopCommand, AHolderThatIsNotTheDaemonIsNotAskedAndNamed) {
    // Another program holds the pipe, or a sorvand that does not answer:
    // "stop" ends in its bound either way, says what holds the pipe, and
    // the hotkey programs still end.
    struct Case {
        const char* name;
        std::optional<std::string> image;
        std::vector<ClientReadResult> reads;
        std::vector<std::string> written;
        std::string err;
        Ms within;
    };
    // Another program gets nothing written and costs no time; a silent sorvand is sent the stop
    // and given ReplyLimit. In both cases hovix is still stopped.
    const std::vector<Case> cases = {
        {"another program", std::string("C:\\tools\\holder.exe"), {LineRead("{\"ok\":true}")}, {},
         "sorvan: \\\\.\\pipe\\sorvan is held by holder.exe (pid 900), not by sorvand\r\n", 0ms},
        {"a sorvand that never answers", std::string("C:\\Sorvan\\sorvand.exe"), {TimedOutRead()},
         {R"({"cmd":"stop"})"}, "sorvan: sorvand (pid 900) has not replied within 10 s\r\n", ReplyLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        const auto start = rig.clock.now;
        rig.DaemonAnswers(c.reads);
        rig.pipe.connection->serverImage = c.image;
        rig.pipe.connection->serverEndsAt = std::chrono::steady_clock::time_point::max();
        rig.system.Run(11, "hovix.exe", 1);
        EXPECT_EQ(Program::Stop({}, rig.context), 1);
        EXPECT_EQ(rig.pipe.connection->written, c.written);
        EXPECT_EQ(rig.console.err, c.err);
        EXPECT_EQ(rig.console.out, "hovix stopped (pid 11)\r\n");
        // Elapsed must equal within exactly, so no wait for the server to end follows the failed
        // exchange.
        EXPECT_EQ(rig.Elapsed(start), c.within);
    }
}

TEST(StopCommand, ARefusedStopWaitsForNothing) {
    ClientRig rig;
    const auto start = rig.clock.now;
    rig.DaemonAnswers({LineRead(ProtocolJsonContext::Write(CommandReply::Failure("boom")))});
    rig.pipe.connection->serverEndsAt = std::chrono::steady_clock::time_point::max();
    EXPECT_EQ(Program::Stop({"--no-hotkeys"}, rig.context), 1);
    EXPECT_EQ(rig.console.err, "sorvan: boom\r\n");
    // A refusal means the daemon is not stopping, so no time passes waiting for it.
    EXPECT_EQ(rig.Elapsed(start), 0ms);
}

// --- the command line reaches the handlers ------------------------------------

TEST(LocalCommands, MainPassesTheArgumentsAfterTheWord) {
    {
        ClientRig rig;
        rig.DaemonAnswers({LineRead(ProtocolJsonContext::Write(CommandReply::Success("stopping")))});
        // --no-hotkeys reaches Stop, which is why no process lookup happens.
        EXPECT_EQ(Program::Main({"stop", "--no-hotkeys"}, rig.context), 0);
        EXPECT_EQ(rig.console.out, "stopping\r\n");
        EXPECT_TRUE(rig.system.lookups.empty());
    }
    {
        ClientRig rig;
        // The options reach Start whole, so the exclusive pair is found even after --dry-run.
        EXPECT_EQ(Program::Main({"start", "--dry-run", "--whkd", "--no-hotkeys"}, rig.context), 2);
        EXPECT_EQ(rig.console.err, Exclusive);
    }
    {
        ClientRig rig;
        // The printed line is the command stored for autostart: the client's own path in quotes,
        // then start and the option.
        EXPECT_EQ(Program::Main({"autostart", "on", "--whkd"}, rig.context), 0);
        EXPECT_EQ(rig.console.out, "autostart on: \"C:\\Program Files\\Sorvan\\sorvan.exe\" start --whkd\r\n");
    }
}

}  // namespace
}  // namespace Sorvan::Cli
