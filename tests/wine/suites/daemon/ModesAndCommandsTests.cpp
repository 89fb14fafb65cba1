// The daemon's start modes (paused beside komorebi, forced, dry run), the
// layout commands as the layouts compute them, and the pipe server's own
// answers, all against the real program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DaemonBench.h"
#include "Sorvan.Protocol/ProtocolJson.h"
#include "support/Names.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/TestDriver.h"
#include "support/Wait.h"

using namespace DaemonBench;
using Sorvan::Protocol::ProtocolJsonContext;

namespace {

// The daemon must print exactly these two lines before anything else when a komorebi process is
// found; the paused test checks that its output starts with them, not merely that it contains
// them.
constexpr const char* KomorebiLines =
    "komorebi.exe is running \xE2\x80\x94 starting PAUSED so two tiling managers don't fight.\r\n"
    "Stop komorebi and run 'sorvan resume', or restart sorvand with --force.\r\n";


// Any small program under the name of komorebi, running in a folder of its own.
class FakeKomorebi {
public:
    // running_ becomes true only if the copy, the start and a "ready" line within kDeadline all
    // succeed; any failure leaves it false, so the test's ASSERT on Running() stops before a
    // daemon is started.
    FakeKomorebi() {
        folder_ = TempDir() + UniqueNameW("fake-komorebi");
        CreateDirectoryW(folder_.c_str(), nullptr);
        exe_ = folder_ + L"\\Komorebi.EXE";  // the name is compared ignoring case
        if (CopyFileW(BinPath(L"keepalive.exe").c_str(), exe_.c_str(), FALSE) && process_.Start(exe_, {}))
            running_ = process_.WaitForOutput([](const std::string& o) { return o.find("ready") != std::string::npos; },
                                              kDeadline);
    }
    // The process is stopped before its executable is removed, since Windows refuses to delete the
    // image file of a running program.
    ~FakeKomorebi() {
        process_.Stop();
        RemoveFile(exe_);
        RemoveDirectoryW(folder_.c_str());
    }
    // Both checks are needed: running_ records that the fake reached "ready", and
    // process_.Running() catches a copy that exited afterwards.
    bool Running() const { return running_ && process_.Running(); }

private:
    std::wstring folder_, exe_;
    BackgroundProcess process_;
    bool running_ = false;
};

// Both windows exist before any daemon starts, at known rectangles, so a paused or dry-run daemon
// can be shown to have left them exactly where they were opened.
class DaemonModes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
        a = OpenWindow(driver, "modes-a", 100, 100, 640, 480);
        b = OpenWindow(driver, "modes-b", 300, 200, 700, 500);
        ASSERT_TRUE(a && b) << driver.LastAnswer();
    }

    TestDriver driver;
    HWND a = nullptr, b = nullptr;
    // These must match the position and size passed to OpenWindow in SetUp, or the "no window
    // moved" checks compare against the wrong rectangles.
    const Cell whereA{100, 100, 640, 480}, whereB{300, 200, 700, 500};
};

// The first Daemon object lives in the inner block and ends with it, so the forced daemon starts
// with no other instance in scope.
TEST_F(DaemonModes, PausedWhileKomorebiRunsAndForceIgnoresIt) {
    FakeKomorebi komorebi;
    ASSERT_TRUE(komorebi.Running());
    {
        Daemon daemon;
        ASSERT_TRUE(daemon.StartAndWait());
        // The banner has no paused tag, unlike the "[dry-run]" banner; the pause shows only in the
        // two komorebi lines and the "(paused)" adoption line.
        EXPECT_TRUE(daemon.WaitForOutput("sorvand 0.1.6 \xE2\x80\x94 Ctrl+C to exit.\r\n")) << "no mark of the pause";
        EXPECT_EQ(daemon.Output().rfind(KomorebiLines, 0), 0u) << "the two lines come first:\n" << daemon.Output();
        EXPECT_TRUE(daemon.WaitForOutput(" adopted 2 windows (paused)\r\n"));
        std::optional<StateDto> s = State();
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->Paused);
        // The window opened later is listed first, the same order the commands test expects for c,
        // b, a.
        EXPECT_EQ(TiledOf(*s), (std::vector<HWND>{b, a}));
        // Adopted while paused, the windows get no layout pass, so every cell stays at zero.
        EXPECT_EQ(CellsOf(*s), (std::vector<Cell>{{0, 0, 0, 0}, {0, 0, 0, 0}})) << "never laid out";
        std::optional<CommandReply> refused = Ask("retile");
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->Ok);
        EXPECT_EQ(refused->Error, "paused \xE2\x80\x94 resume first");
        // Long enough for any placement to have landed: no window moved.
        ASSERT_TRUE(WaitTicks(3));
        EXPECT_EQ(RectOf(a), whereA);
        EXPECT_EQ(RectOf(b), whereB);
    }
    Daemon forced;
    ASSERT_TRUE(forced.StartAndWait({L"--force"}));
    EXPECT_TRUE(forced.WaitForOutput(" adopted 2 windows\r\n"));
    EXPECT_EQ(forced.Output().find("komorebi"), std::string::npos) << forced.Output();
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->Paused);
    EXPECT_TRUE(StateShows({b, a}, Bsp2));
    EXPECT_TRUE(WindowsAt({b, a}, Bsp2));
}

