// What a real Windows desktop does that the bench does not: ghost windows,
// refused foregrounds, windows of a higher integrity level, displays of
// another scale, swapped mouse buttons, several taskbars and other appbars,
// a shell whose view service hangs or restarts.
#include <gtest/gtest.h>

#include "Scenarios.h"
#include "support/MemoryShell.h"

namespace Sorvan::Testing {
namespace {

// ---- the shell's view service ----

// Two windows on workspace 1, hidden and shown through the modeled shell.
struct ShellDesk {
    WmHarness t;
    V w;
    ShellDesk() {
        t.desktop.Cloaking = CloakMode::Shell;
        w = OpenInLayoutOrder(t.desktop, {"a", "b"});
        t.desktop.SetForeground(w[0]);
        t.Boot();
    }
    MemoryShell& Shell() { return t.desktop.Shell(); }
    // Every window of workspace 1 on its cell and shown, none hidden by the daemon.
    void ExpectAllBack() {
        t.desktop.Pump();
        for (int i = 0; i < 4; ++i) t.TickAfter(250);
        EXPECT_EQ(t.Monitor().ActiveIndex, 0);
        EXPECT_EQ(t.TiledOrder(), w);
        EXPECT_TRUE(t.wm().HiddenByUs().empty());
        for (WindowHandle h : w) {
            EXPECT_TRUE(t.desktop.Window(h).Visible) << WmHarness::Hex(h);
            EXPECT_FALSE(t.desktop.Window(h).Cloaked) << WmHarness::Hex(h);
        }
        EXPECT_TRUE(t.log.StartingWith("FAILED").empty());
        EXPECT_TRUE(t.log.StartingWith("unmanage").empty());
    }
};

// The old shell's cloaks stay after it restarts, and only the new shell's
// service can lift them: the daemon must fetch it, not give up on them.
TEST(ShellService, WindowsTheOldShellHidAreShownAgainAfterItRestarted) {
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "TaskbarCreated" : "a disconnect error");
        ShellDesk d;
        ASSERT_EQ(d.t.Command("workspace", "2"), Ok("workspace 2"));
        for (WindowHandle h : d.w) ASSERT_TRUE(d.t.desktop.Window(h).Cloaked);
        d.Shell().Restart(announced);
        d.t.log.Clear();
        ASSERT_EQ(d.t.Command("workspace", "1"), Ok("workspace 1"));
        d.ExpectAllBack();
        EXPECT_EQ(d.t.log.Count("cloak: fetched the shell's view service again"), 1u);
        ASSERT_EQ(d.t.Command("workspace", "2"), Ok("workspace 2"));
        for (WindowHandle h : d.w) EXPECT_TRUE(d.t.desktop.Window(h).Cloaked) << "through the new shell";
    }
}

// A hung shell costs the loop one call's bound; the hides meanwhile go
// through ShowWindow, and those windows come back through it once the shell
// answers again, however the service is by then.
TEST(ShellService, WindowsHiddenWhileTheShellHungComeBack) {
    ShellDesk d;
    const int before = d.Shell().Cloaks;
    d.Shell().Hang();
    ASSERT_EQ(d.t.Command("workspace", "2"), Ok("workspace 2"));
    d.t.desktop.Pump();
    for (WindowHandle h : d.w) EXPECT_FALSE(d.t.desktop.Window(h).Visible) << "hidden by the fallback";
    EXPECT_EQ(d.Shell().Cloaks, before) << "one call is late; the other never reached the shell";
    EXPECT_EQ(d.t.log.Count("cloak: the shell's view service did not answer within 200 ms — using ShowWindow "
                            "fallback until it does"),
              1u);
    for (int i = 0; i < 8; ++i) d.t.TickAfter(250);
    d.Shell().Recover();
    EXPECT_EQ(d.t.log.Count("cloak: the shell's view service answers again"), 1u);
    d.t.log.Clear();
    ASSERT_EQ(d.t.Command("workspace", "1"), Ok("workspace 1"));
    d.ExpectAllBack();
}

