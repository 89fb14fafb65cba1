// sorvand's start-up and shutdown, run against the in-memory operating system:
// which steps run in which order, where every line goes, the exit codes, and
// the window manager that the steps build.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DaemonFakes.h"
#include "Sorvan/Config/SorvanConfig.h"
#include "Sorvan/Runtime/DaemonProgram.h"
#include "Sorvan/Runtime/EventHub.h"
#include "Sorvan/Runtime/IpcServer.h"
#include "Sorvan/Runtime/TaskPool.h"
#include "unit/ipc/IpcFakes.h"

namespace Sorvan::Testing {
namespace {

namespace Text = Runtime::DaemonText;
using Protocol::CommandReply;
using Protocol::RectDto;
using Protocol::StateDto;

std::string TestProfile() { return "/home/tester"; }

// Lines without the runtime stamp (start-up lines), and the runtime lines
// with it removed.
std::vector<std::string> Plain(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(Stamp, 0) != 0) out.push_back(l);
    return out;
}
std::vector<std::string> Stamped(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(Stamp, 0) == 0) out.push_back(l.substr(Stamp.size()));
    return out;
}
bool Has(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::optional<Protocol::WindowDto>> TiledOf(const StateDto& s) {
    return s.Monitors.value().at(0).value().Workspaces.value().at(0).value().Windows.value();
}

class DaemonStartup : public ::testing::Test {
protected:
    void SetUp() override { Config::SetProfileFolderProvider(TestProfile); }
    void TearDown() override { Config::SetProfileFolderProvider(nullptr); }

    static std::string ConfigPath() { return Config::SorvanConfig::DefaultPath(); }

    // Starts the daemon, reads its state, stops it through the pipe.
    static std::optional<StateDto> RunUntilStopped(FakeDaemonSystem& sys, std::vector<std::string> args,
                                                   std::optional<int>& code) {
        DaemonProcess daemon(sys, std::move(args));
        std::optional<CommandReply> state = Ask(sys, "state");
        std::optional<CommandReply> stop = Ask(sys, "stop");
        EXPECT_TRUE(stop && stop->Ok && stop->Message == "stopping");
        code = daemon.WaitForExit();
        if (!state || !state->State) return std::nullopt;
        return state->State;
    }
};

TEST_F(DaemonStartup, VersionIsAnsweredBeforeAnythingElse) {
    struct Case {
        std::vector<std::string> args;
        bool guardHeldElsewhere;
    } cases[] = {
        {{"--version"}, false},
        {{"--log", "--version", "--force"}, true},
        {{"--debug-events", "--dry-run", "--version"}, true},
        {{"whatever", "--version", "--log"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        FakeDaemonSystem sys;
        sys.guardHeldElsewhere = c.guardHeldElsewhere;
        EXPECT_EQ(Program::Main(c.args, sys), 0);
        EXPECT_EQ(sys.ConsoleOut(), std::vector<std::string>{"sorvand 0.1.6"});
        EXPECT_TRUE(sys.ConsoleErr().empty());
        EXPECT_FALSE(sys.LogEverOpened());
        EXPECT_TRUE(sys.Journal().empty()) << "no other step runs";
    }
}

// The event debug mode: no guard, no komorebi check, no configuration, no
// window manager, whatever else is given; the listener and the dumper run
// until Ctrl+C.
TEST_F(DaemonStartup, DebugModeRunsOnlyTheListenerAndTheDumperUntilCtrlC) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool log;
    } const cases[] = {
        {"alone", {"--debug-events"}, false},
        {"force and dry run are ignored", {"--force", "--debug-events", "--dry-run"}, false},
        {"into the log", {"--debug-events", "--log"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemonSystem sys;
        sys.guardHeldElsewhere = true;  // a normal instance runs
        sys.runningImages = {"komorebi.exe"};
        sys.configFileExists = true;
        WindowSpec spec;
        spec.Exe = "editor.exe";
        spec.Title = "report";
        spec.ClassName = "EditorFrame";
        spec.Pid = 4321;
        const WindowHandle editor = sys.desktop.Open(spec);

        DaemonProcess daemon(sys, c.args);
        Runtime::RawEventQueue* raw = sys.WaitForRawQueue();
        ASSERT_NE(raw, nullptr);
        raw->TryWrite({0x8002, editor, 1});
        ASSERT_TRUE(sys.WaitForOutLines(2));
        sys.PressCtrlC();
        EXPECT_EQ(daemon.WaitForExit(), 0);

        const std::vector<std::string> lines = {
            "sorvand 0.1.6 \xE2\x80\x94 event debug mode, Ctrl+C to exit.",
            std::string(Stamp) + "OBJECT_SHOW            -> Show            hwnd=" + HandleText(editor) +
                " pid=4321   [tile]                       editor.exe class=EditorFrame \"report\""};
        EXPECT_EQ(c.log ? sys.LogFile() : sys.ConsoleOut(), lines);
        if (c.log) {
            EXPECT_TRUE(sys.ConsoleOut().empty());
        }
        EXPECT_TRUE(sys.ConsoleErr().empty());

        // The handler stops the hook thread, which ends the dumper's queue;
        // shutdown stops it once more and waits for it. No pause at the end.
        std::vector<std::string> journal = {"dpi", "ctrl-handler-set"};
        if (c.log) journal.push_back("log-opened");
        for (const char* step : {"event-listener-started", "ctrl-c", "event-listener-stopped", "event-listener-stopped",
                                 "listeners-joined"})
            journal.push_back(step);
        if (c.log) journal.push_back("log-closed");
        journal.push_back("ctrl-handler-cleared");
        EXPECT_EQ(sys.Journal(), journal);
        EXPECT_TRUE(sys.ThreadNames().empty()) << "no background thread of the normal start";
        EXPECT_EQ(sys.desktop.FocusPolicyCalls, 0);
        EXPECT_TRUE(sys.desktop.Placements.empty());
        EXPECT_EQ(sys.desktop.Window(editor).Rect, spec.Rect) << "no window is changed";
    }
}

TEST_F(DaemonStartup, DebugModePrintsTheEventsStillQueuedAtCtrlC) {
    FakeDaemonSystem sys;
    const WindowHandle a = sys.desktop.OpenWindow("a.exe", "a");
    DaemonProcess daemon(sys, {"--debug-events"});
    Runtime::RawEventQueue* raw = sys.WaitForRawQueue();
    ASSERT_NE(raw, nullptr);
    for (std::uint32_t id : {0x8002u, 0x0003u, 0x8003u}) raw->TryWrite({id, a, 0});
    sys.PressCtrlC();
    ASSERT_EQ(daemon.WaitForExit(), 0);
    const std::vector<std::string> out = sys.ConsoleOut();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], Text::DebugModeLine());
    EXPECT_TRUE(out[1].starts_with(std::string(Stamp) + "OBJECT_SHOW ")) << out[1];
    EXPECT_TRUE(out[2].starts_with(std::string(Stamp) + "SYSTEM_FOREGROUND ")) << out[2];
    EXPECT_TRUE(out[3].starts_with(std::string(Stamp) + "OBJECT_HIDE ")) << out[3];
}

TEST_F(DaemonStartup, DebugModeWhoseLogCannotBeOpenedIsFatalOnTheConsole) {
    FakeDaemonSystem sys;
    sys.logOpenFailure = "cannot open the log file C:\\x\\sorvand.log: in use (32)";
    EXPECT_EQ(Program::Main({"--debug-events", "--log"}, sys), 3);
    EXPECT_EQ(sys.ConsoleErr(),
              std::vector<std::string>{"sorvand: fatal: cannot open the log file C:\\x\\sorvand.log: in use (32)"});
    EXPECT_TRUE(sys.ConsoleOut().empty()) << "not even the mode's first line";
    EXPECT_EQ(sys.Journal(), (std::vector<std::string>{"dpi", "ctrl-handler-set", "log-failed", "ctrl-handler-cleared"}));
}

TEST_F(DaemonStartup, SecondInstanceSaysSoOnTheConsoleAndTouchesNothing) {
    FakeDaemonSystem sys;
    sys.guardHeldElsewhere = true;
    sys.runningImages = {"komorebi.exe"};
    EXPECT_EQ(Program::Main({"--log", "--dry-run"}, sys), 1);
    EXPECT_EQ(sys.ConsoleErr(), std::vector<std::string>{"sorvand: another instance is already running."});
    EXPECT_TRUE(sys.ConsoleOut().empty());
    EXPECT_FALSE(sys.LogEverOpened()) << "the first instance's log stays as it is";
    // Not taken, so not released; nothing after the guard ran.
    EXPECT_EQ(sys.Journal(),
              (std::vector<std::string>{"dpi", "ctrl-handler-set", "guard-busy", "ctrl-handler-cleared"}));
}

TEST_F(DaemonStartup, APipeNameHeldByAnotherProgramIsFatal) {
    // Its clients' commands would reach that program, or some of them would.
    FakeDaemonSystem sys;
    sys.pipe.claimFailure = "another program holds the pipe \\\\.\\pipe\\sorvan";
    EXPECT_EQ(Program::Main({}, sys), 3);
    EXPECT_EQ(sys.ConsoleErr(),
              std::vector<std::string>{"sorvand: fatal: another program holds the pipe \\\\.\\pipe\\sorvan"});
    const std::vector<std::string> journal = sys.Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "FocusInit"), 0) << "nothing of the desktop is touched";
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "event-listener-started"), 0);
    EXPECT_LT(sys.IndexOf("guard-taken"), sys.IndexOf("guard-released")) << "and the guard is freed";
}

