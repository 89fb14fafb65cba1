// The real client against the real daemon, processes and registry of the
// Wine session: "start", "stop" and "autostart" end to end.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClientBench.h"
#include "support/Paths.h"
#include "support/Text.h"
#include "support/Wait.h"

namespace {

using namespace ClientBench;
using Sorvan::WineTest::BinDir;
using Sorvan::WineTest::BinPath;
using Sorvan::WineTest::Narrow;
using Sorvan::WineTest::ProcessResult;
using Sorvan::WineTest::WaitUntil;

// Compared byte for byte with the client's error stream, including the dash and the CRLF ending.
const std::string CannotReach = "sorvan: cannot reach sorvand — is the daemon running?\r\n";
const std::string AlreadyRunning = "sorvan: sorvand is already running.\r\n";

// For pid 1234 this gives "sorvand started (pid 1234), logging to " followed by the daemon log
// path and CRLF.
std::string Started(DWORD pid) {
    return "sorvand started (pid " + std::to_string(pid) + "), logging to " + DaemonLogPath() + "\r\n";
}

// Keeps everything through the last separator, so "C:\bin\sorvan.exe" gives "C:\bin\". With no
// separator, npos+1 wraps to 0 and the result is empty.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/") + 1); }

// The whole strings are compared case-insensitively, so both sides must agree on the trailing
// backslash.
bool SameFolder(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

std::string Show(const ProcessResult& r) { return "out: " + r.out + "\nerr: " + r.err; }

class ClientControl : public testing::Test {
protected:
    // Tests that change the current folder need it restored, so it is recorded here first.
    void SetUp() override {
        // A daemon of an earlier test may still be on its way out.
        ASSERT_TRUE(WaitUntil([] { return !PipeExists(); })) << "a daemon still serves the pipe";
        wchar_t cwd[MAX_PATH * 4];
        // On success the call returns the length without the terminator. On failure it returns 0,
        // which leaves the string empty.
        cwd_ = std::wstring(cwd, GetCurrentDirectoryW(static_cast<DWORD>(sizeof cwd / sizeof cwd[0]), cwd));
    }

    void TearDown() override {
        // Stop what still answers, then end whatever the test started.
        if (PipeExists()) RunClient(BinPath(L"sorvan.exe"), {L"stop", L"--no-hotkeys"});
        // Each held process gets up to 5 seconds to end after "stop".
        for (auto& h : held_) h->WaitForExit(std::chrono::milliseconds(5000));
        held_.clear();  // ends the rest
        // The current folder is restored before the temporary folder is removed, because Windows
        // cannot remove a folder that is a process's current directory.
        SetCurrentDirectoryW(cwd_.c_str());
        // Destroyed only after held_ has been cleared, so no process started from the folder still
        // runs.
        temp_.reset();
    }

    // Holds the daemon that `out` reports as started; null when it reports none.
    Held* HoldDaemon(const std::string& out) {
        // The handle is opened at once, so the pid stays this daemon's own for the rest of the
        // test.
        const std::optional<DWORD> pid = NumberAfter(out, "sorvand started (pid ");
        if (!pid) return nullptr;
        return &Hold(*pid);
    }

    Held& Hold(DWORD pid) {
        // unique_ptr keeps every Held at a fixed address as the vector grows. The pointers and
        // references handed out therefore stay valid until TearDown.
        held_.push_back(std::make_unique<Held>(pid));
        return *held_.back();
    }

    TempFolder& Temp() {
        // Created on first use, at most once per test.
        if (!temp_) temp_.emplace();
        return *temp_;
    }

    // Waits until a stopped daemon has ended and its pipe is gone.
    static ::testing::AssertionResult Ended(const Held& daemon) {
        // Uses Held's default wait of 10 seconds, then waits until no server of the pipe remains.
        if (!daemon.WaitForExit()) return ::testing::AssertionFailure() << "sorvand still runs";
        if (!WaitUntil([] { return !PipeExists(); })) return ::testing::AssertionFailure() << "the pipe remains";
        return ::testing::AssertionSuccess();
    }

private:
    std::wstring cwd_;
    // Declared before held_, so held_ is destroyed first, which ends the processes before the
    // folder is removed.
    std::optional<TempFolder> temp_;  // outlives the processes started from it
    std::vector<std::unique_ptr<Held>> held_;
};

TEST_F(ClientControl, StartsTheDaemonRefusesASecondStartAndStopsIt) {
    const std::wstring sorvan = BinPath(L"sorvan.exe");
    // The client's own standard output, to see that the daemon does not keep it.
    const OutputClosing first = RunAndWatchOutput(sorvan, {L"start", L"--no-hotkeys"}, std::chrono::milliseconds(5000));
    ASSERT_TRUE(first.started);
    // Asserted rather than expected, because everything after this dereferences daemon.
    Held* daemon = HoldDaemon(first.out);
    ASSERT_NE(daemon, nullptr) << first.out;
    EXPECT_EQ(first.out, Started(daemon->Pid()));
    EXPECT_EQ(first.exitCode, 0u);
    EXPECT_TRUE(first.closed) << "a started program holds the client's standard output";
    ASSERT_TRUE(daemon->Running());
    // The daemon must come from the same folder as the client.
    EXPECT_TRUE(SameFolder(FolderOf(daemon->ImagePath()), BinDir())) << Narrow(daemon->ImagePath());

    // Its pipe answers, and "--log" sent its output to the log file.
    const ProcessResult version = RunClient(sorvan, {L"version"});
    EXPECT_EQ(version.out, "0.1.6\r\n") << version.err;
    EXPECT_EQ(version.exitCode, 0u);
    // The daemon writes its log on its own schedule, so the line is polled for rather than read
    // once.
    EXPECT_TRUE(WaitUntil([] {
        return ReadShared(DaemonLogPathW()).value_or("").find("sorvand 0.1.6 — Ctrl+C to exit.") != std::string::npos;
    })) << ReadShared(DaemonLogPathW()).value_or("");

    const ProcessResult again = RunClient(sorvan, {L"start", L"--no-hotkeys"});
    EXPECT_EQ(again.exitCode, 1u);
    EXPECT_EQ(again.err, AlreadyRunning);
    EXPECT_EQ(again.out, "");
    // The refused second start must leave exactly one daemon in the session.
    EXPECT_EQ(SessionProcessIds(L"sorvand.exe").size(), 1u);

    const ProcessResult stop = RunClient(sorvan, {L"stop", L"--no-hotkeys"});
    EXPECT_EQ(stop.out, "stopping\r\n");
    EXPECT_EQ(stop.err, "");
    EXPECT_EQ(stop.exitCode, 0u);
    EXPECT_TRUE(Ended(*daemon));
    EXPECT_EQ(daemon->ExitCode(), std::optional<DWORD>(0));
}

TEST_F(ClientControl, StopWithoutADaemonCannotReachIt) {
    for (const std::vector<std::wstring>& args : {std::vector<std::wstring>{L"stop", L"--no-hotkeys"},
                                                  std::vector<std::wstring>{L"stop"}}) {
        // The trace shows the last argument, "--no-hotkeys" or "stop", to tell the two rounds
        // apart.
        SCOPED_TRACE(Narrow(args.back()));
        const ProcessResult r = RunClient(BinPath(L"sorvan.exe"), args);
        EXPECT_EQ(r.exitCode, 1u);
        EXPECT_EQ(r.err, CannotReach);
        EXPECT_EQ(r.out, "");  // no hovix ran, so nothing is said about it
    }
}

// A copy of the client with its own sibling programs: the daemon, and either
// no hovix.exe, or this suite's program as a stand-in hovix.exe.
TEST_F(ClientControl, HotkeyProgramBesideTheClient) {
    // The folder belongs to the fixture, so the processes started from it are ended in TearDown
    // before it is removed.
    TempFolder& folder = Temp();
    ASSERT_TRUE(folder.CopyIn(BinPath(L"sorvan.exe"), L"sorvan.exe"));
    ASSERT_TRUE(folder.CopyIn(BinPath(L"sorvand.exe"), L"sorvand.exe"));
    // The bare name must not be found anywhere else either.
    SetCurrentDirectoryW(folder.Path().c_str());
    const std::wstring sorvan = folder.Path() + L"sorvan.exe";
    const std::string hovixStarted =
        "hovix started (config: ~/.config/hovix/hovix.json, log: " + HovixLogPath() + ")\r\n";

    {
        SCOPED_TRACE("no hovix.exe: the hotkeys are off, which is no failure");
        const ProcessResult start = RunClient(sorvan, {L"start"});
        Held* daemon = HoldDaemon(start.out);
        ASSERT_NE(daemon, nullptr) << Show(start);
        EXPECT_EQ(start.out, Started(daemon->Pid()) +
                                 "sorvan: hovix.exe not found — hotkeys off (reinstall Sorvan, use --whkd, or "
                                 "--no-hotkeys to silence this)\r\n");
        EXPECT_EQ(start.err, "");
        EXPECT_EQ(start.exitCode, 0u);
        // The daemon must be the copy beside the client, not the one in the build folder.
        EXPECT_TRUE(SameFolder(FolderOf(daemon->ImagePath()), folder.Path())) << Narrow(daemon->ImagePath());

        const ProcessResult stop = RunClient(sorvan, {L"stop"});
        EXPECT_EQ(stop.out, "stopping\r\n");
        EXPECT_EQ(stop.exitCode, 0u) << stop.err;
        ASSERT_TRUE(Ended(*daemon));
    }

    // This test program is copied in as hovix.exe. The test expects it to record its arguments in
    // hovix-args.txt beside itself.
    ASSERT_TRUE(folder.CopyIn(Sorvan::WineTest::SelfPath(), L"hovix.exe"));
    {
        SCOPED_TRACE("a hovix that keeps running: started, found again, stopped");
        const ProcessResult start = RunClient(sorvan, {L"start"});
        Held* daemon = HoldDaemon(start.out);
        ASSERT_NE(daemon, nullptr) << Show(start);
        EXPECT_EQ(start.out, Started(daemon->Pid()) + hovixStarted);
        EXPECT_EQ(start.err, "");
        EXPECT_EQ(start.exitCode, 0u);
        // Held straight away so that TearDown ends it even if a later check fails.
        const std::vector<DWORD> hovixIds = SessionProcessIds(L"hovix.exe");
        ASSERT_EQ(hovixIds.size(), 1u);
        Held& hovix = Hold(hovixIds[0]);
        EXPECT_TRUE(SameFolder(FolderOf(hovix.ImagePath()), folder.Path())) << Narrow(hovix.ImagePath());
        EXPECT_TRUE(WaitUntil([&] { return folder.Read(L"hovix-args.txt") == std::optional<std::string>("--log\n"); }))
            << folder.Read(L"hovix-args.txt").value_or("(no file)");

        // The second start is refused by the daemon with exit code 1, and hovix is reported as
        // already running rather than started twice.
        const ProcessResult again = RunClient(sorvan, {L"start"});
        EXPECT_EQ(again.err, AlreadyRunning);
        EXPECT_EQ(again.out, "hovix already running\r\n");
        EXPECT_EQ(again.exitCode, 1u);
        EXPECT_EQ(SessionProcessIds(L"hovix.exe").size(), 1u);

        const ProcessResult stop = RunClient(sorvan, {L"stop"});
        EXPECT_EQ(stop.out, "stopping\r\nhovix stopped (pid " + std::to_string(hovix.Pid()) + ")\r\n");
        EXPECT_EQ(stop.err, "");
        EXPECT_EQ(stop.exitCode, 0u);
        EXPECT_TRUE(hovix.WaitForExit());
        ASSERT_TRUE(Ended(*daemon));
    }

    ASSERT_TRUE(folder.Write(L"hovix-exit-at-once", ""));
    {
        SCOPED_TRACE("a hovix that ends at once");
        // The client gives hovix 400 ms to fail; a loaded machine may take
        // longer just to start the stand-in, which then counts as started.
        // That is the machine, not the client: such a round is run again,
        // and a machine that is never quick enough cannot show this case.
        bool seen = false;
        // Up to five rounds, stopping at the first one that does not look like a full success.
        for (int round = 1; round <= 5 && !seen; ++round) {
            const ProcessResult start = RunClient(sorvan, {L"start"});
            Held* daemon = HoldDaemon(start.out);
            ASSERT_NE(daemon, nullptr) << Show(start);
            // Any outcome other than the exact started-hovix output with exit code 0 counts as the
            // case being seen. It is then checked in detail.
            seen = !(start.out == Started(daemon->Pid()) + hovixStarted && start.exitCode == 0);
            if (seen) {
                EXPECT_EQ(start.out, Started(daemon->Pid()));
                EXPECT_EQ(start.err, "sorvan: hovix exited immediately — see " + HovixLogPath() + "\r\n");
                EXPECT_EQ(start.exitCode, 1u);
            }
            const ProcessResult stop = RunClient(sorvan, {L"stop"});
            // rfind with position 0 is a prefix check. What follows "stopping" varies with whether
            // hovix was still running.
            EXPECT_EQ(stop.out.rfind("stopping\r\n", 0), 0u) << stop.out;
            EXPECT_EQ(stop.exitCode, 0u) << stop.err;
            ASSERT_TRUE(Ended(*daemon));
            // Each round waits until no hovix remains, so rounds never overlap.
            ASSERT_TRUE(WaitUntil([] { return SessionProcessIds(L"hovix.exe").empty(); }));
        }
        if (!seen) GTEST_SKIP() << "five times the stand-in took longer than the client's 400 ms just to start";
    }
}

// Sets PATH for the programs this test starts, and puts it back.
class PathVariable {
public:
    explicit PathVariable(const std::wstring& value) {
        wchar_t buffer[32768];
        // The buffer of 32768 characters matches the largest size an environment variable can
        // have. The call returns the length when the value fits, the required size when it does
        // not, and 0 when PATH is unset.
        const DWORD n = GetEnvironmentVariableW(L"PATH", buffer, 32768);
        had_ = n > 0 && n < 32768;
        if (had_) old_.assign(buffer, n);
        SetEnvironmentVariableW(L"PATH", value.c_str());
    }
    // Puts back the saved value, or removes PATH when none was saved.
    ~PathVariable() { SetEnvironmentVariableW(L"PATH", had_ ? old_.c_str() : nullptr); }
    PathVariable(const PathVariable&) = delete;
    PathVariable& operator=(const PathVariable&) = delete;

private:
    bool had_ = false;
    std::wstring old_;
};

// Programs planted in the current folder under the names of the ones the
// client starts never run: without siblings beside the client, the daemon
// and hovix come from the search path, and whkd, on none, is not found.
TEST_F(ClientControl, NothingIsStartedFromTheCurrentFolder) {
    // Copies of this test program sit under the names the client starts. If any of them ran, it
    // would leave its arguments file, which plantedRan looks for.
    TempFolder& planted = Temp();
    for (const wchar_t* name : {L"sorvand.exe", L"hovix.exe", L"whkd.exe"})
        ASSERT_TRUE(planted.CopyIn(Sorvan::WineTest::SelfPath(), name));
    SetCurrentDirectoryW(planted.Path().c_str());
    TempFolder alone;  // the client without its siblings
    ASSERT_TRUE(alone.CopyIn(BinPath(L"sorvan.exe"), L"sorvan.exe"));
    const std::wstring sorvan = alone.Path() + L"sorvan.exe";
    // Lists the argument files that exist, so an empty result means none of the planted programs
    // ran.
    auto plantedRan = [&] {
        std::string ran;
        for (const wchar_t* notes : {L"sorvand-args.txt", L"hovix-args.txt", L"whkd-args.txt"})
            if (planted.Read(notes)) ran += Narrow(notes) + " ";
        return ran;
    };
    const std::string notFound = "sorvan: cannot start sorvand — ";

    {
        SCOPED_TRACE("on the search path");
        // "." comes first and names the planted folder, which is the current folder. BinDir comes
        // before the planted folder's full path. So the expected daemon and hovix from BinDir
        // prove that the client does not resolve ".".
        PathVariable path(L".;" + BinDir() + L";" + planted.Path());
        const ProcessResult start = RunClient(sorvan, {L"start"});
        Held* daemon = HoldDaemon(start.out);
        ASSERT_NE(daemon, nullptr) << Show(start);
        EXPECT_EQ(start.out, Started(daemon->Pid()) + "hovix started (config: ~/.config/hovix/hovix.json, log: " +
                                 HovixLogPath() + ")\r\n");
        EXPECT_EQ(start.err, "");
        EXPECT_EQ(start.exitCode, 0u);
        EXPECT_TRUE(SameFolder(FolderOf(daemon->ImagePath()), BinDir())) << Narrow(daemon->ImagePath());
        const std::vector<DWORD> hovixIds = SessionProcessIds(L"hovix.exe");
        ASSERT_EQ(hovixIds.size(), 1u);
        Held& hovix = Hold(hovixIds[0]);
        EXPECT_TRUE(SameFolder(FolderOf(hovix.ImagePath()), BinDir())) << Narrow(hovix.ImagePath());

        const ProcessResult stop = RunClient(sorvan, {L"stop"});
        EXPECT_EQ(stop.out, "stopping\r\nhovix stopped (pid " + std::to_string(hovix.Pid()) + ")\r\n");
        EXPECT_EQ(stop.exitCode, 0u) << stop.err;
        EXPECT_TRUE(hovix.WaitForExit());
        ASSERT_TRUE(Ended(*daemon));
    }
    {
        SCOPED_TRACE("whkd on no search path");
        // A whkd.exe exists only in the current folder, reachable through ".". The client must
        // report whkd as not found, yet the daemon is still started.
        PathVariable path(L".;" + BinDir());
        const ProcessResult start = RunClient(sorvan, {L"start", L"--whkd"});
        Held* daemon = HoldDaemon(start.out);
        ASSERT_NE(daemon, nullptr) << Show(start);
        EXPECT_EQ(start.err.rfind("sorvan: cannot start whkd — ", 0), 0u) << start.err;
        EXPECT_NE(start.err.find(" (is whkd installed? "), std::string::npos) << start.err;
        EXPECT_EQ(start.exitCode, 1u);
        const ProcessResult stop = RunClient(sorvan, {L"stop", L"--no-hotkeys"});
        EXPECT_EQ(stop.exitCode, 0u) << stop.err;
        ASSERT_TRUE(Ended(*daemon));
    }
    {
        SCOPED_TRACE("found nowhere");
        // Only "." is on the search path, so sorvand is found nowhere. No daemon is started and no
        // pipe appears.
        PathVariable path(L".");
        const ProcessResult start = RunClient(sorvan, {L"start"});
        EXPECT_EQ(start.exitCode, 1u);
        EXPECT_EQ(start.out, "");
        EXPECT_EQ(start.err.rfind(notFound, 0), 0u) << start.err;
        // More than two bytes must follow the prefix, so the system's message is more than a bare
        // line ending.
        EXPECT_GT(start.err.size(), notFound.size() + 2) << "the system's text follows";
        EXPECT_FALSE(PipeExists());
    }
    // Checked after all three cases: no planted program ran in any of them.
    EXPECT_EQ(plantedRan(), "");
}

// Leaves the prefix without the value, whatever the test did.
struct RunValueCleanup {
    // Deleting first means a value left by an earlier run cannot break the first "autostart: off"
    // check.
    RunValueCleanup() { DeleteRunValue(); }
    ~RunValueCleanup() { DeleteRunValue(); }
};

TEST_F(ClientControl, AutostartRoundTripThroughTheRegistry) {
    RunValueCleanup cleanup;
    const std::wstring sorvan = BinPath(L"sorvan.exe");
    // Built by appending: "literal" + temporary trips a false -Wrestrict in GCC 12.
    const std::string quoted = std::string(1, '"').append(Narrow(sorvan)).append("\"");
    const std::string text = quoted + " start --whkd";

    const ProcessResult off0 = RunClient(sorvan, {L"autostart"});
    EXPECT_EQ(off0.out, "autostart: off\r\n");
    EXPECT_EQ(off0.exitCode, 0u);

    const ProcessResult on = RunClient(sorvan, {L"autostart", L"on", L"--no-hotkeys"});
    EXPECT_EQ(on.out, "autostart on: " + quoted + " start --no-hotkeys\r\n") << on.err;
    EXPECT_EQ(on.exitCode, 0u);
    // "enable" acts like "on", and the second call replaces the first value with the --whkd form.
    const ProcessResult onAgain = RunClient(sorvan, {L"autostart", L"enable", L"--whkd"});
    EXPECT_EQ(onAgain.out, "autostart on: " + text + "\r\n") << onAgain.err;
    const RunValue stored = ReadRunValue();
    EXPECT_EQ(stored.status, ERROR_SUCCESS);
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ));
    // The value must be stored as plain REG_SZ holding exactly the command line the client
    // printed.
    EXPECT_EQ(Narrow(stored.text), text);

