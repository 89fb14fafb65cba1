// The daemon's waits: a signal wakes whoever waits for it, a stop request is
// one, and nothing is lost when the wake-up and the wait race. The races run
// thousands of rounds, here and under Wine (where the waits sleep on the
// system's condition variables); a lost wake-up shows as a round that never
// ends, and the generous deadline only keeps a hang from stalling the suite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "IpcFakes.h"
#include "Sorvan/Runtime/Queues.h"
#include "Sorvan/Runtime/StopWait.h"
#include "Sorvan/Runtime/TaskPool.h"
#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Runtime {
namespace {

using namespace std::chrono_literals;
using Testing::WaitUntil;
using Clock = std::chrono::steady_clock;

constexpr int Rounds = 3000;
constexpr auto RoundDeadline = 20s;

// A little work between setting a round up and waking it, different from
// round to round, so the wake-up lands before, during and after the wait.
void Stagger(int round) {
    for (int i = 0, n = (round * 7) % 23; i < n; ++i) std::this_thread::yield();
}

// Each round: `setUp` on this thread, then `wait` on the racing thread while
// this one staggers and runs `wake`. A round the waiter does not finish in
// time fails the test; `rescue` must then end the wait for good.
void Race(const std::function<void(int)>& setUp, const std::function<void(int)>& wait,
          const std::function<void(int)>& wake, const std::function<void(int)>& rescue) {
    std::atomic<int> started{-1};
    std::atomic<int> finished{-1};
    std::thread waiter([&] {
        for (int r = 0; r < Rounds; ++r) {
            while (started.load() < r) std::this_thread::yield();
            wait(r);
            finished.store(r);
        }
    });
    for (int r = 0; r < Rounds; ++r) {
        setUp(r);
        started.store(r);
        Stagger(r);
        wake(r);
        const auto deadline = Clock::now() + RoundDeadline;
        while (finished.load() < r && Clock::now() < deadline) std::this_thread::yield();
        if (finished.load() < r) {
            ADD_FAILURE() << "round " << r << " was never woken";
            rescue(r);
            // The rest of the rounds run unraced, so the waiter can end.
            while (finished.load() < r) std::this_thread::yield();
        }
    }
    waiter.join();
}

TEST(StopSource, RequestedOnceAndSeenByEveryToken) {
    StopSource source;
    const StopToken a = source.get_token();
    EXPECT_FALSE(a.stop_requested());
    EXPECT_TRUE(a.stop_possible());
    EXPECT_TRUE(source.request_stop());
    EXPECT_FALSE(source.request_stop()) << "only the first request stops it";
    EXPECT_TRUE(a.stop_requested());
    EXPECT_TRUE(source.get_token().stop_requested());
    EXPECT_TRUE(source.stop_requested());

    const StopToken never;
    EXPECT_FALSE(never.stop_possible());
    EXPECT_FALSE(never.stop_requested());
    EXPECT_EQ(never.Wakeups(), nullptr);
}

TEST(WaitUntilOrStop, EndsAtTheDeadlineOnStopOrOnTheSignal) {
    StopSource stop;
    Signal wake;
    EXPECT_TRUE(WaitUntilOrStop(Clock::now() + 5ms, stop.get_token(), &wake)) << "the deadline";
    wake.Raise();
    EXPECT_FALSE(WaitUntilOrStop(Clock::now() + 1h, stop.get_token(), &wake)) << "raised before the wait";
    wake.Lower();
    std::thread raiser([&] { wake.Raise(); });
    EXPECT_FALSE(WaitUntilOrStop(Clock::time_point::max(), stop.get_token(), &wake)) << "raised during the wait";
    raiser.join();
    std::thread stopper([&] { stop.request_stop(); });
    EXPECT_FALSE(WaitUntilOrStop(Clock::time_point::max(), stop.get_token())) << "stopped during the wait";
    stopper.join();
}

TEST(Signal, AWakerIsNotCalledOnceRemoved) {
    struct Counter final : Waker {
        std::atomic<int> calls{0};
        void Wake() noexcept override { ++calls; }
    } counter;
    Signal signal;
    {
        WakeOn on(&signal, counter);
        signal.Raise();
        signal.Raise();  // already raised: its waiters were woken
        EXPECT_EQ(counter.calls.load(), 1);
        signal.Lower();
        signal.Raise();
        EXPECT_EQ(counter.calls.load(), 2);
    }
    signal.Lower();
    signal.Raise();
    EXPECT_EQ(counter.calls.load(), 2);
}

TEST(LostWakeups, AStopReachesAReaderOfAnEmptyQueue) {
    std::unique_ptr<Inbox> queue;
    std::unique_ptr<StopSource> stop;
    std::atomic<int> ended{0};
    Race([&](int) {
             queue = std::make_unique<Inbox>();
             stop = std::make_unique<StopSource>();
         },
         [&](int) {
             if (!queue->Read(stop->get_token())) ++ended;
         },
         [&](int) { stop->request_stop(); }, [&](int) { queue->Complete(); });
    EXPECT_EQ(ended.load(), Rounds);
}

TEST(LostWakeups, WritesAndTheEndReachTheReader) {
    // Odd rounds write an item, even ones complete the queue; the reader
    // sees exactly what was done.
    std::unique_ptr<RawEventQueue> queue;
    std::atomic<int> items{0}, ends{0};
    const StopToken never;
    Race([&](int) { queue = std::make_unique<RawEventQueue>(RawEventQueueCapacity); },
         [&](int) {
             if (queue->Read(never)) ++items;
             else ++ends;
         },
         [&](int r) {
             if (r % 2 == 1) queue->TryWrite(RawWinEvent{0x8002, 0x10010, static_cast<std::uint32_t>(r)});
             else queue->Complete();
         },
         [&](int) { queue->Complete(); });
    EXPECT_EQ(items.load(), Rounds / 2);
    EXPECT_EQ(ends.load(), Rounds - Rounds / 2);
}

TEST(LostWakeups, AReplyOrAStopReachesTheConnectionWaitingForIt) {
    std::shared_ptr<ReplySlot> slot;
    std::unique_ptr<StopSource> stop;
    std::atomic<int> replies{0}, stops{0};
    Race([&](int) {
             slot = std::make_shared<ReplySlot>();
             stop = std::make_unique<StopSource>();
         },
         [&](int) {
             // The time-out is far away: only the reply or the stop ends the wait.
             if (slot->Wait(1h, stop->get_token())) ++replies;
             else ++stops;
         },
         [&](int r) {
             if (r % 3 == 0) {
                 stop->request_stop();
             } else {
                 ASSERT_TRUE(slot->TryClaim());
                 slot->TryComplete(Protocol::CommandReply::Success("r"));
             }
         },
         [&](int) { stop->request_stop(); });
    EXPECT_EQ(stops.load(), (Rounds + 2) / 3);
    EXPECT_EQ(replies.load(), Rounds - (Rounds + 2) / 3);
}

TEST(LostWakeups, ASignalOrAStopEndsAWaitOnBoth) {
    std::unique_ptr<Signal> signal;
    std::unique_ptr<StopSource> stop;
    std::atomic<int> early{0};
    Race([&](int) {
             signal = std::make_unique<Signal>();
             stop = std::make_unique<StopSource>();
         },
         [&](int) {
             if (WaitUntilOrStop(Clock::now() + 1h, stop->get_token(), signal.get())) ++early;
         },
         [&](int r) {
             if (r % 2 == 0) signal->Raise();
             else stop->request_stop();
         },
         [&](int) { stop->request_stop(); });
    EXPECT_EQ(early.load(), 0) << "no wait ran to its deadline";
}

// ---- the task pool ----

TEST(TaskPool, AParkedThreadTakesTheNextTask) {
    // An idle limit no stall of this test can reach: the one thread is parked
    // whenever a task comes.
    std::atomic<int> threadsStarted{0};
    TaskPool pool([&] { ++threadsStarted; }, 1h);
    std::atomic<int> done{0};
    pool.Run([&] { ++done; });
    ASSERT_TRUE(WaitUntil([&] { return done.load() == 1; }));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return pool.Parked() == 1; }));
        pool.Run([&] { ++done; });
        ASSERT_TRUE(WaitUntil([&] { return done.load() == i + 2; }));
    }
    EXPECT_EQ(threadsStarted.load(), 1) << "one task at a time needs one thread";
    EXPECT_EQ(pool.Threads(), 1u);
}

