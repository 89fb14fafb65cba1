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

}  // namespace
}  // namespace Sorvan::Runtime::Testing
