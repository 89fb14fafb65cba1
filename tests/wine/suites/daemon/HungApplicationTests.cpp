// sorvand while the program that owns its windows hangs (the driver stops
// pumping its messages): every command is answered at once, the windows keep
// their places, and what the commands asked for (hidden, shown, moved) takes
// effect once the program pumps again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DaemonBench.h"
#include "support/Names.h"
#include "support/TestDriver.h"
#include "support/Wait.h"

using namespace DaemonBench;

namespace {

using Clock = std::chrono::steady_clock;

// The program hangs until the test thaws it, so whatever a test checks while
// it hangs is seen before it pumps again, however slow the machine. A command
// that waits on the hung program is answered only after the thaw, or never;
// one that does not wait is answered in tens of milliseconds. A second lies
// far from both, so the check decides the same way on a loaded machine; the
// finer figure (a reply within 200 ms) is measured by scripts/bench.
constexpr unsigned kFreezeMs = 60000;
constexpr std::chrono::milliseconds kBound{1000};
constexpr std::size_t kWindows = 8;

std::set<HWND> AsSet(const std::vector<HWND>& v) { return std::set<HWND>(v.begin(), v.end()); }

// The window named after `prefix` in a reply message such as "monocle 0x0001002A".
HWND HandleAfter(const std::optional<CommandReply>& r, const std::string& prefix) {
    if (!r || !r->Ok || !r->Message || r->Message->rfind(prefix, 0) != 0) return nullptr;
    const std::string rest = r->Message->substr(prefix.size());
    if (rest.rfind("0x", 0) != 0) return nullptr;
    return reinterpret_cast<HWND>(static_cast<intptr_t>(std::strtoll(rest.c_str() + 2, nullptr, 16)));
}

std::string Describe(const std::optional<CommandReply>& r) {
    if (!r) return "no reply";
    return r->Ok ? "message: " + r->Message.value_or("") : "error: " + r->Error.value_or("");
}

class HungApplication : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
        ASSERT_TRUE(OpenAndTile(driver, daemon, "hung", kWindows, windows));
        ASSERT_TRUE(TilesInTheirCells());
    }

    // Freezes the driver, asks the command at once and checks that the reply
    // came within the bound; `whileHung` runs while the driver is still
    // frozen; then the driver is thawed and pumps again.
    std::optional<CommandReply> AskWhileHung(const std::string& cmd, const std::optional<std::string>& arg = std::nullopt,
                                             const std::function<void()>& whileHung = nullptr) {
        const std::string text = arg ? cmd + " " + *arg : cmd;
        if (!driver.Freeze(kFreezeMs)) {
            ADD_FAILURE() << "no freeze before \"" << text << "\": " << driver.LastAnswer();
            return std::nullopt;
        }
        const Clock::time_point start = Clock::now();
        std::optional<CommandReply> r = Ask(cmd, arg);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_LT(took, kBound) << "\"" << text << "\" waited on the hung program: answered after " << took.count()
                                << " ms";
        if (whileHung) whileHung();
        EXPECT_TRUE(driver.Thaw()) << driver.LastAnswer();
        return r;
    }

    // Polls the driver until exactly the windows in `shown` are visible.
    ::testing::AssertionResult ShownAre(const std::set<HWND>& shown) {
        std::string seen;
        const bool ok = WaitUntil(
            [&] {
                seen.clear();
                bool match = true;
                for (HWND h : windows) {
                    std::optional<Sorvan::WineTest::WindowState> st = driver.Query(h);
                    const bool visible = st && st->exists && st->visible;
                    if (visible != (shown.count(h) != 0)) {
                        match = false;
                        seen += ' ';
                        seen += HandleText(h);
                        seen += visible ? " visible" : " hidden";
                    }
                }
                return match;
            },
            kDeadline, 20ms);
        if (ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not as asked:" << seen;
    }

    std::set<HWND> AllBut(HWND h) const {
        std::set<HWND> s = AsSet(windows);
        s.erase(h);
        return s;
    }

    // The daemon's tiles on the active workspace and the windows on their cells.
    ::testing::AssertionResult TilesInTheirCells() {
        std::optional<StateDto> s = State();
        if (!s) return ::testing::AssertionFailure() << "no state";
        return WindowsAt(TiledOf(*s), CellsOf(*s));
    }

    TestDriver driver;  // declared first: its windows outlive the daemon
    Daemon daemon;
    std::vector<HWND> windows;
};

