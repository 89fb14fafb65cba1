#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IpcFakes.h"
#include "Sorvan.Protocol/ProtocolJson.h"
#include "Sorvan/Runtime/IpcServer.h"

namespace Sorvan::Runtime {
namespace {

using namespace std::chrono_literals;
using Protocol::CommandReply;
using Protocol::CommandRequest;
using Protocol::ProtocolJsonContext;
using Testing::FakeListener;
using Testing::FakeLoop;
using Testing::LogCapture;
using Testing::MemoryConnection;
using Testing::WaitUntil;

const std::string Subscribed = R"({"ok":true,"message":"subscribed"})";
const std::string Busy = R"j({"ok":false,"error":"daemon busy (timeout)"})j";

CommandReply Echo(const CommandRequest& r) {
    return CommandReply::Success("did " + r.Cmd.value_or("(none)") + (r.Arg ? " " + *r.Arg : std::string()));
}

CommandReply ReplyOf(const std::string& line) {
    auto parsed = ProtocolJsonContext::ReadReply(line);
    EXPECT_EQ(parsed.status, Protocol::ReadResult<CommandReply>::Status::Record) << line;
    return parsed.value.value_or(CommandReply{});
}

// The server wired to an inbox, a hub and a fake listener.
struct ServerRig {
    explicit ServerRig(IpcLimits limits = {}) : server(inbox, hub, listener, pool, limits) {}
    ~ServerRig() {
        stop.request_stop();
        pool.Close();  // its tasks use the server and the hub
    }
    // The hub writes with the pool until the rig goes.
    void StartHub() { hub.Start(pool, stop.get_token()); }

    Inbox inbox;
    EventHub hub{HubLimits{500ms, 200ms}};  // a subscriber that stops reading goes soon
    FakeListener listener;
    TaskPool pool;
    StopSource stop;
    IpcServer server;

