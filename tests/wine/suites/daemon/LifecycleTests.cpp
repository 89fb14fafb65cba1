// sorvand as a real program on the bench: it adopts and tiles the driver's
// windows, follows their events, keeps a single instance, stops cleanly,
// recovers after a crash and reports what it cannot do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DaemonBench.h"
#include "Sorvan.Protocol/ProtocolJson.h"
#include "support/Names.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/TestDriver.h"
#include "support/Wait.h"

using namespace DaemonBench;

namespace {

// The bench's one display is 1920x1040 with the work area equal to it; the
// default gap of 8 leaves the inner area (8, 8, 1904, 1024).
// Three windows, binary split: the first part takes (1904 - 8) / 2 = 948 of
// the width; the rest, from x = 8 + 948 + 8 = 964, splits its height
// (1024 - 8) / 2 = 508, the second part from y = 8 + 508 + 8 = 524.
const std::vector<Cell> Bsp3 = {{8, 8, 948, 1024}, {964, 8, 948, 508}, {964, 524, 948, 508}};
// A fourth window splits the third cell (948 x 508) side by side:
// (948 - 8) / 2 = 470, the second part from x = 964 + 470 + 8 = 1442.
const std::vector<Cell> Bsp4 = {{8, 8, 948, 1024}, {964, 8, 948, 508}, {964, 524, 470, 508}, {1442, 524, 470, 508}};

constexpr std::chrono::milliseconds kRunTimeout{30000};

std::set<HWND> AsSet(const std::vector<HWND>& v) { return std::set<HWND>(v.begin(), v.end()); }

bool Visible(HWND h) { return IsWindowVisible(h) != FALSE; }

class DaemonLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
    }

    // Three windows of the driver, opened in this order; the last is active.
    void OpenThree() {
        a = OpenWindow(driver, "daemon-a", 100, 100);
        b = OpenWindow(driver, "daemon-b", 200, 150);
        c = OpenWindow(driver, "daemon-c", 300, 200);
        ASSERT_TRUE(a && b && c) << driver.LastAnswer();
    }

    // Monocle on the focused window c: the other two tiles are hidden.
    void MonocleOnC() {
        std::optional<CommandReply> r = Ask("monocle");
        ASSERT_TRUE(r && r->Ok) << (r && r->Error ? *r->Error : "no reply");
        EXPECT_EQ(r->Message, "monocle " + HandleText(c));
        ASSERT_TRUE(WaitUntil([&] { return !Visible(a) && !Visible(b); }));
        EXPECT_TRUE(Visible(c));
        EXPECT_EQ(AsSet(RecoveryHandles()), (std::set<HWND>{a, b}));
    }

    TestDriver driver;  // declared first: its windows outlive the daemon
    Daemon daemon;
    HWND a = nullptr, b = nullptr, c = nullptr;
};

// "sorvan start --no-hotkeys" says it started a daemon, and nothing else.
::testing::AssertionResult ClientStartsADaemon() {
    const ProcessResult start = RunProgram(BinPath(L"sorvan.exe"), {L"start", L"--no-hotkeys"}, kRunTimeout);
    if (!start.started) return ::testing::AssertionFailure() << "sorvan.exe did not start";
    if (start.exitCode != 0 || !start.err.empty() || start.out.rfind("sorvand started (pid ", 0) != 0)
        return ::testing::AssertionFailure() << "start: exit code " << start.exitCode << ", out: " << start.out
                                             << ", err: " << start.err;
    return ::testing::AssertionSuccess();
}