TEST(ShellService, AViewOfAnotherLayoutMeansTheFallbackForGood) {
    ShellDesk d;
    d.Shell().ViewMismatch = true;
    const int before = d.Shell().Cloaks;
    ASSERT_EQ(d.t.Command("workspace", "2"), Ok("workspace 2"));
    d.t.desktop.Pump();
    for (WindowHandle h : d.w) EXPECT_FALSE(d.t.desktop.Window(h).Visible) << "hidden by the fallback";
    EXPECT_EQ(d.Shell().Cloaks, before + 1) << "its view asked for once";
    EXPECT_EQ(d.t.log.Count("cloak: IApplicationView unavailable (0x80004002) — using ShowWindow fallback"), 1u);
    d.t.log.Clear();
    ASSERT_EQ(d.t.Command("workspace", "1"), Ok("workspace 1"));
    d.ExpectAllBack();
    EXPECT_EQ(d.Shell().Cloaks, before + 1);
}

// ---- ghost windows ----

TEST(Ghosts, TheStandInForAWindowThatStoppedAnsweringIsNeverManaged) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.Boot();
    t.desktop.Freeze(w[0]);
    const WindowHandle ghost = t.desktop.OpenGhost(w[0]);
    t.log.Clear();
    t.desktop.ClearRecords();
    t.Event(Ev::Show, ghost);
    t.desktop.SetForeground(ghost);  // the user clicks it
    t.Event(Ev::Foreground, ghost);
    t.TickAfter(250);
    EXPECT_FALSE(t.wm().LocationOf(ghost));
    EXPECT_EQ(t.TiledOrder(), w);
    EXPECT_TRUE(t.desktop.Placements.empty()) << "nothing is laid out for it";
    EXPECT_TRUE(t.log.StartingWith("manage ").empty());

    // Nor when the daemon builds its state from the desktop again.
    ASSERT_TRUE(t.Command("pause").Ok);
    ASSERT_TRUE(t.Command("resume").Ok);
    EXPECT_FALSE(t.wm().LocationOf(ghost));
    EXPECT_EQ(t.wm().ManagedCount(), 2u);
}

// ---- a refused foreground ----

std::string RefusedText(WindowHandle h) {
    return "the system refused the foreground to " + WmHarness::Hex(h) + " — the focus stays where it was";
}

TEST(RefusedFocus, AFocusCommandWindowsRefusesFailsAndChangesNothing) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"left", "right"});
    const WindowHandle other = OpenOnSecond(t.desktop, "other");
    t.AddSecondMonitor();
    t.desktop.SetForeground(w[0]);
    t.Boot();
    t.desktop.ForegroundRefusals = -1;  // the daemon has not had the user's last input
    EXPECT_EQ(t.Command("focus", "right"), Err(RefusedText(w[1])));
    EXPECT_EQ(t.desktop.Foreground(), w[0]);

    t.desktop.ForegroundRefusals = 0;
    ASSERT_EQ(t.Command("focus", "right"), Ok("focus " + WmHarness::Hex(w[1])));
    t.Event(Ev::Foreground, w[1]);
    // Across displays the focused monitor stays with the keys.
    t.desktop.ForegroundRefusals = -1;
    EXPECT_EQ(t.Command("focus", "right"), Err(RefusedText(other)));
    EXPECT_EQ(t.wm().FocusedMonitor(), 0);
    EXPECT_EQ(t.desktop.Foreground(), w[1]);

    t.desktop.ForegroundRefusals = 0;
    EXPECT_EQ(t.Command("focus", "right"), Ok("focus " + WmHarness::Hex(other) + " (monitor 1)"));
    EXPECT_EQ(t.wm().FocusedMonitor(), 1);
}

// The cloak hides a window without taking the keys from it: after a switch
// the keys must not stay with a window nobody sees.
TEST(RefusedFocus, AfterASwitchARefusalGivesTheKeysToTheDesktop) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    ASSERT_EQ(t.Command("send", "2"), Ok("sent " + WmHarness::Hex(w[0]) + " to workspace 2"));
    t.desktop.SetForeground(w[1]);
    t.Event(Ev::Foreground, w[1]);
    t.desktop.ClearRecords();
    t.log.Clear();

    t.desktop.ForegroundRefusals = 1;  // a refused to the daemon, the desktop not
    ASSERT_EQ(t.Command("workspace", "2"), Ok("workspace 2"));
    EXPECT_EQ(t.desktop.FocusCalls, V{w[0]});
    EXPECT_EQ(t.desktop.FocusDesktopCalls, 1);
    EXPECT_EQ(t.desktop.Foreground(), 0) << "the desktop has the keys, not the hidden b";
    EXPECT_EQ(t.wm().BorderHwnd(), 0);

    // Refused to the desktop as well: said in the log, since the keys may
    // still go to b, hidden now.
    t.desktop.SetForeground(w[0]);
    t.Event(Ev::Foreground, w[0]);
    t.TickAfter(1500);
    t.desktop.ForegroundRefusals = -1;
    t.log.Clear();
    ASSERT_EQ(t.Command("workspace", "1"), Ok("workspace 1"));
    EXPECT_EQ(t.desktop.Foreground(), w[0]);
    EXPECT_EQ(t.log.Count("the system refused the foreground to the desktop — the keys may still go to a window now "
                          "hidden"),
              1u);
}

