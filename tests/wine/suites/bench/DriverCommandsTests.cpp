// The driver's commands take effect: the test process reads every change back
// with the Win32 API, as the daemon would see it.
#include <gtest/gtest.h>

#include <string>

#include "support/Names.h"
#include "support/TestDriver.h"
#include "support/Text.h"
#include "support/Wait.h"

using namespace Sorvan::WineTest;

namespace {

// Reads the outer window rectangle, frame included, in screen coordinates, as edges rather than
// width and height.
RECT RectOf(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

// GetWindowTextW returns the number of characters copied without the terminator, so the view holds
// exactly the title; at most 511 characters fit and longer titles come back cut; a count of 0
// gives an empty string, which the empty retitle below relies on.
std::string TitleOf(HWND h) {
    wchar_t buf[512];
    int n = GetWindowTextW(h, buf, 512);
    return Narrow(std::wstring_view(buf, static_cast<size_t>(n)));
}

// Same as TitleOf for the class name, which fits at most 255 characters here.
std::string ClassOf(HWND h) {
    wchar_t buf[256];
    int n = GetClassNameW(h, buf, 256);
    return Narrow(std::wstring_view(buf, static_cast<size_t>(n)));
}

::testing::AssertionResult HasRect(HWND h, int x, int y, int w, int height) {
    // Compares position and size rather than edges, so callers pass width and height; on a
    // mismatch the message reads like "500x200@10,20, expected 1000x300@10,20".
    RECT r = RectOf(h);
    if (r.left == x && r.top == y && r.right - r.left == w && r.bottom - r.top == height)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rect is " << r.right - r.left << "x" << r.bottom - r.top << "@" << r.left
                                         << "," << r.top << ", expected " << w << "x" << height << "@" << x << "," << y;
}

// Each test gets its own TestDriver; a failed start is fatal in SetUp, so the test body is skipped
// and the driver's last answer is printed.
class DriverCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(driver.Started()) << driver.LastAnswer(); }
    TestDriver driver;
};

TEST_F(DriverCommands, OpensTheWindowAsAsked) {
    // The title mixes accented, dash, CJK and doubled blanks, so the round trip through the driver
    // and back through GetWindowTextW must keep every character and space.
    const std::string title = "Café — 窓 " + UniqueName("open") + "  two blanks";
    const std::string cls = UniqueName("SorvanBenchClass");
    // Fields not named keep WindowSpec's defaults.
    HWND h = driver.Open(WindowSpec{.title = title, .className = cls, .x = 30, .y = 40, .w = 640, .h = 480});
    ASSERT_NE(h, nullptr) << driver.LastAnswer();
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(HasRect(h, 30, 40, 640, 480));
    EXPECT_EQ(TitleOf(h), title);
    EXPECT_EQ(ClassOf(h), cls);
    DWORD pid = 0;
    // The window must belong to the driver's process, not the test process, so this confirms the
    // driver created it.
    GetWindowThreadProcessId(h, &pid);
    EXPECT_EQ(pid, driver.Pid());
    // Masked, so extra bits such as WS_VISIBLE do not matter; every overlapped-window bit must be
    // present by default.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)) & WS_OVERLAPPEDWINDOW, DWORD{WS_OVERLAPPEDWINDOW});
    EXPECT_EQ(GetParent(h), nullptr);
}