TEST_F(DaemonLifecycle, AdoptsOpenWindowsInZOrderIntoTheirCells) {
    OpenThree();
    ASSERT_TRUE(daemon.StartAndWait());
    // Adoption goes topmost first: the window opened last leads.
    EXPECT_TRUE(StateShows({c, b, a}, Bsp3));
    EXPECT_TRUE(WindowsAt({c, b, a}, Bsp3));

    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Version, "0.1.6");
    EXPECT_FALSE(s->Paused);
    EXPECT_FALSE(s->DryRun);
    EXPECT_EQ(WorkAreaOf(*s), (Cell{0, 0, 1920, 1040}));
    EXPECT_EQ(FocusedOf(*s), 0);

    // Without "--log" the start-up lines are on standard output, UTF-8.
    EXPECT_TRUE(daemon.WaitForOutput("sorvand 0.1.6 \xE2\x80\x94 Ctrl+C to exit.\r\n"));
    const std::string out = daemon.Output();
    EXPECT_EQ(out.rfind("config: defaults (no file at ", 0), 0u) << out;
    EXPECT_NE(out.find("\\.config\\sorvan\\sorvan.json)\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" adopted 3 windows\r\n"), std::string::npos) << out;
    EXPECT_EQ(daemon.Error(), "");
}

TEST_F(DaemonLifecycle, ShownWindowJoinsAndDestroyedWindowLeaves) {
    OpenThree();
    ASSERT_TRUE(daemon.StartAndWait());
    ASSERT_TRUE(StateShows({c, b, a}, Bsp3));
    Subscription subscriber;
    ASSERT_EQ(subscriber.Acknowledgement(), "{\"ok\":true,\"message\":\"subscribed\"}");
    ASSERT_TRUE(subscriber.WaitFor("{\"event\":\"ready\""));

    // The driver announces the show; the new window goes right after the
    // focused one (c, the foreground window at start).
    HWND d = OpenWindow(driver, "daemon-d", 400, 250);
    ASSERT_TRUE(d);
    EXPECT_TRUE(subscriber.WaitFor("{\"event\":\"manage\""));
    EXPECT_TRUE(StateShows({c, d, b, a}, Bsp4));
    EXPECT_TRUE(WindowsAt({c, d, b, a}, Bsp4));

    ASSERT_TRUE(driver.Destroy(b));
    EXPECT_TRUE(subscriber.WaitFor("{\"event\":\"unmanage\""));
    EXPECT_TRUE(StateShows({c, d, a}, Bsp3));
    EXPECT_TRUE(WindowsAt({c, d, a}, Bsp3));
}

TEST_F(DaemonLifecycle, SubscriberHearsSubscribedThenReadyThenManage) {
    ASSERT_TRUE(daemon.StartAndWait());
    Subscription raw;
    EXPECT_EQ(raw.Acknowledgement(), "{\"ok\":true,\"message\":\"subscribed\"}");
    ASSERT_TRUE(raw.WaitFor("{"));
    const std::vector<std::string> first = raw.Lines();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front().rfind("{\"event\":\"ready\",\"state\":{\"version\":\"0.1.6\"", 0), 0u) << first.front();

    // The client drops the acknowledgement and prints the stream as it comes.
    Sorvan::WineTest::BackgroundProcess client;
    ASSERT_TRUE(client.Start(BinPath(L"sorvan.exe"), {L"subscribe"}));
    ASSERT_TRUE(client.WaitForOutput([](const std::string& o) { return o.find("{\"event\":\"ready\"") != std::string::npos; },
                                     kDeadline))
        << client.Output() << client.Error();
    EXPECT_EQ(client.Output().rfind("{\"event\":\"ready\"", 0), 0u) << "nothing before ready: " << client.Output();

    HWND w = OpenWindow(driver, "daemon-subscribed");
    ASSERT_TRUE(w);
    const std::string manage = "{\"event\":\"manage\"";
    EXPECT_TRUE(raw.WaitFor(manage));
    EXPECT_TRUE(client.WaitForOutput([&](const std::string& o) { return o.find(manage) != std::string::npos; },
                                     kDeadline))
        << client.Output();
    // The daemon's end of a subscription closes when the daemon ends.
    ASSERT_TRUE(daemon.RequestStop());
    EXPECT_TRUE(daemon.WaitForExit());
    EXPECT_TRUE(client.WaitForExit(kDeadline));
    EXPECT_EQ(client.ExitCode(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return raw.Ended(); }));
}

