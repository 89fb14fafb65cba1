// The event hub: every subscriber gets every line in order, at its own pace;
// a failed write, or a backlog past the bound, drops only that subscriber;
// and a stop leaves queued lines unwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Sorvan/Runtime/EventHub.h"
#include "unit/ipc/IpcFakes.h"

namespace Sorvan::Runtime::Testing {
namespace {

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
    stop.request_stop();
    pool.Close();

    EXPECT_EQ(first->Lines(), (std::vector<std::string>{"one"}));
    EXPECT_EQ(first->CloseCount(), 1);
    EXPECT_EQ(second->Lines(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(second->CloseCount(), 0);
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

TEST(EventHub, AStopEndsTheWritesToStalledSubscribersAndLeavesThemAttached) {
    // Seven subscribers that stopped reading: without the stop, each write
    // would wait out its bound, and shutdown waits for the hub. The stop
    // ends the writes in flight; none is dropped, nothing queued is written.
    LogCapture log;
    EventHub hub;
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
    stop.request_stop();
    pool.Close();  // waits for the writing tasks

    for (std::size_t i = 0; i < stalled.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stalled[i]->GivenUpAtStop(), 1) << "ended by the stop, not by its time-out";
        EXPECT_EQ(stalled[i]->WriteCalls(), 1);
        EXPECT_EQ(stalled[i]->CloseCount(), 0) << "attached subscribers end with the process";
    }
    EXPECT_EQ(hub.SubscriberCount(), 7);
    EXPECT_EQ(hub.Backlog(), 0u);
    EXPECT_EQ(log.CountStartingWith("subscriber attached"), 7u);
    EXPECT_EQ(log.Lines().size(), 7u) << "and nothing is logged as dropped";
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
    EXPECT_EQ(rig.hub.Backlog(), lines.size() - 1) << "all but the line being written wait for the slow one";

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