TEST_F(DriverCommands, OpensHiddenAndWithTheGivenStyles) {
    HWND hidden = driver.Open(WindowSpec{.title = UniqueName("hidden"), .visible = false});
    ASSERT_NE(hidden, nullptr) << driver.LastAnswer();
    EXPECT_FALSE(IsWindowVisible(hidden));

    // x and y are not given, and the rect check below expects them to fall at 100,100; the 49
    // width is narrow enough to show no minimum width was imposed.
    HWND tool = driver.Open(WindowSpec{.title = UniqueName("tool"),
                                       .style = WS_POPUP | WS_BORDER,
                                       .exStyle = WS_EX_TOOLWINDOW | WS_EX_LAYERED,
                                       .w = 49,
                                       .h = 300});
    ASSERT_NE(tool, nullptr) << driver.LastAnswer();
    DWORD style = static_cast<DWORD>(GetWindowLongPtrW(tool, GWL_STYLE));
    DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(tool, GWL_EXSTYLE));
    EXPECT_TRUE(style & WS_POPUP);
    // WS_CAPTION is WS_BORDER plus WS_DLGFRAME, so a missing WS_DLGFRAME shows no caption was
    // added to the plain border.
    EXPECT_FALSE(style & WS_DLGFRAME);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(ex & WS_EX_LAYERED);
    EXPECT_TRUE(HasRect(tool, 100, 100, 49, 300));

    // Extended style 0 is passed, so the check on the next lines shows the old extended bits are
    // replaced, not merged.
    ASSERT_TRUE(driver.SetStyle(tool, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0)) << driver.LastAnswer();
    style = static_cast<DWORD>(GetWindowLongPtrW(tool, GWL_STYLE));
    ex = static_cast<DWORD>(GetWindowLongPtrW(tool, GWL_EXSTYLE));
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, DWORD{WS_OVERLAPPEDWINDOW});
    EXPECT_FALSE(ex & WS_EX_TOOLWINDOW);
}

// A window with a minimum size stays at least that large, whether it is asked
// first (the system applies WM_GETMINMAXINFO) or placed without asking, as
// the daemon places windows (then it grows back by itself).
TEST_F(DriverCommands, AMinimumSizeHoldsHoweverTheWindowIsPlaced) {
    HWND h = driver.Open(WindowSpec{.title = UniqueName("minsize")});
    ASSERT_NE(h, nullptr) << driver.LastAnswer();
    // Width and height are clamped up separately: asking for 500x200 with a 1000x300 minimum gives
    // 1000x300 at the asked position.
    ASSERT_TRUE(driver.SetMinimumSize(h, 1000, 300)) << driver.LastAnswer();
    ASSERT_TRUE(driver.Move(h, 10, 20, 500, 200)) << driver.LastAnswer();
    EXPECT_TRUE(HasRect(h, 10, 20, 1000, 300));

    // SWP_NOSENDCHANGING skips WM_WINDOWPOSCHANGING, so the size is not clamped on the way in;
    // SWP_ASYNCWINDOWPOS hands the move to the window's own thread, so the result comes later and
    // is polled for.
    ASSERT_TRUE(SetWindowPos(h, nullptr, 30, 40, 400, 250,
                             SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING | SWP_ASYNCWINDOWPOS));
    // The message is taken again after the wait, so it shows the final rect.
    EXPECT_TRUE(WaitUntil([&] { return static_cast<bool>(HasRect(h, 30, 40, 1000, 300)); })) << HasRect(h, 30, 40, 1000, 300).message();

    // A 0 by 0 minimum lifts the limit; 500x200 must then hold exactly.
    ASSERT_TRUE(driver.SetMinimumSize(h, 0, 0)) << driver.LastAnswer();
    ASSERT_TRUE(driver.Move(h, 10, 20, 500, 200)) << driver.LastAnswer();
    EXPECT_TRUE(HasRect(h, 10, 20, 500, 200)) << "its own minimum again";
}

TEST_F(DriverCommands, MovesToExactRectangles) {
    HWND h = driver.Open(WindowSpec{.title = UniqueName("move")});
    ASSERT_NE(h, nullptr) << driver.LastAnswer();
    // Each RECT is read as x, y, width, height, not as edges: an ordinary size, a negative origin,
    // a far-off origin and a small window.
    const RECT cases[] = {{8, 8, 956, 1024}, {-100, -50, 200, 150}, {1500, 900, 1000, 700}, {0, 0, 160, 90}};
    for (const RECT& c : cases) {
        ASSERT_TRUE(driver.Move(h, c.left, c.top, c.right, c.bottom)) << driver.LastAnswer();
        EXPECT_TRUE(HasRect(h, c.left, c.top, c.right, c.bottom));
    }
}