TEST(RefusedFocus, ARefusalAfterASendGivesTheKeysToTheDesktop) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    t.desktop.ForegroundRefusals = 1;
    ASSERT_EQ(t.Command("send", "2"), Ok("sent " + WmHarness::Hex(w[0]) + " to workspace 2"));
    EXPECT_EQ(t.desktop.FocusCalls, V{w[1]});
    EXPECT_EQ(t.desktop.FocusDesktopCalls, 1);
    EXPECT_EQ(t.desktop.Foreground(), 0);
}

// ---- windows of a higher integrity level ----

WindowHandle OpenElevated(MemoryDesktop& desktop, bool readable = true) {
    WindowSpec spec;
    spec.Exe = "Taskmgr.exe";
    spec.Title = "Task Manager";
    spec.Rect = RectI{300, 200, 900, 700};
    spec.Integrity = Win32::IntegrityLevel::High;
    spec.IntegrityUnreadable = !readable;
    return desktop.Open(spec);
}

std::string NotManagingLine(WindowHandle h) {
    return "not managing " + WmHarness::Hex(h) + " Taskmgr.exe \"Task Manager\" — it runs elevated and sorvand does not";
}

// Placed, it would stay where it is over the other tiles; hidden, it would
// stay visible over every workspace and be fought again every second.
TEST(Elevated, AWindowTheDaemonCannotControlIsLeftAloneWithOneLine) {
    for (CloakMode mode : {CloakMode::Service, CloakMode::ShowWindow}) {
        SCOPED_TRACE(mode == CloakMode::Service ? "service" : "fallback");
        WmHarness t;
        t.desktop.Cloaking = mode;
        const WindowHandle a = t.desktop.OpenWindow("a.exe", "a");
        const WindowHandle admin = OpenElevated(t.desktop);
        t.desktop.SetForeground(admin);
        t.Boot();
        EXPECT_FALSE(t.wm().LocationOf(admin));
        EXPECT_EQ(t.TiledOrder(), V{a});
        EXPECT_EQ(t.log.Count(NotManagingLine(admin)), 1u);

        t.Event(Ev::Show, admin);
        t.Event(Ev::Foreground, admin);
        ASSERT_EQ(t.Command("workspace", "2"), Ok("workspace 2"));
        for (int i = 0; i < 20; ++i) t.TickAfter(250);
        ASSERT_EQ(t.Command("workspace", "1"), Ok("workspace 1"));
        t.TickAfter(250);
        EXPECT_FALSE(t.wm().LocationOf(admin));
        EXPECT_FALSE(t.wm().IsHiddenByUs(admin));
        for (const CloakRecord& r : t.desktop.RecoveryFile.value_or(std::vector<CloakRecord>{}))
            EXPECT_NE(r.Hwnd, admin);
        EXPECT_TRUE(t.desktop.CloakCallsOf(admin).empty());
        EXPECT_TRUE(t.desktop.PlacementsOf(admin).empty());
        EXPECT_TRUE(t.log.StartingWith(WmHarness::Hex(admin) + " reappeared").empty());
        EXPECT_EQ(t.log.Count(NotManagingLine(admin)), 1u) << "one line, not one per event";
        EXPECT_TRUE(t.desktop.Window(admin).Visible);
    }
}

