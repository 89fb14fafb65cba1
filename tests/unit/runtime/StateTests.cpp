// The state snapshot, the notification lines and the "ready" announcement.
#include <gtest/gtest.h>

#include "Scenarios.h"
#include "Sorvan.Protocol/ProtocolJson.h"

namespace Sorvan::Testing {
namespace {

using Protocol::StateDto;
using Protocol::WindowDto;

// Walks the optional and pointer layers of a snapshot down to one workspace, both indices
// zero-based, with no checks: the caller must know that the monitor and the workspace exist, which
// the nine-workspace assertion below establishes for monitor 0.
const Protocol::WorkspaceDto& Ws(const StateDto& s, std::size_t monitor, std::size_t ws) {
    return *(*(*s.Monitors)[monitor]->Workspaces)[ws];
}

TEST(State, OneMonitorWithoutWindows) {
    // A fresh harness for each default layout, so nothing adopted or configured under one layout
    // carries into the other.
    for (auto layout : {Core::LayoutKind::Bsp, Core::LayoutKind::Columns}) {
        WmHarness t;
        t.config.DefaultLayout = layout;
        t.Boot();
        const StateDto s = t.wm().BuildState();
        EXPECT_EQ(s.Version, "0.1.6");
        EXPECT_FALSE(s.Paused);
        EXPECT_FALSE(s.DryRun);
        ASSERT_TRUE(s.Monitors && s.Monitors->size() == 1u);
        const Protocol::MonitorDto& m = *(*s.Monitors)[0];
        // The harness's single display: primary, with a 1920x1040 work area at the origin, which
        // is also where every cell in these tests comes from.
        EXPECT_EQ(m.Device, "\\\\.\\DISPLAY1");
        EXPECT_TRUE(m.Primary);
        EXPECT_EQ(m.WorkArea, (Protocol::RectDto{0, 0, 1920, 1040}));
        EXPECT_EQ(m.Active, 0);
        ASSERT_TRUE(m.Workspaces && m.Workspaces->size() == 9u);
        for (const auto& ws : *m.Workspaces) {
            EXPECT_EQ(ws->Layout, layout == Core::LayoutKind::Bsp ? "bsp" : "columns");
            // An empty workspace still reports focus index 0, not a sentinel value.
            EXPECT_EQ(ws->Focused, 0);
            EXPECT_TRUE(ws->Windows && ws->Windows->empty());
            EXPECT_TRUE(ws->Floating && ws->Floating->empty());
        }
    }
}

TEST(State, WindowsReportTheirCellsOrLiveRectanglesAndTheirTitlesNow) {
    WmHarness t;
    t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("calc.exe"));
    const V w = OpenInLayoutOrder(t.desktop, {"editor", "gone"});
    WindowSpec calc;
    calc.Exe = "calc.exe";
    calc.Title = "Calculator";
    calc.Rect = RectI{300, 200, 320, 480};
    const WindowHandle c = t.desktop.Open(calc);
    WindowSpec calc2 = calc;
    // A second calculator built from the same spec, closed below, so that the snapshot has a
    // floating window that no longer exists.
    const WindowHandle goneFloat = t.desktop.Open(calc2);
    t.Boot();
    // The title changes after boot with no event, so the snapshot can only show the new title if
    // it reads titles live when it is built rather than keeping the one seen at adoption.
    t.desktop.Window(w[0]).Title = "report.txt - editor";
    t.desktop.Close(w[1]);
    t.desktop.Close(goneFloat);

