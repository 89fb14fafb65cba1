// The driver's announced window events reach an out-of-context hook in another
// process, the way the daemon will receive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "support/Names.h"
#include "support/TestDriver.h"
#include "support/WinEventRecorder.h"

using namespace Sorvan::WineTest;

namespace {

// Prints at least four upper-case hex digits: 0x3 gives "0003"; 16 bytes hold any 32-bit value's
// eight digits.
std::string Hex(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "%04lX", static_cast<unsigned long>(v));
    return text;
}

class DriverEvents : public ::testing::Test {
protected:
    // The hook is checked first, so a missing hook is reported before the driver is judged.
    void SetUp() override {
        ASSERT_TRUE(recorder.Installed()) << "SetWinEventHook failed";
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
    }

    // EXPECT rather than ASSERT, since the function returns a value; callers assert on the handle.
    HWND OpenWindow(bool activate = true) {
        HWND h = driver.Open(WindowSpec{.title = UniqueName("events"), .activate = activate});
        EXPECT_NE(h, nullptr) << driver.LastAnswer();
        return h;
    }

    // Positions of the events about h (window level) from `since` on, in order of arrival.
    std::vector<DWORD> EventsAbout(HWND h, size_t since = 0) const {
        // Collects event ids, not indexes, for window-level events of h only: client-area or child
        // events are skipped by the object and child id checks.
        std::vector<DWORD> ids;
        // Works on a copy of the events recorded so far.
        auto all = recorder.Events();
        for (size_t i = since; i < all.size(); ++i)
            if (all[i].hwnd == h && all[i].objectId == OBJID_WINDOW && all[i].childId == CHILDID_SELF)
                ids.push_back(all[i].event);
        return ids;
    }

    WinEventRecorder recorder;  // hooked before the driver's first window exists
    TestDriver driver;
};

