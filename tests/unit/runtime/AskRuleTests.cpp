// The rules for what the daemon asks of other programs' windows, on Windows'
// message order as well as Wine's. On Windows the asks are posted to the
// window's thread and the probe is sent, so a thread answers the probe before
// it takes them; under Wine both go through one ordered channel. Each case
// runs in both orders unless it is about one of them.
#include <gtest/gtest.h>

#include <algorithm>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

using K = WindowManager::AskKind;
using Reading = WindowManager::Reading;

constexpr MessageOrder Orders[] = {MessageOrder::Wine, MessageOrder::Windows};
const char* NameOf(MessageOrder o) { return o == MessageOrder::Wine ? "Wine's order" : "Windows' order"; }

// Windows hidden the ShowWindow way (no cloak service: Wine, or a system
// without the shell's), tiled in the order given; every program has caught
// up and the daemon has seen it.
V BootFallback(WmHarness& t, MessageOrder order, const std::vector<std::string>& titles = {"a", "b"}) {
    t.desktop.Cloaking = CloakMode::ShowWindow;
    t.desktop.Order = order;
    const V w = OpenInLayoutOrder(t.desktop, titles);
    t.desktop.SetForeground(w[0]);
    t.Boot();
    t.desktop.Pump();
    t.TickAfter(250);
    t.log.Clear();
    t.desktop.ClearRecords();
    return w;
}

// "workspace 2", carried out and seen: every window hidden.
void HideAll(WmHarness& t) {
    ASSERT_TRUE(t.Command("workspace", "2").Ok);
    t.desktop.Pump();
    t.TickAfter(250);
}

bool Visible(WmHarness& t, WindowHandle h) { return t.desktop.Window(h).Visible; }

