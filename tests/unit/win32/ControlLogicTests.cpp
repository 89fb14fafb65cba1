// The decision logic of the taskbar, focus and cloak adapters, against fakes
// that record every call the adapters would make to Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <map>
#include <set>

#include "Sorvan/Win32/CloakLogic.h"
#include "Sorvan/Win32/FocusLogic.h"
#include "Sorvan/Win32/TaskbarLogic.h"

using namespace Sorvan;
using namespace Sorvan::Win32;

namespace {

// ---- taskbar ----

class FakeShell : public ITaskbarShell {
public:
    // 0 stands for no primary taskbar, and FindPrimary returns it unchanged.
    WindowHandle primary = 0;
    std::vector<WindowHandle> secondaries;
    // IsVisible reads through operator[], which inserts false for an unknown handle, so an erased
    // handle reads as hidden.
    std::map<WindowHandle, bool> visible;
    Marker marker = Marker::Absent;
    // Only posts that went through are recorded; a refused handle never appears here.
    std::vector<std::pair<WindowHandle, bool>> shows;  // every Show call that was posted
    // Show returns false for these handles without touching their visibility.
    std::set<WindowHandle> refusing;                    // the system refuses to post to these
    // RecoverFromCrash rows check this count, e.g. an Unknown marker expects no write at all.
    int markerWrites = 0;

    void AddPrimary(WindowHandle h, bool vis) { primary = h; visible[h] = vis; }
    void AddSecondary(WindowHandle h, bool vis) { secondaries.push_back(h); visible[h] = vis; }