TEST_F(DaemonLifecycle, RunningInstanceAndItsLogAreLeftAlone) {
    ASSERT_TRUE(daemon.StartAndWait({L"--log"}));
    std::optional<std::string> before = ReadShared(LogPath());
    ASSERT_TRUE(before);
    EXPECT_EQ(before->rfind("config: ", 0), 0u) << *before;
    EXPECT_NE(before->find("sorvand 0.1.6 \xE2\x80\x94 Ctrl+C to exit.\r\n"), std::string::npos) << *before;

    ProcessResult second = RunProgram(BinPath(L"sorvand.exe"), {L"--log", L"--force"}, kRunTimeout);
    ASSERT_TRUE(second.started);
    EXPECT_EQ(second.exitCode, 1u);
    EXPECT_EQ(second.err, "sorvand: another instance is already running.\r\n");
    EXPECT_EQ(second.out, "");

    ProcessResult version = RunProgram(BinPath(L"sorvand.exe"), {L"--dry-run", L"--version", L"--log"}, kRunTimeout);
    ASSERT_TRUE(version.started);
    EXPECT_EQ(version.exitCode, 0u);
    EXPECT_EQ(version.out, "sorvand 0.1.6\r\n");
    EXPECT_EQ(version.err, "");

    std::optional<std::string> after = ReadShared(LogPath());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->rfind(*before, 0), 0u) << "the log was neither emptied nor rewritten:\n" << *after;
    EXPECT_EQ(after->find("another instance"), std::string::npos);
    EXPECT_EQ(after->find("sorvand 0.1.6\r\n"), std::string::npos);
    EXPECT_TRUE(daemon.Running());
    std::optional<CommandReply> r = Ask("version");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Message, "0.1.6");
    EXPECT_EQ(daemon.Output(), "") << "with --log nothing goes to the console";
}

TEST_F(DaemonLifecycle, StopShowsHiddenWindowsRemovesTheRecoveryFileAndAllowsARestart) {
    OpenThree();
    ASSERT_TRUE(daemon.StartAndWait({L"--log"}));
    ASSERT_TRUE(StateShows({c, b, a}, Bsp3));
    MonocleOnC();

    EXPECT_TRUE(daemon.RequestStop());
    ASSERT_TRUE(daemon.WaitForExit());
    EXPECT_EQ(daemon.ExitCode(), 0u);
    EXPECT_TRUE(Visible(a) && Visible(b) && Visible(c)) << "every hidden window is shown again";
    EXPECT_FALSE(FileExists(RecoveryPath()));
    EXPECT_EQ(ProbePipe(), PipeState::Absent);

    Daemon next;
    ASSERT_TRUE(next.StartAndWait({L"--log"}));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(AsSet(TiledOf(*s)), (std::set<HWND>{a, b, c}));
    EXPECT_TRUE(StateShows(TiledOf(*s), Bsp3));
    std::optional<std::string> log = ReadShared(LogPath());
    ASSERT_TRUE(log);
    EXPECT_EQ(log->rfind("config: ", 0), 0u) << "the new instance made the log anew:\n" << *log;
}

TEST_F(DaemonLifecycle, ClientStopIsAnsweredStopping) {
    ASSERT_TRUE(daemon.StartAndWait());
    ProcessResult r = RunProgram(BinPath(L"sorvan.exe"), {L"stop", L"--no-hotkeys"}, kRunTimeout);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find_first_of("\r\n")), "stopping");
    ASSERT_TRUE(daemon.WaitForExit());
    EXPECT_EQ(daemon.ExitCode(), 0u);
}

TEST_F(DaemonLifecycle, StartRightAfterStopNeverFailsOnTheLog) {
    ASSERT_TRUE(daemon.StartAndWait({L"--log"}));
    ASSERT_TRUE(daemon.RequestStop());
    // At once, as "sorvan stop" and a new start in a row would: while the
    // first instance is on its way out a new one either still finds it
    // (exit 1) or starts; it never trips over the log the first one holds.
    std::unique_ptr<Daemon> next;
    std::vector<DWORD> refused;
    std::string attempts;
    const auto t0 = std::chrono::steady_clock::now();
    const auto at = [&] {
        return std::to_string(
                   std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count()) +
               "ms ";
    };
    const bool started = WaitUntil(
        [&] {
            next = std::make_unique<Daemon>();
            if (!next->Start({L"--log"})) return false;
            if (next->WaitReady()) return true;
            attempts += at() + "exit " + std::to_string(next->ExitCode()) + " " + next->Error() + "\n";
            refused.push_back(next->ExitCode());
            EXPECT_EQ(next->ErrorLine(), "sorvand: another instance is already running.\r\n");
            return false;
        },
        kDeadline, 1ms);
    ASSERT_TRUE(started) << attempts << "old running: " << daemon.Running();
    for (DWORD code : refused) EXPECT_EQ(code, 1u);
    EXPECT_TRUE(daemon.WaitForExit());
    EXPECT_EQ(daemon.ExitCode(), 0u);
    std::optional<std::string> log = ReadShared(LogPath());
    ASSERT_TRUE(log);
    EXPECT_EQ(log->rfind("config: ", 0), 0u) << *log;
    next.reset();
}