TEST_F(DaemonStartup, GuardThatCannotBeOpenedIsFatal) {
    FakeDaemonSystem sys;
    sys.guardOpenFailure = "cannot open the instance semaphore: access denied (5)";
    EXPECT_EQ(Program::Main({"--log"}, sys), 3);
    EXPECT_EQ(sys.ConsoleErr(),
              std::vector<std::string>{"sorvand: fatal: cannot open the instance semaphore: access denied (5)"});
    EXPECT_FALSE(sys.LogEverOpened());
}

TEST_F(DaemonStartup, NormalRunInOrderWithEverythingInTheLog) {
    FakeDaemonSystem sys;
    const WindowHandle editor = sys.desktop.OpenWindow("editor.exe", "report");
    std::optional<int> code;
    {
        DaemonProcess daemon(sys, {"--log"});
        // A subscriber gets its acknowledgement, then "ready" from the
        // housekeeping tick: hub, pipe server and reaper all run.
        auto subscriber = std::make_shared<FakeClient>(R"({"cmd":"subscribe"})");
        subscriber->onClose = [&] { sys.Record("subscriber-closed"); };
        sys.pipe.Push(subscriber);
        ASSERT_TRUE(subscriber->WaitForLineContaining("\"event\":\"ready\""));
        EXPECT_EQ(subscriber->WaitForLines(1).front(), R"({"ok":true,"message":"subscribed"})");

        std::optional<CommandReply> state = Ask(sys, "state");
        ASSERT_TRUE(state && state->State);
        EXPECT_EQ(state->State->Version, "0.1.6");
        EXPECT_FALSE(state->State->Paused);
        EXPECT_FALSE(state->State->DryRun);
        const auto tiled = TiledOf(*state->State);
        ASSERT_EQ(tiled.size(), 1u);
        EXPECT_EQ(tiled[0]->Hwnd, editor);
        EXPECT_EQ(tiled[0]->Rect, (RectDto{8, 8, 1904, 1024}));

        std::optional<CommandReply> stop = Ask(sys, "stop");
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->Message, "stopping");
        code = daemon.WaitForExit();
        EXPECT_TRUE(subscriber->Closed());
    }
    EXPECT_EQ(code, 0);

    EXPECT_TRUE(sys.ConsoleOut().empty());
    EXPECT_TRUE(sys.ConsoleErr().empty());
    const std::vector<std::string> log = sys.LogFile();
    EXPECT_EQ(Plain(log), (std::vector<std::string>{Text::ConfigLine(ConfigPath(), false), Text::StartLine(false)}));
    EXPECT_TRUE(Has(Stamped(log), "adopted 1 windows")) << "the loop's lines land in the log too";

    // A subscriber lets its pipe instance go at stop, before the guard is
    // freed: a daemon started next must be its pipe's first server.
    std::vector<std::string> journal = sys.Journal();
    const auto closed = std::find(journal.begin(), journal.end(), "subscriber-closed");
    ASSERT_NE(closed, journal.end());
    EXPECT_LT(closed - journal.begin(), sys.IndexOf("guard-released"));
    journal.erase(closed);
    const std::vector<std::string> expected = {
        "dpi", "ctrl-handler-set", "guard-taken", "log-opened", "pipe-claimed", "process-lookup komorebi.exe", "FocusInit",
        "event-listener-started", "display-listener-started",
        // the loop thread reads the configuration while this one serves the pipe
        "loop-thread", "LoadConfig", "exists " + ConfigPath(),
        // the pipe closes as soon as the loop has ended
        "pipe-closed",
        // shutdown: the listeners and the threads, the guard freed, the
        // pause, then the log
        "event-listener-stopped", "display-listener-stopped", "listeners-joined", "guard-released",
        "sleep 300",
        "log-closed", "guard-closed", "ctrl-handler-cleared"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(sys.ThreadNames(),
              (std::set<std::string>{"sorvan-service", "sorvan-task", "sorvan-loop"}));
}

