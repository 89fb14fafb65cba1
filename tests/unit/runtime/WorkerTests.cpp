// The worker for calls that may not return in time: the bound on the wait,
// one call at a time, and a stop that does not wait for a call that hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Sorvan/Runtime/Worker.h"
#include "support/WmHarness.h"

namespace Sorvan::Runtime {
namespace {

using namespace std::chrono_literals;
using Testing::WaitUntil;

// Long enough never to pass on a loaded machine for a call that returns at once.
constexpr auto Ample = 30s;

TEST(Worker, RunsEachCallOnItsOwnThreadBetweenItsStartAndItsEnd) {
    std::thread::id startedOn, calledOn, endedOn;
    Worker worker([&] { startedOn = std::this_thread::get_id(); }, [&] { endedOn = std::this_thread::get_id(); });
    EXPECT_EQ(worker.Run([] {}, Ample), Worker::Outcome::NotRun) << "not started yet";
    ASSERT_TRUE(worker.Start());
    int calls = 0;
    EXPECT_EQ(worker.Run([&] { calledOn = std::this_thread::get_id(); ++calls; }, Ample), Worker::Outcome::Done);
    EXPECT_EQ(worker.Run([&] { ++calls; }, Ample), Worker::Outcome::Done);
    EXPECT_EQ(calls, 2);
    EXPECT_NE(calledOn, std::this_thread::get_id());
    EXPECT_TRUE(worker.Stop(Ample));
    EXPECT_EQ(startedOn, calledOn);
    EXPECT_EQ(endedOn, calledOn);
    EXPECT_EQ(worker.Run([] {}, Ample), Worker::Outcome::NotRun) << "stopped";
    EXPECT_FALSE(worker.Start());
}

// A hung call costs its caller the bound once; nothing waits behind it.
TEST(Worker, ACallPastItsBoundRunsOnAndTheWorkerTakesNoOtherUntilItReturns) {
    Worker worker;
    ASSERT_TRUE(worker.Start());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> returned{false};
    EXPECT_EQ(worker.Run([&, released] {
                  released.wait();
                  returned = true;
              },
                         20ms),
              Worker::Outcome::Late);
    EXPECT_TRUE(worker.Busy());
    bool ranBehind = false;
    EXPECT_EQ(worker.Run([&] { ranBehind = true; }, Ample), Worker::Outcome::NotRun);
    release.set_value();
    ASSERT_TRUE(WaitUntil([&] { return !worker.Busy(); }));
    EXPECT_TRUE(returned);
    EXPECT_EQ(worker.Run([&] { ranBehind = true; }, Ample), Worker::Outcome::Done);
    EXPECT_TRUE(ranBehind) << "the call refused earlier never ran";
    EXPECT_TRUE(worker.Stop(Ample));
}

TEST(Worker, AStopDoesNotWaitPastItsBoundForACallThatHangs) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        Worker worker({}, [ended] { *ended = true; });
        ASSERT_TRUE(worker.Start());
        ASSERT_EQ(worker.Run([released] { released.wait(); }, 20ms), Worker::Outcome::Late);
        EXPECT_FALSE(worker.Stop(20ms));
        EXPECT_EQ(worker.Run([] {}, Ample), Worker::Outcome::NotRun);
    }
    // The thread outlives its Worker and ends once the call returns.
    EXPECT_FALSE(*ended);
    release.set_value();
    EXPECT_TRUE(WaitUntil([&] { return ended->load(); }));
}

}  // namespace
}  // namespace Sorvan::Runtime