// Who is left alone at once: only a window whose higher level the daemon can
// read, and only by a daemon that is not elevated. Where the levels cannot be
// compared, the first denied ask finds it out.
TEST(Elevated, WhoseWindowsTheDaemonLeavesAlone) {
    struct Case {
        const char* what;
        Win32::ProcessRights daemon;
        std::uint32_t level;
        bool readable;
        bool managed;
        bool controlled;
    };
    using Win32::IntegrityLevel::High;
    using Win32::IntegrityLevel::Medium;
    using Win32::IntegrityLevel::System;
    const Case cases[] = {
        {"elevated window, daemon not", {Medium, false}, High, true, false, false},
        {"a window at system integrity", {Medium, false}, System, true, false, false},
        {"an elevated daemon manages it as any other", {High, true}, High, true, true, true},
        {"an elevated daemon, a system window", {High, true}, System, true, true, true},
        {"a window of the daemon's level", {Medium, false}, Medium, true, true, true},
        {"a level that cannot be read decides nothing", {Medium, false}, High, false, true, false},
        {"the daemon's own level unknown", {std::nullopt, false}, High, true, true, false},
        {"neither level known, the window's no higher", {std::nullopt, false}, Medium, false, true, true},
    };
    for (const Case& c : cases) {
        WmHarness t;
        t.desktop.DaemonRights = c.daemon;
        WindowSpec spec;
        spec.Integrity = c.level;
        spec.IntegrityUnreadable = !c.readable;
        const WindowHandle h = t.desktop.Open(spec);
        t.Boot();
        EXPECT_EQ(t.wm().LocationOf(h).has_value(), c.managed) << c.what;
        EXPECT_EQ(t.log.StartingWith("not managing ").size(), c.managed ? 0u : 1u) << c.what;
        if (!c.managed) continue;
        ASSERT_EQ(t.Command("workspace", "2"), Ok("workspace 2")) << c.what;
        t.TickAfter(250);
        EXPECT_EQ(t.wm().IsHiddenByUs(h), c.controlled) << c.what;
        EXPECT_EQ(t.wm().LocationOf(h).has_value(), c.controlled) << c.what;
        EXPECT_EQ(t.desktop.Window(h).Visible, !c.controlled || t.desktop.Cloaking != CloakMode::ShowWindow) << c.what;
    }
}

// The daemon learns it cannot control a window from the system's answer
// (access denied) when the level could not be read: whichever ask is denied
// first, the window leaves the model at the next tick, with one line.
TEST(Elevated, AWindowWhoseFirstAskIsDeniedIsLeftAlone) {
    struct Case {
        const char* what;
        bool maximized;
        const char* ask;
    };
    const Case cases[] = {
        {"a tiled window's placement", false, "its placement"},
        {"a maximized window's restore", true, "to be restored"},
    };
    for (CloakMode mode : {CloakMode::Service, CloakMode::ShowWindow}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mode == CloakMode::Service ? ", service" : ", fallback"));
            WmHarness t;
            t.desktop.Cloaking = mode;
            const WindowHandle a = t.desktop.OpenWindow("a.exe", "a");
            const WindowHandle admin = OpenElevated(t.desktop, false);
            if (c.maximized) t.desktop.Maximize(admin);
            const RectI where = t.desktop.Window(admin).Rect;
            t.Boot();
            t.TickAfter(250);
            EXPECT_FALSE(t.wm().LocationOf(admin));
            EXPECT_TRUE(t.wm().IsUncontrollable(admin));
            EXPECT_EQ(t.log.Count(WmHarness::Hex(admin) + " refused " + c.ask + " (access denied) — left unmanaged"),
                      1u);
            EXPECT_EQ(t.TiledOrder(), V{a});
            EXPECT_EQ(t.desktop.Window(admin).Rect, where) << "nothing reached it";

            // A switch away and back asks nothing of it and hides nothing.
            ASSERT_EQ(t.Command("workspace", "2"), Ok("workspace 2"));
            for (int i = 0; i < 8; ++i) t.TickAfter(250);
            ASSERT_EQ(t.Command("workspace", "1"), Ok("workspace 1"));
            t.TickAfter(250);
            EXPECT_FALSE(t.wm().IsHiddenByUs(admin));
            EXPECT_TRUE(t.desktop.CloakCallsOf(admin).empty());
            EXPECT_TRUE(t.desktop.Window(admin).Visible);
            EXPECT_EQ(t.log.StartingWith(WmHarness::Hex(admin) + " refused").size(), 1u);
        }
    }
}