TEST_F(DaemonStartup, PausedDryRunAndForcedStarts) {
    struct Case {
        const char* name;
        std::set<std::string> running;
        std::vector<std::string> args;
        bool paused, dryRun;
    } cases[] = {
        {"komorebi runs", {"KOMOREBI.EXE"}, {}, true, false},
        {"forced past komorebi", {"komorebi.exe"}, {"--force"}, false, false},
        {"dry run", {}, {"--dry-run"}, false, true},
        {"options are case-sensitive", {"komorebi.exe"}, {"--FORCE", "--Dry-Run"}, true, false},
        {"paused dry run", {"komorebi.exe"}, {"--dry-run", "extra"}, true, true},
        {"other names do not count", {"komorebi", "komorebic.exe", "not-komorebi.exe"}, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemonSystem sys;
        sys.runningImages = c.running;
        const RectI where{300, 200, 640, 480};
        WindowSpec spec;
        spec.Exe = "editor.exe";
        spec.Rect = where;
        const WindowHandle editor = sys.desktop.Open(spec);

        std::optional<int> code;
        std::optional<StateDto> state = RunUntilStopped(sys, c.args, code);
        EXPECT_EQ(code, 0);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->Paused, c.paused);
        EXPECT_EQ(state->DryRun, c.dryRun);

        std::vector<std::string> lines;
        if (c.paused) lines = {std::string(Text::KomorebiRunning), std::string(Text::KomorebiAdvice)};
        lines.push_back(Text::ConfigLine(ConfigPath(), false));
        lines.push_back(Text::StartLine(c.dryRun));
        EXPECT_EQ(Plain(sys.ConsoleOut()), lines);
        EXPECT_TRUE(Has(Stamped(sys.ConsoleOut()), c.paused ? "adopted 1 windows (paused)" : "adopted 1 windows"));

        const bool forced = std::find(c.args.begin(), c.args.end(), "--force") != c.args.end();
        EXPECT_EQ(sys.CountOf("process-lookup komorebi.exe"), forced ? 0u : 1u);
        EXPECT_EQ(sys.desktop.FocusPolicyCalls, c.paused || c.dryRun ? 0 : 1);

        // Paused: no window is placed, not even on paper; dry run: placed on
        // paper only; otherwise the window really moves to its cell.
        const auto tiled = TiledOf(*state);
        ASSERT_EQ(tiled.size(), 1u);
        const std::vector<Placement> placements = sys.desktop.PlacementsOf(editor);
        if (c.paused) {
            EXPECT_TRUE(placements.empty());
            EXPECT_EQ(tiled[0]->Rect, (RectDto{0, 0, 0, 0}));
        } else {
            EXPECT_EQ(tiled[0]->Rect, (RectDto{8, 8, 1904, 1024}));
            ASSERT_FALSE(placements.empty());
            for (const Placement& p : placements) EXPECT_EQ(p.DryRun, c.dryRun);
        }
        const RectI expectedRect = c.paused || c.dryRun ? where : RectI{8, 8, 1904, 1024};
        sys.desktop.Pump();
        EXPECT_EQ(sys.desktop.Window(editor).Rect, expectedRect);
    }
}