TEST_F(DaemonModes, DryRunMovesNothingAndLogsEachPlacement) {
    Daemon daemon;
    ASSERT_TRUE(daemon.StartAndWait({L"--dry-run"}));
    EXPECT_TRUE(daemon.WaitForOutput("sorvand 0.1.6 [dry-run] \xE2\x80\x94 Ctrl+C to exit.\r\n"));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->DryRun);
    EXPECT_FALSE(s->Paused);
    // Two bsp cells: the inner area is 1920 - 2 * 8 = 1904 wide and 1040 - 16 = 1024 high; (1904 -
    // 8) / 2 = 948 each, and the second starts at 8 + 948 + 8 = 964, as the two log lines below
    // show.
    EXPECT_TRUE(StateShows({b, a}, Bsp2)) << "the model keeps its cells";
    // Frame insets are 0 under Wine: the adjusted rectangle is the cell.
    EXPECT_TRUE(daemon.WaitForOutput(" DRYRUN SetWindowPos hwnd=" + HandleText(b) +
                                     " -> 948x1024@8,8 (adjusted 948x1024@8,8)\r\n"))
        << daemon.Output();
    EXPECT_TRUE(daemon.WaitForOutput(" DRYRUN SetWindowPos hwnd=" + HandleText(a) +
                                     " -> 948x1024@964,8 (adjusted 948x1024@964,8)\r\n"))
        << daemon.Output();
    // Three ticks give any real SetWindowPos time to land, so unchanged rectangles prove the dry
    // run only logged.
    ASSERT_TRUE(WaitTicks(3));
    EXPECT_EQ(RectOf(a), whereA);
    EXPECT_EQ(RectOf(b), whereB);
}

// No daemon is started here: each test opens its windows first so the daemon adopts them when it
// starts.
class DaemonCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
    }
    TestDriver driver;
    Daemon daemon;
};