    WindowHandle FindPrimary() override { return primary; }
    // Walks the secondaries in insertion order like a find-next call. With {2, 3}:
    // FindSecondary(0) is 2, FindSecondary(2) is 3, and FindSecondary(3) is 0. A handle not in the
    // list also ends the walk with 0.
    WindowHandle FindSecondary(WindowHandle after) override {
        if (after == 0) return secondaries.empty() ? 0 : secondaries.front();
        auto it = std::find(secondaries.begin(), secondaries.end(), after);
        if (it == secondaries.end() || ++it == secondaries.end()) return 0;
        return *it;
    }
    bool IsVisible(WindowHandle h) override { return visible[h]; }
    bool Show(WindowHandle h, bool show) override {
        if (refusing.count(h)) return false;
        shows.emplace_back(h, show);
        visible[h] = show;
        return true;
    }
    Marker MarkerState() override { return marker; }
    // NoTaskbarAtAll expects Absent after a failed hide, so clearing a stale marker arrives here
    // as WriteMarker(false).
    void WriteMarker(bool hidden) override {
        ++markerWrites;
        marker = hidden ? Marker::Present : Marker::Absent;
    }
    // Collects every handle ever posted a show, ignoring order and later hides, for set
    // comparisons.
    std::set<WindowHandle> ShownHandles() const {
        std::set<WindowHandle> s;
        for (auto [h, show] : shows) if (show) s.insert(h);
        return s;
    }
};

// With neither a primary nor a secondary, the hide reports failure, leaves the state not hidden
// and clears the old Present marker.
TEST(TaskbarLogic, NoTaskbarAtAll) {
    FakeShell shell;
    shell.marker = ITaskbarShell::Marker::Present;  // an old marker
    TaskbarState state;
    EXPECT_FALSE(state.SetHidden(shell, true));
    EXPECT_FALSE(state.Hidden());
    EXPECT_EQ(shell.marker, ITaskbarShell::Marker::Absent);  // deleted, not written
    EXPECT_FALSE(state.AnyTaskbarVisible(shell));
}

TEST(TaskbarLogic, HidesPrimaryAndSecondariesThenShowsThemAgain) {
    FakeShell shell;
    shell.AddPrimary(1, true);
    shell.AddSecondary(2, true);
    shell.AddSecondary(3, true);
    TaskbarState state;
    EXPECT_TRUE(state.SetHidden(shell, true));
    EXPECT_TRUE(state.Hidden());
    EXPECT_EQ(shell.marker, ITaskbarShell::Marker::Present);
    EXPECT_FALSE(shell.visible[1] || shell.visible[2] || shell.visible[3]);
    EXPECT_FALSE(state.AnyTaskbarVisible(shell));

    EXPECT_TRUE(state.SetHidden(shell, false));
    EXPECT_FALSE(state.Hidden());
    EXPECT_EQ(shell.marker, ITaskbarShell::Marker::Absent);
    EXPECT_TRUE(shell.visible[1] && shell.visible[2] && shell.visible[3]);
    EXPECT_TRUE(state.HiddenByUs().empty());
}

// Only 2 was visible at the hide, so only 2 is recorded and later shown. 1 and 3 were already
// hidden by others and stay hidden.
TEST(TaskbarLogic, ShowsOnlyTheTaskbarsItHid) {
    FakeShell shell;
    shell.AddPrimary(1, false);     // kept hidden by the shell itself
    shell.AddSecondary(2, true);
    shell.AddSecondary(3, false);
    TaskbarState state;
    ASSERT_TRUE(state.SetHidden(shell, true));
    EXPECT_EQ(state.HiddenByUs(), (std::vector<WindowHandle>{2}));
    shell.shows.clear();
    ASSERT_TRUE(state.SetHidden(shell, false));
    EXPECT_EQ(shell.ShownHandles(), (std::set<WindowHandle>{2}));
    EXPECT_FALSE(shell.visible[1]);
    EXPECT_FALSE(shell.visible[3]);
}

TEST(TaskbarLogic, ShowWithoutAnEarlierHideShowsNothing) {
    FakeShell shell;
    shell.AddPrimary(1, false);
    TaskbarState state;
    EXPECT_TRUE(state.SetHidden(shell, false));
    EXPECT_TRUE(shell.ShownHandles().empty());
    EXPECT_FALSE(shell.visible[1]);
}

TEST(TaskbarLogic, RehidingKeepsTheEarlierRecordAndForgetsVanishedTaskbars) {
    FakeShell shell;
    shell.AddPrimary(1, true);
    shell.AddSecondary(2, true);
    TaskbarState state;
    state.SetHidden(shell, true);
    // The shell restarts its primary taskbar under a new handle, visible again;
    // the old handle 1 is gone and could be reused by any window.
    shell.visible.erase(1);
    // After the first hide the record is {1, 2}. The second hide finds 1 neither as the primary
    // nor as a secondary.
    shell.AddPrimary(10, true);
    state.SetHidden(shell, true);
    // 2 stays recorded from the first hide though it is no longer visible, 10 is added, and the
    // vanished 1 is dropped.
    EXPECT_EQ(state.HiddenByUs(), (std::vector<WindowHandle>{2, 10}));
    shell.shows.clear();
    state.SetHidden(shell, false);
    EXPECT_EQ(shell.ShownHandles(), (std::set<WindowHandle>{2, 10}));
}

// The system refused to post a show (the shell's queue was full): that
// taskbar stays held hidden, the marker stays, and the next show shows it.
TEST(TaskbarLogic, AShowThatCouldNotBePassedOnIsMadeByTheNextCall) {
    FakeShell shell;
    shell.AddPrimary(1, true);
    shell.AddSecondary(2, true);
    TaskbarState state;
    ASSERT_TRUE(state.SetHidden(shell, true));
    EXPECT_FALSE(state.Refused());
    shell.refusing = {2};
    // The show still returns true while one post was refused. Refused() flags it, 2 stays in the
    // record, and the marker stays Present.
    EXPECT_TRUE(state.SetHidden(shell, false));
    EXPECT_TRUE(state.Refused());
    EXPECT_TRUE(state.Hidden()) << "one is still held hidden";
    EXPECT_EQ(shell.marker, ITaskbarShell::Marker::Present);
    EXPECT_EQ(state.HiddenByUs(), (std::vector<WindowHandle>{2}));
    EXPECT_TRUE(shell.visible[1]);
    EXPECT_FALSE(shell.visible[2]);

    shell.refusing.clear();
    // With nothing refused, the repeated show posts to 2 and clears both the record and the
    // marker.
    EXPECT_TRUE(state.SetHidden(shell, false));
    EXPECT_FALSE(state.Refused());
    EXPECT_FALSE(state.Hidden());
    EXPECT_EQ(shell.marker, ITaskbarShell::Marker::Absent);
    EXPECT_TRUE(shell.visible[2]);

    // A hide that could not be passed on is no taskbar hidden by us.
    shell.refusing = {1};
    // 1 is refused and so stays visible and unrecorded. 2 is hidden and recorded, so the record is
    // {2}.
    state.SetHidden(shell, true);
    EXPECT_TRUE(state.Refused());
    EXPECT_EQ(state.HiddenByUs(), (std::vector<WindowHandle>{2}));
}

TEST(TaskbarLogic, AtMostSixteenSecondaries) {
    FakeShell shell;
    shell.AddPrimary(100, true);
    // Seventeen secondaries, handles 1 to 17; FindSecondary hands them out in this order.
    for (WindowHandle h = 1; h <= 17; ++h) shell.AddSecondary(h, true);
    TaskbarState state;
    state.SetHidden(shell, true);
    EXPECT_TRUE(shell.visible[17]);  // the seventeenth is left alone
    for (WindowHandle h = 1; h <= 16; ++h) EXPECT_FALSE(shell.visible[h]) << h;
    EXPECT_FALSE(shell.visible[100]);
    state.SetHidden(shell, false);
    for (WindowHandle h = 1; h <= 16; ++h) EXPECT_TRUE(shell.visible[h]) << h;
    // Handle 17 is never posted to, neither by the hide nor by the show.
    EXPECT_EQ(std::count_if(shell.shows.begin(), shell.shows.end(), [](auto p) { return p.first == 17; }), 0);
}

TEST(TaskbarLogic, AnyTaskbarVisibleLooksAtEveryTaskbar) {
    struct Case {
        const char* what;
        bool primary;
        std::vector<bool> secondaries;
        bool visible;
    };
    const Case cases[] = {
        {"the primary", true, {false, false}, true},
        {"a secondary one, as the shell recreates it", false, {false, true}, true},
        {"none", false, {false, false}, false},
        {"the seventeenth secondary is not looked at", false, std::vector<bool>(16, false), false},
    };
    for (const Case& c : cases) {
        FakeShell shell;
        shell.AddPrimary(100, c.primary);
        WindowHandle h = 1;
        for (bool v : c.secondaries) shell.AddSecondary(h++, v);
        // For the sixteen-hidden row, a visible seventeenth is appended. The expected false shows
        // that the walk stops after sixteen.
        if (c.secondaries.size() == 16) shell.AddSecondary(h++, true);
        TaskbarState state;
        EXPECT_EQ(state.AnyTaskbarVisible(shell), c.visible) << c.what;
    }
    // Primary stays 0 here, so only the secondary walk can find a visible taskbar.
    FakeShell secondaryOnly;  // no primary taskbar at all
    secondaryOnly.AddSecondary(2, true);
    EXPECT_TRUE(TaskbarState().AnyTaskbarVisible(secondaryOnly));
}

TEST(TaskbarLogic, RecoverFromCrash) {
    struct Case {
        const char* what;
        ITaskbarShell::Marker marker;
        bool primaryVisible;
        bool result;
        bool shown;  // were taskbars shown
        ITaskbarShell::Marker markerAfter;
        int markerWrites;
    };
    using M = ITaskbarShell::Marker;
    // A Present marker with a hidden primary shows both 1 and 2, though this fresh state recorded
    // neither, and returns true. A visible primary shows nothing and returns false. Present and
    // Absent rows each write the marker once to Absent; Unknown changes nothing and writes
    // nothing.
    const Case cases[] = {
        {"marker, hidden taskbar", M::Present, false, true, true, M::Absent, 1},
        {"marker, visible taskbar", M::Present, true, false, false, M::Absent, 1},
        {"no marker", M::Absent, false, false, false, M::Absent, 1},
        {"marker test failed", M::Unknown, false, false, false, M::Unknown, 0},
    };
    for (const auto& c : cases) {
        FakeShell shell;
        shell.AddPrimary(1, c.primaryVisible);
        shell.AddSecondary(2, false);
        shell.marker = c.marker;
        TaskbarState state;
        EXPECT_EQ(state.RecoverFromCrash(shell), c.result) << c.what;
        EXPECT_EQ(!shell.ShownHandles().empty(), c.shown) << c.what;
        EXPECT_EQ(shell.marker, c.markerAfter) << c.what;
        EXPECT_EQ(shell.markerWrites, c.markerWrites) << c.what;
        // Every row leaves the state not hidden, whatever the recovery did.
        EXPECT_FALSE(state.Hidden()) << c.what;
        if (c.shown) {
            EXPECT_EQ(shell.ShownHandles(), (std::set<WindowHandle>{1, 2})) << c.what;
        }
    }
}

// ---- focus ----

class FakeFocus : public IFocusApi {
public:
    // SetForeground pops one result per call; once the vector is empty, every request is refused.
    std::vector<bool> setResults;  // consumed per SetForeground call; default false
    WindowHandle foreground = 0;
    // What a granted request hands the foreground to: the window itself by
    // default, after `lagReads` more reads of the foreground.
    std::optional<WindowHandle> grantedTo;
    // Foreground decrements this on each read while a grant is pending, and the grant lands once
    // it was already at most 0. With 2, reads one and two return the old window and read three
    // returns the granted one.
    int lagReads = 0;
    std::map<WindowHandle, std::uint32_t> threads;
    std::uint32_t self = 1;
    bool attachWorks = true;
    WindowHandle shell = 0;
    std::vector<std::string> calls;
    int sleeps = 0;