// A hide that is denied hid nothing: the window leaves the hidden set and
// the recovery file as well as the model.
TEST(Elevated, AWindowThatRefusesAnAskLeavesTheModelAndTheHiddenSet) {
    for (CloakMode mode : {CloakMode::Service, CloakMode::ShowWindow}) {
        SCOPED_TRACE(mode == CloakMode::Service ? "service" : "fallback");
        WmHarness t;
        t.desktop.Cloaking = mode;
        const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
        t.desktop.SetForeground(w[0]);
        t.Boot();
        t.TickAfter(250);
        // From here the system denies the daemon every ask of the window.
        t.desktop.Window(w[0]).Integrity = Win32::IntegrityLevel::High;
        t.desktop.Window(w[0]).IntegrityUnreadable = true;
        auto sub = t.Subscribe();
        t.log.Clear();

        ASSERT_EQ(t.Command("send", "2"), Ok("sent " + WmHarness::Hex(w[0]) + " to workspace 2"));
        t.TickAfter(250);
        EXPECT_FALSE(t.wm().LocationOf(w[0]));
        EXPECT_FALSE(t.wm().IsHiddenByUs(w[0]));
        EXPECT_TRUE(t.wm().IsUncontrollable(w[0]));
        EXPECT_TRUE(t.desktop.Window(w[0]).Visible);
        for (const CloakRecord& r : t.desktop.RecoveryFile.value_or(std::vector<CloakRecord>{}))
            EXPECT_NE(r.Hwnd, w[0]) << "nothing is left listed as hidden";
        EXPECT_EQ(t.log.Count(WmHarness::Hex(w[0]) + " refused to be hidden (access denied) — left unmanaged"), 1u);
        EXPECT_EQ(t.log.Count("unmanage " + WmHarness::Hex(w[0]) + " (ws 2)"), 1u);
        const Lines events = t.EventsOf(sub);
        EXPECT_EQ(std::count(events.begin(), events.end(), "unmanage"), 1);

        // Its own events no longer take it over, and a second refusal says nothing.
        t.Event(Ev::Show, w[0]);
        t.desktop.SetForeground(w[0]);
        t.Event(Ev::Foreground, w[0]);
        EXPECT_FALSE(t.wm().LocationOf(w[0]));
        t.log.Clear();
        t.wm().ControlDenied(w[0], "its placement");
        EXPECT_TRUE(t.log.Lines().empty());

        // The handle given to another program's window is managed again.
        FakeWindow& reused = t.desktop.Window(w[0]);
        reused.Pid = 999;
        reused.Integrity = Win32::IntegrityLevel::Medium;
        reused.Cloaked = false;
        t.Event(Ev::Show, w[0]);
        EXPECT_TRUE(t.wm().LocationOf(w[0]));
    }
}

// ---- displays of another scale ----

// A laptop's display at 100% and an external one at 150% to its right.
struct TwoScales : ::testing::Test {
    WmHarness t;
    MonitorHandle external = 0;
    static constexpr RectI ExternalBounds{1920, 0, 2560, 1440};
    static constexpr RectI ExternalWork{1920, 0, 2560, 1400};

    void SetUp() override {
        external = t.desktop.AddMonitor("\\\\.\\DISPLAY2", ExternalBounds, ExternalWork, false);
        t.desktop.SetMonitorDpi(external, 144);
    }
    WindowHandle OpenAware(const std::string& title, RectI rect, std::int32_t minWidth = 0) {
        WindowSpec spec;
        spec.Exe = title + ".exe";
        spec.Title = title;
        spec.Rect = rect;
        spec.PerMonitorDpiAware = true;
        const WindowHandle h = t.desktop.Open(spec);
        t.desktop.Window(h).MinWidth = minWidth;
        return h;
    }
    // "move right" of the focused window of the first display, and the
    // housekeeping ticks of the next three seconds.
    void MoveRightAndWait(WindowHandle h) {
        t.desktop.SetForeground(h);
        t.Event(Ev::Foreground, h);
        ASSERT_EQ(t.Command("move", "right"), Ok("moved to monitor 1"));
        for (int i = 0; i < 12; ++i) t.TickAfter(250);
    }
};