    // Serves one connection on this thread after the client sent `bytes`.
    std::shared_ptr<MemoryConnection> Serve(std::string bytes, bool closeClient = false) {
        auto c = std::make_shared<MemoryConnection>();
        c->Send(bytes);
        if (closeClient) c->CloseClientEnd();
        server.HandleConnection(c, StopToken{});
        return c;
    }
};

// --- One request, one reply -------------------------------------------------

TEST(IpcServerRequests, RepliesByKindOfLine) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string reply;       // exact reply line; empty: see badRequest
        bool badRequest = false; // the reply is "bad request: <description>"
        std::vector<CommandRequest> handled = {};
    };
    const std::vector<Case> cases = {
        {"state", "{\"cmd\":\"state\"}\r\n", R"({"ok":true,"message":"did state"})", false, {{"state", {}}}},
        {"arg passed on", "{\"cmd\":\"focus\",\"arg\":\"left\"}\r\n", R"({"ok":true,"message":"did focus left"})",
         false, {{"focus", "left"}}},
        {"LF alone", "{\"cmd\":\"state\"}\n", R"({"ok":true,"message":"did state"})", false, {{"state", {}}}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF{\"cmd\":\"state\"}\r\n", R"({"ok":true,"message":"did state"})", false,
         {{"state", {}}}},
        {"UTF-16 LE", std::string("\xFF\xFE{\0\"\0c\0m\0d\0\"\0:\0\"\0x\0\"\0}\0\n\0", 26),
         R"({"ok":true,"message":"did x"})", false, {{"x", {}}}},
        {"only the first line counts", "{\"cmd\":\"a\"}\r\n{\"cmd\":\"b\"}\r\n", R"({"ok":true,"message":"did a"})",
         false, {{"a", {}}}},
        {"no cmd is dispatched too", "{\"arg\":\"x\"}\r\n", R"({"ok":true,"message":"did (none) x"})", false,
         {{std::nullopt, "x"}}},
        {"Subscribe is a command word like any other", "{\"cmd\":\"Subscribe\"}\r\n",
         R"({"ok":true,"message":"did Subscribe"})", false, {{"Subscribe", {}}}},
        {"null", "null\r\n", R"({"ok":false,"error":"empty request"})"},
        {"not JSON", "hello\r\n", "", true},
        {"empty line", "\r\n", "", true},
        {"array", "[]\r\n", "", true},
        {"cmd is a number", "{\"cmd\":5}\r\n", "", true},
        {"two values", "{\"cmd\":\"a\"} {}\r\n", "", true},
        {"last line without its end", "{\"cmd\":\"tail\"}", R"({"ok":true,"message":"did tail"})", false,
         {{"tail", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ServerRig rig;
        FakeLoop loop(rig.inbox, Echo);
        auto conn = rig.Serve(c.bytes, c.name == std::string("last line without its end"));
        const std::vector<std::string> lines = conn->Lines();
        ASSERT_EQ(lines.size(), 1u);
        if (c.badRequest) {
            const CommandReply reply = ReplyOf(lines[0]);
            EXPECT_FALSE(reply.Ok);
            ASSERT_TRUE(reply.Error.has_value());
            EXPECT_TRUE(reply.Error->starts_with("bad request: ")) << *reply.Error;
            EXPECT_GT(reply.Error->size(), std::string("bad request: ").size());
            EXPECT_FALSE(reply.Message.has_value());
        } else {
            EXPECT_EQ(lines[0], c.reply);
        }
        EXPECT_EQ(loop.Handled(), c.handled);
        EXPECT_EQ(conn->CloseCount(), 1);
        EXPECT_EQ(conn->DisconnectCount(), 0) << "closed: the client reads its reply to the end";
        EXPECT_EQ(rig.hub.SubscriberCount(), 0);
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST(IpcServerRequests, TheRequestLineIsCappedAt64KiB) {
    // A valid request of exactly 64 KiB is served; one byte more is refused
    // without being parsed or dispatched.
    const std::string head = R"({"cmd":"x","arg":")", tail = R"("})";
    const std::string exact = head + std::string(64 * 1024 - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(exact.size(), 64u * 1024u);
    const std::string over = head + std::string(64 * 1024 - head.size() - tail.size() + 1, 'a') + tail;

    ServerRig rig;
    FakeLoop loop(rig.inbox, [](const CommandRequest&) { return CommandReply::Success("ok"); });
    EXPECT_EQ(rig.Serve(exact + "\r\n")->Lines(), std::vector<std::string>{R"({"ok":true,"message":"ok"})"});
    EXPECT_EQ(rig.Serve(over + "\r\n")->Lines(),
              std::vector<std::string>{R"({"ok":false,"error":"bad request: line too long"})"});
    // Also while the line is still arriving.
    EXPECT_EQ(rig.Serve(std::string(200 * 1024, '{'))->Lines(),
              std::vector<std::string>{R"({"ok":false,"error":"bad request: line too long"})"});
    EXPECT_EQ(loop.Handled().size(), 1u);
}

TEST(IpcServerRequests, AFailedReplyWriteIsLoggedAndCloses) {
    LogCapture log;
    ServerRig rig;
    FakeLoop loop(rig.inbox, Echo);
    auto conn = std::make_shared<MemoryConnection>();
    conn->Send("{\"cmd\":\"state\"}\r\n");
    conn->FailWrites("The pipe is being closed.");
    rig.server.HandleConnection(conn, StopToken{});
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"ipc connection error: The pipe is being closed."});
    EXPECT_EQ(conn->CloseCount(), 1);
}

TEST(IpcServerRequests, AFailureInsideTheConnectionIsLoggedNotThrown) {
    LogCapture log;
    ServerRig rig;
    auto conn = std::make_shared<MemoryConnection>();
    conn->ThrowOnRead("reader exploded");
    rig.server.HandleConnection(conn, StopToken{});
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"ipc connection error: reader exploded"});
    EXPECT_EQ(conn->CloseCount(), 1);
}

// --- The read limit ---------------------------------------------------------

TEST(IpcServerReadLimit, SilentClientIsDroppedWithOneLogLineAndNoReply) {
    IpcLimits limits;
    limits.ReadTimeout = 30ms;
    for (const std::string sent : {"", "{\"cmd\":\"sta"}) {
        SCOPED_TRACE(sent);
        LogCapture log;
        ServerRig rig(limits);
        auto conn = rig.Serve(sent);
        EXPECT_EQ(conn->Written(), "");
        EXPECT_EQ(conn->CloseCount(), 1);
        EXPECT_EQ(rig.inbox.Count(), 0u);
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("ipc connection error: ")) << lines[0];
        EXPECT_GT(lines[0].size(), std::string("ipc connection error: ").size());
    }
}

TEST(IpcServerReadLimit, ClientThatClosesFirstLeavesNoTrace) {
    LogCapture log;
    ServerRig rig;
    auto conn = rig.Serve("", /*closeClient=*/true);
    EXPECT_EQ(conn->Written(), "");
    EXPECT_EQ(conn->CloseCount(), 1);
    EXPECT_EQ(rig.inbox.Count(), 0u);
    EXPECT_TRUE(log.Lines().empty());
}

// --- Waiting for the loop ---------------------------------------------------

TEST(IpcServerDispatch, PendingCommandTimesOutBusyAndIsSkippedLater) {
    IpcLimits limits;
    limits.ReplyTimeout = 30ms;
    LogCapture log;
    ServerRig rig(limits);
    auto conn = rig.Serve("{\"cmd\":\"retile\"}\r\n");  // no loop reads the inbox
    EXPECT_EQ(conn->Lines(), std::vector<std::string>{Busy});
    std::optional<WmMessage> queued = rig.inbox.TryRead();
    ASSERT_TRUE(queued.has_value());
    EXPECT_EQ(queued->kind, WmMessage::Kind::Command);
    EXPECT_EQ(queued->request, (CommandRequest{"retile", std::nullopt}));
    EXPECT_FALSE(queued->reply->TryClaim());  // the loop will skip it
    EXPECT_TRUE(log.Lines().empty());
}

TEST(IpcServerDispatch, ACommandTheLoopHasBegunIsAwaitedPastTheTimeout) {
    IpcLimits limits;
    limits.ReplyTimeout = 100ms;
    ServerRig rig(limits);
    std::atomic<bool> ran{false};
    FakeLoop loop(rig.inbox, [&](const CommandRequest&) {
        std::this_thread::sleep_for(400ms);  // a slow command, begun at once
        ran = true;
        return CommandReply::Success("slow but done");
    });
    auto conn = rig.Serve("{\"cmd\":\"reload\"}\r\n");
    EXPECT_TRUE(ran);
    EXPECT_EQ(conn->Lines(), std::vector<std::string>{R"({"ok":true,"message":"slow but done"})"});
}

TEST(IpcServerDispatch, BusyIsNeverAnsweredForACommandThatRuns) {
    // The loop claims each command close to the time-out, so the claim and the
    // time-out race. Whatever wins, the answer must match what happened:
    // "busy" only for a command that never runs, the real reply otherwise.
    IpcLimits limits;
    limits.ReplyTimeout = 2ms;
    ServerRig rig(limits);
    std::atomic<int> ran{0};
    StopSource loopStop;
    std::thread loop([&, stop = loopStop.get_token()] {
        int n = 0;
        while (std::optional<WmMessage> m = rig.inbox.Read(stop)) {
            const auto claimAt = std::chrono::steady_clock::now() + std::chrono::microseconds(1500 + 100 * (n++ % 10));
            while (std::chrono::steady_clock::now() < claimAt) std::this_thread::yield();
            if (!m->reply->TryClaim()) continue;
            ++ran;
            std::this_thread::sleep_for(3ms);  // finishes after the time-out
            m->reply->TryComplete(CommandReply::Success("ran"));
        }
    });
    int busy = 0, real = 0;
    for (int i = 0; i < 150; ++i) {
        const std::string line = rig.Serve("{\"cmd\":\"x\"}\r\n")->Lines().at(0);
        if (line == Busy) {
            ++busy;
        } else {
            ASSERT_EQ(line, R"({"ok":true,"message":"ran"})");
            ++real;
        }
    }
    loopStop.request_stop();
    loop.join();
    EXPECT_EQ(ran.load(), real);  // every command that ran was answered with its reply
    EXPECT_EQ(busy + real, 150);
}

TEST(IpcServerDispatch, StopEndsTheWaitWithoutAReply) {
    ServerRig rig;
    StopSource stop;
    auto pending = std::async(std::launch::async, [&] {
        return rig.server.Dispatch(CommandRequest{"state", std::nullopt}, stop.get_token());
    });
    ASSERT_TRUE(WaitUntil([&] { return rig.inbox.Count() == 1; }));
    stop.request_stop();
    ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(pending.get().has_value());
}

// --- Stop -------------------------------------------------------------------

TEST(IpcServerStop, AWriteThatWaitsForItsReaderIsGivenUpAtStop) {
    // Clients that asked and never read: their replies and acknowledgements
    // wait for them, and the shutdown waits for those writes. The limit is
    // far beyond the test's deadline: only the stop can end them.
    IpcLimits limits;
    limits.WriteTimeout = 1h;
    for (const std::string request : {"{\"cmd\":\"state\"}\r\n", "{\"cmd\":\"subscribe\"}\r\n", "null\r\n"}) {
        SCOPED_TRACE(request);
        LogCapture log;
        ServerRig rig(limits);
        FakeLoop loop(rig.inbox, Echo);
        auto conn = std::make_shared<MemoryConnection>();
        conn->Send(request);
        conn->HoldWrites();
        StopSource stop;
        auto serving = std::async(std::launch::async, [&] { rig.server.HandleConnection(conn, stop.get_token()); });
        ASSERT_TRUE(WaitUntil([&] { return conn->WriterWaiting(); }));
        stop.request_stop();
        const bool ended = serving.wait_for(5s) == std::future_status::ready;
        conn->Release();  // lets a write that ignored the stop end, so the test does
        ASSERT_TRUE(ended) << "the write outlived the stop";
        EXPECT_EQ(conn->GivenUpAtStop(), 1);
        EXPECT_EQ(conn->Written(), "");
        EXPECT_EQ(conn->CloseCount(), 1);
        EXPECT_EQ(conn->DisconnectCount(), 1) << "no instance outlives a daemon that stops";
        EXPECT_EQ(rig.hub.SubscriberCount(), 0) << "not attached";
        EXPECT_TRUE(log.Lines().empty()) << "a stop is no connection error";
    }
}

TEST(IpcServerStop, TheAnswerToStopIsWrittenPastTheStop) {
    // The daemon stops right after answering "stop"; its client is owed the
    // answer all the same.
    ServerRig rig;
    FakeLoop loop(rig.inbox, Echo);
    auto conn = std::make_shared<MemoryConnection>();
    conn->Send("{\"cmd\":\"stop\"}\r\n");
    conn->HoldWrites();
    StopSource stop;
    auto serving = std::async(std::launch::async, [&] { rig.server.HandleConnection(conn, stop.get_token()); });
    ASSERT_TRUE(WaitUntil([&] { return conn->WriterWaiting(); }));
    stop.request_stop();
    EXPECT_EQ(conn->WritesStoppable(), std::vector<bool>{false}) << "a write the stop cannot end";
    conn->Release();  // the client reads it
    ASSERT_EQ(serving.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(conn->Lines(), std::vector<std::string>{R"({"ok":true,"message":"did stop"})"});
    EXPECT_EQ(conn->GivenUpAtStop(), 0);
    EXPECT_EQ(conn->CloseCount(), 1);
    EXPECT_EQ(conn->DisconnectCount(), 1) << "read by then: its instance goes at once";
}

// --- Subscriptions ----------------------------------------------------------

TEST(IpcServerSubscribe, AcknowledgedThenAttachedArgumentIgnored) {
    for (const std::string request : {"{\"cmd\":\"subscribe\"}\r\n", "{\"cmd\":\"subscribe\",\"arg\":\"all\"}\r\n"}) {
        SCOPED_TRACE(request);
        LogCapture log;
        ServerRig rig;
        auto conn = rig.Serve(request);
        EXPECT_EQ(conn->Lines(), std::vector<std::string>{Subscribed});
        EXPECT_EQ(conn->CloseCount(), 0);  // the hub owns it now
        EXPECT_EQ(rig.hub.SubscriberCount(), 1);
        EXPECT_EQ(rig.hub.AttachGeneration(), 1);
        EXPECT_EQ(rig.inbox.Count(), 0u);  // never reaches the loop
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"subscriber attached"});
    }
}

TEST(IpcServerSubscribe, TheAcknowledgementPrecedesTheFirstNotification) {
    ServerRig rig;
    rig.StartHub();
    auto conn = std::make_shared<MemoryConnection>();
    conn->Send("{\"cmd\":\"subscribe\"}\r\n");
    conn->HoldWrites();
    std::jthread serving([&] { rig.server.HandleConnection(conn, StopToken{}); });
    ASSERT_TRUE(WaitUntil([&] { return conn->WriterWaiting(); }));
    // While the acknowledgement is still being written, the connection is not
    // a subscriber: a line published now does not reach it. A witness that is
    // attached already shows when the hub has handled that line.
    auto witness = std::make_shared<MemoryConnection>();
    rig.hub.Attach(witness);
    rig.hub.Post("early");
    ASSERT_TRUE(WaitUntil([&] { return witness->Lines().size() == 1; }));
    EXPECT_EQ(conn->WriteCalls(), 1);  // only the held acknowledgement
    EXPECT_EQ(rig.hub.SubscriberCount(), 1);
    conn->Release();
    serving.join();
    ASSERT_EQ(rig.hub.SubscriberCount(), 2);
    rig.hub.Post("n1");
    ASSERT_TRUE(WaitUntil([&] { return conn->Lines().size() == 2; }));
    EXPECT_EQ(conn->Lines(), (std::vector<std::string>{Subscribed, "n1"}));
}

TEST(IpcServerSubscribe, FailedAcknowledgementIsNotAttached) {
    LogCapture log;
    ServerRig rig;
    auto conn = std::make_shared<MemoryConnection>();
    conn->Send("{\"cmd\":\"subscribe\"}\r\n");
    conn->FailWrites("broken pipe");
    rig.server.HandleConnection(conn, StopToken{});
    EXPECT_EQ(rig.hub.SubscriberCount(), 0);
    EXPECT_EQ(conn->CloseCount(), 1);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"ipc connection error: broken pipe"});
}

