// A gap or reserve value that leaves a monitor's windows no room loses none
// of them: "gap" and "reserve" take any value, but a window is never
// squeezed to nothing or sent off every display. It stays where it was last
// placed, managed, and is tiled again once the value leaves room.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

const std::string NoRoomTail = " — they stay where they are until the gap or reserve leaves room";

std::string NoRoomLine(std::size_t unplaced, std::size_t count, const RectI& inner) {
    return "monitor 0: no room to tile " + std::to_string(unplaced) + " of " + std::to_string(count) +
           " windows (inner area " + inner.ToString() + ")" + NoRoomTail;
}

bool OnTheDisplay(const RectI& r) {
    return r.W > 0 && r.H > 0 && r.X < 1920 && r.Y < 1080 && r.X + r.W > 0 && r.Y + r.H > 0;
}

struct Tiled3 {
    WmHarness t;
    V w;
    void Boot() {
        w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
        t.desktop.SetForeground(w[0]);
        t.Boot();
        t.desktop.Pump();
        t.TickAfter(250);
        ASSERT_EQ(t.Cells(), BspCellsOfThree);
        t.log.Clear();
        t.desktop.ClearRecords();
    }
    std::vector<RectI> Rects() {
        std::vector<RectI> out;
        for (WindowHandle h : w) out.push_back(t.desktop.Window(h).Rect);
        return out;
    }
    std::size_t NoRoomLines() { return t.log.StartingWith("monitor 0: no room to tile").size(); }
    void Settle() {
        t.desktop.Pump();
        for (int i = 0; i < 8; ++i) t.TickAfter(250);
    }
};

TEST(NoRoom, TheWindowsStayWhereTheyAreManagedAndAreTiledAgainOnceThereIsRoom) {
    struct Case {
        const char* what;
        std::function<void(WmHarness&)> squeeze;
        std::function<void(WmHarness&)> mend;
        std::vector<bool> kept;  // per window: its cell has no room
        std::string line;
    };
    const auto reload = [](WmHarness& t, std::int32_t gap) {
        t.desktop.ConfigOnDisk.Gap = gap;
        ASSERT_EQ(t.Command("reload"), Ok("reloaded (3 windows)"));
    };
    const std::vector<Case> cases = {
        {"a gap larger than the monitor", [&](WmHarness& t) { reload(t, 100000); }, [&](WmHarness& t) { reload(t, 8); },
         {true, true, true}, NoRoomLine(3, 3, RectI{100000, 100000, 0, 0})},
        {"a reserve wider than the monitor",
         [](WmHarness& t) { ASSERT_TRUE(t.Command("reserve", "0 1000 0 1000 0").Ok); },
         [](WmHarness& t) { ASSERT_TRUE(t.Command("reserve", "0 0 0 0 0").Ok); }, {true, true, true},
         NoRoomLine(3, 3, RectI{1008, 8, 0, 1024})},
        // (-4992, 8, 6904, 1024): the first cell lies wholly left of the display.
        {"a reserve that puts a cell off the display",
         [](WmHarness& t) { ASSERT_TRUE(t.Command("reserve", "0 -5000 0 0 0").Ok); },
         [](WmHarness& t) { ASSERT_TRUE(t.Command("reserve", "0 0 0 0 0").Ok); }, {true, false, false},
         NoRoomLine(1, 3, RectI{-4992, 8, 6904, 1024})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tiled3 f;
        f.Boot();
        const std::vector<RectI> before = f.Rects();
        c.squeeze(f.t);
        f.Settle();
        for (std::size_t i = 0; i < f.w.size(); ++i) {
            if (!c.kept[i]) continue;
            EXPECT_EQ(f.t.desktop.Window(f.w[i]).Rect, before[i]) << i << " stays where it was";
            EXPECT_TRUE(f.t.desktop.PlacementsOf(f.w[i]).empty()) << i << " is not placed";
            EXPECT_EQ(f.t.Cells()[i], BspCellsOfThree[i]) << i << " keeps its last cell, which the state shows";
        }
        for (WindowHandle h : f.w) EXPECT_TRUE(OnTheDisplay(f.t.desktop.Window(h).Rect)) << WmHarness::Hex(h);
        EXPECT_EQ(f.t.log.StartingWith("monitor 0: no room to tile"), Lines{c.line});

        // Managed through layouts, a pause and a resume, and a reload.
        ASSERT_TRUE(f.t.Command("retile").Ok);
        ASSERT_TRUE(f.t.Command("pause").Ok);
        ASSERT_EQ(f.t.Command("resume"), Ok("resumed (3 windows)"));
        f.Settle();
        EXPECT_EQ(f.t.TiledOrder(), f.w);
        EXPECT_EQ(f.NoRoomLines(), 1u) << "one line per monitor and streak";

        c.mend(f.t);
        f.Settle();
        EXPECT_EQ(f.t.TiledOrder(), f.w);
        EXPECT_EQ(f.t.Cells(), BspCellsOfThree);
        EXPECT_EQ(f.Rects(), BspCellsOfThree) << "every window at its cell";
        for (WindowHandle h : f.w) EXPECT_TRUE(f.t.desktop.IsWindowVisible(h));

        c.squeeze(f.t);
        EXPECT_EQ(f.NoRoomLines(), 2u) << "a new streak is said again";
    }
}

TEST(NoRoom, AMonocledWindowWithoutRoomStaysWhereItIs) {
    Tiled3 f;
    auto& [t, w] = f;
    f.Boot();
    ASSERT_TRUE(t.Command("monocle").Ok);
    t.desktop.Pump();
    const RectI placed = t.desktop.Window(w[0]).Rect;
    ASSERT_EQ(placed, WholeInnerArea);
    t.desktop.ClearRecords();
    ASSERT_TRUE(t.Command("reserve", "0 0 600 0 600").Ok);
    f.Settle();
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, placed);
    EXPECT_TRUE(t.desktop.Placements.empty());
    EXPECT_EQ(t.log.StartingWith("monitor 0: no room to tile"), Lines{NoRoomLine(1, 1, RectI{8, 608, 1904, 0})});
    ASSERT_TRUE(t.Command("reserve", "0 0 0 0 0").Ok);
    t.desktop.Pump();
    EXPECT_EQ(t.desktop.Window(w[0]).Rect, WholeInnerArea);
    EXPECT_EQ(t.ActiveWs().MonocleHwnd, w[0]);
}

