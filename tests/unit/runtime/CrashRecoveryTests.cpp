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

const std::string RecoveryPath(MemoryDesktop::RecoveryPath);
const std::string PendingPath(MemoryDesktop::PendingPath);
const std::string SaveFailedLine = "FAILED to save the recovery file " + RecoveryPath + ": " +
                                   std::string(MemoryDesktop::SaveFailure) + " — trying again at every tick";
const std::string SavedAgainLine = "recovery file saved again";
const std::string UnreadableLine = "cannot read the recovery file " + RecoveryPath + ": " +
                                   std::string(MemoryDesktop::ReadFailure) +
                                   " — it is kept as it is and read again at every tick";
const Protocol::CommandReply Unrecorded = Protocol::CommandReply::Failure(
    "cannot save the recovery file " + RecoveryPath + ": " + std::string(MemoryDesktop::SaveFailure) +
    " — no window was hidden");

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

// While the recovery file cannot be written, no command hides a window: a
// kill then would leave it hidden with no file naming it. The command says
// why, and the model, what is visible and the file stay as they were; once
// a save succeeds again the same command hides.
TEST(UnsavedHide, ACommandThatWouldHideWindowsHidesNoneAndSaysWhy) {
    struct Case {
        const char* what;
        std::function<void(WmHarness&, const V&)> arrange;
        std::string cmd;
        std::optional<std::string> arg;
    };
    const std::vector<Case> cases = {
        {"a switch of workspaces", nullptr, "workspace", "2"},
        {"a send", nullptr, "send", "3"},
        {"a monocle", nullptr, "monocle", std::nullopt},
        {"a floating window tiled under a monocle",
         [](WmHarness& t, const V& w) {
             ASSERT_TRUE(t.Command("monocle").Ok);
             t.desktop.SetForeground(w[3]);
         },
         "float", std::nullopt},
    };
    for (CloakMode mode : {CloakMode::Service, CloakMode::ShowWindow}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mode == CloakMode::Service ? ", service" : ", fallback"));
            WmHarness t;
            t.desktop.Cloaking = mode;
            t.config.Rules.insert(t.config.Rules.begin(), FloatRuleForExe("d.exe"));
            const V w = OpenInLayoutOrder(t.desktop, {"a", "b", "c", "d"});
            t.desktop.SetForeground(w[0]);
            t.Boot();
            if (c.arrange) c.arrange(t, w);
            t.desktop.Pump();
            for (int i = 0; i < 2; ++i) t.TickAfter(250);
            const Protocol::StateDto before = t.wm().BuildState();
            const std::optional<std::vector<CloakRecord>> file = t.desktop.RecoveryFile;
            const V hidden = t.wm().HiddenByUs();
            t.desktop.ClearRecords();

            t.desktop.RecoverySaveFailures = -1;
            EXPECT_EQ(t.Command(c.cmd, c.arg), Unrecorded);
            EXPECT_TRUE(t.desktop.CloakCalls.empty()) << "nothing asked to hide";
            t.desktop.Pump();
            for (int i = 0; i < 3; ++i) t.TickAfter(250);
            EXPECT_EQ(t.wm().BuildState(), before) << "the model is as it was";
            EXPECT_EQ(t.wm().HiddenByUs(), hidden);
            EXPECT_EQ(t.desktop.RecoveryFile, file);
            for (WindowHandle h : w) {
                const bool keptHidden = std::find(hidden.begin(), hidden.end(), h) != hidden.end();
                EXPECT_EQ(StillHidden(t.desktop.Window(h)), keptHidden) << WmHarness::Hex(h);
            }

            t.desktop.RecoverySaveFailures = 0;
            t.TickAfter(250);
            EXPECT_TRUE(t.Command(c.cmd, c.arg).Ok) << "hides once the file can be written";
            t.desktop.Pump();
            EXPECT_NE(t.wm().HiddenByUs(), hidden);
            for (WindowHandle h : t.wm().HiddenByUs()) {
                EXPECT_TRUE(StillHidden(t.desktop.Window(h))) << WmHarness::Hex(h);
                const V stored = t.desktop.RecoveryHandles();
                EXPECT_NE(std::find(stored.begin(), stored.end(), h), stored.end()) << WmHarness::Hex(h);
            }
        }
    }
}