TEST(IpcServerSubscribe, AtMostSevenSubscribersSoThatACommandAlwaysGetsThrough) {
    LogCapture log;
    ServerRig rig;
    rig.StartHub();
    FakeLoop loop(rig.inbox, Echo);
    const std::string subscribe = "{\"cmd\":\"subscribe\"}\r\n";
    std::vector<std::shared_ptr<MemoryConnection>> subs;
    for (int i = 0; i < 7; ++i) {
        subs.push_back(rig.Serve(subscribe));
        ASSERT_EQ(subs.back()->Lines(), std::vector<std::string>{Subscribed}) << i;
    }
    // The eighth would take the instance a command needs: refused, with a reply that says why.
    auto refused = rig.Serve(subscribe);
    EXPECT_EQ(refused->Lines(), std::vector<std::string>{R"({"ok":false,"error":"too many subscribers \u2014 at most 7 at a )"
                                                         R"(time, so that commands always get through"})"});
    EXPECT_EQ(refused->CloseCount(), 1);
    EXPECT_EQ(rig.hub.SubscriberCount(), 7);
    EXPECT_EQ(rig.Serve("{\"cmd\":\"stop\"}\r\n")->Lines(),
              std::vector<std::string>{R"({"ok":true,"message":"did stop"})"});
    // One whose client goes leaves its place at once.
    subs[2]->CloseClientEnd();
    ASSERT_TRUE(WaitUntil([&] { return rig.hub.SubscriberCount() == 6; }));
    EXPECT_EQ(rig.Serve(subscribe)->Lines(), std::vector<std::string>{Subscribed});
    EXPECT_EQ(rig.hub.SubscriberCount(), 7);
    EXPECT_EQ(log.CountStartingWith("ipc"), 0u) << "a refusal is no connection error";
}

