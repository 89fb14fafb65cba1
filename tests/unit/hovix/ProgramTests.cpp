/*
 * Tests the program's start-up: option parsing, the help and version texts, log timestamps, and
 * the order in which Program::Main drives a Host. FakeHost records each Host call as a step
 * string, so a test can compare the whole start-up sequence at once. It also captures every output
 * line through RecordingOutput and serves the config through MemoryFiles. The cases pin down
 * several rules. Informational options answer before the instance guard is taken. A held or failed
 * guard ends with exit code 1. The quit handler is armed before the config watch and the first
 * load. Host problems are said on stderr, and log and watch problems still let the run exit 0.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Fakes.h"
#include "Hovix/ConfigWatch.h"
#include "Hovix/Options.h"
#include "Hovix/Output.h"
#include "Hovix/ProgramMain.h"

using namespace Hovix;
using HovixTest::MemoryFiles;
using HovixTest::RecordingOutput;

namespace {

// The table shows that the version request wins over help in any order, and that options match
// exactly and by letter case, so "--Version", "-v" and "-H" are ignored like any other argument.
// Log is set only by the exact token "--log": "--log=1" and " --log" with its leading space leave
// it false. Log is read alongside an informational option, as in {"-h", "--log", "-V"}.
TEST(Options, VersionWinsThenHelpAndLetterCaseCounts) {
    struct Case {
        std::vector<std::string> args;
        StartAction action;
        bool log;
    } cases[] = {
        {{}, StartAction::Run, false},
        {{"--log"}, StartAction::Run, true},
        {{"--version"}, StartAction::Version, false},
        {{"-V"}, StartAction::Version, false},
        {{"--help"}, StartAction::Help, false},
        {{"-h"}, StartAction::Help, false},
        {{"--help", "--version"}, StartAction::Version, false},
        {{"-h", "--log", "-V"}, StartAction::Version, true},
        {{"foo", "--help"}, StartAction::Help, false},
        {{"--Version"}, StartAction::Run, false},
        {{"-v"}, StartAction::Run, false},
        {{"-H", "--LOG", "/?"}, StartAction::Run, false},
        {{"foo", "bar", "--log"}, StartAction::Run, true},
        {{"--log=1", " --log"}, StartAction::Run, false},
    };
    for (const auto& c : cases) {
        std::string joined;
        // The brackets make empty and padded arguments visible in the trace; for example, the last
        // case shows as [--log=1][ --log].
        for (const auto& a : c.args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        const Options o = ParseOptions(c.args);
        EXPECT_EQ(o.Action, c.action);
        EXPECT_EQ(o.Log, c.log);
    }
}

// Lines end in CRLF and the last line has no line end, so the comparison also pins the separators.
TEST(Options, HelpTextIsTenLinesByteForByte) {
    const std::string expected =
        "hovix 0.1.3 \xE2\x80\x94 hotkey daemon for Windows (companion to Sorvan)\r\n"
        "\r\n"
        "usage: hovix [--log]\r\n"
        "\r\n"
        "Reads ~/.config/hovix/hovix.json and registers its \"hotkeys\" map as\r\n"
        "global hotkeys; each binding runs its command line when pressed.\r\n"
        "The config is re-applied automatically whenever the file changes.\r\n"
        "\r\n"
        "  --log    write output to %LOCALAPPDATA%\\hovix\\hovix.log instead\r\n"
        "           of the console (used when launched by `sorvan start`)";
    EXPECT_EQ(HelpText(), expected);
    EXPECT_EQ(VersionText, "hovix 0.1.3");
}

// The last case shows that fields out of range are clamped, not wrapped: hour -1 becomes 00,
// minute 99 becomes 59, second -5 becomes 00 and millisecond 1000 becomes 999.
TEST(Output, StampsAreTwentyFourHourTimesWithMilliseconds) {
    struct Case {
        TimeOfDay t;
        std::string text;
    } cases[] = {
        {{0, 0, 0, 0}, "00:00:00.000"},
        {{9, 5, 7, 42}, "09:05:07.042"},
        {{23, 59, 59, 999}, "23:59:59.999"},
        {{13, 4, 60, 5}, "13:04:59.005"},  // a leap second is shown as :59
        {{-1, 99, -5, 1000}, "00:59:00.999"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatStamp(c.t), c.text);
    RecordingOutput out;
    out.now = {14, 3, 2, 1};
    // Log takes the time from the Output it writes to and puts one space between the stamp and the
    // text.
    Log(out, "hotkeys: 0/0 registered");
    EXPECT_EQ(out.out, std::vector<std::string>{"14:03:02.001 hotkeys: 0/0 registered"});
}

// Records the steps of start-up in order.
class FakeHost final : public Host {
public:
    Output& Out() override { return out; }
    ConfigFiles& Files() override { return files; }
    GuardResult TakeInstanceGuard() override {
        steps.push_back("guard");
        return guard;
    }
    std::string SendOutputToLog() override {
        steps.push_back("log");
        return logProblem;
    }
    void StartListener(std::vector<HotkeyBinding> bindings) override {
        steps.push_back("listener " + std::to_string(bindings.size()));
        started = std::move(bindings);
    }
    std::string WatchConfig() override {
        steps.push_back("watch");
        return watchProblem;
    }
    std::string ArmQuit() override {
        steps.push_back("arm");
        // Counts the lines written when the handler is armed; the start-up tests expect 0, so that
        // no start line is printed before Ctrl+C can stop the program.
        linesBeforeArm = out.all.size();
        return armProblem;
    }
    std::string WaitForQuit() override {
        steps.push_back("wait");
        return waitProblem;
    }
    void Shutdown() override { steps.push_back("shutdown"); }

    RecordingOutput out;
    MemoryFiles files;
    // Taken by default, so a test reaches the later steps unless it sets another guard result.
    GuardResult guard{GuardResult::Kind::Taken, {}};
    // An empty string means the step succeeded; a non-empty one is the problem text, which Main
    // says on stderr after "hovix: ".
    std::string logProblem, watchProblem, armProblem, waitProblem;
    std::size_t linesBeforeArm = 0;
    std::vector<std::string> steps;
    std::vector<HotkeyBinding> started;
};

TEST(ProgramMain, InformationalOptionsAnswerBeforeTheGuard) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--version"}, "hovix 0.1.3"},
        {{"--help", "--version"}, "hovix 0.1.3"},
        {{"--log", "-V"}, "hovix 0.1.3"},
        {{"-h"}, HelpText()},
        {{"--log", "--help"}, HelpText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 12));
        FakeHost host;
        host.guard = {GuardResult::Kind::Held, {}};  // works while another instance runs
        EXPECT_EQ(Program::Main(c.args, host), 0);
        // out.all holds every line in the order written, with "out: " or "err: " before each, so
        // this also checks that nothing went to stderr.
        EXPECT_EQ(host.out.all, std::vector<std::string>{"out: " + c.line});
        // No step was recorded, not even "guard": the answer comes before any Host call that
        // FakeHost records.
        EXPECT_TRUE(host.steps.empty());
    }
}

TEST(ProgramMain, ASecondInstanceSaysSoOnTheConsoleAndExitsOne) {
    FakeHost host;
    host.guard = {GuardResult::Kind::Held, {}};
    // The steps show that the guard comes before the log redirect, so a second instance reports on
    // the console even when asked to log.
    EXPECT_EQ(Program::Main({"--log"}, host), 1);
    EXPECT_EQ(host.steps, std::vector<std::string>{"guard"}) << "the log file is never opened";
    EXPECT_EQ(host.out.all, std::vector<std::string>{"err: hovix: another instance is already running."});

    FakeHost broken;
    // A Failed guard carries the system's message, which is appended to the error line.
    broken.guard = {GuardResult::Kind::Failed, "Access is denied."};
    EXPECT_EQ(Program::Main({}, broken), 1);
    EXPECT_EQ(broken.out.all,
              std::vector<std::string>{"err: hovix: cannot take the instance guard \xE2\x80\x94 Access is denied."});
}

// Every case runs the same sequence: guard, "log" only with --log, arm, watch, a listener given
// only the valid bindings, wait and shutdown. Problems in the file go on one line, joined by "; ".
// "--Version" is just an unknown argument here, so the daemon runs.
TEST(ProgramMain, StartsInOrderAndReportsTheConfiguration) {
    // A fresh MemoryFiles reports the same default path as the host's own files, so the expected
    // lines can be built before any host exists.
    const std::string path = MemoryFiles().defaultPath;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> file;
        std::vector<std::string> steps;
        std::vector<std::string> lines;
    } cases[] = {
        {"no file",
         {},
         std::nullopt,
         {"guard", "arm", "watch", "listener 0", "wait", "shutdown"},
         {"out: config: no file at " + path + " \xE2\x80\x94 no hotkeys until one exists",
          "out: hovix 0.1.3 \xE2\x80\x94 Ctrl+C to exit."}},
        {"good file with --log",
         {"--log", "extra"},
         R"({"hotkeys": {"alt+a": "sorvan focus left", "alt+b": "sorvan focus right"}})",
         {"guard", "log", "arm", "watch", "listener 2", "wait", "shutdown"},
         {"out: config: " + path, "out: hovix 0.1.3 \xE2\x80\x94 Ctrl+C to exit."}},
        {"file with problems",
         {"--Version"},
         R"({"hotkeys": {"alt+a": "a", "ctrl+q": "", "hyper+x": "x"}})",
         {"guard", "arm", "watch", "listener 1", "wait", "shutdown"},
         {"out: config: " + path,
          "out: config problems: " + path +
              ": hotkey 'ctrl+q' has no command; bad hotkey 'hyper+x': unknown modifier 'hyper'",
          "out: hovix 0.1.3 \xE2\x80\x94 Ctrl+C to exit."}},
        // Chords are the user's text: escaped in the file, their control
        // characters still cannot split the problems line.
        {"control characters in chords",
         {},
         R"({"hotkeys": {"alt+\u0007": "a", "ctrl+q": " \u001b[2J ", "ctrl+\u009b": "b"}})",
         {"guard", "arm", "watch", "listener 1", "wait", "shutdown"},
         {"out: config: " + path,
          "out: config problems: " + path +
              ": bad hotkey 'alt+\\u0007': unknown key '\\u0007'; bad hotkey 'ctrl+\\u009B': unknown key '\\u009B'",
          "out: hovix 0.1.3 \xE2\x80\x94 Ctrl+C to exit."}},
        {"invalid file",
         {},
         "",
         {"guard", "arm", "watch", "listener 0", "wait", "shutdown"},
         {"out: config: " + path, "config problems", "out: hovix 0.1.3 \xE2\x80\x94 Ctrl+C to exit."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        // std::nullopt leaves the file absent; the empty string of the "invalid file" case is a
        // file that exists but holds no JSON.
        if (c.file) host.files.files[path] = *c.file;
        EXPECT_EQ(Program::Main(c.args, host), 0);
        EXPECT_EQ(host.steps, c.steps);
        // "Ctrl+C to exit." is said only once a Ctrl+C stops hovix in order.
        EXPECT_EQ(host.linesBeforeArm, 0u);
        ASSERT_EQ(host.out.all.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            // For the "config problems" marker, only the prefix is checked, so the parser's
            // wording is not pinned; rfind with position 0 returns 0 only when the line starts
            // with that text.
            if (c.lines[i] == "config problems") EXPECT_EQ(host.out.all[i].rfind("out: config problems: " + path + ": ", 0), 0u);
            else EXPECT_EQ(host.out.all[i], c.lines[i]);
        }
    }
}

// The config binds "  one  ", which is trimmed to "one", and "alt+b", which has no command and is
// left out. The log and watch problems are each said, and the run still exits 0.
TEST(ProgramMain, TheListenerGetsTheGoodBindingsAndProblemsOfTheHostAreSaid) {
    FakeHost host;
    host.files.files[host.files.defaultPath] = R"({"hotkeys": {"alt+a": "  one  ", "alt+b": "", "win+f13": "two"}})";
    host.logProblem = "cannot open the log file C:\\x\\hovix.log: Access is denied.";
    host.watchProblem = "cannot create the folder C:\\u\\.config\\hovix: Access is denied.";
    EXPECT_EQ(Program::Main({"--log"}, host), 0);
    EXPECT_EQ(host.started, (std::vector<HotkeyBinding>{{"alt+a", Modifier::Alt, 0x41, "one"},
                                                        {"win+f13", Modifier::Win, 0x7C, "two"}}));
    EXPECT_EQ(host.out.err, (std::vector<std::string>{"hovix: " + host.logProblem, "hovix: " + host.watchProblem}));
    // The log problem comes first because SendOutputToLog runs right after the guard, before any
    // config line.
    EXPECT_EQ(host.out.all[0], "err: hovix: " + host.logProblem) << "said before the start lines";
}

// The watcher is armed before the first load: an editor that saves the file
// while hovix starts, right after the load has read it, is followed by a
// reload, and the saved bindings are the ones that end up registered.
TEST(ProgramMain, ASaveWhileStartingIsNotLost) {
    // On the first read, this returns the old content, then replaces the stored file and signals a
    // save, as if an editor had saved just after the load read the file.
    class SavedDuringTheLoad final : public ConfigFiles {
    public:
        std::string DefaultPath() override { return files.DefaultPath(); }
        bool FileExists(const std::string& path) override { return files.FileExists(path); }
        ReadResult ReadAll(const std::string& path) override {
            ReadResult read = files.ReadAll(path);
            // Only the first read is disturbed, so the reload triggered by the save reads the new
            // content.
            if (!saved) {
                saved = true;
                files.files[path] = R"({"hotkeys": {"alt+b": "two", "alt+c": "three"}})";
                if (onSave) onSave();
            }
            return read;
        }
        MemoryFiles files;
        bool saved = false;
        std::function<void()> onSave;
    };

    // The real debounce and reload over a timer that the wait moves on, and
    // a listener that keeps a list applied before its start.
    class WatchingHost final : public Host {
    public:
        WatchingHost() {
            files.files.files[files.files.defaultPath] = R"({"hotkeys": {"alt+a": "one"}})";
            // The save reaches the debounce only if WatchConfig has already created it; with the
            // watch after the first load, debounce would still be null here and the save would go
            // unseen.
            files.onSave = [this] {
                if (debounce) debounce->OnEvent(FileEvent::Changed, "hovix.json");
            };
        }
        Output& Out() override { return out; }
        ConfigFiles& Files() override { return files; }
        GuardResult TakeInstanceGuard() override { return {GuardResult::Kind::Taken, {}}; }
        std::string SendOutputToLog() override { return {}; }
        void StartListener(std::vector<HotkeyBinding> bindings) override {
            // Keeps the list from start-up only if no reload has set one already, so bindings
            // applied before the listener starts are not overwritten.
            if (!registered) registered = std::move(bindings);
        }
        std::string WatchConfig() override {
            debounce = std::make_unique<ReloadDebounce>(timer);
            return {};
        }
        std::string ArmQuit() override { return {}; }
        std::string WaitForQuit() override {
            // Moving the fake timer on lets the debounce fire, which calls reloader.Reload.
            timer.Advance(std::chrono::milliseconds(1000));  // hovix runs a while
            return {};
        }
        void Shutdown() override {}

        RecordingOutput out;
        SavedDuringTheLoad files;
        // Declared after out and files, which it uses; timer comes after it because the timer's
        // callback calls the reloader.
        ConfigReloader reloader{files, out, [this](std::vector<HotkeyBinding> list) { registered = std::move(list); }};
        HovixTest::FakeTimer timer{[this] { reloader.Reload(); }};
        std::unique_ptr<ReloadDebounce> debounce;
        std::optional<std::vector<HotkeyBinding>> registered;
    };

    WatchingHost host;
    EXPECT_EQ(Program::Main({}, host), 0);
    ASSERT_TRUE(host.files.saved);
    ASSERT_TRUE(host.registered.has_value());
    std::vector<std::string> chords;
    for (const HotkeyBinding& b : *host.registered) chords.push_back(b.Chord);
    // The registered list is the saved file's, not the original "alt+a" binding the first load
    // returned.
    EXPECT_EQ(chords, (std::vector<std::string>{"alt+b", "alt+c"}));
    EXPECT_EQ(host.out.out.back(), "config reloaded (2 hotkeys)");
}

// A run that cannot wait for Ctrl+C must not end as a normal stop.
TEST(ProgramMain, AWaitThatCannotBeginIsSaidAndExitsOne) {
    FakeHost host;
    host.waitProblem = "cannot wait for Ctrl+C \xE2\x80\x94 The handle is invalid.";
    EXPECT_EQ(Program::Main({}, host), 1);
    // Every step still runs, including shutdown, but the failed wait makes the exit code 1.
    EXPECT_EQ(host.steps, (std::vector<std::string>{"guard", "arm", "watch", "listener 0", "wait", "shutdown"}));
    EXPECT_EQ(host.out.err, std::vector<std::string>{"hovix: " + host.waitProblem});

    // A handler that cannot be armed: the rest starts as usual, then the
    // problem is said in place of the wait.
    FakeHost unarmed;
    unarmed.armProblem = "cannot create the quit event \xE2\x80\x94 Not enough memory resources are available.";
    EXPECT_EQ(Program::Main({}, unarmed), 1);
    // There is no "wait" step: the arm problem replaces the wait, while the watch, the listener
    // and shutdown still run.
    EXPECT_EQ(unarmed.steps, (std::vector<std::string>{"guard", "arm", "watch", "listener 0", "shutdown"}));
    EXPECT_EQ(unarmed.out.err, std::vector<std::string>{"hovix: " + unarmed.armProblem});
    EXPECT_EQ(unarmed.out.all.back(), "err: hovix: " + unarmed.armProblem) << "after the start lines";
}

}  // namespace