// The daemons that run in this session.
std::size_t Daemons() { return Sorvan::WineTest::SessionProcesses(L"sorvand.exe").size(); }

// Stops, at the end of a test, the daemon "sorvan start" started, and waits
// until it has gone.
struct StartedByTheClient {
    ~StartedByTheClient() {
        if (ProbePipe() != PipeState::Absent) RunProgram(BinPath(L"sorvan.exe"), {L"stop", L"--no-hotkeys"}, kRunTimeout);
        WaitUntil([] { return Daemons() == 0; });
    }
};

TEST_F(DaemonLifecycle, StopThenStartAtOnceLeavesOneDaemonRunning) {
    // "sorvan stop && sorvan start", as a reload script runs it, with the
    // daemon held by seven subscribers (each instance keeps the pipe's name,
    // and the new daemon must be its first server) or by clients that never
    // read their replies.
    for (const bool bySubscriber : {true, false}) {
        SCOPED_TRACE(bySubscriber ? "seven subscribers" : "clients that never read");
        StartedByTheClient cleanup;
        Daemon old;
        ASSERT_TRUE(old.StartAndWait());
        std::vector<std::unique_ptr<Subscription>> subscribers;
        std::vector<std::unique_ptr<PipeClient>> silent;
        if (bySubscriber) {
            for (int i = 0; i < 7; ++i) {
                subscribers.push_back(std::make_unique<Subscription>());
                ASSERT_TRUE(subscribers.back()->WaitFor("{\"event\":\"ready\"")) << i;
            }
        } else {
            for (int i = 0; i < 6; ++i) {
                silent.push_back(std::make_unique<PipeClient>());
                ASSERT_TRUE(silent.back()->ConnectWithin());
                ASSERT_TRUE(silent.back()->Write("{\"cmd\":\"state\"}\r\n"));
            }
            ASSERT_TRUE(WaitUntil([&] {
                for (const auto& c : silent)
                    if (c->Available() == 0) return false;
                return true;
            })) << "the replies wait for their readers";
        }

        const ProcessResult stop = RunProgram(BinPath(L"sorvan.exe"), {L"stop", L"--no-hotkeys"}, kRunTimeout);
        ASSERT_TRUE(stop.started);
        EXPECT_EQ(stop.out, "stopping\r\n");
        EXPECT_EQ(stop.err, "");
        EXPECT_EQ(stop.exitCode, 0u);
        EXPECT_FALSE(old.Running()) << "stop returned before the daemon had gone";

        EXPECT_TRUE(ClientStartsADaemon());
        ASSERT_TRUE(old.WaitForExit());
        EXPECT_EQ(old.ExitCode(), 0u);
        EXPECT_EQ(Daemons(), 1u);
        EXPECT_TRUE(Replied(Ask("version"), "0.1.6"));
        for (const auto& s : subscribers) EXPECT_TRUE(WaitUntil([&] { return s->Ended(); })) << "their streams end with the old daemon";
    }
}

TEST_F(DaemonLifecycle, StartWaitsForADaemonThatIsStillStopping) {
    // Asked to stop over the pipe, so nobody waits for it to go; a
    // subscriber keeps its pipe's name while it ends.
    StartedByTheClient cleanup;
    ASSERT_TRUE(daemon.StartAndWait());
    Subscription subscriber;
    ASSERT_TRUE(subscriber.WaitFor("{\"event\":\"ready\""));
    ASSERT_TRUE(daemon.RequestStop());
    EXPECT_TRUE(ClientStartsADaemon());
    ASSERT_TRUE(daemon.WaitForExit());
    EXPECT_EQ(daemon.ExitCode(), 0u);
    EXPECT_EQ(daemon.Error(), "") << "nothing refused";
    // The old one has gone; the new one runs alone and answers.
    EXPECT_EQ(Daemons(), 1u);
    EXPECT_TRUE(Replied(Ask("version"), "0.1.6"));
    EXPECT_TRUE(WaitUntil([&] { return subscriber.Ended(); }));
}

