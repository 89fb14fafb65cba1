// The event hub: every subscriber gets every line in order, a failed write
// drops only that subscriber, and a stop leaves queued lines unwritten.
#include <gtest/gtest.h>

#include <memory>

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

TEST(EventHub, AStopEndsAWriteToAStalledSubscriberAndLeavesTheRestAttached) {
    // Seven subscribers that stopped reading: without the stop, each would
    // hold the line for the whole write bound in turn, and shutdown waits
    // for the hub. The stop ends the write in flight; none is dropped, none
    // is written to after it.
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
    ASSERT_TRUE(WaitUntil([&] { return stalled[0]->WriterWaiting(); }));
    stop.request_stop();
    pool.Close();  // waits for the hub's task

    EXPECT_EQ(stalled[0]->GivenUpAtStop(), 1) << "ended by the stop, not by its time-out";
    EXPECT_EQ(stalled[0]->WriteCalls(), 1);
    for (std::size_t i = 1; i < stalled.size(); ++i) EXPECT_EQ(stalled[i]->WriteCalls(), 0) << i;
    for (const auto& s : stalled) EXPECT_EQ(s->CloseCount(), 0) << "attached subscribers end with the process";
    EXPECT_EQ(hub.SubscriberCount(), 7);
    EXPECT_EQ(hub.Queued(), 0u);
    EXPECT_EQ(log.CountStartingWith("subscriber attached"), 7u);
    EXPECT_EQ(log.Lines().size(), 7u) << "and nothing is logged as dropped";
}

}  // namespace
}  // namespace Sorvan::Runtime::Testing