TEST_F(DriverEvents, ShowForegroundAndDestroyArriveForTheRightWindowInOrder) {
    // Opened without activation, so only the foreground command can make it the foreground window.
    HWND h = OpenWindow(false);
    ASSERT_NE(h, nullptr);
    auto shown = recorder.WaitForWindowEvent(EVENT_OBJECT_SHOW, h);
    ASSERT_TRUE(shown) << "no EVENT_OBJECT_SHOW for " << HandleText(h);

    // Marks taken just before each command make each wait match only events after it.
    size_t beforeForeground = recorder.Mark();
    ASSERT_TRUE(driver.Foreground(h)) << driver.LastAnswer();
    auto foreground = recorder.WaitForWindowEvent(EVENT_SYSTEM_FOREGROUND, h, beforeForeground);
    ASSERT_TRUE(foreground) << "no EVENT_SYSTEM_FOREGROUND after the foreground command";

    size_t beforeDestroy = recorder.Mark();
    ASSERT_TRUE(driver.Destroy(h)) << driver.LastAnswer();
    auto destroyed = recorder.WaitForWindowEvent(EVENT_OBJECT_DESTROY, h, beforeDestroy);
    ASSERT_TRUE(destroyed) << "no EVENT_OBJECT_DESTROY";
    // The returned values are recorder positions, so their order is the order of arrival.
    EXPECT_LT(*shown, *foreground);
    EXPECT_LT(*foreground, *destroyed);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(DriverEvents, EachChangeAnnouncesWhatWindowsWouldRaise) {
    HWND h = OpenWindow();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(recorder.WaitForWindowEvent(EVENT_OBJECT_SHOW, h));
    // Steps run in this order on one window; each needs the state the previous left.
    struct Step {
        const char* what;
        std::function<bool(TestDriver&, HWND)> act;
        DWORD event;
    };
    // Maximize from normal only moves the window, so its event is a location change; leaving
    // minimized raises MINIMIZEEND whether the result is normal or maximized; the announced id is
    // arbitrary and must come back unchanged.
    const Step steps[] = {
        {"hide", [](TestDriver& d, HWND w) { return d.Hide(w); }, EVENT_OBJECT_HIDE},
        {"show", [](TestDriver& d, HWND w) { return d.Show(w); }, EVENT_OBJECT_SHOW},
        {"move", [](TestDriver& d, HWND w) { return d.Move(w, 40, 50, 500, 400); }, EVENT_OBJECT_LOCATIONCHANGE},
        {"minimize", [](TestDriver& d, HWND w) { return d.Minimize(w); }, EVENT_SYSTEM_MINIMIZESTART},
        {"restore from minimized", [](TestDriver& d, HWND w) { return d.Restore(w); }, EVENT_SYSTEM_MINIMIZEEND},
        {"maximize", [](TestDriver& d, HWND w) { return d.Maximize(w); }, EVENT_OBJECT_LOCATIONCHANGE},
        {"minimize while maximized", [](TestDriver& d, HWND w) { return d.Minimize(w); }, EVENT_SYSTEM_MINIMIZESTART},
        {"maximize from minimized", [](TestDriver& d, HWND w) { return d.Maximize(w); }, EVENT_SYSTEM_MINIMIZEEND},
        {"retitle", [](TestDriver& d, HWND w) { return d.Retitle(w, "renamed — ok"); }, EVENT_OBJECT_NAMECHANGE},
        {"drag start", [](TestDriver& d, HWND w) { return d.DragStart(w); }, EVENT_SYSTEM_MOVESIZESTART},
        {"drag end", [](TestDriver& d, HWND w) { return d.DragEnd(w); }, EVENT_SYSTEM_MOVESIZEEND},
        {"any event id", [](TestDriver& d, HWND w) { return d.Announce(w, 0x8017); }, 0x8017},
        {"foreground", [](TestDriver& d, HWND w) { return d.Foreground(w); }, EVENT_SYSTEM_FOREGROUND},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // A mark per step means each event must follow its own command, not an earlier step's.
        size_t mark = recorder.Mark();
        ASSERT_TRUE(step.act(driver, h)) << driver.LastAnswer();
        EXPECT_TRUE(recorder.WaitForWindowEvent(step.event, h, mark)) << "event 0x" << std::hex << step.event;
    }
}

// A drag as the mouse makes it: the start, the window following the cursor
// in steps, the end with the cursor where the button was let go.
TEST_F(DriverEvents, ADragMovesTheWindowBetweenItsStartAndItsEnd) {
    HWND h = OpenWindow();
    ASSERT_NE(h, nullptr);
    const size_t beforeMove = recorder.Mark();
    ASSERT_TRUE(driver.Move(h, 100, 100, 600, 400)) << driver.LastAnswer();
    // The events of the opening and the placement reach the hook late on a
    // busy machine, but in order: once the placement's own has come, every
    // earlier one has, and what follows the mark is the drag's alone.
    ASSERT_TRUE(recorder.WaitForWindowEvent(EVENT_OBJECT_LOCATIONCHANGE, h, beforeMove));
    // The drag's events are counted only from here.
    const size_t mark = recorder.Mark();
    ASSERT_TRUE(driver.DragStart(h)) << driver.LastAnswer();
    // The drag must end with the window at 500,300 sized 700x450 and the cursor at 900,500, as
    // checked below.
    ASSERT_TRUE(driver.Drag(h, 500, 300, 700, 450, POINT{900, 500})) << driver.LastAnswer();
    ASSERT_TRUE(recorder.WaitForWindowEvent(EVENT_SYSTEM_MOVESIZEEND, h, mark));
    // Events only from the drag's start on.
    const std::vector<DWORD> ids = EventsAbout(h, mark);
    std::string seen;
    for (DWORD id : ids) seen += " 0x" + Hex(id);
    // At least a start, a move and an end.
    ASSERT_GE(ids.size(), 3u) << seen;
    EXPECT_EQ(ids.front(), static_cast<DWORD>(EVENT_SYSTEM_MOVESIZESTART)) << seen;
    EXPECT_EQ(ids.back(), static_cast<DWORD>(EVENT_SYSTEM_MOVESIZEEND)) << seen;
    // The test expects four location changes, one for each step of the drag.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), static_cast<DWORD>(EVENT_OBJECT_LOCATIONCHANGE)), 4)
        << "one location change for each step:" << seen;
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 500);
    EXPECT_EQ(r.top, 300);
    EXPECT_EQ(r.right - r.left, 700);
    EXPECT_EQ(r.bottom - r.top, 450);
    POINT cursor{};
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, 900);
    EXPECT_EQ(cursor.y, 500);
}

