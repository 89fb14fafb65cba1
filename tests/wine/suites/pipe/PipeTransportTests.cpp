// The real named-pipe transport under Wine: the daemon's server end with the
// request handling on top, a loop thread that answers from the inbox, and the
// client's real pipe code or a bare client that sends exact bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "RawPipeClient.h"
#include "Sorvan.Cli/Program.h"
#include "Sorvan.Cli/Win32/WinPipe.h"
#include "Sorvan.Cli/Win32/WinProcesses.h"
#include "Sorvan.Cli/Win32/WinRunKey.h"
#include "Sorvan/Runtime/IpcServer.h"
#include "Sorvan/Win32/Adapters/NamedPipe.h"
#include "support/Names.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/Text.h"
#include "support/Wait.h"
#include "unit/cli/CliFakes.h"
#include "unit/ipc/IpcFakes.h"

namespace {

using namespace std::chrono_literals;
using Sorvan::Cli::ClientContext;
using Sorvan::Cli::Program;
using Sorvan::Cli::SteadyClientClock;
using Sorvan::Cli::Testing::RecordingConsole;
using Sorvan::PipeTest::RawPipeClient;
using Sorvan::PipeTest::ReadingSubscriber;
using Sorvan::Protocol::CommandReply;
using Sorvan::Protocol::CommandRequest;
using Sorvan::Runtime::EventHub;
using Sorvan::Runtime::Inbox;
using Sorvan::Runtime::IpcLimits;
using Sorvan::Runtime::IpcServer;
using Sorvan::Runtime::StopSource;
using Sorvan::Runtime::TaskPool;
using Sorvan::Runtime::Testing::FakeLoop;
using Sorvan::Runtime::Testing::LogCapture;
using Sorvan::WineTest::WaitUntil;

const std::string Subscribed = "{\"ok\":true,\"message\":\"subscribed\"}\r\n";
const std::string BusyText = "sorvan: daemon is busy with another client \xE2\x80\x94 try again\r\n";
const std::string CannotReach = "sorvan: cannot reach sorvand \xE2\x80\x94 is the daemon running?\r\n";
const std::string TooMany =
    "{\"ok\":false,\"error\":\"too many subscribers \\u2014 at most 7 at a time, so that commands always get through\"}\r\n";

CommandReply Echo(const CommandRequest& r) { return CommandReply::Success("did " + r.Cmd.value_or("")); }

// A daemon's pipe side on a pipe name of its own.
class LiveServer {
public:
    explicit LiveServer(IpcLimits limits = {})
        : name_(Sorvan::WineTest::UniqueNameW("sorvan-pipe-test")),
          listener_(name_),
          server_(inbox_, hub_, listener_, pool_, limits),
          loop_(inbox_, Echo) {
        hub_.Start(pool_, stop_.get_token());
        runTask_ = std::async(std::launch::async, [this] { server_.Run(stop_.get_token()); });
    }
    ~LiveServer() {
        Stop();
        pool_.Close();  // its tasks use the server and the hub
    }
    // True when the accept loop ended within the deadline.
    bool Stop() {
        stop_.request_stop();
        return !runTask_.valid() || runTask_.wait_for(10s) == std::future_status::ready;
    }

    const std::wstring& Name() const { return name_; }
    EventHub& Hub() { return hub_; }
    FakeLoop& Loop() { return loop_; }