TEST_F(HungApplication, PlacingCommandsAnswerAtOnceAndTheWindowsKeepTheirTiles) {
    // From the binary split to eight columns: the first window keeps its
    // corner and becomes narrower, so until it moves it sits where it was put
    // but wider than its cell. Two ticks of the fit check pass while it hangs;
    // it must not be floated for not having moved yet.
    std::optional<CommandReply> r = AskWhileHung("layout", "columns", [&] { EXPECT_TRUE(WaitTicks(3)); });
    EXPECT_TRUE(Replied(r, "layout columns on monitor 0"));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(AsSet(TiledOf(*s)), AsSet(windows)) << "a hung window keeps its tile";
    EXPECT_TRUE(FloatingOf(*s).empty());
    EXPECT_TRUE(TilesInTheirCells()) << "the placements take effect once it pumps";

    EXPECT_TRUE(Replied(AskWhileHung("layout", "bsp"), "layout bsp on monitor 0"));
    EXPECT_TRUE(TilesInTheirCells());

    r = AskWhileHung("focus", "right");
    const HWND focused = HandleAfter(r, "focus ");
    EXPECT_TRUE(AsSet(windows).count(focused)) << Describe(r);

    EXPECT_TRUE(Replied(AskWhileHung("move", "right"), "moved"));
    EXPECT_TRUE(TilesInTheirCells());
    EXPECT_TRUE(Replied(AskWhileHung("move", "left"), "moved"));
    EXPECT_TRUE(TilesInTheirCells());

    r = AskWhileHung("float");
    const HWND floated = HandleAfter(r, "floating ");
    ASSERT_TRUE(AsSet(windows).count(floated)) << Describe(r);
    s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(FloatingOf(*s), std::vector<HWND>{floated});
    EXPECT_EQ(AsSet(TiledOf(*s)), AllBut(floated));
    EXPECT_TRUE(TilesInTheirCells()) << "the other windows close the gap";
    EXPECT_TRUE(Replied(AskWhileHung("float"), "tiled " + HandleText(floated)));
    EXPECT_TRUE(TilesInTheirCells());

    EXPECT_TRUE(Replied(AskWhileHung("retile"), "retiled"));
    EXPECT_TRUE(TilesInTheirCells());
    EXPECT_TRUE(ShownAre(AsSet(windows))) << "no command here hides a window";
}

TEST_F(HungApplication, HidingAndShowingAnswerAtOnceAndTakeEffectOnceTheProgramPumps) {
    // The recovery file holds every window whose hide was asked, and keeps a
    // window whose show has been asked but has not happened yet: a crash in
    // between still shows it at the next start.
    std::optional<CommandReply> r = AskWhileHung("monocle");
    const HWND monocled = HandleAfter(r, "monocle ");
    ASSERT_TRUE(AsSet(windows).count(monocled)) << Describe(r);
    EXPECT_EQ(AsSet(RecoveryHandles()), AllBut(monocled));
    EXPECT_TRUE(ShownAre({monocled}));

    r = AskWhileHung("monocle", std::nullopt,
                     [&] { EXPECT_EQ(AsSet(RecoveryHandles()), AllBut(monocled)) << "none of the shows happened yet"; });
    EXPECT_TRUE(Replied(r, "monocle off"));
    EXPECT_TRUE(ShownAre(AsSet(windows)));
    EXPECT_TRUE(WaitUntil([] { return !FileExists(RecoveryPath()); })) << "the shows were seen to happen";
    EXPECT_TRUE(TilesInTheirCells());

    r = AskWhileHung("send", "2");
    const HWND sent = HandleAfter(r, "sent ");
    ASSERT_TRUE(AsSet(windows).count(sent)) << Describe(r);
    EXPECT_EQ(r->Message, "sent " + HandleText(sent) + " to workspace 2");
    EXPECT_TRUE(ShownAre(AllBut(sent)));
    EXPECT_EQ(AsSet(RecoveryHandles()), std::set<HWND>{sent});

    r = AskWhileHung("workspace", "2", [&] {
        EXPECT_EQ(AsSet(RecoveryHandles()), AsSet(windows)) << "the sent window's show has not happened yet";
    });
    EXPECT_TRUE(Replied(r, "workspace 2"));
    EXPECT_TRUE(ShownAre({sent}));
    EXPECT_TRUE(WaitUntil([&] { return AsSet(RecoveryHandles()) == AllBut(sent); }));

    // On workspace 2 the sent window is the only one: "send 1" takes it back, hidden.
    EXPECT_TRUE(Replied(AskWhileHung("send", "1"), "sent " + HandleText(sent) + " to workspace 1"));
    EXPECT_TRUE(ShownAre({}));
    EXPECT_EQ(AsSet(RecoveryHandles()), AsSet(windows));

    r = AskWhileHung("workspace", "1", [&] {
        EXPECT_EQ(AsSet(RecoveryHandles()), AsSet(windows)) << "none of the shows happened yet";
    });
    EXPECT_TRUE(Replied(r, "workspace 1"));
    EXPECT_TRUE(ShownAre(AsSet(windows)));
    EXPECT_TRUE(WaitUntil([] { return !FileExists(RecoveryPath()); }));
    EXPECT_TRUE(TilesInTheirCells());

    r = AskWhileHung("state");
    ASSERT_TRUE(r && r->Ok && r->State) << Describe(r);
    EXPECT_EQ(AsSet(TiledOf(*r->State)), AsSet(windows));
}