// A failed save after shows (nothing needs to be listed first) is said once
// per streak, with the file and the system's words, and made again at every
// tick until it succeeds.
TEST_F(FailingSave, IsLoggedOncePerStreakWithThePathAndTheReasonAndMadeAgainAtEveryTick) {
    Boot();
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    ASSERT_EQ(Stored(), (std::set<WindowHandle>{w[0], w[1], w[2]}));
    t.desktop.RecoverySaveFailures = -1;
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    EXPECT_FALSE(t.desktop.Window(w[0]).Cloaked) << "shown without waiting for the file";
    EXPECT_EQ(Stored(), (std::set<WindowHandle>{w[0], w[1], w[2]})) << "the old file, whole";
    EXPECT_EQ(t.log.Count(SaveFailedLine), 1u);

    const int attempts = t.desktop.RecoverySaves;
    for (int i = 0; i < 3; ++i) t.TickAfter(250);
    EXPECT_EQ(t.desktop.RecoverySaves, attempts + 3) << "one attempt per tick";
    EXPECT_EQ(Unrecorded, t.Command("workspace", "2")) << "no hide meanwhile";
    EXPECT_EQ(t.log.Count(SaveFailedLine), 1u) << "one line per streak";

    t.desktop.RecoverySaveFailures = 0;
    t.TickAfter(250);
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    EXPECT_EQ(t.log.Count(SavedAgainLine), 1u);
    const int settled = t.desktop.RecoverySaves;
    for (int i = 0; i < 3; ++i) t.TickAfter(250);
    EXPECT_EQ(t.desktop.RecoverySaves, settled) << "nothing to save at idle";

    // A second streak is said again.
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    t.desktop.RecoverySaveFailures = -1;
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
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

// A window that keeps showing itself on a hidden workspace is hidden again
// each time; its record is in the file already, so that costs no save.
TEST(RecoveryFileWrites, AReHideOfAWindowTheFileListsAlreadyWritesNothing) {
    WmHarness t;
    t.desktop.Cloaking = CloakMode::ShowWindow;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    t.desktop.Pump();
    t.TickAfter(250);
    t.desktop.ClearRecords();
    for (int turn = 0; turn < 10; ++turn) {
        t.desktop.Show(w[1]);  // its program shows it again
        t.Event(Ev::Show, w[1]);
        for (int i = 0; i < 5; ++i) t.TickAfter(250);
        t.desktop.Pump();
        ASSERT_FALSE(t.desktop.Window(w[1]).Visible) << "hidden again, turn " << turn;
    }
    EXPECT_EQ(t.desktop.CloakCallsOf(w[1]).size(), 10u);
    EXPECT_EQ(t.desktop.RecoverySaves, 0);
    EXPECT_EQ(t.desktop.RecoveryHandles(), w);

    // And a save that is made changes the file.
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    t.desktop.Pump();
    t.TickAfter(250);
    ASSERT_TRUE(t.Command("monocle").Ok);
    ASSERT_TRUE(t.Command("monocle").Ok);
    t.desktop.Pump();
    t.TickAfter(250);
    EXPECT_GT(t.desktop.RecoverySaves, 0);
    EXPECT_EQ(t.desktop.UnchangedSaves, 0);
}

// ---- hidden either way ----

// A daemon without the shell's cloak service hid these with SW_HIDE; the
// next one has the service, whose uncloak alone would leave them invisible.
// The restore shows a window whichever way it was hidden, and only asks the
// ShowWindow way of one that still reads hidden.
TEST(StartupRestore, AWindowIsShownWhicheverWayItWasHidden) {
    struct Case {
        const char* what;
        bool visible, cloaked;
        bool showWindowAsked;
    };
    const Case cases[] = {
        {"hidden by SW_HIDE", false, false, true},
        {"cloaked by the service", true, true, false},
        {"both", false, true, true},
    };
    for (bool hung : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (hung ? ", its program hangs" : ""));
            WmHarness t;
            t.desktop.Cloaking = CloakMode::Service;
            const WindowHandle front = t.desktop.OpenWindow("front.exe", "front");
            WindowSpec spec;
            spec.Exe = "left.exe";
            spec.Title = "left";
            spec.Visible = c.visible;
            spec.Cloaked = c.cloaked;
            const WindowHandle left = t.desktop.Open(spec);
            t.desktop.RecoveryFile = std::vector<CloakRecord>{RecordOf(t.desktop, left)};
            t.desktop.SetForeground(front);
            if (hung) t.desktop.Freeze(left);
            t.Boot();
            EXPECT_FALSE(t.desktop.Window(left).Cloaked);
            EXPECT_EQ(t.wm().PendingShows(), c.showWindowAsked ? V{left} : V{}) << "a ShowWindow show is only asked";
            if (c.showWindowAsked) {
                EXPECT_EQ(t.desktop.RecoveryHandles(), V{left}) << "listed until its show is seen";
                for (int i = 0; i < 4; ++i) t.TickAfter(250);
                EXPECT_EQ(t.desktop.RecoveryHandles(), hung ? V{left} : V{});
                if (hung) t.desktop.Thaw(left);
            }
            t.desktop.Pump();
            EXPECT_TRUE(t.desktop.Window(left).Visible);
            t.TickAfter(250);
            EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
            EXPECT_TRUE(t.wm().LocationOf(left).has_value()) << "taken over once shown";
        }
    }
}