    bool SetForeground(WindowHandle h) override {
        calls.push_back("set " + std::to_string(h));
        if (setResults.empty()) return false;
        const bool r = setResults.front();
        setResults.erase(setResults.begin());
        // A granted request only marks the change as pending, so the foreground moves on a later
        // Foreground read, as a real switch does.
        if (r) pending = grantedTo.value_or(h);
        return r;
    }
    WindowHandle Foreground() override {
        if (pending && lagReads-- <= 0) {
            foreground = *pending;
            pending.reset();
        }
        return foreground;
    }
    // Each wait must be exactly ForegroundCheckMs, so sleeps counts the polls made.
    void Sleep(std::uint32_t ms) override {
        EXPECT_EQ(ms, ForegroundCheckMs);
        ++sleeps;
    }
    std::optional<WindowHandle> pending;
    // operator[] gives 0 for an unknown handle; the row "foreground thread unknown" uses 0 to mean
    // no thread is known.
    std::uint32_t ThreadOf(WindowHandle h) override { return threads[h]; }
    std::uint32_t CurrentThread() override { return self; }
    // Detaching always succeeds, so a failed attach is the only way this step can fail.
    bool AttachInput(std::uint32_t from, std::uint32_t to, bool attach) override {
        calls.push_back(std::string(attach ? "attach " : "detach ") + std::to_string(from) + "->" + std::to_string(to));
        return attach ? attachWorks : true;
    }
    WindowHandle ShellWindow() override { return shell; }
    // Logged as "probe" so the calls list shows whether the hang check comes before the attach.
    bool IsHung(WindowHandle h) override {
        calls.push_back("probe " + std::to_string(h));
        return hung;
    }
    bool hung = false;
};

// Window 5 of thread 7 is to get the foreground from window 20 of thread 9.
TEST(FocusLogic, Focus) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<bool> setResults;
        WindowHandle foreground;
        std::uint32_t foregroundThread;
        bool attachWorks;
        V calls;
        bool focused;
        int sleeps = 0;
        bool foregroundHung = false;
    };
    // After a refusal the foreground window 20 is probed for a hang, our thread 1 is attached to
    // its thread 9, the request is repeated, and the threads are detached even when the repeat is
    // refused.
    const V retried{"set 5", "probe 20", "attach 1->9", "set 5", "detach 1->9"};
    // Rows with no foreground window, an unknown thread (0) or our own thread 1 skip the retry. A
    // failed attach ends with no detach. A hung foreground stops after the probe.
    const Case cases[] = {
        {"first attempt succeeds", {true}, 20, 9, true, V{"set 5"}, true},
        {"refused, retried attached, refused", {false, false}, 20, 9, true, retried, false},
        {"second attempt succeeds", {false, true}, 20, 9, true, retried, true},
        {"no foreground window, refused", {false}, 0, 0, true, V{"set 5"}, false},
        {"foreground thread unknown", {false}, 20, 0, true, V{"set 5"}, false},
        {"foreground is our own thread", {false}, 20, 1, true, V{"set 5"}, false},
        {"attach fails", {false}, 20, 9, false, V{"set 5", "probe 20", "attach 1->9"}, false},
        // Attaching to a hung thread's input would wait for it to pump.
        {"foreground program hung", {false}, 20, 9, true, V{"set 5", "probe 20"}, false, 0, true},
    };
    for (const auto& c : cases) {
        FakeFocus api;
        api.setResults = c.setResults;
        api.foreground = c.foreground;
        // For the row without a foreground window this maps handle 0 to thread 0.
        api.threads[c.foreground] = c.foregroundThread;
        api.threads[5] = 7;
        api.attachWorks = c.attachWorks;
        api.hung = c.foregroundHung;
        // With lagReads at 0, the first read after a grant already shows window 5, so these rows
        // expect no sleep.
        EXPECT_EQ(FocusWindow(api, 5), c.focused) << c.what;
        EXPECT_EQ(api.calls, c.calls) << c.what;
        EXPECT_EQ(api.sleeps, c.sleeps) << c.what;
    }
}

