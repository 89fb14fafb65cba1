// A program that stops pumping messages: what the daemon asks of its windows
// takes effect only when it pumps again, and meanwhile the windows read as
// before. The daemon's bookkeeping follows what it asked, a window keeps its
// place, and no window is lost, neither while it hangs nor at the end. Every
// case runs in Wine's message order and in Windows'.
#include <gtest/gtest.h>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

using Runtime::Inbox;
using Runtime::ReplySlot;
using Runtime::WmMessage;

std::vector<WindowHandle> Sorted(std::vector<WindowHandle> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A visible window in front and one a crashed instance left hidden (in
// the recovery file), whose program hangs: {the visible one, the hidden one}.
std::pair<WindowHandle, WindowHandle> LeftHiddenByACrash(WmHarness& t) {
    t.desktop.Cloaking = CloakMode::ShowWindow;
    const WindowHandle a = t.desktop.OpenWindow("a.exe", "a");
    const WindowHandle left = t.desktop.OpenWindow("b.exe", "left hidden");
    t.desktop.Window(left).Visible = false;
    t.desktop.RecoveryFile = std::vector<CloakRecord>{CloakRecord{left, std::nullopt, std::nullopt}};
    t.desktop.Freeze(left);
    t.desktop.SetForeground(a);
    return {a, left};
}

struct HungProgram : ::testing::TestWithParam<MessageOrder> {
    WmHarness t;
    HungProgram() { t.desktop.Order = GetParam(); }
    V w;
    void Boot(CloakMode mode, std::vector<std::string> titles = {"a", "b"}) {
        t.desktop.Cloaking = mode;
        w = OpenInLayoutOrder(t.desktop, titles);
        t.desktop.SetForeground(w[0]);
        t.Boot();
        t.log.Clear();
    }
    bool Visible(WindowHandle h) { return t.desktop.Window(h).Visible; }
};


TEST_P(HungProgram, AnAskedShowStaysInTheRecoveryFileUntilItIsSeen) {
    Boot(CloakMode::ShowWindow);
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    t.desktop.Pump();
    ASSERT_FALSE(Visible(w[0]));
    t.desktop.Freeze(w[0]);

    // Its hide was carried out before the hang, but the daemon has not seen
    // that: its show waits behind the hide, owed.
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    EXPECT_TRUE(t.wm().HiddenByUs().empty()) << "the hidden set follows what was asked";
    EXPECT_EQ(Sorted(t.wm().PendingShows()), Sorted(V{w[0], w[1]}));
    EXPECT_EQ(t.wm().OutstandingAsks(w[0]).front(), WindowManager::AskKind::Hide);
    t.TickAfter(250);
    EXPECT_FALSE(Visible(w[0])) << "its program has not pumped yet";
    EXPECT_TRUE(Visible(w[1]));
    EXPECT_EQ(t.wm().PendingShows(), V{w[0]}) << "the other show was seen carried out";
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{w[0]}) << "a crash now must still show it";

    // While it hangs it keeps its place: invisible on a shown workspace, yet
    // not taken for a window its program hid.
    for (int i = 0; i < 12; ++i) t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder(), (V{w[0], w[1]}));
    EXPECT_TRUE(t.log.StartingWith("unmanage").empty());
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{w[0]});

    // Once it answers, its hide is seen and the show goes out.
    t.desktop.Thaw(w[0]);
    t.TickAfter(250);
    EXPECT_EQ(t.wm().OutstandingAsks(w[0]), std::vector<WindowManager::AskKind>{WindowManager::AskKind::Show});
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{w[0]});
    t.TickAfter(250);
    EXPECT_TRUE(Visible(w[0]));
    EXPECT_TRUE(t.wm().PendingShows().empty());
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    EXPECT_EQ(t.TiledOrder(), (V{w[0], w[1]}));
}

TEST_P(HungProgram, HidingAWindowWhoseShowIsPendingKeepsItListedOnce) {
    Boot(CloakMode::ShowWindow);
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    t.desktop.Pump();
    t.desktop.Freeze(w[0]);
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    t.TickAfter(250);
    ASSERT_EQ(t.wm().PendingShows(), V{w[0]});

    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    EXPECT_TRUE(t.wm().PendingShows().empty()) << "the hidden set holds it now";
    EXPECT_EQ(Sorted(t.wm().HiddenByUs()), Sorted(V{w[0], w[1]}));
    EXPECT_EQ(Sorted(t.desktop.RecoveryHandles()), Sorted(V{w[0], w[1]}));

    // On the thaw it carries out the show and the hide in the order asked.
    t.desktop.Thaw(w[0]);
    EXPECT_FALSE(Visible(w[0]));
}

// Its program pumps again and hides the window itself (to the tray, say)
// before the daemon has seen the show: once its thread answers, the show was
// carried out, and the window is not kept in the recovery file for good.
TEST_P(HungProgram, AShowItsProgramUndidLeavesTheRecoveryFile) {
    Boot(CloakMode::ShowWindow);
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    t.desktop.Pump();
    t.desktop.Freeze(w[0]);
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    t.TickAfter(250);
    ASSERT_EQ(t.wm().PendingShows(), V{w[0]});

    t.desktop.Thaw(w[0]);
    t.desktop.Hide(w[0]);
    t.Event(Ev::Hide, w[0]);
    for (int i = 0; i < 24; ++i) t.TickAfter(250);
    EXPECT_TRUE(t.wm().PendingShows().empty());
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
}

