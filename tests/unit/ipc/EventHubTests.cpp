// The event hub: every subscriber gets every line in order, at its own pace;
// a failed write, or a backlog past the bound, drops only that subscriber;
// and a stop leaves queued lines unwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Sorvan/Runtime/EventHub.h"
#include "unit/ipc/IpcFakes.h"

namespace Sorvan::Runtime::Testing {
namespace {

// The hub served by a pool until the end of the scope, whatever a failed
// assertion leaves: stop first, so that the subscribers' tasks end.
struct Served {
    explicit Served(EventHub& hub) { hub.Start(pool, stop.get_token()); }
    ~Served() {
        stop.request_stop();
        pool.Close();
    }
    StopSource stop;
    TaskPool pool;
};

TEST(EventHub, LinesReachEverySubscriberInOrderAndAFailedOneIsDropped) {
    LogCapture log;
    EventHub hub;
    auto first = std::make_shared<MemoryConnection>();
    auto second = std::make_shared<MemoryConnection>();
    hub.Attach(first);
    hub.Attach(second);
    EXPECT_EQ(hub.SubscriberCount(), 2);
    EXPECT_EQ(hub.AttachGeneration(), 2);
    EXPECT_EQ(log.CountStartingWith("subscriber attached"), 2u);

    StopSource stop;
    TaskPool pool;
    hub.Start(pool, stop.get_token());
    hub.Post("one");
    ASSERT_TRUE(WaitUntil([&] { return second->Lines().size() == 1; }));
    first->FailWrites("pipe broken");
    hub.Post("two");
    ASSERT_TRUE(WaitUntil([&] { return hub.SubscriberCount() == 1; }));
    hub.Post("three");
    ASSERT_TRUE(WaitUntil([&] { return second->Lines().size() == 3; }));
    EXPECT_EQ(second->CloseCount(), 0);
    stop.request_stop();
    pool.Close();

    EXPECT_EQ(first->Lines(), (std::vector<std::string>{"one"}));
    EXPECT_EQ(first->CloseCount(), 1);
    EXPECT_EQ(second->Lines(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(second->CloseCount(), 1) << "let go at stop, not before";
    EXPECT_EQ(log.CountStartingWith("1 subscriber(s) dropped"), 1u);
    EXPECT_EQ(hub.AttachGeneration(), 2);  // never falls
}

TEST(EventHub, LinesStillQueuedWhenStopIsRequestedAreNotWritten) {
    EventHub hub;
    auto sub = std::make_shared<MemoryConnection>();
    hub.Attach(sub);
    hub.Post("a");
    hub.Post("b");
    StopSource stop;
    stop.request_stop();
    TaskPool pool;
    hub.Start(pool, stop.get_token());
    hub.Post("c");  // too late as well
    pool.Close();
    EXPECT_TRUE(sub->Written().empty());
    EXPECT_EQ(sub->WriteCalls(), 0);
}

TEST(EventHub, AStopEndsTheWritesToStalledSubscribersAfterTheirGraceAndLetsThemGo) {
    // Seven subscribers that stopped reading: without the stop, each write
    // would wait out its bound, and shutdown waits for the hub. The stop
    // gives the writes in flight their grace, then ends them; each
    // subscriber is disconnected, none counted as dropped, nothing queued is
    // written.
    LogCapture log;
    EventHub hub(HubLimits{1h, 50ms});
    std::vector<std::shared_ptr<MemoryConnection>> stalled;
    for (int i = 0; i < 7; ++i) {
        stalled.push_back(std::make_shared<MemoryConnection>());
        stalled.back()->StallWrites();
        hub.Attach(stalled.back());
    }
    StopSource stop;
    TaskPool pool;
    hub.Start(pool, stop.get_token());
    hub.Post("in flight");
    hub.Post("queued");
    ASSERT_TRUE(WaitUntil([&] {
        return std::all_of(stalled.begin(), stalled.end(), [](const auto& s) { return s->WriterWaiting(); });
    }));
    const auto stopped = std::chrono::steady_clock::now();
    stop.request_stop();
    pool.Close();  // waits for the subscribers' tasks
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s) << "ended by the stop, not by the bound";

    for (std::size_t i = 0; i < stalled.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stalled[i]->GivenUpAtStop(), 1);
        EXPECT_EQ(stalled[i]->WriteCalls(), 1);
        EXPECT_EQ(stalled[i]->DisconnectCount(), 1) << "its instance goes with the daemon's guard";
    }
    EXPECT_EQ(hub.SubscriberCount(), 7);
    EXPECT_EQ(hub.Backlog(), 0u);
    EXPECT_EQ(log.CountStartingWith("subscriber attached"), 7u);
    EXPECT_EQ(log.Lines().size(), 7u) << "and nothing is logged as dropped";
}

TEST(EventHub, ASubscriberWhoseClientWentIsDroppedWithoutALineBeingPublished) {
    // An idle desktop publishes nothing; the instance comes back all the same.
    LogCapture log;
    EventHub hub;
    auto gone = std::make_shared<MemoryConnection>();
    auto staying = std::make_shared<MemoryConnection>();
    hub.Attach(gone);
    hub.Attach(staying);
    Served served(hub);
    ASSERT_TRUE(WaitUntil([&] { return gone->AwaitCalls() == 1 && staying->AwaitCalls() == 1; }));
    gone->CloseClientEnd();
    ASSERT_TRUE(WaitUntil([&] { return hub.SubscriberCount() == 1; }));
    EXPECT_EQ(gone->CloseCount(), 1) << "closed before it is counted off";
    EXPECT_EQ(gone->DisconnectCount(), 1);
    EXPECT_EQ(log.CountStartingWith("1 subscriber(s) dropped"), 1u);
    EXPECT_EQ(staying->CloseCount(), 0);
    hub.Post("after");
    ASSERT_TRUE(WaitUntil([&] { return staying->Lines().size() == 1; }));
    EXPECT_EQ(gone->WriteCalls(), 0);
    EXPECT_EQ(hub.AttachGeneration(), 2);
}

TEST(EventHub, EveryLineWaitingGoesInOneWriteOfWholeLines) {
    // A reader that reads as fast as it can takes a burst in a few reads,
    // not one round trip per line.
    EventHub hub;
    auto sub = std::make_shared<MemoryConnection>();
    sub->HoldWrites();
    hub.Attach(sub);
    Served served(hub);
    hub.Post("first");
    ASSERT_TRUE(WaitUntil([&] { return sub->WriterWaiting(); }));
    std::string burst;
    for (int i = 0; i < 40; ++i) {
        hub.Post("line " + std::to_string(i));
        burst += "line " + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(hub.Backlog(), 40u);
    sub->Release();
    ASSERT_TRUE(WaitUntil([&] { return sub->Lines().size() == 41; }));
    EXPECT_EQ(sub->Writes(), (std::vector<std::string>{"first\r\n", burst}));
}

TEST(EventHub, OneWriteTakesAtMostItsBytesAndAlwaysALine) {
    EventHub hub;
    auto sub = std::make_shared<MemoryConnection>();
    sub->HoldWrites();
    hub.Attach(sub);
    Served served(hub);
    hub.Post("first");
    ASSERT_TRUE(WaitUntil([&] { return sub->WriterWaiting(); }));
    const std::string big(EventHub::MaxWriteBytes + 10, 'b');  // alone, past the cap
    const std::string half(EventHub::MaxWriteBytes / 2 - 2, 'h');  // two with their line ends: the cap
    for (const std::string* l : {&big, &half, &half, &half}) hub.Post(*l);
    sub->Release();
    ASSERT_TRUE(WaitUntil([&] { return sub->Lines().size() == 5; }));
    const std::vector<std::string> writes = sub->Writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[1], big + "\r\n");
    EXPECT_EQ(writes[2], half + "\r\n" + half + "\r\n");
    EXPECT_EQ(writes[3], half + "\r\n");
}

TEST(EventHub, AWriteUnderWayIsFinishedBeforeItsSubscriberIsLetGo) {
    // A reader that took part of a line and paused: past the bound, or at
    // stop, the write it began gets its grace, so that when it reads on it
    // gets the whole line, then the end of its stream.
    for (const bool atStop : {false, true}) {
        SCOPED_TRACE(atStop ? "at stop" : "past the bound");
        LogCapture log;
        EventHub hub(HubLimits{atStop ? 1h : 30ms, 10s});
        auto sub = std::make_shared<MemoryConnection>();
        sub->PauseReading();
        hub.Attach(sub);
        Served served(hub);
        hub.Post("{\"event\":\"ready\",\"state\":{}}");
        ASSERT_TRUE(WaitUntil([&] { return sub->WriterWaiting(); }));
        if (atStop) {
            served.stop.request_stop();
        } else {
            std::this_thread::sleep_for(60ms);  // past the bound: the stimulus, not a wait for an event
        }
        EXPECT_EQ(sub->CloseCount(), 0) << "not before the grace is over";
        sub->ResumeReading();
        ASSERT_TRUE(WaitUntil([&] { return sub->CloseCount() == 1; }));
        EXPECT_EQ(sub->Lines(), std::vector<std::string>{"{\"event\":\"ready\",\"state\":{}}"});
        EXPECT_EQ(sub->DisconnectCount(), 1);
        // Past the bound it is a reader that lags: dropped, and said so.
        EXPECT_EQ(log.CountStartingWith("1 subscriber(s) dropped"), atStop ? 0u : 1u);
        EXPECT_EQ(hub.SubscriberCount(), atStop ? 1 : 0);
    }
}

TEST(EventHub, ReservationsKeepOnePipeInstanceForCommands) {
    EventHub hub;
    std::vector<std::shared_ptr<MemoryConnection>> subs;
    for (int i = 0; i < EventHub::MaxSubscribers; ++i) ASSERT_TRUE(hub.Reserve()) << i;
    EXPECT_FALSE(hub.Reserve()) << "all seven places are held";
    hub.Unreserve();
    EXPECT_TRUE(hub.Reserve()) << "a place given back is free again";
    for (int i = 0; i < EventHub::MaxSubscribers; ++i) {
        subs.push_back(std::make_shared<MemoryConnection>());
        hub.Attach(subs.back());  // each takes its reserved place
    }
    EXPECT_FALSE(hub.Reserve());
    Served served(hub);
    subs[3]->CloseClientEnd();
    ASSERT_TRUE(WaitUntil([&] { return hub.SubscriberCount() == EventHub::MaxSubscribers - 1; }));
    EXPECT_TRUE(hub.Reserve()) << "a subscriber that went leaves its place";
    EXPECT_FALSE(hub.Reserve());
}

TEST(EventHub, CloseAllLetsGoOfTheSubscribersNoTaskServes) {
    // Shutdown, after the pool: no instance of the daemon's may outlive its guard.
    EventHub hub;
    auto never = std::make_shared<MemoryConnection>();
    hub.Attach(never);  // the hub never started
    auto served = std::make_shared<MemoryConnection>();
    {
        StopSource stop;
        TaskPool pool;
        EventHub started;
        started.Attach(served);
        started.Start(pool, stop.get_token());
        stop.request_stop();
        pool.Close();
        started.CloseAll();
    }
    EXPECT_EQ(served->DisconnectCount(), 1) << "let go by its task at stop, once";
    EXPECT_EQ(never->CloseCount(), 0);
    hub.CloseAll();
    hub.CloseAll();
    EXPECT_EQ(never->DisconnectCount(), 1);
    EXPECT_EQ(never->CloseCount(), 1);
}

// Subscribers that read at once beside one that has not read its first line
// yet, attached first, so that a hub writing to one after the other would
// keep them waiting behind it.
struct BesideASlowReader {
    BesideASlowReader() {
        slow->HoldWrites();
        hub.Attach(slow);
        for (auto& f : fast) {
            f = std::make_shared<MemoryConnection>();
            hub.Attach(f);
        }
        hub.Start(pool, stop.get_token());
    }
    ~BesideASlowReader() {
        stop.request_stop();
        pool.Close();
    }
    bool FastHave(std::size_t n) const {
        return std::all_of(std::begin(fast), std::end(fast), [&](const auto& f) { return f->Lines().size() == n; });
    }