// Whether the foreground went to the window is read back, not taken from the
// request's result: the change shows a moment later, and may go to the
// window's thread before the window itself is active.
TEST(FocusLogic, TheOutcomeIsWhatTheForegroundBecomes) {
    struct Case {
        const char* what;
        std::optional<WindowHandle> grantedTo;
        int lagReads;
        bool focused;
        int sleeps;
    };
    // The number of checks that fit in the settle time; a row that never succeeds waits exactly
    // this many times.
    constexpr int Watched = static_cast<int>(ForegroundSettleMs / ForegroundCheckMs);
    // Success means the foreground became 5, another window (6) of its thread 7, or nobody (0),
    // each seen on the first read without a sleep. Failure means it stayed with program thread 9's
    // window 20 for all Watched polls, or arrived only on read Watched + 2, after the last poll.
    const Case cases[] = {
        {"at once", std::nullopt, 0, true, 0},
        {"a moment later", std::nullopt, 2, true, 2},
        {"to another window of its thread, which activates it when it pumps", WindowHandle{6}, 0, true, 0},
        {"to nobody yet", WindowHandle{0}, 0, true, 0},
        {"granted, yet another program keeps the foreground", WindowHandle{20}, 0, false, Watched},
        {"later than it is watched", std::nullopt, Watched + 1, false, Watched},
    };
    for (const Case& c : cases) {
        FakeFocus api;
        api.setResults = {true};
        // The prior foreground, 30, belongs to thread 9, as does window 20, so the rows that fail
        // end on another program's window.
        api.foreground = 30;
        api.threads = {{5, 7}, {6, 7}, {20, 9}, {30, 9}};
        api.grantedTo = c.grantedTo;
        api.lagReads = c.lagReads;
        EXPECT_EQ(FocusWindow(api, 5), c.focused) << c.what;
        EXPECT_EQ(api.sleeps, c.sleeps) << c.what;
    }
}