TEST_F(DaemonStartup, ConfigurationLinesAndTheConfigurationInUse) {
    FakeDaemonSystem sys;
    sys.configFileExists = true;
    sys.desktop.ConfigOnDisk.Gap = 20;
    sys.desktop.ConfigProblems = "gap: something was wrong";
    sys.desktop.OpenWindow("editor.exe", "report");
    std::optional<int> code;
    std::optional<StateDto> state = RunUntilStopped(sys, {}, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Plain(sys.ConsoleOut()),
              (std::vector<std::string>{"config: " + ConfigPath(), "config problems: gap: something was wrong",
                                        Text::StartLine(false)}));
    ASSERT_TRUE(state);
    EXPECT_EQ(TiledOf(*state).at(0)->Rect, (RectDto{20, 20, 1880, 1000})) << "the loaded gap is the one in use";
}

// Configuration values are the user's text: a line end in one cannot split
// the problems line.
TEST_F(DaemonStartup, TheProblemsLineStaysOneLine) {
    FakeDaemonSystem sys;
    sys.configFileExists = true;
    sys.desktop.ConfigProblems = "bad focusBorderColor '#12\n34'; bad rule (match=exe\r\n, strategy=, action=)";
    std::optional<int> code;
    RunUntilStopped(sys, {}, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Plain(sys.ConsoleOut()),
              (std::vector<std::string>{"config: " + ConfigPath(),
                                        "config problems: bad focusBorderColor '#12\\u000A34'; bad rule "
                                        "(match=exe\\u000D\\u000A, strategy=, action=)",
                                        Text::StartLine(false)}));
}

