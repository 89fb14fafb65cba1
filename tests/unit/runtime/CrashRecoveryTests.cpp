// The recovery file is the only record of the windows the daemon hid: it
// names each of them at every instant, start-up included, until its show is
// seen, and no longer than that; a save that fails is said once and made
// again at the next tick.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

using Runtime::Inbox;
using Runtime::ReplySlot;
using Runtime::WmMessage;

const std::string SaveFailedLine = "FAILED to save the recovery file — trying again at every tick";
const std::string SavedAgainLine = "recovery file saved again";

bool StillHidden(const FakeWindow& w) { return w.Exists && (w.Cloaked || !w.Visible); }

CloakRecord RecordOf(MemoryDesktop& d, WindowHandle h) {
    return CloakRecord{h, d.Window(h).Pid, d.Window(h).ClassName};
}

// A window a crashed instance hid: cloaked by the shell's service, or hidden
// by the ShowWindow fallback.
WindowHandle OpenLeftHidden(MemoryDesktop& d, const std::string& exe) {
    WindowSpec spec;
    spec.Exe = exe;
    spec.Title = exe;
    if (d.Cloaking == CloakMode::Service) {
        spec.Cloaked = true;
    } else {
        spec.Visible = false;
    }
    return d.Open(spec);
}

// Runs the loop until a "stop" posted after `before`, as the daemon ends.
void RunUntilStop(WmHarness& t, const std::vector<Protocol::CommandRequest>& before = {}) {
    Inbox inbox;
    for (const auto& request : before) inbox.TryWrite(WmMessage::Command(request, std::make_shared<ReplySlot>()));
    inbox.TryWrite(WmMessage::Command(Protocol::CommandRequest{"stop", std::nullopt}, std::make_shared<ReplySlot>()));
    t.Create().Run(inbox, Runtime::StopToken{});
}

// ---- a kill during the start-up restore ----

// What a kill -9 of the daemon leaves: from the chosen call on, every call the
// daemon makes of the desktop ends the daemon before it has any effect.
struct Killed {};

TEST(StartupKill, AKillBetweenAnyTwoCallsOfTheRestoreLosesNoWindow) {
    for (CloakMode mode : {CloakMode::Service, CloakMode::ShowWindow}) {
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE(std::string(mode == CloakMode::Service ? "service" : "fallback") + ", killed at call " +
                         std::to_string(killAt));
            WmHarness t;
            t.desktop.Cloaking = mode;
            const WindowHandle visible = t.desktop.OpenWindow("front.exe", "front");
            const V hidden{OpenLeftHidden(t.desktop, "a.exe"), OpenLeftHidden(t.desktop, "b.exe"),
                           OpenLeftHidden(t.desktop, "c.exe")};
            // The program of the last one hangs: a show asked of it happens late.
            t.desktop.Freeze(hidden[2]);
            t.desktop.RecoveryFile = std::vector<CloakRecord>{RecordOf(t.desktop, hidden[0]),
                                                              CloakRecord{0x0BADF00D, std::nullopt, std::nullopt},
                                                              RecordOf(t.desktop, hidden[1]),
                                                              RecordOf(t.desktop, hidden[2])};
            t.desktop.SetForeground(visible);

            int calls = 0;
            t.desktop.OnCall = [&](std::string_view) {
                if (++calls >= killAt) throw Killed{};
            };
            bool killed = false;
            try {
                t.Boot();
            } catch (const Killed&) {
                killed = true;
            }
            t.desktop.OnCall = nullptr;

            // The instant of the kill: every window still hidden is named.
            const V stored = t.desktop.RecoveryHandles();
            const std::set<WindowHandle> named(stored.begin(), stored.end());
            for (WindowHandle h : hidden) {
                if (StillHidden(t.desktop.Window(h))) {
                    EXPECT_TRUE(named.count(h)) << WmHarness::Hex(h) << " is hidden and not in the recovery file";
                }
            }

            // The hung program pumps again, and the next start shows the rest.
            t.desktop.Thaw(hidden[2]);
            WindowManager next(std::string(WmHarness::Version), false, false, t.config, t.hub, t.desktop.Platform());
            next.Bootstrap();
            t.desktop.Pump();  // the programs carry out the shows
            for (WindowHandle h : hidden) EXPECT_FALSE(StillHidden(t.desktop.Window(h))) << WmHarness::Hex(h) << " lost";
            if (::testing::Test::HasFailure() || !killed) break;
        }
    }
}

// ---- entries a crash left behind ----