// A reserve leaves a strip 24 pixels high: the tiles are placed there, too
// small for a window to be taken over. The windows stay managed through a
// resync all the same, since the daemon made them that small.
TEST(NoRoom, AWindowALayoutMadeTooSmallToBeTakenOverStaysManagedAcrossAResync) {
    Tiled3 f;
    auto& [t, w] = f;
    f.Boot();
    ASSERT_TRUE(t.Command("reserve", "0 0 0 0 1000").Ok);
    t.desktop.Pump();
    for (WindowHandle h : w) ASSERT_EQ(t.desktop.Window(h).Rect.H, 24);
    ASSERT_TRUE(Win32::Eligibility::SkipReason(t.desktop.Capture(w[0]), false).has_value());
    ASSERT_TRUE(t.Command("pause").Ok);
    EXPECT_EQ(t.Command("resume"), Ok("resumed (3 windows)"));
    t.desktop.ConfigOnDisk = t.config;
    EXPECT_EQ(t.Command("reload"), Ok("reloaded (3 windows)"));
    f.Settle();
    EXPECT_EQ(t.TiledOrder(), w);
    ASSERT_TRUE(t.Command("reserve", "0 0 0 0 0").Ok);
    t.desktop.Pump();
    EXPECT_EQ(f.Rects(), BspCellsOfThree);
}

// After "stop" every window is visible on the display, the ones a hidden
// workspace held included, though the last layout had no room for them.
TEST(NoRoom, AfterAStopEveryWindowIsVisibleOnTheDisplay) {
    for (CloakMode mode : {CloakMode::Service, CloakMode::ShowWindow}) {
        SCOPED_TRACE(mode == CloakMode::Service ? "service" : "fallback");
        WmHarness s;
        s.desktop.Cloaking = mode;
        const V all = OpenInLayoutOrder(s.desktop, {"a", "b", "c", "d"});
        s.desktop.SetForeground(all[0]);
        s.desktop.ConfigOnDisk.Gap = 100000;
        Runtime::Inbox inbox;
        for (Protocol::CommandRequest r : std::vector<Protocol::CommandRequest>{
                 {"send", std::string("2")}, {"reload", std::nullopt}, {"workspace", std::string("2")},
                 {"workspace", std::string("1")}, {"stop", std::nullopt}})
            inbox.TryWrite(Runtime::WmMessage::Command(r, std::make_shared<Runtime::ReplySlot>()));
        s.Create().Run(inbox, Runtime::StopToken{});
        s.desktop.Pump();
        for (WindowHandle h : all) {
            const FakeWindow& fw = s.desktop.Window(h);
            EXPECT_TRUE(fw.Visible && !fw.Cloaked) << WmHarness::Hex(h);
            EXPECT_TRUE(OnTheDisplay(fw.Rect)) << WmHarness::Hex(h) << " at " << fw.Rect.ToString();
        }
    }
}

}  // namespace
}  // namespace Sorvan::Testing