TEST_P(HungProgram, TheShellsCloakDoesNotWaitForTheProgram) {
    Boot(CloakMode::Service);
    t.desktop.Freeze(w[0]);
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    EXPECT_TRUE(t.desktop.Window(w[0]).Cloaked);
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    EXPECT_FALSE(t.desktop.Window(w[0]).Cloaked);
    EXPECT_TRUE(t.wm().PendingShows().empty());
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
}

TEST_P(HungProgram, AWindowLeftHiddenByACrashIsManagedOnceItsShowIsSeen) {
    const auto [a, left] = LeftHiddenByACrash(t);
    t.Boot();
    EXPECT_EQ(t.TiledOrder(), V{a}) << "not visible yet when the windows were adopted";
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{left}) << "a crash now must still show it";

    t.TickAfter(250);
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{left});
    t.desktop.Thaw(left);
    t.TickAfter(250);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    EXPECT_EQ(t.TiledOrder(), (V{a, left}));
}

TEST_P(HungProgram, TheFitCheckLeavesAHungWindowItsPlace) {
    struct Case {
        const char* what;
        std::int32_t minWidth;
        bool floatedAfterThaw;
    };
    const Case cases[] = {
        {"it shrinks to its cell once it pumps", 0, false},
        {"it cannot shrink: floated once it has acted", 1300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WmHarness h;
        h.desktop.Order = GetParam();
        const WindowHandle a = h.desktop.OpenWindow("a.exe", "a");
        h.desktop.Window(a).MinWidth = c.minWidth;
        h.desktop.SetForeground(a);
        h.Boot();
        h.TickAfter(250);
        ASSERT_EQ(h.desktop.Window(a).Rect, WholeInnerArea);

        // Hung, it is given the left half: it still reads as the whole area,
        // at the corner of its new cell and far wider than it.
        h.desktop.Freeze(a);
        h.desktop.SetForeground(a);
        h.Event(Ev::Show, h.desktop.OpenWindow("b.exe", "b"));
        ASSERT_EQ(h.Managed(a).Applied, BspCellsOfThree[0]);
        for (int i = 0; i < 12; ++i) h.TickAfter(250);
        EXPECT_EQ(h.FloatingOrder(), V{}) << "not floated for not having moved";
        EXPECT_EQ(h.TiledOrder().front(), a);
        EXPECT_TRUE(h.Managed(a).VerifyPending) << "still checked, past the give-up time";

        h.desktop.Thaw(a);
        h.TickAfter(250);
        EXPECT_EQ(h.FloatingOrder(), c.floatedAfterThaw ? V{a} : V{});
        if (!c.floatedAfterThaw) {
            // Watched for the give-up time from when it carried the placement out.
            for (int i = 0; i < 7; ++i) h.TickAfter(250);
            EXPECT_TRUE(h.Managed(a).VerifyPending);
            h.TickAfter(250);
            EXPECT_FALSE(h.Managed(a).VerifyPending);
            EXPECT_EQ(h.FloatingOrder(), V{});
        }
    }
}

TEST_P(HungProgram, AWindowThatActedOnItsPlacementIsStillCheckedAsBefore) {
    // Larger than its cell at the cell's corner, with a thread that answers:
    // floated at the first check, hung program or not elsewhere.
    Boot(CloakMode::ShowWindow, {"a"});
    // Already as large as it can be at its next cell's corner: the placement
    // leaves it where it was, so only the probe of its thread, which answers,
    // tells it from a hung window that has not acted yet.
    t.desktop.Window(w[0]).MinWidth = 1300;
    t.desktop.SetRect(w[0], RectI{8, 8, 1300, 1024});
    t.TickAfter(250);
    ASSERT_EQ(t.FloatingOrder(), V{});
    const WindowHandle b = t.desktop.OpenWindow("b.exe", "b");
    t.desktop.Freeze(b);  // another program hangs; this one is fine
    t.desktop.Window(w[0]).MinWidth = 1300;
    t.desktop.SetForeground(w[0]);
    t.Event(Ev::Show, b);
    t.TickAfter(250);
    EXPECT_EQ(t.FloatingOrder(), V{w[0]});
    EXPECT_EQ(t.TiledOrder(), V{b});
}

// The end of the loop asks every show and then waits, bounded, for the
// shows to be seen; the pipe is closed before that wait.
struct ShutdownWait : ::testing::TestWithParam<MessageOrder> {
    WmHarness t;
    ShutdownWait() { t.desktop.Order = GetParam(); }
    V w;
    Tick loopEndedAt = 0;
    V pendingWhenLoopEnded;

    // "workspace 2" hides both windows; then, as the final clean-up begins
    // to show them again, the program of the first one hangs.
    void RunUntilStop(std::optional<Tick> thawAfter) {
        t.desktop.Cloaking = CloakMode::ShowWindow;
        t.desktop.AskDelay = 0;  // the hides are carried out before the hang
        w = OpenInLayoutOrder(t.desktop, {"a", "b"});
        t.desktop.SetForeground(w[0]);
        int cloakCalls = 0;
        t.desktop.OnCall = [&](std::string_view call) {
            if (call != "SetCloak" || ++cloakCalls != 3) return;
            t.desktop.Freeze(w[0]);
            if (thawAfter) t.desktop.ThawAfter(w[0], *thawAfter);
        };
        Inbox inbox;
        auto sw = std::make_shared<ReplySlot>();
        auto stop = std::make_shared<ReplySlot>();
        inbox.TryWrite(WmMessage::Command(Protocol::CommandRequest{"workspace", std::string("2")}, sw));
        inbox.TryWrite(WmMessage::Command(Protocol::CommandRequest{"stop", std::nullopt}, stop));
        t.Create().Run(inbox, Runtime::StopToken{}, [this] {
            loopEndedAt = t.desktop.Now();
            pendingWhenLoopEnded = t.wm().PendingShows();
        });
        t.desktop.OnCall = nullptr;
        ASSERT_EQ(stop->Wait(std::chrono::milliseconds(0), Runtime::StopToken{}), Ok("stopping"));
        ASSERT_EQ(cloakCalls, 4) << "two hides, two shows";
        // Not one of the shows is seen yet when the pipe closes, before the wait.
        ASSERT_EQ(Sorted(pendingWhenLoopEnded), Sorted(V{w[0], w[1]}));
    }
};

TEST_P(ShutdownWait, EveryWindowIsVisibleOnceTheHungProgramPumpsAgain) {
    RunUntilStop(3000);
    EXPECT_TRUE(t.desktop.Window(w[0]).Visible);
    EXPECT_TRUE(t.desktop.Window(w[1]).Visible);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    // On the in-memory clock: the wait ended at the first poll after the thaw.
    EXPECT_GE(t.desktop.Now() - loopEndedAt, 3000);
    EXPECT_LT(t.desktop.Now() - loopEndedAt, 3100);
    EXPECT_TRUE(t.log.StartingWith("show of").empty());
}

TEST_P(ShutdownWait, AWindowShownDuringTheWaitIsNotTakenOverOrPlaced) {
    const auto [a, left] = LeftHiddenByACrash(t);
    t.desktop.ThawAfter(left, 1000);
    Inbox inbox;
    inbox.TryWrite(WmMessage::Command(Protocol::CommandRequest{"stop", std::nullopt}, std::make_shared<ReplySlot>()));
    t.Create().Run(inbox, Runtime::StopToken{});
    EXPECT_TRUE(t.desktop.Window(left).Visible);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    EXPECT_EQ(t.wm().FindManaged(left), nullptr);
    EXPECT_TRUE(t.desktop.PlacementsOf(left).empty());
}

TEST_P(ShutdownWait, AShowNotSeenWithinTheBoundStaysInTheRecoveryFile) {
    RunUntilStop(std::nullopt);
    EXPECT_FALSE(t.desktop.Window(w[0]).Visible);
    EXPECT_TRUE(t.desktop.Window(w[1]).Visible);
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{w[0]}) << "for the next start to show";
    EXPECT_GE(t.desktop.Now() - loopEndedAt, WindowManager::ShowWaitMs);
    EXPECT_LT(t.desktop.Now() - loopEndedAt, WindowManager::ShowWaitMs + 100);
    EXPECT_EQ(t.log.StartingWith("show of"),
              Lines{"show of " + WmHarness::Hex(w[0]) + " not seen within 5 s — kept in the recovery file"});
    // Once it pumps again, its show still happens.
    t.desktop.Thaw(w[0]);
    EXPECT_TRUE(t.desktop.Window(w[0]).Visible);
}

TEST_P(ShutdownWait, ShowsSeenAtOnceMeanNoWait) {
    t.desktop.Cloaking = CloakMode::ShowWindow;
    t.desktop.AskDelay = 0;
    w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.SetForeground(w[0]);
    std::size_t sleeps = 0;
    t.desktop.OnCall = [&](std::string_view call) { sleeps += call == "Sleep"; };
    Inbox inbox;
    inbox.TryWrite(WmMessage::Command(Protocol::CommandRequest{"workspace", std::string("2")}, std::make_shared<ReplySlot>()));
    inbox.TryWrite(WmMessage::Command(Protocol::CommandRequest{"stop", std::nullopt}, std::make_shared<ReplySlot>()));
    t.Create().Run(inbox, Runtime::StopToken{});
    t.desktop.OnCall = nullptr;
    EXPECT_EQ(sleeps, 0u);
    EXPECT_TRUE(t.desktop.Window(w[0]).Visible);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
}

SORVAN_IN_BOTH_ORDERS(HungProgram);
SORVAN_IN_BOTH_ORDERS(ShutdownWait);

}  // namespace
}  // namespace Sorvan::Testing