TEST(IpcServerSubscribe, AnAcknowledgementThatFailsGivesItsPlaceBack) {
    ServerRig rig;
    for (int i = 0; i < 8; ++i) {
        auto conn = std::make_shared<MemoryConnection>();
        conn->Send("{\"cmd\":\"subscribe\"}\r\n");
        conn->FailWrites("broken pipe");
        rig.server.HandleConnection(conn, StopToken{});
    }
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(rig.Serve("{\"cmd\":\"subscribe\"}\r\n")->Lines(), std::vector<std::string>{Subscribed}) << i;
    EXPECT_EQ(rig.hub.SubscriberCount(), 7);
}

TEST(IpcServerSubscribe, AStalledSubscriberIsDroppedWhileAnotherKeepsReceiving) {
    LogCapture log;
    ServerRig rig;
    rig.StartHub();
    auto stalled = rig.Serve("{\"cmd\":\"subscribe\"}\r\n");
    auto healthy = rig.Serve("{\"cmd\":\"subscribe\"}\r\n");
    ASSERT_EQ(rig.hub.SubscriberCount(), 2);
    stalled->StallWrites();  // stops reading after its acknowledgement

    rig.hub.Post("n1");
    rig.hub.Post("n2");
    // At once: the stalled write holds back only its own subscriber.
    ASSERT_TRUE(WaitUntil([&] { return healthy->Lines().size() == 3; }));
    EXPECT_EQ(healthy->Lines(), (std::vector<std::string>{Subscribed, "n1", "n2"}));
    ASSERT_TRUE(WaitUntil([&] { return rig.hub.SubscriberCount() == 1; }, 10s)) << "after its write bound and grace";
    EXPECT_EQ(stalled->Lines(), std::vector<std::string>{Subscribed});
    EXPECT_EQ(stalled->CloseCount(), 1);
    EXPECT_EQ(healthy->CloseCount(), 0);
    EXPECT_EQ(rig.hub.SubscriberCount(), 1);
    EXPECT_EQ(log.CountStartingWith("1 subscriber(s) dropped"), 1u);
    EXPECT_EQ(stalled->WriteCalls(), 2);  // the ack, then n1; dropped before n2
}

