// The driver's announced window events reach an out-of-context hook in another
// process, the way the daemon will receive them.
#include <gtest/gtest.h>

#include <functional>

#include "support/Names.h"
#include "support/TestDriver.h"
#include "support/WinEventRecorder.h"

using namespace Sorvan::WineTest;

namespace {

class DriverEvents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(recorder.Installed()) << "SetWinEventHook failed";
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
    }

    HWND OpenWindow(bool activate = true) {
        HWND h = driver.Open(WindowSpec{.title = UniqueName("events"), .activate = activate});
        EXPECT_NE(h, nullptr) << driver.LastAnswer();
        return h;
    }

    // Positions of the events about h (window level) from `since` on, in order of arrival.
    std::vector<DWORD> EventsAbout(HWND h, size_t since = 0) const {
        std::vector<DWORD> ids;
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
    HWND h = OpenWindow(false);
    ASSERT_NE(h, nullptr);
    auto shown = recorder.WaitForWindowEvent(EVENT_OBJECT_SHOW, h);
    ASSERT_TRUE(shown) << "no EVENT_OBJECT_SHOW for " << HandleText(h);

    size_t beforeForeground = recorder.Mark();
    ASSERT_TRUE(driver.Foreground(h)) << driver.LastAnswer();
    auto foreground = recorder.WaitForWindowEvent(EVENT_SYSTEM_FOREGROUND, h, beforeForeground);
    ASSERT_TRUE(foreground) << "no EVENT_SYSTEM_FOREGROUND after the foreground command";

    size_t beforeDestroy = recorder.Mark();
    ASSERT_TRUE(driver.Destroy(h)) << driver.LastAnswer();
    auto destroyed = recorder.WaitForWindowEvent(EVENT_OBJECT_DESTROY, h, beforeDestroy);
    ASSERT_TRUE(destroyed) << "no EVENT_OBJECT_DESTROY";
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
        size_t mark = recorder.Mark();
        ASSERT_TRUE(step.act(driver, h)) << driver.LastAnswer();
        EXPECT_TRUE(recorder.WaitForWindowEvent(step.event, h, mark)) << "event 0x" << std::hex << step.event;
    }
}

TEST_F(DriverEvents, AnnouncedObjectAndChildIdsArriveAsGiven) {
    HWND h = OpenWindow(false);
    ASSERT_NE(h, nullptr);
    size_t mark = recorder.Mark();
    ASSERT_TRUE(driver.Announce(h, EVENT_OBJECT_SHOW, OBJID_CLIENT, 3)) << driver.LastAnswer();
    auto at = recorder.WaitFor(
        [&](const WinEventRecord& e) { return e.event == EVENT_OBJECT_SHOW && e.hwnd == h && e.objectId == OBJID_CLIENT; },
        mark);
    ASSERT_TRUE(at);
    EXPECT_EQ(recorder.Events()[*at].childId, 3);
}

// A quiet command announces nothing: a later announced event from the same
// driver thread arrives, and nothing of the quiet command came before it.
TEST_F(DriverEvents, QuietCommandsAnnounceNothing) {
    HWND h = OpenWindow(false);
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
    EXPECT_EQ(driver.Quit(4), 4);
    EXPECT_TRUE(recorder.WaitForWindowEvent(EVENT_OBJECT_DESTROY, a, mark));

    TestDriver second;
    ASSERT_TRUE(second.Started());
    HWND b = second.Open(WindowSpec{.title = UniqueName("ctrl-c"), .activate = false});
    ASSERT_NE(b, nullptr) << second.LastAnswer();
    mark = recorder.Mark();
    ASSERT_TRUE(second.Process().SendCtrlC());
    ASSERT_TRUE(second.Process().WaitForExit(kDeadline));
    EXPECT_EQ(second.Process().ExitCode(), 130u);
    EXPECT_TRUE(recorder.WaitForWindowEvent(EVENT_OBJECT_DESTROY, b, mark));
    EXPECT_FALSE(IsWindow(b));
}

}  // namespace