TEST_F(DaemonLifecycle, KilledDaemonLeavesARecoveryFileTheNextStartUses) {
    OpenThree();
    ASSERT_TRUE(daemon.StartAndWait());
    ASSERT_TRUE(StateShows({c, b, a}, Bsp3));
    MonocleOnC();

    daemon.Kill();
    EXPECT_FALSE(Visible(a) || Visible(b)) << "nothing showed them";
    EXPECT_EQ(AsSet(RecoveryHandles()), (std::set<HWND>{a, b}));

    Daemon next;
    ASSERT_TRUE(next.StartAndWait());
    EXPECT_TRUE(WaitUntil([&] { return Visible(a) && Visible(b); }));
    // The shows are asynchronous: the file goes once they are seen.
    EXPECT_TRUE(WaitUntil([&] { return !FileExists(RecoveryPath()); }));
    EXPECT_TRUE(next.WaitForOutput("restored " + HandleText(a) + " cloaked by a previous instance"));
    EXPECT_TRUE(next.WaitForOutput("restored " + HandleText(b) + " cloaked by a previous instance"));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(AsSet(TiledOf(*s)), (std::set<HWND>{a, b, c}));
}

// Holds the log file the way a running instance does: write access, others may read.
class HeldLog {
public:
    HeldLog() {
        CreateDirectoryW(DataFolder().c_str(), nullptr);
        h_ = CreateFileW(LogPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD done = 0;
        if (h_ != INVALID_HANDLE_VALUE) WriteFile(h_, Text, static_cast<DWORD>(std::strlen(Text)), &done, nullptr);
    }
    ~HeldLog() { Release(); }
    bool Held() const { return h_ != INVALID_HANDLE_VALUE; }
    void Release() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }
    static constexpr const char* Text = "held by an instance on its way out\r\n";

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

TEST_F(DaemonLifecycle, LogStillHeldIsRetriedForAWhile) {
    HeldLog held;
    ASSERT_TRUE(held.Held());
    ASSERT_TRUE(daemon.Start({L"--log"}));
    EXPECT_FALSE(daemon.WaitForExit(300ms)) << "gave up at once: " << daemon.Error();
    held.Release();
    ASSERT_TRUE(daemon.WaitReady()) << daemon.Error();
    std::optional<std::string> log = ReadShared(LogPath());
    ASSERT_TRUE(log);
    EXPECT_EQ(log->rfind("config: ", 0), 0u) << "made anew:\n" << *log;
    EXPECT_EQ(daemon.Error(), "");
}

TEST_F(DaemonLifecycle, LogHeldForGoodIsFatalAndFreesTheGuard) {
    HeldLog held;
    ASSERT_TRUE(held.Held());
    ASSERT_TRUE(daemon.Start({L"--log"}));
    ASSERT_TRUE(daemon.WaitForExit());
    EXPECT_EQ(daemon.ExitCode(), 3u);
    const std::string err = daemon.ErrorLine();
    EXPECT_EQ(err.rfind("sorvand: fatal: cannot open the log file ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(daemon.Output(), "");
    EXPECT_EQ(ReadShared(LogPath()), std::string(HeldLog::Text)) << "the holder's file is untouched";
    held.Release();

    Daemon next;
    EXPECT_TRUE(next.StartAndWait({L"--log"})) << "the guard was given back";
}

TEST_F(DaemonLifecycle, CtrlCStopsTheDaemonCleanly) {
    OpenThree();
    ASSERT_TRUE(daemon.StartAndWait());
    ASSERT_TRUE(StateShows({c, b, a}, Bsp3));
    MonocleOnC();
    ASSERT_TRUE(daemon.SendCtrlC());
    ASSERT_TRUE(daemon.WaitForExit()) << daemon.Output() << daemon.Error();
    EXPECT_EQ(daemon.ExitCode(), 0u);
    EXPECT_TRUE(Visible(a) && Visible(b) && Visible(c));
    EXPECT_FALSE(FileExists(RecoveryPath()));
    EXPECT_EQ(daemon.Error(), "");
}

TEST_F(DaemonLifecycle, ClientWithoutDaemonSaysItCannotReachIt) {
    for (const std::vector<std::wstring>& args : {std::vector<std::wstring>{L"state"},
                                                  std::vector<std::wstring>{L"focus", L"left"}}) {
        ProcessResult r = RunProgram(BinPath(L"sorvan.exe"), args, kRunTimeout);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 1u);
        std::string err = r.err;
        while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
        EXPECT_EQ(err, "sorvan: cannot reach sorvand \xE2\x80\x94 is the daemon running?");
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