// ---- a recovery file that cannot be read ----

// A scanner or a backup holds the file open without sharing while a new
// daemon starts. An unreadable file is no missing one: it is kept as it is,
// read again at every tick (said once), and its windows are shown once it
// reads. The new daemon's own hides meanwhile go to the pending file beside
// it, and join it then.
struct HeldFile {
    WmHarness t;
    V left;       // hidden by the killed instance, listed in the file
    WindowHandle other = 0;  // open and visible
    void Arrange(CloakMode mode) {
        t.desktop.Cloaking = mode;
        other = t.desktop.OpenWindow("other.exe", "other");
        left = {OpenLeftHidden(t.desktop, "a.exe"), OpenLeftHidden(t.desktop, "b.exe")};
        t.desktop.RecoveryFile = std::vector<CloakRecord>{RecordOf(t.desktop, left[0]), RecordOf(t.desktop, left[1])};
        t.desktop.SetForeground(other);
        t.desktop.RecoveryReadFailures = -1;
    }
};

TEST(UnreadableFile, IsKeptReadAgainAtEveryTickAndItsWindowsShownOnceItReads) {
    for (CloakMode mode : {CloakMode::Service, CloakMode::ShowWindow}) {
        SCOPED_TRACE(mode == CloakMode::Service ? "service" : "fallback");
        HeldFile f;
        f.Arrange(mode);
        const std::optional<std::vector<CloakRecord>> listed = f.t.desktop.RecoveryFile;
        f.t.Boot();
        EXPECT_EQ(f.t.log.Count(UnreadableLine), 1u);
        EXPECT_TRUE(f.t.log.Contains("adopted 1 windows"));
        EXPECT_TRUE(f.t.wm().RecoveryFileUnread());

        // Its own hides are recorded, beside the file.
        ASSERT_TRUE(f.t.Command("workspace", "2").Ok);
        f.t.desktop.Pump();
        EXPECT_TRUE(StillHidden(f.t.desktop.Window(f.other)));
        ASSERT_TRUE(f.t.desktop.PendingFile.has_value());
        EXPECT_EQ(*f.t.desktop.PendingFile, std::vector<CloakRecord>{RecordOf(f.t.desktop, f.other)});
        for (int i = 0; i < 8; ++i) f.t.TickAfter(250);
        EXPECT_EQ(f.t.desktop.RecoveryFile, listed) << "neither replaced nor deleted";
        EXPECT_EQ(f.t.log.Count(UnreadableLine), 1u) << "said once per streak";
        for (WindowHandle h : f.left) EXPECT_TRUE(StillHidden(f.t.desktop.Window(h)));

        f.t.desktop.RecoveryReadFailures = 0;
        f.t.TickAfter(250);
        EXPECT_TRUE(f.t.log.Contains("read the recovery file " + RecoveryPath + " at last"));
        f.t.desktop.Pump();
        for (WindowHandle h : f.left) {
            EXPECT_FALSE(StillHidden(f.t.desktop.Window(h))) << WmHarness::Hex(h);
            EXPECT_TRUE(f.t.log.Contains("restored " + WmHarness::Hex(h) + " cloaked by a previous instance"));
        }
        f.t.TickAfter(250);
        EXPECT_FALSE(f.t.wm().RecoveryFileUnread());
        EXPECT_EQ(f.t.desktop.RecoveryHandles(), V{f.other}) << "one file again, with the daemon's own hide";
        EXPECT_FALSE(f.t.desktop.PendingFile.has_value());
        for (WindowHandle h : f.left) EXPECT_TRUE(f.t.wm().LocationOf(h).has_value()) << "taken over once shown";
    }
}