TEST_F(DaemonStartup, BootstrapFailureIsOneFatalLineAndExitThree) {
    for (bool withLog : {true, false}) {
        SCOPED_TRACE(withLog ? "--log" : "console");
        FakeDaemonSystem sys;
        sys.desktop.RemoveMonitor(sys.primary);
        std::vector<std::string> args;
        if (withLog) args.push_back("--log");
        DaemonProcess daemon(sys, args);
        EXPECT_EQ(daemon.WaitForExit(), 3);

        const std::string fatal = "sorvand: fatal: no monitors found";
        if (withLog) {
            EXPECT_TRUE(sys.ConsoleErr().empty());
            ASSERT_FALSE(sys.LogFile().empty());
            EXPECT_EQ(sys.LogFile().back(), fatal);
        } else {
            EXPECT_EQ(sys.ConsoleErr(), std::vector<std::string>{fatal});
        }
        // Everything that was started is stopped, in the usual order.
        const std::size_t stopped = sys.IndexOf("event-listener-stopped");
        ASSERT_NE(stopped, std::string::npos);
        EXPECT_LT(sys.IndexOf("loop-thread"), stopped);
        EXPECT_LT(stopped, sys.IndexOf("display-listener-stopped"));
        EXPECT_LT(sys.IndexOf("listeners-joined"), sys.IndexOf("guard-released"));
        EXPECT_EQ(sys.CountOf("guard-released"), 1u);
    }
}

TEST_F(DaemonStartup, LogThatCannotBeOpenedIsFatalOnTheConsole) {
    FakeDaemonSystem sys;
    sys.logOpenFailure = "cannot open the log file C:\\x\\sorvand.log: in use (32)";
    EXPECT_EQ(Program::Main({"--log"}, sys), 3);
    EXPECT_EQ(sys.ConsoleErr(),
              std::vector<std::string>{"sorvand: fatal: cannot open the log file C:\\x\\sorvand.log: in use (32)"});
    EXPECT_TRUE(sys.ConsoleOut().empty());
    EXPECT_EQ(sys.Journal(), (std::vector<std::string>{"dpi", "ctrl-handler-set", "guard-taken", "log-failed",
                                                       "guard-released", "guard-closed", "ctrl-handler-cleared"}));
}

TEST_F(DaemonStartup, CtrlCWhileTheLoopRuns) {
    FakeDaemonSystem sys;
    DaemonProcess daemon(sys, {});
    ASSERT_TRUE(Ask(sys, "state")) << "the loop answers";
    sys.PressCtrlC();
    EXPECT_EQ(daemon.WaitForExit(), 0);
    // The handler stops the hook thread at once; shutdown does it again.
    const std::size_t pressed = sys.IndexOf("ctrl-c");
    ASSERT_NE(pressed, std::string::npos);
    EXPECT_EQ(sys.Journal().at(pressed + 1), "event-listener-stopped");
    EXPECT_EQ(sys.CountOf("event-listener-stopped"), 2u);
    EXPECT_LT(pressed + 1, sys.IndexOf("display-listener-stopped"));
    EXPECT_EQ(sys.CountOf("guard-released"), 1u);
    EXPECT_TRUE(sys.ConsoleErr().empty());
}