std::size_t Count(const Lines& lines, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// ---- settling: a reading that agrees with the ask, after an answer ----

// A busy program answers probes but gets to the shows only 600 ms later.
// Until it has, the windows read hidden on their shown workspace: they stay
// in the recovery file and tiled, and nothing takes them for windows their
// program hid.
TEST(AskOrders, AShowCountsOnlyOnceTheWindowReadsShown) {
    for (MessageOrder order : Orders) {
        SCOPED_TRACE(NameOf(order));
        WmHarness t;
        const V w = BootFallback(t, order);
        HideAll(t);
        t.desktop.AskDelay = 600;
        ASSERT_TRUE(t.Command("workspace", "1").Ok);
        for (int i = 0; i < 2; ++i) {
            t.TickAfter(250);
            for (WindowHandle h : w) EXPECT_FALSE(Visible(t, h));
            EXPECT_EQ(t.desktop.RecoveryHandles(), w) << "a crash now must still show them";
            EXPECT_EQ(t.TiledOrder(), w);
            for (WindowHandle h : w) EXPECT_FALSE(t.wm().Settled(h, Reading::Shown));
        }
        t.TickAfter(250);  // carried out at 600 ms
        for (WindowHandle h : w) EXPECT_TRUE(Visible(t, h));
        EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
        EXPECT_EQ(t.TiledOrder(), w);
        EXPECT_TRUE(t.log.StartingWith("unmanage").empty());
        EXPECT_TRUE(t.wm().AllSettled());
    }
}

// A thread that answers sent messages but cannot take posted ones (it waits
// inside a SendMessage to a hung program, say) keeps answering while its
// show waits. After a while the show is taken as carried out: it leaves the
// recovery file (the show still runs, crash or not), but its window, which
// reads hidden, is not let go by the reaper or by a hide event until it has
// been seen shown; once the thread takes its posts, it shows in its tile.
TEST(AskOrders, AThreadThatAnswersButTakesNoPostsLosesNoWindow) {
    WmHarness t;
    const V w = BootFallback(t, MessageOrder::Windows);
    HideAll(t);
    t.desktop.StallPosts(w[0]);
    ASSERT_TRUE(t.Command("workspace", "1").Ok);
    for (Tick waited = 0; waited <= WindowManager::TakenAsCarriedOutMs + 500; waited += 250) t.TickAfter(250);
    ASSERT_FALSE(Visible(t, w[0]));
    EXPECT_TRUE(t.wm().PendingShows().empty()) << "taken as carried out";
    EXPECT_FALSE(t.wm().Settled(w[0], Reading::Shown)) << "but not seen shown";
    t.Event(Ev::Hide, w[0]);  // an old hide event of the window
    for (int i = 0; i < 8; ++i) t.TickAfter(250);
    EXPECT_EQ(t.TiledOrder(), w) << "kept in its tile";
    EXPECT_TRUE(t.log.StartingWith("unmanage").empty());

    t.desktop.ResumePosts(w[0]);
    EXPECT_TRUE(Visible(t, w[0]));
    t.TickAfter(250);
    EXPECT_TRUE(t.wm().Settled(w[0], Reading::Shown));
    EXPECT_EQ(t.TiledOrder(), w);
    // Now hidden by its program, it is its program's.
    t.desktop.Hide(w[0]);
    t.Event(Ev::Hide, w[0]);
    EXPECT_EQ(t.TiledOrder(), V{w[1]});
}

// ---- at most one ask of each kind on its way ----

// A hung program through 1000 workspace round trips, 500 retiles and 501
// layout toggles: it holds one hide and one placement; on the thaw it
// carries those out and then the last of each, and ends as the last asked.
TEST(OneAskOfEachKind, AHungProgramHoldsOneAndCarriesOutTheLast) {
    for (MessageOrder order : Orders) {
        SCOPED_TRACE(NameOf(order));
        WmHarness t;
        const V w = BootFallback(t, order, {"a", "b", "c"});
        for (WindowHandle h : w) t.desktop.Freeze(h);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE(t.Command("workspace", "2").Ok);
            ASSERT_TRUE(t.Command("workspace", "1").Ok);
        }
        for (int i = 0; i < 500; ++i) ASSERT_TRUE(t.Command("retile").Ok);
        for (int i = 0; i <= 500; ++i) ASSERT_TRUE(t.Command("layout", i % 2 == 0 ? "columns" : "bsp").Ok);
        for (int i = 0; i < 8; ++i) t.TickAfter(250);
        for (WindowHandle h : w) {
            EXPECT_EQ(t.wm().OutstandingAsks(h), (std::vector<K>{K::Hide, K::Place})) << t.Hex(h);
            EXPECT_EQ(t.desktop.Queued(h), 2u) << t.Hex(h) << ": what its thread has to carry out";
        }
        EXPECT_EQ(t.desktop.RecoveryHandles(), w) << "their shows are owed";

        t.desktop.ClearRecords();
        for (WindowHandle h : w) t.desktop.Thaw(h);
        for (int i = 0; i < 8; ++i) {
            t.desktop.Pump();
            t.TickAfter(250);
        }
        const std::vector<RectI> cells = t.Cells();
        for (std::size_t i = 0; i < w.size(); ++i) {
            EXPECT_TRUE(Visible(t, w[i]));
            EXPECT_EQ(t.desktop.Window(w[i]).Rect, cells[i]);
            EXPECT_EQ(t.desktop.CloakCallsOf(w[i]).size(), 1u) << "the show, once";
            EXPECT_LE(t.desktop.PlacementsOf(w[i]).size(), 1u) << "the last layout, once";
        }
        EXPECT_EQ(t.ActiveWs().Layout, Core::LayoutKind::Columns);
        EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
        EXPECT_TRUE(t.wm().AllSettled());
        EXPECT_TRUE(t.log.StartingWith("unmanage").empty());

        // Pumping again, and having carried out its last asks when the next
        // commands come, it is asked at once: the daemon looks (one probe)
        // before it holds a newer ask back.
        ASSERT_TRUE(t.Command("workspace", "2").Ok);
        t.desktop.Pump();
        t.desktop.ClearRecords();
        ASSERT_TRUE(t.Command("workspace", "1").Ok);
        EXPECT_EQ(t.desktop.CloakCalls.size(), w.size()) << "every show at once";
        t.desktop.Pump();
        ASSERT_TRUE(t.Command("layout", "bsp").Ok);
        EXPECT_EQ(t.desktop.PlacementsOf(w[0]).size(), 2u) << "both placements at once";
        t.desktop.Pump();
        EXPECT_EQ(t.desktop.Window(w[0]).Rect, t.Managed(w[0]).Cell);
    }
}