TEST(UnreadableFile, AKillWhileItCannotBeReadLosesNeitherItsWindowsNorTheNewHides) {
    HeldFile f;
    auto& [t, left, other] = f;
    f.Arrange(CloakMode::ShowWindow);
    t.Boot();
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    t.desktop.Pump();
    ASSERT_TRUE(StillHidden(t.desktop.Window(other)));

    // Killed; the holder lets go; a fresh start.
    t.desktop.RecoveryReadFailures = 0;
    WindowManager next(std::string(WmHarness::Version), false, false, t.config, t.hub, t.desktop.Platform());
    next.Bootstrap();
    t.desktop.Pump();
    for (WindowHandle h : {left[0], left[1], other}) EXPECT_FALSE(StillHidden(t.desktop.Window(h))) << WmHarness::Hex(h);
    next.SettleAsks();
    EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    EXPECT_FALSE(t.desktop.PendingFile.has_value());
}

// At the stop the file is read once more: freed just before, its windows are
// shown then; still held, it stays for the next start, untouched.
TEST(UnreadableFile, AtTheStopItIsReadOnceMoreOrLeftForTheNextStart) {
    for (bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "freed right before the stop" : "held through the stop");
        HeldFile f;
        auto& [t, left, other] = f;
        f.Arrange(CloakMode::Service);
        const std::optional<std::vector<CloakRecord>> listed = t.desktop.RecoveryFile;
        if (freed) {
            t.desktop.OnCall = [&](std::string_view call) {
                // Once the switch has hidden the other window, before any tick.
                if (call == "FocusDesktop") t.desktop.RecoveryReadFailures = 0;
            };
        }
        RunUntilStop(t, {{"workspace", std::string("2")}});
        t.desktop.OnCall = nullptr;
        EXPECT_FALSE(StillHidden(t.desktop.Window(other))) << "its own hides are undone";
        EXPECT_FALSE(t.desktop.PendingFile.has_value());
        for (WindowHandle h : left) EXPECT_EQ(StillHidden(t.desktop.Window(h)), !freed) << WmHarness::Hex(h);
        if (freed) {
            EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
            continue;
        }
        EXPECT_EQ(t.desktop.RecoveryFile, listed) << "what it could not read stays for the next start";
        t.desktop.RecoveryReadFailures = 0;
        WindowManager next(std::string(WmHarness::Version), false, false, t.config, t.hub, t.desktop.Platform());
        next.Bootstrap();
        for (WindowHandle h : left) EXPECT_FALSE(StillHidden(t.desktop.Window(h)));
    }
}

}  // namespace
}  // namespace Sorvan::Testing