// Frozen through hundreds of commands, the program is asked at most one hide
// or show and one placement per window meanwhile. Once it pumps again it
// carries out those and the last of each: its windows reach the final state,
// and a message sent to it then is answered within a second, not after a
// replay of every command.
TEST_F(HungApplication, AProgramFrozenThroughHundredsOfCommandsCatchesUpAtOnce) {
    ASSERT_TRUE(driver.Freeze(10 * kFreezeMs)) << driver.LastAnswer();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(Replied(Ask("workspace", std::string("2")), "workspace 2"));
        ASSERT_TRUE(Replied(Ask("workspace", std::string("1")), "workspace 1"));
    }
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(Replied(Ask("retile"), "retiled"));
    for (int i = 0; i <= 100; ++i) {
        const std::string kind = i % 2 == 0 ? "columns" : "bsp";
        ASSERT_TRUE(Replied(Ask("layout", kind), "layout " + kind + " on monitor 0"));
    }
    ASSERT_TRUE(driver.Thaw()) << driver.LastAnswer();
    const Clock::time_point thawed = Clock::now();
    DWORD_PTR answer = 0;
    const LRESULT answered = SendMessageTimeoutW(windows[0], WM_NULL, 0, 0, SMTO_NORMAL, 30000, &answer);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - thawed);
    EXPECT_NE(answered, 0) << "no answer within 30 s";
    EXPECT_LT(took, kBound) << "answered " << took.count() << " ms after the thaw";
    EXPECT_TRUE(ShownAre(AsSet(windows)));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    ASSERT_EQ(AsSet(TiledOf(*s)), AsSet(windows));
    // Eight columns of the inner area: (1904 - 7 * 8) / 8 = 231 wide, 239 apart.
    std::vector<Cell> columns;
    for (int i = 0; i < static_cast<int>(kWindows); ++i) columns.push_back(Cell{8 + i * 239, 8, 231, 1024});
    EXPECT_EQ(CellsOf(*s), columns) << "the last layout asked";
    EXPECT_TRUE(TilesInTheirCells());
    EXPECT_TRUE(WaitUntil([] { return !FileExists(RecoveryPath()); })) << "the shows were seen carried out";
}

TEST_F(HungApplication, StopAnswersAtOnceAndEveryHiddenWindowIsShownOnceTheProgramPumps) {
    ASSERT_TRUE(Replied(Ask("workspace", std::string("2")), "workspace 2"));
    ASSERT_TRUE(ShownAre({}));
    ASSERT_EQ(AsSet(RecoveryHandles()), AsSet(windows));

    EXPECT_TRUE(Replied(AskWhileHung("stop"), "stopping"));
    EXPECT_TRUE(ShownAre(AsSet(windows)));
    EXPECT_TRUE(WaitUntil([] { return !FileExists(RecoveryPath()); })) << "the recovery file is removed";
    ASSERT_TRUE(daemon.WaitForExit()) << daemon.Describe();
    EXPECT_EQ(daemon.ExitCode(), 0u) << daemon.Describe();
    EXPECT_FALSE(FileExists(RecoveryPath()));
}

}  // namespace
