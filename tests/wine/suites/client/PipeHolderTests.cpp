// What holds \\.\pipe\sorvan when it is not the daemon: another program that
// takes clients and never answers, or answers nothing and closes, and a
// daemon whose stream breaks in mid-line. The client talks to none but a
// sorvand, ends every wait within its bound and never prints a piece of a
// line; the daemon refuses to share its pipe's name.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ClientBench.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/Text.h"
#include "support/Wait.h"

namespace {

using namespace ClientBench;
using Sorvan::WineTest::BinPath;
using Sorvan::WineTest::Narrow;
using Sorvan::WineTest::ProcessResult;
using Sorvan::WineTest::WaitUntil;

// Another program's server of the daemon's pipe, on a thread of this one:
// it takes every client, and either keeps it without a word or closes it
// at once without one.
class PipeHolder {
public:
    enum class Manner { NeverAnswers, ClosesAtOnce };

    explicit PipeHolder(Manner manner) : manner_(manner), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~PipeHolder() {
        SetEvent(stop_);
        thread_.join();
        for (HANDLE h : kept_) CloseHandle(h);
        CloseHandle(stop_);
    }
    PipeHolder(const PipeHolder&) = delete;
    PipeHolder& operator=(const PipeHolder&) = delete;

    int Clients() const { return clients_.load(); }

private:
    void Serve() {
        HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        while (true) {
            HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\sorvan", PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                           0, 0, 0, nullptr);
            if (pipe == INVALID_HANDLE_VALUE) break;
            OVERLAPPED ov{};
            ov.hEvent = connected;
            ResetEvent(connected);
            if (!ConnectNamedPipe(pipe, &ov) && GetLastError() == ERROR_IO_PENDING) {
                const HANDLE waits[2] = {connected, stop_};
                if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    CancelIoEx(pipe, &ov);
                    DWORD n = 0;
                    GetOverlappedResult(pipe, &ov, &n, TRUE);
                    CloseHandle(pipe);
                    break;
                }
            }
            ++clients_;
            if (manner_ == Manner::NeverAnswers) {
                kept_.push_back(pipe);
            } else {
                DisconnectNamedPipe(pipe);
                CloseHandle(pipe);
            }
        }
        CloseHandle(connected);
    }

    const Manner manner_;
    HANDLE stop_;
    std::vector<HANDLE> kept_;  // the serving thread's until it ends
    std::atomic<int> clients_{0};
    std::thread thread_;
};

std::string HeldBy() {
    const std::wstring self = Sorvan::WineTest::SelfPath();
    return "sorvan: \\\\.\\pipe\\sorvan is held by " + Narrow(self.substr(self.find_last_of(L"\\/") + 1)) +
           " (pid " + std::to_string(GetCurrentProcessId()) + "), not by sorvand\r\n";
}

class PipeHolders : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WaitUntil([] { return !PipeExists(); })) << "a daemon still serves the pipe";
    }
    void TearDown() override {
        // A daemon a failing test let start shares the holder's name: end it.
        for (DWORD pid : SessionProcessIds(L"sorvand.exe")) Held(pid).Kill();
    }
};

TEST_F(PipeHolders, NothingIsSentToAnotherProgramAndEveryCommandEndsWithinItsBound) {
    // "start", "stop" and any command: each ends, says what holds the pipe,
    // and fails; no daemon is started beside the holder.
    for (const PipeHolder::Manner manner : {PipeHolder::Manner::NeverAnswers, PipeHolder::Manner::ClosesAtOnce}) {
        SCOPED_TRACE(manner == PipeHolder::Manner::NeverAnswers ? "never answers" : "closes at once");
        PipeHolder holder(manner);
        ASSERT_TRUE(WaitUntil([] { return PipeExists(); }));
        for (const std::vector<std::wstring>& args :
             {std::vector<std::wstring>{L"start", L"--no-hotkeys"}, std::vector<std::wstring>{L"stop", L"--no-hotkeys"},
              std::vector<std::wstring>{L"version"}, std::vector<std::wstring>{L"subscribe"}}) {
            SCOPED_TRACE(Narrow(args.front()));
            const ProcessResult r = RunClient(BinPath(L"sorvan.exe"), args);
            ASSERT_TRUE(r.started);
            EXPECT_FALSE(r.timedOut) << "still waiting on the holder after " << kRunTimeout.count() << " ms";
            EXPECT_EQ(r.exitCode, 1u) << r.out;
            EXPECT_EQ(r.err, HeldBy());
            EXPECT_EQ(r.out, "");
        }
        EXPECT_GT(holder.Clients(), 0);
        EXPECT_TRUE(SessionProcessIds(L"sorvand.exe").empty()) << "a daemon started to share the name";
    }
}

TEST_F(PipeHolders, TheDaemonDoesNotShareItsPipesName) {
    PipeHolder holder(PipeHolder::Manner::ClosesAtOnce);
    ASSERT_TRUE(WaitUntil([] { return PipeExists(); }));
    const ProcessResult r = Sorvan::WineTest::RunProgram(BinPath(L"sorvand.exe"), {}, kRunTimeout);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut) << "it ran beside the holder";
    EXPECT_EQ(r.exitCode, 3u);
    EXPECT_EQ(r.err, "sorvand: fatal: another program holds the pipe \\\\.\\pipe\\sorvan\r\n");
}

TEST_F(PipeHolders, AStreamThatBreaksInMidLinePrintsNoPieceOfIt) {
    // A stand-in sorvand that answers "subscribe", sends a notification and
    // the start of another, and disconnects.
    TempFolder folder;
    ASSERT_TRUE(folder.CopyIn(Sorvan::WineTest::SelfPath(), L"sorvand.exe"));
    Sorvan::WineTest::BackgroundProcess daemon;
    ASSERT_TRUE(daemon.Start(folder.Path() + L"sorvand.exe", {L"--serve-cut-line"}));
    ASSERT_TRUE(WaitUntil([] { return PipeExists(); })) << daemon.Describe();
    const ProcessResult r = RunClient(BinPath(L"sorvan.exe"), {L"subscribe"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.out, "{\"event\":\"ready\",\"state\":{}}\r\n");
    EXPECT_EQ(r.err, "sorvan: the stream ended in mid-line \xE2\x80\x94 its unfinished line was dropped\r\n");
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_TRUE(daemon.WaitForExit(std::chrono::milliseconds(10000)));
    EXPECT_EQ(daemon.ExitCode(), 0u) << daemon.Describe();
}

}  // namespace