TEST_F(DaemonStartup, CtrlCBeforeTheLoopRunsStillBootstrapsAndEndsWithZero) {
    FakeDaemonSystem sys;
    sys.desktop.OpenWindow("editor.exe", "report");
    sys.duringStartUp = [&] { sys.PressCtrlC(); };
    EXPECT_EQ(Program::Main({}, sys), 0);
    EXPECT_EQ(Plain(sys.ConsoleOut()).back(), Text::StartLine(false)) << "start-up completes";
    EXPECT_TRUE(Has(Stamped(sys.ConsoleOut()), "adopted 1 windows")) << "the bootstrap still runs";
    EXPECT_LT(sys.IndexOf("ctrl-c"), sys.IndexOf("loop-thread"));
    EXPECT_TRUE(sys.ConsoleErr().empty());
}

TEST_F(DaemonStartup, FailingBackgroundThreadEndsTheDaemon) {
    FakeDaemonSystem sys;
    sys.failThreadNamed = "sorvan-service";
    DaemonProcess daemon(sys, {});
    EXPECT_EQ(daemon.WaitForExit(), 3) << "no stop command is needed";
    EXPECT_EQ(sys.ConsoleErr(), std::vector<std::string>{"sorvand: fatal: sorvan-service: thread refused"});
    EXPECT_EQ(sys.CountOf("guard-released"), 1u);
    // No client may connect to the dying daemon once another may start.
    EXPECT_EQ(sys.CountOf("pipe-closed"), 1u);
    EXPECT_LT(sys.IndexOf("pipe-closed"), sys.IndexOf("guard-released"));
}

// A daemon whose window events or display notices never come would run on
// as if all were well; one whose listener thread cannot start must not.
TEST_F(DaemonStartup, AListenerThatCannotStartIsFatal) {
    struct Case {
        const char* listener;
        bool debug;
        const char* fatal;
    };
    for (const Case& c : {Case{"event", false, "sorvand: fatal: cannot start the window-event thread"},
                          Case{"display", false, "sorvand: fatal: cannot start the display thread"},
                          Case{"event", true, "sorvand: fatal: cannot start the window-event thread"}}) {
        SCOPED_TRACE(std::string(c.listener) + (c.debug ? " in debug mode" : ""));
        FakeDaemonSystem sys;
        sys.failListener = c.listener;
        std::vector<std::string> args;
        if (c.debug) args.push_back("--debug-events");
        DaemonProcess daemon(sys, args);
        EXPECT_EQ(daemon.WaitForExit(), 3) << "no stop command is needed";
        EXPECT_EQ(sys.ConsoleErr(), std::vector<std::string>{c.fatal});
        EXPECT_EQ(sys.IndexOf("loop-thread"), std::string::npos) << "no window manager runs";
        // The orderly shutdown: what was started is stopped, the guard freed.
        EXPECT_NE(sys.IndexOf("event-listener-stopped"), std::string::npos);
        EXPECT_NE(sys.IndexOf("listeners-joined"), std::string::npos);
        EXPECT_EQ(sys.CountOf("guard-released"), c.debug ? 0u : 1u);
        EXPECT_EQ(sys.Journal().back(), "ctrl-handler-cleared");
        // The pipe it claimed goes before the guard: a daemon started next
        // must find the name free.
        EXPECT_EQ(sys.CountOf("pipe-claimed"), c.debug ? 0u : 1u);
        if (!c.debug) {
            EXPECT_EQ(sys.CountOf("pipe-closed"), 1u);
            EXPECT_LT(sys.IndexOf("pipe-closed"), sys.IndexOf("guard-released"));
        }
    }
}

