#include <gtest/gtest.h>

#include <vector>

#include "IpcFakes.h"
#include "Sorvan/Runtime/Reaper.h"

namespace Sorvan::Runtime {
namespace {

using namespace std::chrono_literals;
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

TEST(Reaper, PostsOneTickPerDueTimeOnItsGrid) {
    Inbox inbox;
    const TimePoint t0{10s};
    Reaper reaper(inbox, t0, 250ms);
    EXPECT_EQ(reaper.NextTick(), t0 + 250ms);
    struct Step {
        std::chrono::milliseconds at;    // when the ticker runs, from t0
        std::size_t ticks;               // ticks queued by then
        std::chrono::milliseconds next;  // the due time it reports, from t0
    };
    const std::vector<Step> steps = {
        {0ms, 0, 250ms},     // not due yet
        {249ms, 0, 250ms},
        {250ms, 1, 500ms},   // due
        {260ms, 1, 500ms},   // once per due time
        {740ms, 2, 750ms},   // late, still on the grid
        {1600ms, 3, 1750ms}, // far behind: one tick for the missed ones
    };
    for (const Step& s : steps) {
        EXPECT_EQ(reaper.Post(t0 + s.at), t0 + s.next) << s.at.count();
        EXPECT_EQ(inbox.Count(), s.ticks) << s.at.count();
    }
    while (std::optional<WmMessage> m = inbox.TryRead()) EXPECT_EQ(m->kind, WmMessage::Kind::ReaperTick);
}

}  // namespace
}  // namespace Sorvan::Runtime