TEST_F(DaemonCommands, LayoutResizeReserveAndFloatGiveTheComputedCells) {
    HWND a = OpenWindow(driver, "cmd-a", 100, 100);
    HWND b = OpenWindow(driver, "cmd-b", 200, 150);
    HWND c = OpenWindow(driver, "cmd-c", 300, 200);
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(daemon.StartAndWait());
    // Newest first: c, opened last and in the foreground, takes the large left cell and is the
    // focused index 0.
    const std::vector<HWND> order = {c, b, a};
    ASSERT_TRUE(StateShows(order, {{8, 8, 948, 1024}, {964, 8, 948, 508}, {964, 524, 948, 508}}));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    ASSERT_EQ(FocusedOf(*s), 0) << "c, the foreground window, is focused";

    struct Step {
        const char* cmd;
        const char* arg;
        std::string message;
        std::vector<Cell> cells;
    };
    // The steps run in order and each builds on the last: the reserve step keeps the columns
    // layout and only shrinks the height from 1024 to 1000 - 16 = 984.
    const Step steps[] = {
        // Binary split, the right edge of window 0 out by 50: ratio 0 becomes
        // (948 + 50) / 1896, and 998 / 1896 * 1896 truncates to 997. The rest
        // starts at 8 + 997 + 8 = 1013 with 1904 - 997 - 8 = 899 of the width.
        {"resize", "right 50", "resized right 50px", {{8, 8, 997, 1024}, {1013, 8, 899, 508}, {1013, 524, 899, 508}}},
        // Equal columns (the ratios play no part): (1904 - 2 * 8) / 3 = 629,
        // offsets 637 apart, the last column takes the remainder, 630.
        {"layout", "columns", "layout columns on monitor 0", {{8, 8, 629, 1024}, {645, 8, 629, 1024}, {1282, 8, 630, 1024}}},
        // 40 pixels reserved at the top: the work area becomes (0, 40, 1920, 1000),
        // its inner area (8, 48, 1904, 984).
        {"reserve", "0 0 40 0 0", "reserved on monitor 0", {{8, 48, 629, 984}, {645, 48, 629, 984}, {1282, 48, 630, 984}}},
    };
    // Each step is checked twice, in the daemon's model through StateShows and on the real windows
    // through WindowsAt, so a model that is right while the placement failed is caught.
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.cmd) + " " + step.arg);
        std::optional<CommandReply> r = Ask(step.cmd, std::string(step.arg));
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->Ok) << (r->Error ? *r->Error : "");
        EXPECT_EQ(r->Message, step.message);
        EXPECT_TRUE(StateShows(order, step.cells));
        EXPECT_TRUE(WindowsAt(order, step.cells));
    }
    s = State();
    ASSERT_TRUE(s);
    // The reserve moves the work area's top from 0 to 40 and takes its height from 1040 to 1000.
    EXPECT_EQ(WorkAreaOf(*s), (Cell{0, 40, 1920, 1000}));

    // The foreground window floats; two columns of (1904 - 8) / 2 = 948 remain.
    std::optional<CommandReply> floated = Ask("float");
    // With no argument, "float" acts on the foreground window, c, and the reply names its handle.
    ASSERT_TRUE(floated);
    EXPECT_EQ(floated->Message, "floating " + HandleText(c));
    const std::vector<Cell> two = {{8, 48, 948, 984}, {964, 48, 948, 984}};
    EXPECT_TRUE(StateShows({b, a}, two));
    EXPECT_TRUE(WindowsAt({b, a}, two));
    s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(FloatingOf(*s), std::vector<HWND>{c});
}

// The bytes of each case are sent exactly as written, so framing details such as a byte-order
// mark, a bare line feed or an empty line reach the server's own parser.
TEST_F(DaemonCommands, PipeServerAnswersRawLines) {
    ASSERT_TRUE(daemon.StartAndWait());
    const std::string versionRequest = "{\"cmd\":\"version\"}";
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::string text;  // the message, or the error (a prefix when it ends with ": ")
    } cases[] = {
        {"null", "null\r\n", false, "empty request"},
        {"not JSON", "hello\r\n", false, "bad request: "},
        {"empty line", "\r\n", false, "bad request: "},
        {"an array", "[1]\r\n", false, "bad request: "},
        {"a number as command", "{\"cmd\":1}\r\n", false, "bad request: "},
        {"byte-order mark first", "\xEF\xBB\xBF" + versionRequest + "\r\n", true, "0.1.6"},
        {"line feed alone", versionRequest + "\n", true, "0.1.6"},
        {"letter case of subscribe", "{\"cmd\":\"Subscribe\"}\r\n", false, "unknown command 'Subscribe'"},
        {"subscribe with an argument", "{\"cmd\":\"subscribe\",\"arg\":\"x\"}\r\n", true, "subscribed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> line = Exchange(c.bytes);
        ASSERT_TRUE(line);
        auto read = ProtocolJsonContext::ReadReply(*line);
        ASSERT_TRUE(read.value) << *line;
        EXPECT_EQ(read.value->Ok, c.ok) << *line;
        // A success is judged by its Message and a failure by its Error, so the other field is
        // never read.
        const std::optional<std::string>& text = c.ok ? read.value->Message : read.value->Error;
        ASSERT_TRUE(text) << *line;
        // Parser messages vary with the input, so only the fixed prefix is compared, together with
        // the presence of some detail after it.
        if (c.text.ends_with(": ")) {
            EXPECT_EQ(text->rfind(c.text, 0), 0u) << *text;
            EXPECT_GT(text->size(), c.text.size()) << "the parser says what is wrong";
        } else {
            EXPECT_EQ(*text, c.text);
        }
    }
}

}  // namespace