TEST(FocusLogic, FocusDesktop) {
    FakeFocus none;
    // With no shell window nothing is requested and the call still counts as success.
    EXPECT_TRUE(FocusDesktopWindow(none)) << "no shell window: nothing refused";
    EXPECT_TRUE(none.calls.empty());
    FakeFocus withShell;
    withShell.shell = 77;
    withShell.setResults = {true};
    EXPECT_TRUE(FocusDesktopWindow(withShell));
    EXPECT_EQ(withShell.calls, (std::vector<std::string>{"set 77"}));
    FakeFocus refused;
    refused.shell = 77;
    refused.foreground = 20;
    // The request is refused (no results queued) and the attach to thread 9 fails, so the call
    // returns false. Expecting no sleeps shows that a refusal is never polled.
    refused.threads = {{20, 9}, {77, 3}};
    refused.attachWorks = false;
    EXPECT_FALSE(FocusDesktopWindow(refused));
    EXPECT_EQ(refused.sleeps, 0) << "a refusal is not waited on";
}

// ---- cloak ----

class FakeCloak : public ICloakApi {
public:
    bool available = false;
    bool serviceWorks = true;
    bool uncloakedAfter = true;
    // Yes, Refused and Denied are the three outcomes the cloak rows use.
    Posted post = Posted::Yes;  // Refused: the window's queue is full
    std::vector<std::string> calls;

    bool ServiceAvailable() override { return available; }
    bool TryCloak(WindowHandle h, bool cloak) override {
        calls.push_back(std::string(cloak ? "service cloak " : "service uncloak ") + std::to_string(h));
        return serviceWorks;
    }
    Posted ShowWindowAsync(WindowHandle h, int command) override {
        calls.push_back("show " + std::to_string(h) + " " + std::to_string(command));
        return post;
    }
    // Logged as "query", which tells whether the show path checked the shell's cloak afterwards.
    bool IsUncloaked(WindowHandle h) override {
        calls.push_back("query " + std::to_string(h));
        return uncloakedAfter;
    }
    // Only ShowEitherWayWith is expected to read this, as "visible?" in its calls.
    bool visible = true;  // WS_VISIBLE: false for a window hidden by SW_HIDE
    bool IsVisible(WindowHandle h) override {
        calls.push_back("visible? " + std::to_string(h));
        return visible;
    }
};