// --- The accept loop --------------------------------------------------------

TEST(IpcServerAcceptLoop, AFailureIsLoggedOncePerStreakAndRetriedAfterThePause) {
    // All instances busy lasts as long as their clients do: one line when it
    // begins (and when the failure changes), not one per retry; a client
    // ends the streak.
    IpcLimits limits;
    limits.AcceptRetryPause = 30ms;
    LogCapture log;
    ServerRig rig(limits);
    FakeLoop loop(rig.inbox, Echo);
    const std::string busy = "All pipe instances are busy. (231)";
    for (int i = 0; i < 5; ++i) rig.listener.PushError(busy);
    rig.listener.PushError("Access is denied. (5)");
    rig.listener.PushError("Access is denied. (5)");
    auto first = std::make_shared<MemoryConnection>();
    first->Send("{\"cmd\":\"version\"}\r\n");
    rig.listener.PushConnection(first);
    rig.listener.PushError(busy);
    rig.listener.PushError(busy);
    auto second = std::make_shared<MemoryConnection>();
    second->Send("{\"cmd\":\"version\"}\r\n");
    rig.listener.PushConnection(second);

    StopSource stop;
    std::thread running([&] { rig.server.Run(stop.get_token()); });
    ASSERT_TRUE(WaitUntil([&] { return second->Lines().size() == 1; }));
    EXPECT_EQ(first->Lines(), std::vector<std::string>{R"({"ok":true,"message":"did version"})"});
    stop.request_stop();
    running.join();
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"ipc error: " + busy, "ipc error: Access is denied. (5)",
                                                     "ipc error: " + busy}));
    // Every attempt after a failure waited out the pause.
    const auto calls = rig.listener.Calls();
    ASSERT_GE(calls.size(), 11u);
    for (std::size_t i : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u}) EXPECT_GE(calls[i] - calls[i - 1], 30ms) << i;
}