    LogCapture log;
    EventHub hub;
    std::shared_ptr<MemoryConnection> slow = std::make_shared<MemoryConnection>();
    std::shared_ptr<MemoryConnection> fast[3];
    StopSource stop;
    TaskPool pool;  // last: its tasks use the hub
};

TEST(EventHubBesideASlowReader, TheOthersGetEveryLineInOrderAtOnceAndItCatchesUpAlone) {
    BesideASlowReader rig;
    std::vector<std::string> lines;
    for (int i = 0; i < 50; ++i) lines.push_back(std::to_string(i) + "n");  // clear of a false -Wrestrict
    for (const std::string& l : lines) rig.hub.Post(l);
    ASSERT_TRUE(WaitUntil([&] { return rig.FastHave(lines.size()); })) << "held back by the slow reader";
    for (const auto& f : rig.fast) EXPECT_EQ(f->Lines(), lines);
    EXPECT_TRUE(rig.slow->WriterWaiting());
    EXPECT_EQ(rig.slow->Written(), "");
    EXPECT_LT(rig.hub.Backlog(), lines.size()) << "all but the lines being written wait for the slow one";

    rig.slow->Release();  // it reads now, and gets the same lines in the same order
    ASSERT_TRUE(WaitUntil([&] { return rig.slow->Lines().size() == lines.size(); }));
    EXPECT_EQ(rig.slow->Lines(), lines);
    EXPECT_EQ(rig.hub.SubscriberCount(), 4);
    EXPECT_EQ(rig.hub.Backlog(), 0u);
    EXPECT_EQ(rig.log.Lines().size(), 4u) << "the attachments, and no drop";
}

TEST(EventHubBesideASlowReader, OneThatFallsTooFarBehindIsDroppedAndTheOthersGoOn) {
    // By the number of lines or by their bytes; the line being written does
    // not count.
    struct Case {
        const char* name;
        std::size_t lines;      // posted behind the one in flight, all kept
        std::size_t lineBytes;  // each
    };
    for (const Case& c : {Case{"lines", EventHub::MaxBacklogLines, 10}, Case{"bytes", 2, EventHub::MaxBacklogBytes / 2}}) {
        SCOPED_TRACE(c.name);
        BesideASlowReader rig;
        rig.hub.Post("first");
        ASSERT_TRUE(WaitUntil([&] { return rig.slow->WriterWaiting(); }));
        // One at a time, as the loop publishes: the readers keep up.
        for (std::size_t i = 0; i < c.lines; ++i) {
            rig.hub.Post(std::string(c.lineBytes, 'x'));
            ASSERT_TRUE(WaitUntil([&] { return rig.FastHave(2 + i); })) << i;
        }
        EXPECT_EQ(rig.hub.SubscriberCount(), 4) << "behind by the bound, not beyond it";
        EXPECT_EQ(rig.hub.Backlog(), c.lines);
        EXPECT_EQ(rig.log.Lines().size(), 4u) << "the attachments, and no drop";

        rig.hub.Post("over");  // the slow one has the bound waiting: it goes
        EXPECT_EQ(rig.hub.SubscriberCount(), 3);
        EXPECT_EQ(rig.log.CountStartingWith("1 subscriber(s) dropped"), 1u);
        ASSERT_TRUE(WaitUntil([&] { return rig.FastHave(2 + c.lines); }));
        for (const auto& f : rig.fast) EXPECT_EQ(f->Lines().back(), "over");
        EXPECT_EQ(rig.hub.Backlog(), 0u) << "its lines are let go";

        // Its write in flight completes; then it is closed and written no more.
        EXPECT_EQ(rig.slow->CloseCount(), 0) << "not while a write uses it";
        rig.slow->Release();
        ASSERT_TRUE(WaitUntil([&] { return rig.slow->CloseCount() == 1; }));
        rig.hub.Post("after");
        ASSERT_TRUE(WaitUntil([&] { return rig.FastHave(3 + c.lines); }));
        EXPECT_EQ(rig.slow->Lines(), std::vector<std::string>{"first"});
        EXPECT_EQ(rig.slow->WriteCalls(), 1);
        EXPECT_EQ(rig.slow->CloseCount(), 1);
        EXPECT_EQ(rig.log.CountStartingWith("1 subscriber(s) dropped"), 1u) << "dropped once";
    }
}

}  // namespace
}  // namespace Sorvan::Runtime::Testing