    using Args = std::vector<std::wstring>;
    // "autostart status" and a bare "autostart" must report the same thing.
    for (const Args& args : {Args{L"autostart", L"status"}, Args{L"autostart"}}) {
        const ProcessResult status = RunClient(sorvan, args);
        EXPECT_EQ(status.out, "autostart: on — " + text + "\r\n");
        EXPECT_EQ(status.exitCode, 0u);
    }

    const ProcessResult off = RunClient(sorvan, {L"autostart", L"off"});
    EXPECT_EQ(off.out, "autostart off.\r\n");
    EXPECT_EQ(off.exitCode, 0u);
    // "off" deletes the value rather than blanking it, so the read finds nothing.
    EXPECT_EQ(ReadRunValue().status, ERROR_FILE_NOT_FOUND);
    const ProcessResult offAgain = RunClient(sorvan, {L"autostart", L"disable"});
    EXPECT_EQ(offAgain.out, "autostart was already off.\r\n");
    EXPECT_EQ(offAgain.exitCode, 0u);

    // A value that is not text reads as off, and "off" still removes it.
    const DWORD number = 5;
    // A REG_DWORD under the same name, which the client must neither read as on nor fail to
    // remove.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, RunKey, L"Sorvan", REG_DWORD, &number, sizeof number), ERROR_SUCCESS);
    EXPECT_EQ(RunClient(sorvan, {L"autostart", L"status"}).out, "autostart: off\r\n");
    EXPECT_EQ(RunClient(sorvan, {L"autostart", L"off"}).out, "autostart off.\r\n");
    EXPECT_EQ(ReadRunValue().status, ERROR_FILE_NOT_FOUND);

    // An unknown option prints the usage and exits with code 2, and nothing is written to the
    // registry.
    const ProcessResult wrong = RunClient(sorvan, {L"autostart", L"on", L"--force"});
    EXPECT_EQ(wrong.err, "usage: sorvan autostart <on [--whkd|--no-hotkeys]|off|status>\r\n");
    EXPECT_EQ(wrong.exitCode, 2u);
    EXPECT_EQ(ReadRunValue().status, ERROR_FILE_NOT_FOUND);
}

}  // namespace