    const StateDto s = t.wm().BuildState();
    const Protocol::WorkspaceDto& ws = Ws(s, 0, 0);
    ASSERT_EQ(ws.Windows->size(), 2u);
    EXPECT_EQ(*(*ws.Windows)[0], (WindowDto{w[0], t.desktop.Window(w[0]).Pid, "editor.exe", "report.txt - editor",
                                            Protocol::RectDto{8, 8, 948, 1024}}));
    // The closed tile is still managed, because no event or reaping tick has run, so it keeps its
    // cell. With two tiles the split gives {8,8,948,1024} and {964,8,948,1024}, and its title
    // reads "(gone)".
    EXPECT_EQ(*(*ws.Windows)[1], (WindowDto{w[1], t.desktop.Window(w[1]).Pid, "gone.exe", "(gone)",
                                            Protocol::RectDto{964, 8, 948, 1024}}));
    ASSERT_EQ(ws.Floating->size(), 2u);
    // A floating window that is gone has no live rectangle, so it reports an empty one. It is
    // listed first because it was opened later and sits higher in the Z order, which adoption
    // follows from the top.
    EXPECT_EQ(*(*ws.Floating)[0], (WindowDto{goneFloat, t.desktop.Window(c).Pid, "calc.exe", "(gone)", Protocol::RectDto{}}));
    // A floating window reports its own live rectangle, which is where it was opened, and not a
    // cell.
    EXPECT_EQ(*(*ws.Floating)[1],
              (WindowDto{c, t.desktop.Window(c).Pid, "calc.exe", "Calculator", Protocol::RectDto{300, 200, 320, 480}}));
}

TEST(State, AnUntitledWindowStillExistingReportsAnEmptyTitle) {
    WmHarness t;
    const WindowHandle a = t.desktop.OpenWindow("a.exe", "a");
    t.Boot();
    // The difference from "(gone)": a window that still exists but has no title is reported with
    // an empty title.
    t.desktop.Window(a).Title = "";
    EXPECT_EQ((*Ws(t.wm().BuildState(), 0, 0).Windows)[0]->Title, "");
}

TEST(State, LayoutTextFocusIndexAndWorkArea) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.SetForeground(w[1]);
    t.Boot();
    ASSERT_TRUE(t.Command("monocle").Ok);
    // Trace of the reservation: the expected work area has x 1000 and a width of 1920 − 1000 −
    // 1000 = −80, which is reported as 0. Height stays at 1040.
    ASSERT_TRUE(t.Command("reserve", "0 1000 0 1000 0").Ok);
    WindowManagerProbe::Monitor(t.wm(), 0).Workspaces[2].Layout = Core::LayoutKind::Columns;
    // A monocle handle written directly, which names no managed window, still adds "+monocle". The
    // layout text follows the stored handle alone.
    WindowManagerProbe::Monitor(t.wm(), 0).Workspaces[2].MonocleHwnd = 0x77;
    // An out-of-range focus index on an empty workspace; the snapshot reports it as stored,
    // without clamping it.
    WindowManagerProbe::Monitor(t.wm(), 0).Workspaces[3].FocusIndex = 5;

    const StateDto s = t.wm().BuildState();
    EXPECT_EQ(Ws(s, 0, 0).Layout, "bsp+monocle");
    // The focus is 1 because b was in the foreground at boot.
    EXPECT_EQ(Ws(s, 0, 0).Focused, 1);
    EXPECT_EQ(Ws(s, 0, 1).Layout, "bsp");
    EXPECT_EQ(Ws(s, 0, 2).Layout, "columns+monocle");
    EXPECT_EQ(Ws(s, 0, 3).Focused, 5) << "stored as it is";
    EXPECT_EQ((*s.Monitors)[0]->WorkArea, (Protocol::RectDto{1000, 0, 0, 1040})) << "width floored at 0";
}

TEST(State, WindowsAdoptedWhilePausedHaveNoCellYet) {
    WmHarness t;
    t.paused = true;
    t.desktop.OpenWindow("a.exe", "a");
    t.Boot();
    const StateDto s = t.wm().BuildState();
    EXPECT_TRUE(s.Paused);
    // A paused boot adopts the window but lays nothing out, so no cell has been computed and the
    // rectangle is empty.
    EXPECT_EQ((*Ws(s, 0, 0).Windows)[0]->Rect, Protocol::RectDto{});
}

TEST(Notifications, WithoutSubscribersNothingIsBuiltOrQueued) {
    WmHarness t;
    OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.Boot();
    t.desktop.ClearRecords();
    ASSERT_TRUE(t.Command("layout", "columns").Ok);  // publishes "layout_change"
    ASSERT_TRUE(t.Command("reserve", "0 0 0 0 0").Ok);
    // With no subscriber, the layout change built no snapshot: no window was captured at all.
    EXPECT_EQ(t.desktop.Captures, 0) << "no window was captured for a snapshot";
    // Attaching only now shows that neither command left a line queued for a future subscriber.
    auto late = t.Subscribe();
    t.Tick();  // "ready" for the new subscriber
    EXPECT_EQ(t.EventsOf(late), Lines{"ready"}) << "nothing from before it attached";
}