// A window a crashed instance hid that could not be shown at start (the
// shell keeps it cloaked).
struct LeftBehind {
    WmHarness t;
    WindowHandle front = 0;
    WindowHandle stuck = 0;

    void Arrange(CloakMode mode = CloakMode::Service, bool hung = false) {
        t.desktop.Cloaking = mode;
        front = t.desktop.OpenWindow("front.exe", "front");
        stuck = OpenLeftHidden(t.desktop, "stuck.exe");
        t.desktop.Window(stuck).ShowFailures = 1;
        if (hung) t.desktop.Freeze(stuck);
        t.desktop.RecoveryFile = std::vector<CloakRecord>{RecordOf(t.desktop, stuck)};
        t.desktop.SetForeground(front);
    }
    void Boot(CloakMode mode = CloakMode::Service, bool hung = false) {
        Arrange(mode, hung);
        t.Boot();
        ASSERT_EQ(t.desktop.RecoveryHandles(), V{stuck});
        ASSERT_TRUE(StillHidden(t.desktop.Window(stuck)));
    }
    // The shell lets go of its cloak.
    void Uncloak() {
        t.desktop.Window(stuck).Cloaked = false;
        t.desktop.Window(stuck).ShowRefused = false;
    }
};

TEST(LeftBehindByACrash, TakenOverOnceShownItLeavesTheFile) {
    LeftBehind f;
    f.Boot();
    f.Uncloak();
    f.t.Event(Ev::Uncloaked, f.stuck);
    ASSERT_NE(f.t.wm().FindManaged(f.stuck), nullptr);
    EXPECT_FALSE(f.t.desktop.RecoveryFile.has_value());
}