    std::optional<RawPipeClient> Connect() { return RawPipeClient::Open(name_, 5s); }
    // A client that has subscribed and read its acknowledgement.
    std::optional<RawPipeClient> Subscribe() {
        std::optional<RawPipeClient> c = Connect();
        if (!c || !c->Write("{\"cmd\":\"subscribe\"}\r\n")) return std::nullopt;
        if (c->ReadLines(1, 5s) != Subscribed) return std::nullopt;
        return c;
    }

private:
    std::wstring name_;
    Inbox inbox_;
    EventHub hub_;
    Sorvan::Win32::NamedPipeListener listener_;
    TaskPool pool_;
    IpcServer server_;
    FakeLoop loop_;
    StopSource stop_;
    std::future<void> runTask_;
};

// This program's file name: the server these clients are to trust.
std::string OwnImage() {
    const std::wstring self = Sorvan::WineTest::SelfPath();
    return Sorvan::WineTest::Narrow(self.substr(self.find_last_of(L"\\/") + 1));
}

// The client program's logic over the real client end of the pipe.
struct RealClient {
    explicit RealClient(const std::wstring& name) : pipe(name, OwnImage()) {}
    RecordingConsole console;
    Sorvan::Cli::Win32::WinPipeEndpoint pipe;
    SteadyClientClock clock;
    // Sent commands only: the machine seam is there but never reached.
    Sorvan::Cli::Win32::WinProcessSystem processes;
    Sorvan::Cli::Win32::WinRunRegistry registry;
    Sorvan::Cli::ControlContext control{processes, registry};
    ClientContext context{console, pipe, clock, control};
};

TEST(PipeTransport, RequestAndReplyThroughTheRealClient) {
    LogCapture log;
    LiveServer server;
    RealClient client(server.Name());
    EXPECT_EQ(Program::Main({"version"}, client.context), 0);
    EXPECT_EQ(client.console.out, "did version\r\n");
    EXPECT_EQ(client.console.err, "");
    ASSERT_EQ(server.Loop().Handled().size(), 1u);
    EXPECT_EQ(server.Loop().Handled()[0], (CommandRequest{"version", std::nullopt}));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(PipeTransport, ExactBytesOnTheWire) {
    // A UTF-8 mark, an LF line end and a request split over two writes; the
    // reply is one UTF-8 line with CR LF, read late on purpose: the server
    // must not drop it by disconnecting before the client has read it.
    LogCapture log;
    LiveServer server;
    std::optional<RawPipeClient> c = server.Connect();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(c->Write("\xEF\xBB\xBF{\"cmd\":\"st"));
    ASSERT_TRUE(c->Write("ate\"}\n{\"cmd\":\"ignored\"}\n"));
    ASSERT_TRUE(WaitUntil([&] { return server.Loop().Handled().size() == 1; }));
    EXPECT_EQ(c->ReadLines(1, 5s), "{\"ok\":true,\"message\":\"did state\"}\r\n");
    // Nothing follows the reply; the server closes even while this client
    // keeps its end open.
    std::string rest;
    EXPECT_TRUE(c->ReadUntilClosed(10s, &rest));
    EXPECT_EQ(rest, "");
    EXPECT_EQ(server.Loop().Handled().size(), 1u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(PipeTransport, BadRequestsGetTheServersErrorReply) {
    LiveServer server;
    struct Case {
        std::string sent;
        std::string replyStart;
    };
    const std::string tooLong = "{\"ok\":false,\"error\":\"bad request: line too long\"}\r\n";
    for (const Case& c : {Case{"null\r\n", "{\"ok\":false,\"error\":\"empty request\"}\r\n"},
                          Case{"hello\r\n", "{\"ok\":false,\"error\":\"bad request: "},
                          Case{std::string(70 * 1024, 'x') + "\r\n", tooLong},
                          // A line end that comes with the bytes that make the line too long.
                          Case{std::string(64 * 1024 + 1, 'x') + "\n", tooLong}}) {
        SCOPED_TRACE(c.sent.substr(0, 10));
        std::optional<RawPipeClient> client = server.Connect();
        ASSERT_TRUE(client.has_value());
        // Written beside the read, so a server that left bytes unread shows
        // as a write that fails rather than as a hang.
        auto written = std::async(std::launch::async, [&] { return client->Write(c.sent); });
        const std::string reply = client->ReadLines(1, 5s);
        EXPECT_TRUE(written.get()) << "the server reads the whole line, also one that is too long";
        EXPECT_TRUE(reply.starts_with(c.replyStart)) << reply;
        EXPECT_TRUE(reply.ends_with("\"}\r\n")) << reply;
    }
    EXPECT_TRUE(server.Loop().Handled().empty());
}

TEST(PipeTransport, TheClientProgramIsAnsweredARequestThatIsTooLong) {
    // The client writes its whole request before it reads: the server must
    // take the rest of a line it refuses before it answers, or both wait for
    // the other until the write bound gives up and the answer is lost.
    LogCapture log;
    LiveServer server;
    RealClient client(server.Name());
    EXPECT_EQ(Program::Main({"focus", std::string(70 * 1024, 'a')}, client.context), 1);
    EXPECT_EQ(client.console.err, "sorvan: bad request: line too long\r\n");
    EXPECT_EQ(client.console.out, "");
    EXPECT_TRUE(server.Loop().Handled().empty());
    EXPECT_EQ(log.CountStartingWith("ipc connection error: "), 0u);
}

TEST(PipeTransport, TheLastInstanceStaysForCommands) {
    // Seven subscribers hold seven of the eight instances; the eighth is for
    // commands, so an eighth "subscribe" is refused with a reply that says
    // why, and "stop" or a hotkey's command always gets through.
    LogCapture log;
    LiveServer server;
    std::vector<std::unique_ptr<ReadingSubscriber>> subscribers;
    for (int i = 0; i < 7; ++i) {
        std::optional<RawPipeClient> c = server.Subscribe();
        ASSERT_TRUE(c.has_value()) << "subscriber " << i;
        subscribers.push_back(std::make_unique<ReadingSubscriber>(std::move(*c)));
    }
    ASSERT_TRUE(WaitUntil([&] { return server.Hub().SubscriberCount() == 7; }));
    std::optional<RawPipeClient> eighth = server.Connect();
    ASSERT_TRUE(eighth.has_value());
    ASSERT_TRUE(eighth->Write("{\"cmd\":\"subscribe\"}\r\n"));
    std::string refusal;
    EXPECT_TRUE(eighth->ReadUntilClosed(10s, &refusal));
    EXPECT_EQ(refusal, TooMany);

    RealClient client(server.Name());
    EXPECT_EQ(Program::Main({"state"}, client.context), 0);
    EXPECT_EQ(client.console.out, "did state\r\n");
    RealClient subscriber(server.Name());
    EXPECT_EQ(Program::Main({"subscribe"}, subscriber.context), 1);
    EXPECT_EQ(subscriber.console.err,
              "sorvan: too many subscribers \xE2\x80\x94 at most 7 at a time, so that commands always get through\r\n");
    EXPECT_EQ(subscriber.console.out, "");
    EXPECT_EQ(server.Hub().SubscriberCount(), 7);
    EXPECT_EQ(log.CountStartingWith("ipc"), 0u) << "no failure to log: the pipe never ran out";
}

TEST(PipeTransport, EveryInstanceInUseMakesNoNinthAttempt) {
    // Seven subscribers and a client that holds the eighth instance: the
    // accept loop waits for one to close instead of trying, and failing,
    // four times a second; then it listens again at once.
    LogCapture log;
    LiveServer server;
    std::vector<std::unique_ptr<ReadingSubscriber>> subscribers;
    for (int i = 0; i < 7; ++i) {
        std::optional<RawPipeClient> c = server.Subscribe();
        ASSERT_TRUE(c.has_value()) << "subscriber " << i;
        subscribers.push_back(std::make_unique<ReadingSubscriber>(std::move(*c)));
    }
    std::optional<RawPipeClient> holder = server.Connect();  // sends nothing yet
    ASSERT_TRUE(holder.has_value());
    EXPECT_FALSE(WaitUntil([&] { return log.CountStartingWith("ipc error: ") > 0; }, 1500ms)) << log.Lines()[0];
    EXPECT_FALSE(RawPipeClient::Open(server.Name(), 0ms).has_value()) << "all eight are in use";
    ASSERT_TRUE(holder->Write("{\"cmd\":\"version\"}\r\n"));
    EXPECT_EQ(holder->ReadLines(1, 10s), "{\"ok\":true,\"message\":\"did version\"}\r\n");
    holder->Close();
    RealClient client(server.Name());
    EXPECT_EQ(Program::Main({"version"}, client.context), 0) << client.console.err;
    EXPECT_EQ(log.CountStartingWith("ipc"), 0u);
}

TEST(PipeTransport, ASubscriberWhoseClientWentGivesItsInstanceBackWithNoLinePublished) {
    // Seven subscribers read their acknowledgement and go, on a desktop
    // where nothing changes: their instances come back all the same.
    LogCapture log;
    LiveServer server;
    std::vector<RawPipeClient> gone;
    for (int i = 0; i < 7; ++i) {
        std::optional<RawPipeClient> c = server.Subscribe();
        ASSERT_TRUE(c.has_value()) << "subscriber " << i;
        gone.push_back(std::move(*c));
    }
    ASSERT_TRUE(WaitUntil([&] { return server.Hub().SubscriberCount() == 7; }));
    gone.clear();
    ASSERT_TRUE(WaitUntil([&] { return server.Hub().SubscriberCount() == 0; }));
    EXPECT_EQ(log.CountStartingWith("1 subscriber(s) dropped"), 7u);
    // All eight instances are there to be had again, side by side.
    std::vector<RawPipeClient> clients;
    for (int i = 0; i < 8; ++i) {
        std::optional<RawPipeClient> c = RawPipeClient::Open(server.Name(), 10s);
        ASSERT_TRUE(c.has_value()) << "client " << i;
        clients.push_back(std::move(*c));
    }
}

TEST(PipeTransport, LinesWaitingForAReaderGoInOneWrite) {
    // A reader that had its lines pile up takes them in a read or two, not
    // one round trip each.
    LiveServer server;
    std::optional<RawPipeClient> c = server.Subscribe();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(WaitUntil([&] { return server.Hub().SubscriberCount() == 1; }));
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        const std::string line = "{\"event\":\"retile\",\"n\":" + std::to_string(i) + "}";
        server.Hub().Post(line);
        expected += line + "\r\n";
    }
    std::string got;
    int reads = 0;
    while (got.size() < expected.size()) {
        RawPipeClient::ReadResult r = c->ReadSome(10s);
        ASSERT_EQ(r.status, RawPipeClient::ReadStatus::Data) << got.size();
        got += r.data;
        ++reads;
    }
    EXPECT_EQ(got, expected);
    EXPECT_LE(reads, 4) << "one line a read would take 100";
}

TEST(PipeTransport, ALineAReaderHasBegunIsFinishedBeforeItsStreamEnds) {
    // A notification longer than one read: the reader takes 4096 bytes and
    // pauses past the write bound, or while the daemon stops. It gets the
    // rest of the line when it reads on, then the end of the stream, never
    // a line cut short.
    const std::string big = "{\"event\":\"manage\",\"state\":\"" + std::string(20000, 's') + "\"}";
    for (const bool atStop : {false, true}) {
        SCOPED_TRACE(atStop ? "at stop" : "past the write bound");
        LogCapture log;
        LiveServer server;
        std::optional<RawPipeClient> c = server.Subscribe();
        ASSERT_TRUE(c.has_value());
        ASSERT_TRUE(WaitUntil([&] { return server.Hub().SubscriberCount() == 1; }));
        server.Hub().Post(big);
        std::string got;
        while (got.size() < 4096) {
            RawPipeClient::ReadResult r = c->ReadSome(10s);
            ASSERT_EQ(r.status, RawPipeClient::ReadStatus::Data);
            got += r.data;
        }
        ASSERT_LT(got.size(), big.size());
        if (atStop) {
            ASSERT_TRUE(server.Stop());
        }
        // The stimulus, a reader that pauses: past the 2000 ms bound, within the grace.
        Sleep(atStop ? 1000 : 2600);
        ASSERT_TRUE(c->ReadUntilClosed(10s, &got));
        EXPECT_EQ(got, big + "\r\n");
        if (!atStop) {
            EXPECT_TRUE(WaitUntil([&] { return log.CountStartingWith("1 subscriber(s) dropped") == 1; }))
                << "it lagged past the bound: dropped once the line was whole";
        }
    }
}

TEST(PipeTransport, ASilentClientIsDisconnectedAfterTheReadLimit) {
    LogCapture log;
    LiveServer server;  // the product's limits
    std::optional<RawPipeClient> c = server.Connect();
    ASSERT_TRUE(c.has_value());
    const auto start = std::chrono::steady_clock::now();
    std::string data;
    ASSERT_TRUE(c->ReadUntilClosed(15s, &data));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
    EXPECT_EQ(data, "");  // no reply
    ASSERT_TRUE(WaitUntil([&] { return log.Lines().size() == 1; }));
    EXPECT_TRUE(log.Lines()[0].starts_with("ipc connection error: ")) << log.Lines()[0];
}

TEST(PipeTransport, AClientThatClosesAtOnceLeavesNoLogLine) {
    LogCapture log;
    LiveServer server;
    {
        std::optional<RawPipeClient> c = server.Connect();
        ASSERT_TRUE(c.has_value());
    }
    RealClient client(server.Name());
    EXPECT_EQ(Program::Main({"state"}, client.context), 0);
    EXPECT_EQ(log.CountStartingWith("ipc connection error: "), 0u);
}

TEST(PipeTransport, ASubscriberThatStopsReadingIsDroppedByTheWriteBound) {
    LogCapture log;
    LiveServer server;
    std::optional<RawPipeClient> stalled = server.Subscribe();  // reads nothing more
    ASSERT_TRUE(stalled.has_value());
    std::optional<RawPipeClient> c = server.Subscribe();
    ASSERT_TRUE(c.has_value());
    ReadingSubscriber healthy(std::move(*c));
    ASSERT_TRUE(WaitUntil([&] { return server.Hub().SubscriberCount() == 2; }));

    // Large lines fill whatever buffer the pipe has, so the stalled client's
    // writes cannot complete.
    const std::string big = "{\"event\":\"" + std::string(256 * 1024, 'x') + "\"}";
    std::string expected;
    for (int i = 0; i < 3; ++i) {
        server.Hub().Post(big);
        expected += big + "\r\n";
    }
    ASSERT_TRUE(WaitUntil([&] { return server.Hub().SubscriberCount() == 1; }, 20s));
    ASSERT_TRUE(WaitUntil([&] { return healthy.Received().size() == expected.size(); }, 20s));
    EXPECT_EQ(healthy.Received(), expected);
    EXPECT_EQ(log.CountStartingWith("1 subscriber(s) dropped"), 1u);
    // The dropped client's end is closed by the server.
    EXPECT_TRUE(stalled->ReadUntilClosed(20s));
}

TEST(PipeTransport, StopEndsTheAcceptLoopAndRemovesThePipe) {
    LogCapture log;
    LiveServer server;
    std::optional<RawPipeClient> waiting = server.Connect();  // a connection still reading
    ASSERT_TRUE(waiting.has_value());
    ASSERT_TRUE(WaitUntil([&] {
        SetLastError(0);
        return WaitNamedPipeW((L"\\\\.\\pipe\\" + server.Name()).c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
    }));
    ASSERT_TRUE(server.Stop());
    EXPECT_TRUE(waiting->ReadUntilClosed(5s));  // closed without a reply
    // The client sees the end when it is disconnected, a moment before the
    // server's handle goes; the name goes with the handle.
    EXPECT_TRUE(WaitUntil([&] {
        SetLastError(0);
        return !WaitNamedPipeW((L"\\\\.\\pipe\\" + server.Name()).c_str(), 1) && GetLastError() == ERROR_FILE_NOT_FOUND;
    })) << GetLastError();
    EXPECT_TRUE(log.Lines().empty());
}

TEST(PipeTransport, AcceptIsNeverLeftWaitingByAWakeAStopOrAClient) {
    // The accept loop's wait races what ends it: a raise of its wake signal
    // (the instance keeps listening), a stop (the instance closes) or a
    // client. Each round must end; a lost wake-up hangs it until the deadline.
    using Sorvan::Runtime::IPipeListener;
    using Sorvan::Runtime::Signal;
    using Status = IPipeListener::AcceptResult::Status;
    const std::wstring name = Sorvan::WineTest::UniqueNameW("sorvan-accept-race");
    Sorvan::Win32::NamedPipeListener listener(name);
    constexpr int Rounds = 1500;
    std::unique_ptr<Signal> wake;
    std::unique_ptr<StopSource> stop;
    std::atomic<int> started{-1}, finished{-1};
    std::atomic<int> woken{0}, stopped{0}, connected{0}, failed{0};
    std::thread acceptor([&] {
        for (int r = 0; r < Rounds; ++r) {
            while (started.load() < r) std::this_thread::yield();
            IPipeListener::AcceptResult a =
                listener.Accept(stop->get_token(), wake.get(), std::chrono::steady_clock::time_point::max());
            switch (a.status) {
                case Status::Woken: ++woken; break;
                case Status::Stopped: ++stopped; break;
                case Status::Connected: ++connected; a.connection->Close(); break;
                case Status::Failed: ++failed; break;
            }
            finished.store(r);
        }
    });
    int expectStopped = 0, expectConnected = 0;
    for (int r = 0; r < Rounds; ++r) {
        wake = std::make_unique<Signal>();
        stop = std::make_unique<StopSource>();
        started.store(r);
        for (int i = 0, n = (r * 7) % 23; i < n; ++i) std::this_thread::yield();
        if (r % 10 == 3) {
            ++expectConnected;
            // Its connect completes the wait; closing it afterwards changes nothing.
            EXPECT_TRUE(RawPipeClient::Open(name, 10s).has_value()) << "round " << r;
        } else if (r % 4 == 0) {
            ++expectStopped;
            stop->request_stop();
        } else {
            wake->Raise();
        }
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (finished.load() < r && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        if (finished.load() < r) {
            ADD_FAILURE() << "round " << r << " was never woken";
            stop->request_stop();
            while (finished.load() < r) std::this_thread::yield();
        }
    }
    acceptor.join();
    listener.Close();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(connected.load(), expectConnected);
    EXPECT_EQ(stopped.load(), expectStopped);
    EXPECT_EQ(woken.load(), Rounds - expectConnected - expectStopped);
}

TEST(PipeTransport, AWokenAcceptKeepsItsOneInstanceListening) {
    // Between clients the service thread is woken by every window event and
    // tick. Each wake must leave the one listening instance as it is: a new
    // one per wake would run out of the eight, and none would turn clients away.
    using Sorvan::Runtime::IPipeListener;
    using Sorvan::Runtime::Signal;
    using Status = IPipeListener::AcceptResult::Status;
    const std::wstring name = Sorvan::WineTest::UniqueNameW("sorvan-accept-kept");
    Sorvan::Win32::NamedPipeListener listener(name);
    Signal wake;
    wake.Raise();
    StopSource stop;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(listener.Accept(stop.get_token(), &wake, std::chrono::steady_clock::time_point::max()).status,
                  Status::Woken)
            << "wake " << i;
    }
    // With no pass under way, a client still finds the instance and connects;
    // the next pass hands it over.
    std::optional<RawPipeClient> client = RawPipeClient::Open(name, 10s);
    ASSERT_TRUE(client.has_value());
    wake.Lower();
    IPipeListener::AcceptResult accepted =
        listener.Accept(stop.get_token(), &wake, std::chrono::steady_clock::now() + 10s);
    ASSERT_EQ(accepted.status, Status::Connected);
    accepted.connection->Close();
    listener.Close();
}

// --- The client program itself ----------------------------------------------

bool ProductPipeExists() {
    SetLastError(0);
    return WaitNamedPipeW(L"\\\\.\\pipe\\sorvan", 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
}

TEST(ClientProgram, WithoutADaemonItCannotReachIt) {
    if (ProductPipeExists()) GTEST_SKIP() << "a daemon serves the product pipe here";
    const auto start = std::chrono::steady_clock::now();
    auto r = Sorvan::WineTest::RunProgram(Sorvan::WineTest::BinPath(L"sorvan.exe"), {L"state"}, 30s);
    ASSERT_TRUE(r.started) << r.startError;
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_EQ(r.err, CannotReach);  // UTF-8 bytes into a pipe, em dash included
    EXPECT_EQ(r.out, "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2000ms);  // it kept trying
}

TEST(ClientProgram, LocalAnswersAndExitCodes) {
    struct Case {
        std::vector<std::wstring> args;
        DWORD exitCode;
        std::string outStart;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{L"--version", L"state"}, 0, "sorvan 0.1.6\r\n", ""},
        {{}, 2, "sorvan 0.1.6 \xE2\x80\x94 CLI for the Sorvan daemon (sorvand)\r\n\r\nusage: sorvan <command>\r\n", ""},
        {{L"Focus"}, 2, "sorvan 0.1.6 \xE2\x80\x94 CLI", "sorvan: unknown command 'Focus'\r\n"},
        {{L"focus"}, 2, "", "usage: sorvan focus <left|right|up|down>\r\n"},
        {{L"start", L"--bogus"}, 2, "", "usage: sorvan start [--force] [--dry-run] [--whkd|--no-hotkeys]\r\n"},
        {{L"caf\u00e9"}, 2, "sorvan 0.1.6", "sorvan: unknown command 'caf\xC3\xA9'\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : std::string(c.args[0].begin(), c.args[0].end()));
        auto r = Sorvan::WineTest::RunProgram(Sorvan::WineTest::BinPath(L"sorvan.exe"), c.args, 30s);
        ASSERT_TRUE(r.started) << r.startError;
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.out.starts_with(c.outStart)) << r.out;
        if (c.outStart.empty()) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