TEST(Notifications, ALineIsTheProtocolFormOfTheEventAndTheStateAfterTheChange) {
    WmHarness t;
    OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.Boot();
    auto sub = t.Subscribe();
    ASSERT_TRUE(t.Command("layout", "columns").Ok);
    // The expected line is built from a snapshot taken after the command. Equality shows that the
    // published line is the protocol writer's form of the event together with the state after the
    // change.
    Protocol::NotificationDto expected{std::string("layout_change"), t.wm().BuildState()};
    EXPECT_EQ(t.LinesOf(sub), Lines{Protocol::ProtocolJsonContext::Write(expected)});
    EXPECT_EQ(Ws(*expected.State, 0, 0).Layout, "columns");
}

TEST(Notifications, ADroppedSubscriberStopsTheSnapshots) {
    WmHarness t;
    t.desktop.OpenWindow("a.exe", "a");
    t.Boot();
    auto first = t.Subscribe();
    auto second = t.Subscribe();
    first->Disconnect();
    t.log.Clear();
    ASSERT_TRUE(t.Command("layout", "columns").Ok);
    EXPECT_EQ(t.EventsOf(second), Lines{"layout_change"});
    // The first one's failed write is another task's: it may come after the
    // second one has its line.
    EXPECT_TRUE(WaitUntil([&] { return t.log.Contains("1 subscriber(s) dropped"); }));
    // The disconnected subscriber is removed from the hub asynchronously, so the test polls until
    // the count settles at one.
    EXPECT_TRUE(WaitUntil([&] { return t.hub.SubscriberCount() == 1; }));

    second->Disconnect();
    // The second subscriber is gone too, but it is only dropped when this command tries to write
    // its line to it.
    ASSERT_TRUE(t.Command("layout", "bsp").Ok);
    EXPECT_TRUE(WaitUntil([&] { return t.hub.SubscriberCount() == 0; })) << "dropped at the next line";
    t.desktop.ClearRecords();
    ASSERT_TRUE(t.Command("layout", "columns").Ok);
    // Once no subscriber remains, a change captures no window, just as on a daemon that never had
    // subscribers.
    EXPECT_EQ(t.desktop.Captures, 0);
}

TEST(Ready, SubscribersThatAttachBetweenTwoTicksShareOneReady) {
    WmHarness t;
    t.desktop.OpenWindow("a.exe", "a");
    t.Boot();
    auto early = t.Subscribe();
    t.Tick();
    EXPECT_EQ(t.EventsOf(early), Lines{"ready"});
    // A tick with no new attachment since the previous tick sends nothing.
    t.Tick();
    EXPECT_TRUE(t.EventsOf(early).empty()) << "no new subscriber, no ready";

    auto second = t.Subscribe();
    auto third = t.Subscribe();
    t.Tick();
    t.Tick();
    // Two attachments before one tick produce a single "ready", and the earlier subscriber
    // receives it too. A second tick adds nothing.
    EXPECT_EQ(t.EventsOf(early), Lines{"ready"});
    EXPECT_EQ(t.EventsOf(second), Lines{"ready"});
    EXPECT_EQ(t.EventsOf(third), Lines{"ready"});
}

TEST(Ready, AnnouncedWhilePausedAndAtTheEndOfTheBootstrap) {
    WmHarness t;
    t.paused = true;
    auto sub = t.Subscribe();
    // Subscribed before a paused boot: the end of the bootstrap announces "ready" even though
    // nothing is laid out.
    t.Boot();
    EXPECT_EQ(t.EventsOf(sub), Lines{"ready"});
    t.Tick();
    EXPECT_EQ(t.EventsOf(sub), Lines{"ready"}) << "the attachment is announced at the first tick too";
}

}  // namespace
}  // namespace Sorvan::Testing