// ---- refusals ----

// The system refuses to post the show (the thread's queue is full, or on
// demand): it is no ask on its way. It is logged once, tried again at every
// tick, and the window stays in the recovery file and tiled until a show is
// taken and carried out.
TEST(Refusals, ARefusedShowStaysOwedAndIsTriedAgain) {
    struct Case {
        const char* what;
        MessageOrder order;
        bool flood;  // else refusals on demand
    };
    const Case cases[] = {
        {"a queue full of other programs' posts", MessageOrder::Windows, true},
        {"refused on demand, Wine's order", MessageOrder::Wine, false},
        {"refused on demand, Windows' order", MessageOrder::Windows, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WmHarness t;
        const V w = BootFallback(t, c.order);
        HideAll(t);
        if (c.flood) {
            t.desktop.Freeze(w[0]);
            t.desktop.FloodQueue(w[0]);
        } else {
            t.desktop.RefuseAsks(w[0], -1);
        }
        const std::string refused = "the system refused to pass on the show of " + t.Hex(w[0]) + " — trying again at every tick";
        ASSERT_TRUE(t.Command("workspace", "1").Ok);
        EXPECT_EQ(t.log.StartingWith("the system refused"), Lines{refused});
        EXPECT_TRUE(t.wm().OutstandingAsks(w[0]).empty()) << "nothing on its way";
        EXPECT_EQ(t.wm().OutstandingAsks(w[1]).front(), K::Show);
        EXPECT_EQ(t.desktop.RecoveryHandles(), w) << "both shows owed";
        for (int i = 0; i < 8; ++i) t.TickAfter(250);
        EXPECT_EQ(t.log.StartingWith("the system refused"), Lines{refused}) << "once per streak";
        EXPECT_GE(t.desktop.CloakCallsOf(w[0]).size(), 9u) << "tried again at every tick";
        EXPECT_FALSE(Visible(t, w[0]));
        EXPECT_EQ(t.desktop.RecoveryHandles(), V{w[0]});
        EXPECT_EQ(t.TiledOrder(), w) << "not taken for a window its program hid";

        if (c.flood) {
            t.desktop.Thaw(w[0]);
        } else {
            t.desktop.RefuseAsks(w[0], 0);
        }
        t.TickAfter(250);
        t.desktop.Pump();
        t.TickAfter(250);
        EXPECT_TRUE(Visible(t, w[0]));
        EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
        EXPECT_EQ(t.TiledOrder(), w);

        // A new streak is logged again.
        t.desktop.RefuseAsks(w[1], 1);
        ASSERT_TRUE(t.Command("workspace", "2").Ok);
        EXPECT_EQ(Count(t.log.Lines(), "the system refused to pass on the hide of " + t.Hex(w[1])), 1u);
    }
}

// Each kind of ask the system refuses once is tried again at the next tick
// and then carried out; until then the daemon holds its wish.
TEST(Refusals, EachKindOfRefusedAskIsTriedAgainAtTheNextTick) {
    for (MessageOrder order : Orders) {
        SCOPED_TRACE(NameOf(order));
        {
            SCOPED_TRACE("hide");
            WmHarness t;
            const V w = BootFallback(t, order);
            t.desktop.RefuseAsks(w[0], 1);
            ASSERT_TRUE(t.Command("workspace", "2").Ok);
            EXPECT_TRUE(t.wm().IsHiddenByUs(w[0]));
            EXPECT_EQ(t.desktop.RecoveryHandles(), w);
            t.desktop.Pump();
            EXPECT_TRUE(Visible(t, w[0])) << "not hidden yet";
            t.TickAfter(250);
            t.desktop.Pump();
            EXPECT_FALSE(Visible(t, w[0]));
        }
        {
            SCOPED_TRACE("placement");
            WmHarness t;
            const V w = BootFallback(t, order);
            t.desktop.RefuseAsks(w[0], 1);
            ASSERT_TRUE(t.Command("resize", "right 100").Ok);
            EXPECT_EQ(t.log.StartingWith("the system refused"),
                      Lines{"the system refused to pass on the placement of " + t.Hex(w[0]) + " — trying again at every tick"});
            EXPECT_FALSE(t.wm().Settled(w[0], Reading::Place));
            t.TickAfter(250);
            t.desktop.Pump();
            EXPECT_EQ(t.desktop.Window(w[0]).Rect, t.Managed(w[0]).Cell);

            // Refused again, then paused: a paused daemon moves no window.
            t.desktop.RefuseAsks(w[0], 1);
            ASSERT_TRUE(t.Command("resize", "right 100").Ok);
            const RectI before = t.desktop.Window(w[0]).Rect;
            ASSERT_TRUE(t.Command("pause").Ok);
            t.desktop.ClearRecords();
            for (int i = 0; i < 4; ++i) t.TickAfter(250);
            EXPECT_TRUE(t.desktop.PlacementsOf(w[0]).empty());
            EXPECT_EQ(t.desktop.Window(w[0]).Rect, before);
        }
        {
            SCOPED_TRACE("restore");
            WmHarness t;
            const V w = BootFallback(t, order);
            WindowSpec spec;
            spec.Exe = "big.exe";
            spec.Maximized = true;
            const WindowHandle big = t.desktop.Open(spec);
            t.desktop.RefuseAsks(big, 1);
            t.Event(Ev::Show, big);
            EXPECT_TRUE(t.desktop.Restores.empty());
            t.TickAfter(250);
            EXPECT_EQ(t.desktop.Restores, V{big});
            t.desktop.Pump();
            t.TickAfter(250);
            t.desktop.Pump();
            EXPECT_FALSE(t.desktop.Window(big).Maximized);
            EXPECT_EQ(t.desktop.Window(big).Rect, t.Managed(big).Cell);
        }
        {
            SCOPED_TRACE("taskbars");
            WmHarness t;
            t.config.HideTaskbar = true;
            t.desktop.Order = order;
            t.desktop.OpenWindow("a.exe", "a");
            t.desktop.Thread(MemoryDesktop::ShellThread).Refusals = 1;
            t.Boot();
            EXPECT_EQ(t.log.StartingWith("the system refused"),
                      Lines{"the system refused to pass on the hide of the taskbars — trying again at every tick"});
            t.desktop.Pump();
            EXPECT_TRUE(t.desktop.PrimaryTaskbar->Visible);
            t.TickAfter(250);
            t.desktop.Pump();
            EXPECT_FALSE(t.desktop.PrimaryTaskbar->Visible);
            EXPECT_EQ(t.desktop.SetHiddenCalls, (std::vector<bool>{true, true}));
        }
    }
}

// ---- a hang belongs to a thread ----

// Two windows of one program on two threads, the first hung: the second
// carries everything out and is treated as the window it is.
TEST(Threads, AHungThreadHoldsBackNoSiblingOfItsProgram) {
    for (MessageOrder order : Orders) {
        SCOPED_TRACE(NameOf(order));
        WmHarness t;
        t.desktop.Cloaking = CloakMode::ShowWindow;
        t.desktop.Order = order;
        WindowSpec spec;
        spec.Exe = "explorer.exe";
        spec.Title = "folder b";
        const WindowHandle b = t.desktop.Open(spec);
        spec.Title = "folder a";
        spec.Pid = t.desktop.Window(b).Pid;
        const WindowHandle a = t.desktop.Open(spec);
        ASSERT_NE(t.desktop.Window(a).Thread, t.desktop.Window(b).Thread);
        t.desktop.SetForeground(a);
        t.Boot();
        t.desktop.Pump();
        t.TickAfter(250);
        ASSERT_EQ(t.TiledOrder(), (V{a, b}));

        t.desktop.Freeze(a);
        ASSERT_TRUE(t.Command("workspace", "2").Ok);
        t.desktop.Pump();
        ASSERT_TRUE(t.Command("workspace", "1").Ok);
        t.desktop.Pump();
        t.TickAfter(250);
        EXPECT_TRUE(t.wm().AllSettled() || t.wm().OutstandingAsks(b).empty()) << "its asks settle";
        EXPECT_TRUE(t.wm().OutstandingAsks(b).empty());
        EXPECT_EQ(t.desktop.RecoveryHandles(), V{a}) << "only the hung one's show is owed";

        // Too wide for its cell: its fit check runs.
        t.desktop.Window(b).MinWidth = 1300;
        ASSERT_TRUE(t.Command("retile").Ok);
        t.desktop.Pump();
        for (int i = 0; i < 3; ++i) t.TickAfter(250);
        EXPECT_EQ(t.FloatingOrder(), V{b});

        // Its program hides it: its own hide event lets it go.
        t.desktop.Hide(b);
        t.Event(Ev::Hide, b);
        EXPECT_EQ(t.wm().FindManaged(b), nullptr);

        // The stop waits only for the hung one.
        const Tick before = t.desktop.Now();
        t.wm().AwaitPendingShows(WindowManager::ShowWaitMs);
        EXPECT_GE(t.desktop.Now() - before, WindowManager::ShowWaitMs);
        EXPECT_EQ(t.desktop.RecoveryHandles(), V{a});
        EXPECT_EQ(t.log.StartingWith("show of"),
                  Lines{"show of " + t.Hex(a) + " not seen within 5 s — kept in the recovery file"});
    }
}

// Fifty windows of one thread with asks on their way cost one probe a tick;
// so do the taskbars of the shell's one thread.
TEST(Threads, OneProbePerThread) {
    for (MessageOrder order : Orders) {
        SCOPED_TRACE(NameOf(order));
        WmHarness t;
        t.desktop.Cloaking = CloakMode::ShowWindow;
        t.desktop.Order = order;
        t.config.HideTaskbar = true;
        t.desktop.SecondaryTaskbars = {Taskbar{}, Taskbar{}};
        const WindowHandle first = t.desktop.OpenWindow("many.exe", "w0");
        for (int i = 1; i < 50; ++i) t.desktop.OpenBeside(first, std::to_string(i) + "w");  // clear of a false -Wrestrict
        t.Boot();
        t.desktop.Pump();
        ASSERT_EQ(t.wm().ManagedCount(), 50u);
        t.desktop.ClearRecords();
        t.desktop.Probes.clear();
        t.TickAfter(250);
        EXPECT_EQ(t.desktop.Probes.size(), 2u) << "the program's thread and the shell's";
        EXPECT_TRUE(t.wm().AllSettled());

        ASSERT_TRUE(t.Command("layout", "columns").Ok);
        t.desktop.Pump();
        t.desktop.Probes.clear();
        t.TickAfter(250);
        EXPECT_EQ(t.desktop.Probes.size(), 1u);
        EXPECT_TRUE(t.wm().AllSettled());
    }
}

// Ten programs that do not answer: a tick spends at most the bound of silent
// probes; those not reached are probed first at the next tick, so each is
// probed in turn, and each settles soon after it answers again.
TEST(Threads, WhatATickSpendsProbingIsBounded) {
    for (MessageOrder order : Orders) {
        SCOPED_TRACE(NameOf(order));
        WmHarness t;
        t.desktop.Order = order;
        std::vector<std::string> titles;
        for (int i = 0; i < 10; ++i) titles.push_back(std::to_string(i) + "p");  // clear of a false -Wrestrict
        const V w = OpenInLayoutOrder(t.desktop, titles);
        for (WindowHandle h : w) t.desktop.Freeze(h);  // their placements wait
        t.desktop.Probes.clear();
        t.Boot();
        std::vector<V> perTick;
        for (int i = 0; i < 4; ++i) {
            t.desktop.Probes.clear();
            t.TickAfter(250);
            perTick.push_back(t.desktop.Probes);
            EXPECT_EQ(t.desktop.Probes.size(), WindowManager::MaxSilentProbesPerTick) << "tick " << i;
        }
        V probed;
        for (const V& tick : perTick) probed.insert(probed.end(), tick.begin(), tick.end());
        std::sort(probed.begin(), probed.end());
        probed.erase(std::unique(probed.begin(), probed.end()), probed.end());
        EXPECT_EQ(probed.size(), w.size()) << "every one in turn";

        for (WindowHandle h : w) t.desktop.Thaw(h);
        for (int i = 0; i < 4; ++i) t.TickAfter(250);
        EXPECT_TRUE(t.wm().AllSettled());
    }
}

// ---- a placement waits for a restore ----

// A maximized window taken over is restored; its placement goes out once the
// restore is carried out, measured with the frame of a window that is not
// maximized (a maximized one's frame hangs over by its whole border).
TEST(Restores, AMaximizedWindowIsPlacedOnceItsRestoreIsCarriedOut) {
    for (MessageOrder order : Orders) {
        SCOPED_TRACE(NameOf(order));
        WmHarness t;
        t.desktop.Order = order;
        WindowSpec spec;
        spec.Exe = "big.exe";
        spec.Maximized = true;
        spec.Frame = FrameInsets{7, 0, 7, 7};
        const WindowHandle big = t.desktop.Open(spec);
        t.desktop.Window(big).MaximizedFrame = FrameInsets{8, 8, 8, 8};
        t.desktop.SetForeground(big);
        t.Boot();
        EXPECT_EQ(t.wm().OutstandingAsks(big), std::vector<K>{K::Restore});
        EXPECT_TRUE(t.desktop.Placements.empty()) << "not measured while maximized";
        t.desktop.Pump();
        t.TickAfter(250);
        ASSERT_EQ(t.desktop.Placements.size(), 1u);
        EXPECT_EQ(t.desktop.Placements[0].Applied, (RectI{1, 8, 1918, 1031})) << "the inner area, widened by 7, 0, 7, 7";
        t.desktop.Pump();
        EXPECT_EQ(t.desktop.Window(big).Rect, (RectI{1, 8, 1918, 1031}));
    }
}

// ---- the foreground as read ----

// A window the daemon holds hidden may still be in front until its program
// carries out the hide; the commands that act on "the window in front" take
// the one the user sees.
TEST(Foreground, ACommandDoesNotTakeAWindowHeldHiddenForTheOneInFront) {
    for (const char* cmd : {"float", "send"}) {
        for (MessageOrder order : Orders) {
            SCOPED_TRACE(std::string(cmd) + ", " + NameOf(order));
            WmHarness t;
            const V w = BootFallback(t, order, {"a", "b", "c"});
            t.desktop.AskDelay = 300;
            ASSERT_TRUE(t.Command("monocle").Ok);  // on a: b and c are to hide
            t.desktop.SetForeground(w[1]);         // b, brought forward by its program
            ASSERT_TRUE(t.wm().IsHiddenByUs(w[1]));
            if (std::string_view(cmd) == "float") {
                EXPECT_EQ(t.Command("float"), Ok("floating " + t.Hex(w[0])));
                EXPECT_EQ(t.FloatingOrder(), V{w[0]});
            } else {
                EXPECT_EQ(t.Command("send", "2"), Ok("sent " + t.Hex(w[0]) + " to workspace 2"));
                EXPECT_EQ(t.TiledOn(0, 1), V{w[0]});
            }
            EXPECT_EQ(t.TiledOrder(), (V{w[1], w[2]})) << "the one in front stays a tile of its workspace";
        }
    }
}

// ---- a program that shows its window again on a hidden workspace ----

// However far its hide had got (on its way, carried out but not seen, seen),
// and whether or not its show event came, the window is hidden again.
TEST(Reappearing, AWindowShownAgainIsHiddenAgainWhateverItsAsks) {
    enum class Hide { OnItsWay, CarriedOut, Seen };
    struct Case {
        const char* what;
        Hide hide;
        bool event;
    };
    const Case cases[] = {
        {"its hide on its way, with the show event", Hide::OnItsWay, true},
        {"its hide carried out, not seen, with the show event", Hide::CarriedOut, true},
        {"its hide carried out, not seen, no event", Hide::CarriedOut, false},
        {"its hide seen, with the show event", Hide::Seen, true},
        {"its hide seen, no event", Hide::Seen, false},
    };
    for (MessageOrder order : Orders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + NameOf(order));
            WmHarness t;
            const V w = BootFallback(t, order);
            t.desktop.AskDelay = c.hide == Hide::OnItsWay ? 300 : 0;
            ASSERT_TRUE(t.Command("workspace", "2").Ok);
            if (c.hide == Hide::Seen) t.TickAfter(250);
            t.desktop.Advance(c.hide == Hide::OnItsWay ? 100 : 0);
            t.desktop.Show(w[0]);
            if (c.event) t.Event(Ev::Show, w[0]);
            t.desktop.AskDelay = 40;
            for (int i = 0; i < 16; ++i) {
                t.desktop.Pump();
                t.TickAfter(250);
            }
            t.desktop.Pump();
            EXPECT_FALSE(Visible(t, w[0]));
            EXPECT_TRUE(t.wm().IsHiddenByUs(w[0]));
            EXPECT_EQ(t.desktop.RecoveryHandles(), w);
            EXPECT_EQ(t.TiledOn(0, 0), w);
        }
    }
}