TEST_F(DriverCommands, MaximizeMinimizeRestoreHideAndShow) {
    HWND h = driver.Open(WindowSpec{.title = UniqueName("states"), .x = 200, .y = 150, .w = 700, .h = 500});
    ASSERT_NE(h, nullptr) << driver.LastAnswer();

    ASSERT_TRUE(driver.Maximize(h)) << driver.LastAnswer();
    EXPECT_TRUE(IsZoomed(h));
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    // A maximized window covers at least the work area of its monitor; its frame may reach past
    // it, hence the inequalities rather than equality.
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi));
    RECT r = RectOf(h);
    EXPECT_LE(r.left, mi.rcWork.left);
    EXPECT_LE(r.top, mi.rcWork.top);
    EXPECT_GE(r.right, mi.rcWork.right);
    EXPECT_GE(r.bottom, mi.rcWork.bottom);

    // Restore must bring back the exact rect from before the maximize.
    ASSERT_TRUE(driver.Restore(h)) << driver.LastAnswer();
    EXPECT_FALSE(IsZoomed(h));
    EXPECT_TRUE(HasRect(h, 200, 150, 700, 500));

    ASSERT_TRUE(driver.Minimize(h)) << driver.LastAnswer();
    EXPECT_TRUE(IsIconic(h));
    ASSERT_TRUE(driver.Restore(h)) << driver.LastAnswer();
    EXPECT_FALSE(IsIconic(h));
    EXPECT_TRUE(HasRect(h, 200, 150, 700, 500));

    ASSERT_TRUE(driver.Hide(h)) << driver.LastAnswer();
    EXPECT_FALSE(IsWindowVisible(h));
    ASSERT_TRUE(driver.Show(h)) << driver.LastAnswer();
    EXPECT_TRUE(IsWindowVisible(h));
    // An explicit show command is passed through: SW_SHOWMINNOACTIVE minimizes without activating.
    ASSERT_TRUE(driver.Show(h, SW_SHOWMINNOACTIVE)) << driver.LastAnswer();
    EXPECT_TRUE(IsIconic(h));
}

TEST_F(DriverCommands, RetitleForegroundAndDestroy) {
    HWND a = driver.Open(WindowSpec{.title = UniqueName("a")});
    HWND b = driver.Open(WindowSpec{.title = UniqueName("b")});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::string title = "Ünïcode title — " + UniqueName("t");
    ASSERT_TRUE(driver.Retitle(a, title)) << driver.LastAnswer();
    EXPECT_EQ(TitleOf(a), title);
    // An empty title must be accepted and read back empty.
    ASSERT_TRUE(driver.Retitle(a, "")) << driver.LastAnswer();
    EXPECT_EQ(TitleOf(a), "");

    // The order a, b, a makes each command a real change and shows the foreground can be taken
    // back; it is polled because it may settle after the answer.
    for (HWND target : {a, b, a}) {
        ASSERT_TRUE(driver.Foreground(target)) << driver.LastAnswer();
        EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == target; })) << HandleText(target);
    }

    ASSERT_TRUE(driver.Destroy(b)) << driver.LastAnswer();
    EXPECT_FALSE(IsWindow(b));
    EXPECT_TRUE(IsWindow(a));
}

TEST_F(DriverCommands, QueryAgreesWithTheSystem) {
    HWND h = driver.Open(WindowSpec{.title = "query me " + UniqueName("q"), .x = 11, .y = 22, .w = 333, .h = 444});
    ASSERT_NE(h, nullptr) << driver.LastAnswer();
    // Minimized first, so the iconic flag and minimized rect are compared, not only a normal
    // window's state.
    ASSERT_TRUE(driver.Minimize(h));
    auto st = driver.Query(h);
    ASSERT_TRUE(st) << driver.LastAnswer();
    EXPECT_TRUE(st->exists);
    // Compared with the system rather than a fixed value, since it is what the system reports for
    // a minimized window.
    EXPECT_EQ(st->visible, IsWindowVisible(h) != FALSE);
    EXPECT_TRUE(st->iconic);
    EXPECT_FALSE(st->zoomed);
    RECT r = RectOf(h);
    EXPECT_TRUE(EqualRect(&st->rect, &r));
    EXPECT_EQ(st->style, static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)));
    EXPECT_EQ(st->exStyle, static_cast<DWORD>(GetWindowLongPtrW(h, GWL_EXSTYLE)));
    EXPECT_EQ(st->title, TitleOf(h));

    ASSERT_TRUE(driver.Destroy(h));
    // Querying a destroyed handle is still answered, with exists false, rather than an error.
    auto gone = driver.Query(h);
    ASSERT_TRUE(gone) << driver.LastAnswer();
    EXPECT_FALSE(gone->exists);
}