TEST_F(TwoScales, AWindowThatResizesItselfForTheNewScaleIsPlacedOnceMoreNotFloated) {
    const WindowHandle a = OpenAware("a", {100, 100, 800, 600});
    const WindowHandle b = OpenAware("b", {900, 100, 800, 600});
    t.Boot();
    t.desktop.Pump();
    t.log.Clear();
    MoveRightAndWait(a);
    EXPECT_TRUE(t.log.StartingWith("float ").empty());
    EXPECT_EQ(t.TiledOn(1, 0), V{a});
    EXPECT_EQ(t.TiledOn(0, 0), V{b});
    EXPECT_EQ(t.desktop.Window(a).Dpi, 144u);
    EXPECT_EQ(t.desktop.Window(a).Rect, t.Managed(a).Applied) << "on its cell, at the new scale";
    EXPECT_EQ(t.Managed(a).Cell, (RectI{1928, 8, 2544, 1384}));
}

TEST_F(TwoScales, AWindowThatStillDoesNotFitAtTheNewScaleIsFloated) {
    // At 150% the cells of the external display are 1264 wide: a minimum of
    // 800 there is 1200 and fits, one of 1000 is 1500 and does not.
    const WindowHandle fits = OpenAware("fits", {100, 100, 800, 600}, 800);
    const WindowHandle c = OpenAware("c", {2000, 100, 800, 600});
    t.Boot();
    t.desktop.Pump();
    t.log.Clear();
    MoveRightAndWait(fits);
    EXPECT_EQ(t.TiledOn(1, 0), (V{fits, c}));
    EXPECT_EQ(t.desktop.Window(fits).Rect, t.Managed(fits).Applied);

    const WindowHandle wide = OpenAware("wide", {100, 100, 800, 600}, 1000);
    t.Event(Ev::Show, wide);
    MoveRightAndWait(wide);
    EXPECT_EQ(t.log.StartingWith("float "), Lines{"float " + WmHarness::Hex(wide) + " wide.exe — minimum size exceeds its cell"});
    EXPECT_EQ(t.TiledOn(1, 0), (V{fits, c}));
    EXPECT_EQ(t.FloatingOn(1, 0), V{wide});
    EXPECT_EQ(t.desktop.Window(wide).Dpi, 144u);
}

// ---- swapped mouse buttons ----

// A user who swapped the buttons drags with the physical right one. The drag
// is over only once that one is up, whatever the left one does.
TEST(SwappedButtons, ADragHeldByThePrimaryButtonIsKeptWhileItIsDown) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"left", "right"});
    t.desktop.ButtonsSwapped = true;
    t.Boot();
    t.desktop.Pump();
    t.desktop.SetRightButton(true);
    t.desktop.SetLeftButton(false);
    t.Event(Ev::MoveSizeStart, w[0]);
    t.desktop.SetRect(w[0], RectI{300, 200, 948, 1024});  // where the user holds it
    t.log.Clear();
    t.desktop.ClearRecords();
    for (int i = 0; i < 16; ++i) t.TickAfter(250);
    EXPECT_EQ(t.wm().DragHwnd(), w[0]) << "the primary button is still down";
    EXPECT_TRUE(t.log.StartingWith("drag state").empty());
    EXPECT_TRUE(t.desktop.PlacementsOf(w[0]).empty()) << "it is not snapped back while held";

    t.desktop.SetLeftButton(true);  // the secondary button says nothing about the drag
    t.desktop.SetRightButton(false);
    t.TickAfter(250);
    t.TickAfter(1500);
    EXPECT_EQ(t.wm().DragHwnd(), 0);
    EXPECT_EQ(t.log.StartingWith("drag state").size(), 1u);
}

// ---- several taskbars and other appbars ----

TEST(Taskbars, ASecondaryTaskbarTheShellBringsBackIsHiddenAgain) {
    WmHarness t;
    t.config.HideTaskbar = true;
    t.desktop.SecondaryTaskbars = {Taskbar{}, Taskbar{}};
    t.desktop.OpenWindow("a.exe", "a");
    t.Boot();
    t.desktop.Pump();
    t.TickAfter(250);
    t.desktop.SecondaryTaskbars[1].Visible = true;  // the shell made it anew
    t.log.Clear();
    t.desktop.ClearRecords();
    for (int i = 0; i < 8; ++i) t.TickAfter(250);
    EXPECT_EQ(t.log.Count("taskbar reappeared (shell restart?) — hiding it again"), 1u);
    EXPECT_EQ(t.desktop.SetHiddenCalls, std::vector<bool>{true});
    t.desktop.Pump();
    EXPECT_FALSE(t.desktop.SecondaryTaskbars[1].Visible);
    EXPECT_FALSE(t.desktop.PrimaryTaskbar->Visible);
}