// Shown again and brought in front by its program, with no event at all (the
// show's was lost, the focus change's too): it is not hidden from under the
// keys, nor left in front of the other workspace; its own is shown, as the
// focus change would have it.
TEST(Reappearing, AWindowShownAgainInFrontWithoutItsEventsIsFollowed) {
    for (MessageOrder order : Orders) {
        SCOPED_TRACE(NameOf(order));
        WmHarness t;
        const V w = BootFallback(t, order);
        HideAll(t);
        t.TickAfter(2000);  // the focus guard of the switch is over
        t.desktop.Show(w[0]);
        t.desktop.SetForeground(w[0]);
        for (int i = 0; i < 8; ++i) {
            t.desktop.Pump();
            t.TickAfter(250);
        }
        EXPECT_EQ(t.Monitor().ActiveIndex, 0);
        for (WindowHandle h : w) EXPECT_TRUE(Visible(t, h));
        EXPECT_TRUE(t.wm().HiddenByUs().empty());
        EXPECT_FALSE(t.desktop.RecoveryFile.has_value());
    }
}

// A program that shows its window again each time it is hidden costs one
// log line for the streak, and one with the count once it stays hidden.
TEST(Reappearing, AProgramThatKeepsShowingItsWindowIsLoggedOncePerStreak) {
    WmHarness t;
    const V w = BootFallback(t, MessageOrder::Wine);
    HideAll(t);
    int shown = 0;
    for (int i = 0; i < 240 && shown < 20; ++i) {
        if (!Visible(t, w[0])) {
            t.desktop.Show(w[0]);
            t.Event(Ev::Show, w[0]);
            ++shown;
        }
        t.desktop.Pump();
        t.TickAfter(250);
    }
    ASSERT_EQ(shown, 20);
    const std::string first = t.Hex(w[0]) + " reappeared on hidden workspace 1 — re-hiding once it settles";
    EXPECT_EQ(t.log.StartingWith(t.Hex(w[0]) + " reappeared"), Lines{first});
    for (int i = 0; i < 30; ++i) t.TickAfter(250);  // it stays hidden now
    EXPECT_EQ(t.log.StartingWith(t.Hex(w[0]) + " reappeared"),
              (Lines{first, t.Hex(w[0]) + " reappeared 20 times while held hidden"}));
    EXPECT_FALSE(Visible(t, w[0]));

    // A later streak begins with its line again.
    t.desktop.Show(w[0]);
    t.Event(Ev::Show, w[0]);
    EXPECT_EQ(Count(t.log.Lines(), first), 2u);
}

}  // namespace
}  // namespace Sorvan::Testing