TEST_F(DriverCommands, FreezeMakesTheWindowHangUntilItPumpsAgain) {
    HWND h = driver.Open(WindowSpec{.title = UniqueName("frozen")});
    ASSERT_NE(h, nullptr) << driver.LastAnswer();
    DWORD_PTR result = 0;
    // Baseline: the window answers before the freeze, so a later time-out is the freeze's doing.
    ASSERT_NE(SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result), 0);
    // The driver answers before its window stops pumping for 1.5 s; a hung window makes
    // SMTO_ABORTIFHUNG give up early.
    ASSERT_TRUE(driver.Freeze(1500)) << driver.LastAnswer();
    EXPECT_EQ(SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &result), 0);
    // Polls until the freeze runs out and the window pumps again.
    EXPECT_TRUE(WaitUntil([&] { return SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &result) != 0; }));
    // Command reading must have gone on through the freeze.
    EXPECT_TRUE(driver.Ping()) << driver.LastAnswer();
}

TEST_F(DriverCommands, ThawEndsAFreezeAtOnce) {
    HWND h = driver.Open(WindowSpec{.title = UniqueName("thawed")});
    ASSERT_NE(h, nullptr) << driver.LastAnswer();
    DWORD_PTR result = 0;
    // Far longer than the driver's answer may take: only the thaw ends it in time.
    ASSERT_TRUE(driver.Freeze(60000)) << driver.LastAnswer();
    EXPECT_EQ(SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &result), 0);
    ASSERT_TRUE(driver.Thaw()) << driver.LastAnswer();
    EXPECT_NE(SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result), 0) << "it pumps again";
    EXPECT_TRUE(driver.Thaw()) << "without a freeze on, thaw is answered too";
    EXPECT_TRUE(driver.Ping()) << driver.LastAnswer();
}

// What scripts/bench stands a busy program with: probes counted, each one
// answered late, and a storm of the program's own changes.
TEST_F(DriverCommands, SluggishProbesAndStorm) {
    HWND h = driver.Open(WindowSpec{.title = UniqueName("sluggish")});
    ASSERT_NE(h, nullptr) << driver.LastAnswer();
    // The probe counter starts at 0 in a fresh driver.
    ASSERT_EQ(driver.Command("probes"), "ok 0");
    DWORD_PTR result = 0;
    // First probe counted: 1.
    ASSERT_NE(SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result), 0);
    ASSERT_EQ(driver.Command("sluggish 300"), "ok");
    // Second probe: its 20 ms time-out expires against a 300 ms delay, but the message still
    // reaches the window and is counted: 2.
    EXPECT_EQ(SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 20, &result), 0) << "not answered in time";
    ASSERT_EQ(driver.Command("sluggish 0"), "ok");
    // Third probe: 3, which the next line expects; reading the count resets it, so the line after
    // gets 0.
    EXPECT_NE(SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result), 0);
    EXPECT_EQ(driver.Command("probes"), "ok 3") << "the late one too";
    EXPECT_EQ(driver.Command("probes"), "ok 0");

    // The answer comes only after the one-second storm, hence the longer wait; it reads "ok " and
    // a count of changes.
    const std::string storm = driver.Command("storm 1", std::chrono::seconds(30));
    // rfind at position 0 is a prefix test.
    ASSERT_EQ(storm.rfind("ok ", 0), 0u) << storm;
    // The count is parsed from just after "ok ".
    EXPECT_GT(std::stoll(storm.substr(3)), 5) << "opened, hid, showed, minimized and closed windows";
    EXPECT_TRUE(driver.Ping());
    // Zero seconds and a non-number are rejected with fixed error texts.
    EXPECT_EQ(driver.Command("storm 0"), "err storm takes a time in seconds");
    EXPECT_EQ(driver.Command("sluggish x"), "err sluggish takes a time in ms");
}

