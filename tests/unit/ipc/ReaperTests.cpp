#include <gtest/gtest.h>

#include <future>

#include "IpcFakes.h"
#include "Sorvan/Runtime/Reaper.h"

namespace Sorvan::Runtime {
namespace {

using namespace std::chrono_literals;
using Testing::WaitUntil;
using TimePoint = std::chrono::steady_clock::time_point;

TEST(Reaper, DueTimesStayOnTheirGrid) {
    const TimePoint t0{10s};
    struct Case {
        std::chrono::milliseconds seen;  // when the tick due at t0 was posted
        std::chrono::milliseconds next;  // the next due time, from t0
    };
    const std::vector<Case> cases = {
        {0ms, 250ms},    // on time
        {40ms, 250ms},   // late: the delay does not add up
        {249ms, 250ms},
        {250ms, 500ms},  // a whole period behind: the missed tick collapses
        {600ms, 750ms},
        {1000ms, 1250ms},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Reaper::NextDue(t0, t0 + c.seen, 250ms), t0 + c.next) << c.seen.count();
    }
}

TEST(Reaper, PostsTicksUntilStopped) {
    Inbox inbox;
    std::stop_source stop;
    auto running = std::async(std::launch::async, [&] { Reaper::Run(inbox, stop.get_token(), 2ms); });
    ASSERT_TRUE(WaitUntil([&] { return inbox.Count() >= 5; }));
    stop.request_stop();
    ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
    while (std::optional<WmMessage> m = inbox.TryRead()) EXPECT_EQ(m->kind, WmMessage::Kind::ReaperTick);
}

TEST(Reaper, StopBeforeTheFirstTickPostsNothing) {
    Inbox inbox;
    std::stop_source stop;
    auto running = std::async(std::launch::async, [&] { Reaper::Run(inbox, stop.get_token()); });
    stop.request_stop();
    ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(inbox.Count(), 0u);
}

}  // namespace
}  // namespace Sorvan::Runtime