TEST(TaskPool, AThreadIdleForTheLimitEnds) {
    std::atomic<int> threadsStarted{0};
    TaskPool pool([&] { ++threadsStarted; }, 20ms);
    std::atomic<int> done{0};
    pool.Run([&] { ++done; });
    ASSERT_TRUE(WaitUntil([&] { return done.load() == 1; }));
    // With nothing to do the thread ends: an idle pool holds none, and the
    // next task starts a new one.
    ASSERT_TRUE(WaitUntil([&] { return pool.Threads() == 0; }));
    EXPECT_EQ(pool.Parked(), 0u);
    pool.Run([&] { ++done; });
    ASSERT_TRUE(WaitUntil([&] { return done.load() == 2; }));
    EXPECT_EQ(threadsStarted.load(), 2);
}

TEST(TaskPool, TasksThatRunTogetherGetAThreadEach) {
    TaskPool pool;
    StopSource release;
    std::atomic<int> running{0};
    for (int i = 0; i < 5; ++i) {
        pool.Run([&] {
            ++running;
            WaitUntilOrStop(Clock::time_point::max(), release.get_token());
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return running.load() == 5; }));
    EXPECT_EQ(pool.Threads(), 5u);
    release.request_stop();
    pool.Close();  // waits for the five
    EXPECT_EQ(pool.Threads(), 0u);
    EXPECT_THROW(pool.Run([] {}), std::system_error);
}

TEST(TaskPool, CloseWaitsForARunningTask) {
    TaskPool pool;
    std::atomic<bool> began{false}, finished{false};
    pool.Run([&] {
        began = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return began.load(); }));
    pool.Close();
    EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace Sorvan::Runtime