TEST(CloakLogic, ServiceFallbackAndShowResult) {
    using V = std::vector<std::string>;
    using R = CloakResult;
    struct Case {
        const char* what;
        // The rows use command 0 in "show 3 0" for a hide and command 8 in "show 3 8" for a show.
        bool available, serviceWorks, uncloakedAfter, cloak;
        R result;
        V calls;
        Posted post = Posted::Yes;
    };
    // The fallback's changes are only asked of the window's thread (the
    // asynchronous ShowWindow), so a hung program's window has not acted yet.
    const Case cases[] = {
        {"hide, fallback", false, true, true, true, R::Asked, V{"show 3 0"}},
        {"hide, fallback, still cloaked", false, true, false, true, R::Asked, V{"show 3 0"}},
        {"show, fallback keeps the window's state", false, true, true, false, R::Asked, V{"show 3 8", "query 3"}},
        {"show, fallback, shell still cloaks it", false, true, false, false, R::NotDone, V{"show 3 8", "query 3"}},
        {"hide via service", true, true, true, true, R::Done, V{"service cloak 3"}},
        {"show via service", true, true, true, false, R::Done, V{"service uncloak 3", "query 3"}},
        {"show via service, still cloaked", true, true, false, false, R::NotDone, V{"service uncloak 3", "query 3"}},
        {"service refuses a hide", true, false, true, true, R::Asked, V{"service cloak 3", "show 3 0"}},
        {"service refuses a show", true, false, true, false, R::Asked, V{"service uncloak 3", "show 3 8", "query 3"}},
        // A post the system refuses is not asked: nothing is on its way.
        {"hide, fallback, post refused", false, true, true, true, R::Refused, V{"show 3 0"}, Posted::Refused},
        {"show, fallback, post refused", false, true, true, false, R::Refused, V{"show 3 8"}, Posted::Refused},
        {"service refuses, post refused", true, false, true, false, R::Refused, V{"service uncloak 3", "show 3 8"},
         Posted::Refused},
        // A window of higher rights: neither the service nor the post reaches it.
        {"service and post denied", true, false, true, true, R::Denied, V{"service cloak 3", "show 3 0"},
         Posted::Denied},
        {"show, fallback, denied", false, true, true, false, R::Denied, V{"show 3 8"}, Posted::Denied},
    };
    // A fresh fake per row, so calls holds only that row's sequence.
    for (const auto& c : cases) {
        FakeCloak api;
        api.post = c.post;
        api.available = c.available;
        api.serviceWorks = c.serviceWorks;
        api.uncloakedAfter = c.uncloakedAfter;
        EXPECT_EQ(SetCloakWith(api, 3, c.cloak), c.result) << c.what;
        EXPECT_EQ(api.calls, c.calls) << c.what;
    }
}

// A window a previous instance hid may have been hidden either way: the
// service's uncloak does not show one hidden by SW_HIDE, so such a window is
// shown by ShowWindow as well, and the show is only asked of its thread.
TEST(CloakLogic, AShowEitherWayShowsAWindowTheServiceLeftHidden) {
    using V = std::vector<std::string>;
    using R = CloakResult;
    // The visible field feeds IsVisible, which is asked only after the service's uncloak
    // succeeded.
    struct Case {
        const char* what;
        bool available, serviceWorks, visible, uncloakedAfter;
        R result;
        V calls;
    };
    // After the service's uncloak succeeds, a window reported not visible also gets the show post,
    // which turns Done into Asked, or NotDone if the cloak stays. A refusing or missing service
    // skips the visibility check and goes straight to the post and query.
    const Case cases[] = {
        {"cloaked, the service shows it", true, true, true, true, R::Done,
         V{"service uncloak 3", "visible? 3", "query 3"}},
        {"hidden by SW_HIDE, shown as well", true, true, false, true, R::Asked,
         V{"service uncloak 3", "visible? 3", "show 3 8", "query 3"}},
        {"hidden by SW_HIDE and the shell's cloak stays", true, true, false, false, R::NotDone,
         V{"service uncloak 3", "visible? 3", "show 3 8", "query 3"}},
        {"the service refuses it", true, false, false, true, R::Asked, V{"service uncloak 3", "show 3 8", "query 3"}},
        {"no service", false, true, false, true, R::Asked, V{"show 3 8", "query 3"}},
    };
    for (const auto& c : cases) {
        FakeCloak api;
        api.available = c.available;
        api.serviceWorks = c.serviceWorks;
        api.visible = c.visible;
        api.uncloakedAfter = c.uncloakedAfter;
        EXPECT_EQ(ShowEitherWayWith(api, 3), c.result) << c.what;
        EXPECT_EQ(api.calls, c.calls) << c.what;
    }
}

}  // namespace