// What a hidden taskbar gives back: its own strip where it borders the work
// area, never what another appbar (a status bar, say) reserves.
TEST(Taskbars, AHiddenTaskbarFreesOnlyItsOwnStrip) {
    struct Case {
        const char* what;
        RectI work;
        std::vector<RectI> bars;
        RectI base;
    };
    const RectI bounds{0, 0, 1920, 1080};
    const Case cases[] = {
        {"at the bottom", {0, 0, 1920, 1040}, {{0, 1040, 1920, 40}}, {0, 0, 1920, 1080}},
        {"at the bottom, a bar of 30 at the top stays", {0, 30, 1920, 1010}, {{0, 1040, 1920, 40}},
         {0, 30, 1920, 1050}},
        {"at the top", {0, 48, 1920, 1032}, {{0, 0, 1920, 48}}, {0, 0, 1920, 1080}},
        {"at the left", {62, 0, 1858, 1080}, {{0, 0, 62, 1080}}, {0, 0, 1920, 1080}},
        {"at the right, a bar of 30 at the left stays", {30, 0, 1828, 1080}, {{1858, 0, 62, 1080}},
         {30, 0, 1890, 1080}},
        {"inside another appbar at the bottom edge", {0, 0, 1920, 1010}, {{0, 1010, 1920, 40}}, {0, 0, 1920, 1050}},
        {"beyond another appbar at the bottom edge", {0, 0, 1920, 1010}, {{0, 1040, 1920, 40}}, {0, 0, 1920, 1010}},
        {"auto-hidden: it reserves nothing", {0, 0, 1920, 1080}, {{0, 1078, 1920, 40}}, {0, 0, 1920, 1080}},
        {"auto-hidden beside an appbar", {0, 0, 1920, 1050}, {{0, 1078, 1920, 40}}, {0, 0, 1920, 1050}},
        {"none measured", {0, 0, 1920, 1040}, {}, {0, 0, 1920, 1040}},
        {"an empty rectangle", {0, 0, 1920, 1040}, {{0, 0, 0, 0}}, {0, 0, 1920, 1040}},
    };
    for (const Case& c : cases) {
        MonitorCtx mon(MonitorDesc{1, "\\\\.\\DISPLAY1", bounds, c.work, true});
        mon.TaskbarRects = c.bars;
        EXPECT_EQ(mon.Base(), c.work) << c.what << ": shown";
        mon.TaskbarHidden = true;
        EXPECT_EQ(mon.Base(), c.base) << c.what;
    }
}

TEST(Taskbars, WithTheTaskbarsHiddenEachDisplayKeepsWhatItsOtherAppbarsReserve) {
    WmHarness t;
    t.config.HideTaskbar = true;
    // A status bar of 30 px at the top of the primary display, the taskbar
    // below; the second display has its own taskbar at its left.
    t.desktop.ChangeMonitor(t.primary, RectI{0, 0, 1920, 1080}, RectI{0, 30, 1920, 1010});
    const MonitorHandle second = t.AddSecondMonitor();
    t.desktop.ChangeMonitor(second, WmHarness::SecondBounds, RectI{1982, 0, 1218, 1024});
    t.desktop.SecondaryTaskbars = {Taskbar{true, RectI{1920, 0, 62, 1024}}};
    t.desktop.OpenWindow("a.exe", "a");
    OpenOnSecond(t.desktop, "b");
    t.Boot();
    EXPECT_EQ(t.Cells(0), (std::vector<RectI>{{8, 38, 1904, 1034}}));
    EXPECT_EQ(t.Cells(1), (std::vector<RectI>{{1928, 8, 1264, 1008}}));

    ASSERT_TRUE(t.Command("pause").Ok);
    ASSERT_TRUE(t.Command("resume").Ok);
    EXPECT_EQ(t.Cells(0), (std::vector<RectI>{{8, 38, 1904, 1034}})) << "the same after the taskbars came back and went";
}

}  // namespace
}  // namespace Sorvan::Testing