TEST(LeftBehindByACrash, GoneOrBackWithoutATakeOverItLeavesTheFileAtTheNextTick) {
    struct Case {
        const char* what;
        std::function<void(LeftBehind&)> change;
    };
    const std::vector<Case> cases = {
        {"its window is closed", [](LeftBehind& f) { f.t.desktop.Close(f.stuck); }},
        {"it is shown while the daemon is paused",
         [](LeftBehind& f) {
             ASSERT_TRUE(f.t.Command("pause").Ok);
             f.Uncloak();
             f.t.Event(Ev::Uncloaked, f.stuck);
         }},
        {"it is shown and no event says so", [](LeftBehind& f) { f.Uncloak(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeftBehind f;
        f.Boot();
        c.change(f);
        EXPECT_EQ(f.t.desktop.RecoveryHandles(), V{f.stuck}) << "kept until the tick";
        f.t.TickAfter(250);
        EXPECT_FALSE(f.t.desktop.RecoveryFile.has_value());
    }
}

TEST(LeftBehindByACrash, UncloakedButItsShowNotCarriedOutYetItStaysUntilItIsSeen) {
    LeftBehind f;
    f.Boot(CloakMode::ShowWindow, /*hung=*/true);
    f.Uncloak();
    for (int i = 0; i < 8; ++i) f.t.TickAfter(250);
    EXPECT_EQ(f.t.desktop.RecoveryHandles(), V{f.stuck}) << "its program has not shown it yet";
    f.t.desktop.Thaw(f.stuck);
    ASSERT_TRUE(f.t.desktop.Window(f.stuck).Visible);
    f.t.TickAfter(250);
    EXPECT_FALSE(f.t.desktop.RecoveryFile.has_value());
}

TEST(LeftBehindByACrash, StillHiddenItStaysInTheFileForTheNextStart) {
    LeftBehind f;
    f.Boot();
    for (int i = 0; i < 4; ++i) f.t.TickAfter(250);
    EXPECT_EQ(f.t.desktop.RecoveryHandles(), V{f.stuck});
}

TEST(CleanStop, LeavesNoFileUnlessAWindowIsStillHidden) {
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "its window closed after the start, nothing hidden since" : "its window still hidden");
        LeftBehind f;
        f.Arrange();
        // Closed once the restore is over, with no tick before the stop.
        if (closed) {
            f.t.desktop.OnCall = [&f](std::string_view call) {
                if (call == "GetForegroundWindow" && f.t.desktop.Window(f.stuck).Exists) f.t.desktop.Close(f.stuck);
            };
        }
        RunUntilStop(f.t);
        f.t.desktop.OnCall = nullptr;
        ASSERT_FALSE(f.t.wm().IsHiddenByUs(f.stuck));
        if (closed) {
            ASSERT_FALSE(f.t.desktop.Window(f.stuck).Exists);
            EXPECT_FALSE(f.t.desktop.RecoveryFile.has_value());
        } else {
            EXPECT_EQ(f.t.desktop.RecoveryHandles(), V{f.stuck});
        }
    }
}

// ---- a save that fails ----

struct FailingSave : ::testing::Test {
    WmHarness t;
    V w;
    void Boot() {
        w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
        t.desktop.SetForeground(w[0]);
        t.Boot();
        t.log.Clear();
    }
    std::set<WindowHandle> Stored() {
        const V s = t.desktop.RecoveryHandles();
        return {s.begin(), s.end()};
    }
};

TEST_F(FailingSave, IsLoggedOncePerStreakAndMadeAgainAtEveryTickUntilItSucceeds) {
    Boot();
    t.desktop.RecoverySaveFailures = -1;
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    EXPECT_TRUE(t.desktop.Window(w[0]).Cloaked) << "the hiding goes on";
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    EXPECT_EQ(t.log.Count(SaveFailedLine), 1u);

    const int attempts = t.desktop.RecoverySaves;
    for (int i = 0; i < 3; ++i) t.TickAfter(250);
    EXPECT_EQ(t.desktop.RecoverySaves, attempts + 3) << "one attempt per tick";
    EXPECT_EQ(t.log.Count(SaveFailedLine), 1u) << "one line per streak";

    t.desktop.RecoverySaveFailures = 0;
    t.TickAfter(250);
    EXPECT_EQ(Stored(), (std::set<WindowHandle>{w[0], w[1], w[2]}));
    EXPECT_EQ(t.log.Count(SavedAgainLine), 1u);
    const int settled = t.desktop.RecoverySaves;
    for (int i = 0; i < 3; ++i) t.TickAfter(250);
    EXPECT_EQ(t.desktop.RecoverySaves, settled) << "nothing to save at idle";

    // A second streak is said again.
    t.desktop.RecoverySaveFailures = -1;
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    EXPECT_EQ(Stored(), (std::set<WindowHandle>{w[0], w[1], w[2]})) << "the old file, whole";
    EXPECT_EQ(t.log.Count(SaveFailedLine), 2u);
    t.desktop.RecoverySaveFailures = 0;
    t.TickAfter(250);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    EXPECT_EQ(t.log.Count(SavedAgainLine), 2u);
}

TEST_F(FailingSave, TheRewriteAfterTheStartUpRestoreIsMadeAgain) {
    const WindowHandle left = OpenLeftHidden(t.desktop, "left.exe");
    t.desktop.RecoveryFile = std::vector<CloakRecord>{RecordOf(t.desktop, left)};
    t.desktop.RecoverySaveFailures = 1;
    t.Boot();
    ASSERT_FALSE(t.desktop.Window(left).Cloaked);
    EXPECT_EQ(t.desktop.RecoveryHandles(), V{left}) << "the old file stays until the new one replaces it";
    EXPECT_TRUE(t.log.Contains(SaveFailedLine));
    t.TickAfter(250);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
}

TEST_F(FailingSave, AtTheCleanStopTheFileIsMadeOnceMore) {
    w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.desktop.SetForeground(w[0]);
    // One save as "workspace 2" hides the windows, then the clean-up's,
    // which fails.
    int saves = 0;
    t.desktop.OnCall = [&](std::string_view call) {
        if (call == "SaveRecovery" && ++saves == 2) t.desktop.RecoverySaveFailures = 1;
    };
    RunUntilStop(t, {{"workspace", std::string("2")}});
    t.desktop.OnCall = nullptr;
    ASSERT_GE(saves, 3);
    EXPECT_TRUE(t.desktop.Window(w[0]).Visible && !t.desktop.Window(w[0]).Cloaked);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
}

// Each save is flushed to the disk: a switch of workspaces saves once for all
// the windows it hides, before it hides the first one, and once for those it shows.
TEST(RecoveryFileWrites, AWorkspaceSwitchSavesOnceBeforeItHidesAny) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    t.desktop.ClearRecords();
    std::vector<V> listedAtEachHide;
    t.desktop.OnCall = [&](std::string_view call) {
        if (call == "SetCloak") listedAtEachHide.push_back(t.desktop.RecoveryHandles());
    };
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    t.desktop.OnCall = nullptr;
    EXPECT_EQ(t.desktop.RecoverySaves, 1);
    ASSERT_EQ(listedAtEachHide.size(), 3u);
    for (const V& listed : listedAtEachHide) EXPECT_EQ(listed, w);

    t.desktop.ClearRecords();
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    EXPECT_EQ(t.desktop.RecoverySaves, 1);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
}

}  // namespace
}  // namespace Sorvan::Testing