TEST(IpcServerAcceptLoop, NextClientIsAcceptedWhileEarlierOnesAreServed) {
    ServerRig rig;
    FakeLoop loop(rig.inbox, Echo);
    auto slow = std::make_shared<MemoryConnection>();  // sends its request later
    auto quick = std::make_shared<MemoryConnection>();
    quick->Send("{\"cmd\":\"state\"}\r\n");
    rig.listener.PushConnection(slow);
    rig.listener.PushConnection(quick);
    StopSource stop;
    std::thread running([&] { rig.server.Run(stop.get_token()); });
    ASSERT_TRUE(WaitUntil([&] { return quick->Lines().size() == 1; }));
    EXPECT_EQ(slow->Written(), "");
    slow->Send("{\"cmd\":\"retile\"}\r\n");
    ASSERT_TRUE(WaitUntil([&] { return slow->Lines().size() == 1; }));
    EXPECT_EQ(slow->Lines(), std::vector<std::string>{R"({"ok":true,"message":"did retile"})"});
    stop.request_stop();
    running.join();
}

TEST(IpcServerAcceptLoop, StopEndsEverythingQuietly) {
    // Limits far beyond the test's deadline: only the stop can end the waits.
    IpcLimits limits;
    limits.ReadTimeout = 1h;
    limits.ReplyTimeout = 1h;
    limits.AcceptRetryPause = 1h;
    LogCapture log;
    ServerRig rig(limits);  // no loop: the dispatched command waits
    auto reading = std::make_shared<MemoryConnection>();
    auto waiting = std::make_shared<MemoryConnection>();
    waiting->Send("{\"cmd\":\"state\"}\r\n");
    rig.listener.PushConnection(reading);
    rig.listener.PushConnection(waiting);

    StopSource stop;
    auto running = std::async(std::launch::async, [&] { rig.server.Run(stop.get_token()); });
    ASSERT_TRUE(WaitUntil([&] { return rig.inbox.Count() == 1 && reading->ReadCalls() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return rig.listener.Calls().size() == 3; }));  // waiting for the next client
    stop.request_stop();
    ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
    // The accept loop ends first; the connections' tasks end on the pool
    // once they have seen the stop.
    EXPECT_TRUE(WaitUntil([&] { return reading->CloseCount() == 1 && waiting->CloseCount() == 1; }));
    rig.pool.Close();
    EXPECT_EQ(reading->Written(), "");
    EXPECT_EQ(waiting->Written(), "");
    EXPECT_EQ(reading->CloseCount(), 1);
    EXPECT_EQ(waiting->CloseCount(), 1);
    EXPECT_EQ(rig.listener.Calls().size(), 3u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(IpcServerAcceptLoop, StopDuringThePauseEndsTheLoopWithoutAnotherLine) {
    IpcLimits limits;
    limits.AcceptRetryPause = 1h;
    LogCapture log;
    ServerRig rig(limits);
    rig.listener.PushError("boom");
    StopSource stop;
    auto running = std::async(std::launch::async, [&] { rig.server.Run(stop.get_token()); });
    ASSERT_TRUE(WaitUntil([&] { return log.Lines().size() == 1; }));
    stop.request_stop();
    ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"ipc error: boom"});
    EXPECT_EQ(rig.listener.Calls().size(), 1u);
}