TEST(ForwardRawEvents, MovesWhatIsQueuedInOrder) {
    Runtime::RawEventQueue raw(Runtime::RawEventQueueCapacity);
    Runtime::Inbox inbox;
    const std::vector<Runtime::RawWinEvent> events = {{0x8002, 0x10010, 5}, {0x0003, 0x10020, 6}, {0x8001, 0x10010, 7}};
    for (const auto& e : events) raw.TryWrite(e);
    EXPECT_EQ(Runtime::ForwardRawEvents(raw, inbox), events.size());
    EXPECT_EQ(Runtime::ForwardRawEvents(raw, inbox), 0u);
    for (const auto& e : events) {
        std::optional<Runtime::WmMessage> m = inbox.TryRead();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->kind, Runtime::WmMessage::Kind::Os);
        EXPECT_EQ(m->event, e);
    }
    EXPECT_FALSE(inbox.TryRead());
}

// The service thread's loop between pipe clients, with a listener that waits
// until a client, stop, a raise of its wake signal or its deadline.
class ServiceLoop {
public:
    explicit ServiceLoop(std::chrono::milliseconds tickPeriod)
        : server_(inbox, hub_, listener, pool_),
          running_(std::async(std::launch::async, [this, tickPeriod] {
              Runtime::ServeUntilStop(raw, inbox, server_, stop_.get_token(), tickPeriod);
          })) {}
    ~ServiceLoop() { Stop(); }
    // True when the loop ended within the deadline.
    bool Stop() {
        stop_.request_stop();
        return running_.wait_for(Deadline) == std::future_status::ready;
    }
    // The next message in the inbox, polled for without a pause until the
    // deadline, so it is taken as soon as the loop writes it.
    std::optional<Runtime::WmMessage> Next(std::chrono::milliseconds limit = Deadline) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::optional<Runtime::WmMessage> m;
        while (!(m = inbox.TryRead()) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return m;
    }

    Runtime::RawEventQueue raw{Runtime::RawEventQueueCapacity};
    Runtime::Inbox inbox;
    Runtime::Testing::FakeListener listener;

private:
    Runtime::EventHub hub_;
    Runtime::TaskPool pool_;
    Runtime::IpcServer server_;
    Runtime::StopSource stop_;
    std::future<void> running_;  // last: started once everything else exists
};

TEST(ServeUntilStop, EachWindowEventIsForwardedAtOnceWhereverItLands) {
    // Ticks an hour apart: only the raw queue's signal can end the wait, so a
    // wake-up lost between lowering it and emptying the queue leaves the
    // event behind. The events land at every point of the loop.
    ServiceLoop service(1h);
    for (int r = 0; r < 3000; ++r) {
        // A short spin, different each round, so the write lands anywhere
        // from the last look at the queue to the wait.
        std::atomic<int> spun{0};
        for (int i = 0, n = (r * 37) % 400; i < n; ++i) spun.fetch_add(1, std::memory_order_relaxed);
        const Runtime::RawWinEvent event{0x8002, static_cast<WindowHandle>(0x10000 + r), static_cast<std::uint32_t>(r)};
        service.raw.TryWrite(event);
        std::optional<Runtime::WmMessage> m = service.Next();
        ASSERT_TRUE(m.has_value()) << "round " << r << " was never woken";
        ASSERT_EQ(m->kind, Runtime::WmMessage::Kind::Os);
        ASSERT_EQ(m->event, event);
    }
    EXPECT_TRUE(service.Stop());
    EXPECT_FALSE(service.inbox.TryRead().has_value()) << "no tick, nothing else";
}

TEST(ServeUntilStop, PostsATickEachPeriod) {
    ServiceLoop service(20ms);
    for (int i = 0; i < 3; ++i) {
        std::optional<Runtime::WmMessage> m = service.Next();
        ASSERT_TRUE(m.has_value()) << "tick " << i;
        EXPECT_EQ(m->kind, Runtime::WmMessage::Kind::ReaperTick);
    }
    // Each tick ends one wait of the listener, whose deadline is the next tick.
    EXPECT_GE(service.listener.Calls().size(), 3u);
    EXPECT_TRUE(service.Stop());
}

TEST(ServeUntilStop, EndsOnStopWhileWaitingForAClient) {
    ServiceLoop service(1h);
    ASSERT_TRUE(Runtime::Testing::WaitUntil([&] { return service.listener.Calls().size() == 1; }));
    EXPECT_TRUE(service.Stop());
    EXPECT_EQ(service.listener.Calls().size(), 1u) << "one wait, never a look";
    EXPECT_FALSE(service.inbox.TryRead().has_value());
}

}  // namespace
}  // namespace Sorvan::Testing