TEST_F(DriverEvents, AnnouncedObjectAndChildIdsArriveAsGiven) {
    HWND h = OpenWindow(false);
    ASSERT_NE(h, nullptr);
    size_t mark = recorder.Mark();
    // Object and child ids are given explicitly here and must reach the hook unchanged.
    ASSERT_TRUE(driver.Announce(h, EVENT_OBJECT_SHOW, OBJID_CLIENT, 3)) << driver.LastAnswer();
    auto at = recorder.WaitFor(
        [&](const WinEventRecord& e) { return e.event == EVENT_OBJECT_SHOW && e.hwnd == h && e.objectId == OBJID_CLIENT; },
        mark);
    ASSERT_TRUE(at);
    // WaitFor returns a position in the recorder's events.
    EXPECT_EQ(recorder.Events()[*at].childId, 3);
}

// A quiet command announces nothing: a later announced event from the same
// driver thread arrives, and nothing of the quiet command came before it.
TEST_F(DriverEvents, QuietCommandsAnnounceNothing) {
    HWND h = OpenWindow(false);
    // A second window witnesses when every earlier event of the driver thread has arrived.
    HWND witness = OpenWindow(false);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(witness, nullptr);
    ASSERT_TRUE(recorder.WaitForWindowEvent(EVENT_OBJECT_SHOW, witness));

    size_t mark = recorder.Mark();
    ASSERT_TRUE(driver.Quiet().Hide(h)) << driver.LastAnswer();
    ASSERT_TRUE(driver.Quiet().Retitle(h, "quiet")) << driver.LastAnswer();
    ASSERT_TRUE(driver.Quiet().Destroy(h)) << driver.LastAnswer();
    EXPECT_FALSE(IsWindow(h));
    ASSERT_TRUE(driver.Announce(witness, EVENT_OBJECT_NAMECHANGE));
    ASSERT_TRUE(recorder.WaitForWindowEvent(EVENT_OBJECT_NAMECHANGE, witness, mark));
    // Only window-level events of h count here.
    EXPECT_TRUE(EventsAbout(h, mark).empty());

    // Quiet applies to one command only.
    mark = recorder.Mark();
    ASSERT_TRUE(driver.Hide(witness));
    EXPECT_TRUE(recorder.WaitForWindowEvent(EVENT_OBJECT_HIDE, witness, mark));
}

TEST_F(DriverEvents, QuitAndCtrlCDestroyTheWindowsAnnouncingEach) {
    HWND a = OpenWindow(false);
    ASSERT_NE(a, nullptr);
    size_t mark = recorder.Mark();
    // Quit answers with the exit code it ends with.
    EXPECT_EQ(driver.Quit(4), 4);
    EXPECT_TRUE(recorder.WaitForWindowEvent(EVENT_OBJECT_DESTROY, a, mark));

    // A second driver, since the first has quit.
    TestDriver second;
    ASSERT_TRUE(second.Started());
    HWND b = second.Open(WindowSpec{.title = UniqueName("ctrl-c"), .activate = false});
    ASSERT_NE(b, nullptr) << second.LastAnswer();
    mark = recorder.Mark();
    ASSERT_TRUE(second.Process().SendCtrlC());
    ASSERT_TRUE(second.Process().WaitForExit(kDeadline)) << second.Process().Describe();
    // After Ctrl+C the driver must exit with code 130 and destroy its window, announcing it.
    EXPECT_EQ(second.Process().ExitCode(), 130u) << second.Process().Describe();
    EXPECT_TRUE(recorder.WaitForWindowEvent(EVENT_OBJECT_DESTROY, b, mark));
    EXPECT_FALSE(IsWindow(b));
}

}  // namespace