// One pass of the accept loop as the service thread runs it: between
// clients it is ended by window events (the wake signal) and by the next
// tick (`until`). A failure must start one pause that neither ends early: an
// event storm while the pipe is full would otherwise make one listening
// attempt and one "ipc error" line per event.
TEST(IpcServerAcceptOnce, WakesAndDeadlinesKeepThePauseAndTheListeningInstance) {
    using Status = IPipeListener::AcceptResult::Status;
    struct Pass {
        bool raised = false;                          // the wake signal is up when the pass starts
        std::optional<std::chrono::milliseconds> in;  // `until` this far ahead; none: no deadline
        int repeat = 1;
    };
    struct Case {
        const char* name;
        std::chrono::milliseconds pause;
        std::vector<IPipeListener::AcceptResult> script;
        std::vector<Pass> passes;
        std::size_t accepts;   // calls of the listener
        std::size_t failures;  // of them
        std::size_t errors;    // "ipc error" lines
    };
    const IPipeListener::AcceptResult busy{Status::Failed, nullptr, "All pipe instances are busy."};
    const IPipeListener::AcceptResult woken{Status::Woken, nullptr, {}};
    const std::vector<Case> cases = {
        {"a storm of wakes during the pause", 1h, {busy}, {{}, {true, std::nullopt, 200}}, 1, 1, 1},
        {"a deadline before the pause ends", 1h, {busy}, {{}, {false, 20ms, 3}}, 1, 1, 1},
        {"after the pause the pass listens again", 30ms, {busy, busy}, {{}, {}}, 2, 2, 1},
        {"woken: no pause, the instance kept", 1h, {woken, woken}, {{}, {}}, 2, 0, 0},
        {"a deadline that passes while listening", 1h, {}, {{false, 10ms, 3}}, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IpcLimits limits;
        limits.AcceptRetryPause = c.pause;
        LogCapture log;
        ServerRig rig(limits);
        for (const auto& r : c.script) rig.listener.Push(r);
        Signal wake;
        StopSource stop;
        for (const Pass& p : c.passes) {
            for (int i = 0; i < p.repeat; ++i) {
                if (p.raised) {
                    wake.Raise();
                } else {
                    wake.Lower();
                }
                const auto until = p.in ? IpcServer::Clock::now() + *p.in : IpcServer::Clock::time_point::max();
                rig.server.AcceptOnce(stop.get_token(), &wake, until);
            }
        }
        const auto calls = rig.listener.Calls();
        EXPECT_EQ(calls.size(), c.accepts);
        EXPECT_EQ(log.CountStartingWith("ipc error: "), c.errors);
        EXPECT_EQ(log.Lines().size(), c.errors);
        // The attempt after a failure waits out the whole pause.
        for (std::size_t i = 1; i < calls.size() && i <= c.failures; ++i) EXPECT_GE(calls[i] - calls[i - 1], c.pause);
        EXPECT_EQ(rig.listener.Closes(), 0) << "only stop closes the listening instance";
    }
}

TEST(IpcServerAcceptLoop, AFailureReportedAfterStopIsNotLogged) {
    LogCapture log;
    ServerRig rig;
    StopSource stop;
    // Stop comes while the listener waits for a client; the failure that
    // wait then reports is the stop's doing.
    rig.listener.OnAccept([&] { stop.request_stop(); });
    rig.listener.PushError("cancelled midway");
    rig.server.Run(stop.get_token());
    EXPECT_EQ(rig.listener.Calls().size(), 1u);
    EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace Sorvan::Runtime