TEST_F(DriverCommands, AnAnswerThatComesTooLateIsNotTakenForTheNextOne) {
    HWND h = driver.Open(WindowSpec{.title = UniqueName("late")});
    ASSERT_NE(h, nullptr) << driver.LastAnswer();
    // Frozen until the thaw, so the query cannot be answered in its time.
    ASSERT_TRUE(driver.Freeze(60000)) << driver.LastAnswer();
    // Command returns an empty string when no answer arrives within its wait.
    EXPECT_EQ(driver.Command("query " + HandleText(h), std::chrono::milliseconds(50)), "");
    // The thaw behind the query ends the freeze; the query's late answer comes first.
    EXPECT_TRUE(driver.Thaw()) << driver.LastAnswer();
    EXPECT_TRUE(driver.Ping());
    // "ok" as the last answer shows the ping took its own answer and not the late query's.
    EXPECT_EQ(driver.LastAnswer(), "ok");
    // A query after that must be answered normally.
    auto st = driver.Query(h);
    ASSERT_TRUE(st) << driver.LastAnswer();
    EXPECT_TRUE(st->exists);
}

TEST_F(DriverCommands, BadCommandsAreAnsweredWithErrorsAndServingGoesOn) {
    HWND h = driver.Open(WindowSpec{.title = UniqueName("errors")});
    ASSERT_NE(h, nullptr) << driver.LastAnswer();
    // hw is a window of the driver; foreign is the desktop, a real window the driver does not own.
    const std::string hw = HandleText(h);
    const std::string foreign = HandleText(GetDesktopWindow());
    // Answers are compared by prefix, since some carry more text after it.
    struct Case {
        std::string line;
        std::string answerStart;
    } cases[] = {
        {"bogus", "err unknown command bogus"},
        {"", "err empty command"},
        {"move " + hw + " 1 2", "err move takes"},
        {"move 0x00000001 1 2 3 4", "err no window 0x00000001"},
        {"move nothandle 1 2 3 4", "err bad window handle"},
        {"open x=abc", "err bad x abc"},
        {"open w=99999999999", "err bad w"},
        {"open sideways", "err unknown word sideways"},
        {"show " + hw + " 99", "err bad show command 99"},
        {"destroy " + foreign, "err not a window of the driver"},
        {"event " + hw, "err event takes"},
        {"quit soon", "err bad exit code soon"},
    };
    for (const auto& c : cases) {
        // Names the failing command line in any failure below.
        SCOPED_TRACE(c.line);
        std::string answer = driver.Command(c.line);
        EXPECT_EQ(answer.rfind(c.answerStart, 0), 0u) << "answer: " << answer;
    }
    // After every bad command the driver must still serve and its window must be untouched.
    EXPECT_TRUE(driver.Ping()) << driver.LastAnswer();
    EXPECT_TRUE(IsWindow(h));
}

TEST_F(DriverCommands, EndOfInputQuitsAndDestroysTheWindows) {
    HWND h = driver.Open(WindowSpec{.title = UniqueName("eof")});
    ASSERT_NE(h, nullptr) << driver.LastAnswer();
    // Closing the driver's input is its end of input: it must exit with code 0 and destroy its
    // windows.
    driver.Process().CloseInput();
    ASSERT_TRUE(driver.Process().WaitForExit(kDeadline)) << driver.Process().Describe();
    EXPECT_EQ(driver.Process().ExitCode(), 0u) << driver.Process().Describe();
    EXPECT_FALSE(IsWindow(h));
}

}  // namespace
