// hovix.exe from its options to its shutdown: the informational options, the
// instance guard, the log file, the start lines, the hidden window and Ctrl+C.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HovixBench.h"
#include "support/Paths.h"
#include "support/Text.h"

using namespace HovixBench;
using namespace std::chrono_literals;
using Sorvan::WineTest::ProcessResult;
using Sorvan::WineTest::WaitUntil;

namespace {

// Used by every expected line below that contains this separator, so each comparison matches
// hovix's output byte for byte.
const std::string Dash = "\xE2\x80\x94";

// The exact help text, CR LF line ends included, because the test compares stdout with EXPECT_EQ
// and any changed byte fails. The same text is expected whether --help or -h asked for it.
std::string HelpText() {
    return "hovix 0.1.3 " + Dash + " hotkey daemon for Windows (companion to Sorvan)\r\n"
           "\r\n"
           "usage: hovix [--log]\r\n"
           "\r\n"
           "Reads ~/.config/hovix/hovix.json and registers its \"hotkeys\" map as\r\n"
           "global hotkeys; each binding runs its command line when pressed.\r\n"
           "The config is re-applied automatically whenever the file changes.\r\n"
           "\r\n"
           "  --log    write output to %LOCALAPPDATA%\\hovix\\hovix.log instead\r\n"
           "           of the console (used when launched by `sorvan start`)\r\n";
}

using Options = HovixTest;

// Each case runs hovix to completion through RunHovix. Two cases fix precedence: with both --help
// and --version only the version line is printed, and a stray argument before -h still yields help
// with exit code 0 rather than an error.
TEST_F(Options, VersionAndHelpAnswerAndExitZero) {
    struct Case {
        std::vector<std::wstring> args;
        std::string out;
    } cases[] = {
        {{L"--version"}, "hovix 0.1.3\r\n"},
        {{L"-V"}, "hovix 0.1.3\r\n"},
        {{L"--help", L"--version"}, "hovix 0.1.3\r\n"},
        {{L"--help"}, HelpText()},
        {{L"x", L"-h"}, HelpText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.args.back()));
        const ProcessResult r = RunHovix(c.args);
        ASSERT_TRUE(r.started) << r;
        EXPECT_FALSE(r.timedOut) << r;
        EXPECT_EQ(r.exitCode, 0u) << r;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

using Startup = HovixTest;

TEST_F(Startup, WithoutAFileItSaysSoMakesTheFolderAndRunsWithoutHotkeys) {
    RemoveDirectoryW(ConfigFolder().c_str());  // empty: SetUp removed the file
    // RemoveDirectoryW fails on a folder that still holds entries, so this check proves the folder
    // is really gone before hovix starts.
    ASSERT_FALSE(FileExists(ConfigFolder()));

    Hovix hovix;
    ASSERT_TRUE(hovix.Start());
    ASSERT_EQ(hovix.WaitForSummary().value_or("(none)"), "hotkeys: 0/0 registered");
    const std::vector<std::string> lines = Lines(hovix.Output());
    // Exactly three lines: the missing-file notice, the start line and the summary. Only the
    // summary is checked with IsStamped rather than plain equality.
    ASSERT_EQ(lines.size(), 3u) << hovix.Output();
    EXPECT_EQ(lines[0], "config: no file at " + Utf8(ConfigPath()) + " " + Dash + " no hotkeys until one exists");
    EXPECT_EQ(lines[1], "hovix 0.1.3 " + Dash + " Ctrl+C to exit.");
    EXPECT_TRUE(IsStamped(lines[2], "hotkeys: 0/0 registered")) << lines[2];
    // The summary can arrive before the folder exists, so the folder's creation is polled rather
    // than checked once.
    EXPECT_TRUE(WaitUntil([] { return FileExists(ConfigFolder()); }));
    EXPECT_EQ(hovix.Error(), "");

    // The hidden window the hotkeys are registered on.
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (window = HovixWindow()) != nullptr; }));
    EXPECT_FALSE(IsWindowVisible(window));
    // A message-only window's parent is not the desktop, so this comparison tells the two kinds of
    // window apart.
    EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow()) << "a top-level window, not a message-only one";
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // The window found by HovixWindow must belong to the started process, not to some other
    // process.
    EXPECT_EQ(pid, hovix.Process().Pid());

    ASSERT_TRUE(hovix.SendCtrlC());
    ASSERT_TRUE(hovix.WaitForExit()) << hovix.Process().Describe();
    EXPECT_EQ(hovix.ExitCode(), 0u) << hovix.Process().Describe();
    EXPECT_TRUE(WaitUntil([] { return HovixWindow() == nullptr; }));
    // Exit code 0, the window gone and still three output lines together show that Ctrl+C ends
    // hovix cleanly without printing anything more.
    EXPECT_EQ(Lines(hovix.Output()).size(), 3u) << "nothing is printed at shutdown:\n" << hovix.Output();
}

// Worked count: the file has four bindings. "hyper+x" fails to parse, which leaves three valid
// ones, and F3 is already taken, so the summary reads 2/3. The mixed-case F3 binding still matches
// the chord this process holds, and the message quotes the binding as it was written.
TEST_F(Startup, ReportsProblemsAndChordsThatAnotherProgramHolds) {
    const KeyChord first{MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F2};
    const KeyChord held{MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F3};
    const KeyChord third{MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F4};
    // RegisterHotKey with a null window and id 7 gives this test process the F3 chord, so hovix's
    // own registration of it fails.
    ASSERT_TRUE(RegisterHotKey(nullptr, 7, held.modifiers, held.key)) << GetLastError();  // this process holds it
    ASSERT_TRUE(WriteFileBytes(ConfigPath(), R"({
  "hotkeys": {
    "ctrl+alt+shift+f2": "one",
    "Ctrl+Alt+Shift+F3": "two",
    "hyper+x": "bad",
    "ctrl+alt+shift+f4": "  three  "
  }
})"));

    Hovix hovix;
    ASSERT_TRUE(hovix.Start());
    EXPECT_EQ(hovix.WaitForSummary().value_or("(none)"), "hotkeys: 2/3 registered");
    const std::vector<std::string> lines = Lines(hovix.Output());
    // The order is: config path, parse problems, start line, and then the stamped lines written
    // while registering. Parse problems are therefore reported before the start line and taken
    // chords after it.
    ASSERT_EQ(lines.size(), 5u) << hovix.Output();
    EXPECT_EQ(lines[0], "config: " + Utf8(ConfigPath()));
    EXPECT_EQ(lines[1], "config problems: " + Utf8(ConfigPath()) + ": bad hotkey 'hyper+x': unknown modifier 'hyper'");
    EXPECT_EQ(lines[2], "hovix 0.1.3 " + Dash + " Ctrl+C to exit.");
    EXPECT_TRUE(IsStamped(lines[3], "hotkey 'Ctrl+Alt+Shift+F3' is taken by another program (whkd? Windows itself?) " +
                                        Dash + " skipped"))
        << lines[3];
    EXPECT_TRUE(IsStamped(lines[4], "hotkeys: 2/3 registered")) << lines[4];
    // While hovix runs, the chords it registered count as held; after it exits they must be free
    // again.
    EXPECT_TRUE(HeldElsewhere(first));
    EXPECT_TRUE(HeldElsewhere(third));
    // Frees the chord this process took before hovix is stopped.
    UnregisterHotKey(nullptr, 7);

    ASSERT_TRUE(hovix.SendCtrlC());
    ASSERT_TRUE(hovix.WaitForExit()) << hovix.Process().Describe();
    EXPECT_EQ(hovix.ExitCode(), 0u) << hovix.Process().Describe();
    EXPECT_FALSE(HeldElsewhere(first)) << "its hotkeys are free again";
    EXPECT_FALSE(HeldElsewhere(third));
}

using Instance = HovixTest;

TEST_F(Instance, ASecondOneLeavesTheFirstAndItsLogAlone) {
    // Creates the log's folder so that a stale log can be planted in it. If the folder already
    // exists it is left as it is.
    CreateDirectoryW((LogPath().substr(0, LogPath().find_last_of(L'\\'))).c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(LogPath(), "left over from an earlier run\r\n"));
    ASSERT_TRUE(WriteFileBytes(ConfigPath(), R"({"hotkeys": {"ctrl+alt+shift+f5": "x"}})"));

    Hovix first;
    ASSERT_TRUE(first.Start({L"--log"}));
    ASSERT_EQ(first.WaitForSummary().value_or("(none)"), "hotkeys: 1/1 registered");
    // ReadShared is used because hovix keeps the log open while the test reads it.
    const std::string log = ReadShared(LogPath()).value_or("");
    EXPECT_EQ(log.find("left over"), std::string::npos) << "the log is created anew:\n" << log;
    ASSERT_EQ(Lines(log).size(), 3u) << log;
    EXPECT_EQ(Lines(log)[0], "config: " + Utf8(ConfigPath()));
    // With --log, stdout stays empty and the log's three lines take the place of the console
    // output.
    EXPECT_EQ(first.Output(), "") << "everything goes to the log";

    // A second --log instance is refused with exit code 1. The refusal still goes to stderr, not
    // to the log.
    const ProcessResult second = RunHovix({L"--log"});
    ASSERT_TRUE(second.started) << second;
    EXPECT_EQ(second.exitCode, 1u) << second;
    EXPECT_EQ(second.err, "hovix: another instance is already running.\r\n");
    EXPECT_EQ(second.out, "");
    // --version answers while the first instance runs, so it neither takes the instance guard nor
    // touches the log, as the next comparison checks.
    const ProcessResult version = RunHovix({L"--version"});
    EXPECT_EQ(version.exitCode, 0u) << version;
    EXPECT_EQ(version.out, "hovix 0.1.3\r\n");
    EXPECT_EQ(ReadShared(LogPath()).value_or(""), log) << "the first one's log is untouched";
    EXPECT_TRUE(first.Process().Running());

    // Others may read the log, but not write it while hovix runs.
    HANDLE writer = CreateFileW(LogPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The open asks only for write access and shares everything, so its failure comes from hovix's
    // handle not granting write sharing.
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

    ASSERT_TRUE(first.SendCtrlC());
    ASSERT_TRUE(first.WaitForExit()) << first.Process().Describe();
    EXPECT_EQ(first.ExitCode(), 0u) << first.Process().Describe();

    // Once it has ended, the next one takes the guard and starts its own log.
    ASSERT_TRUE(WaitUntil([] {
        // The guard is the named semaphore. Polling until it can no longer be opened makes sure
        // the first instance's handle is closed; otherwise the next start could still find the
        // guard and exit with code 1.
        HANDLE h = OpenSemaphoreW(SYNCHRONIZE, FALSE, L"Local\\hovix-instance");
        if (h != nullptr) CloseHandle(h);
        return h == nullptr;
    }));
    // The first one's log, which holds a summary too, must not pass for the
    // next one's before it has been created anew.
    ASSERT_TRUE(WriteFileBytes(LogPath(), "left over from the first\r\n"));
    Hovix next;
    ASSERT_TRUE(next.Start({L"--log"}));
    // The summary is expected again from a log recreated by the new instance. The planted text
    // must be gone, and the log holds the same three lines as before.
    ASSERT_EQ(next.WaitForSummary().value_or("(none)"), "hotkeys: 1/1 registered");
    const std::string nextLog = ReadShared(LogPath()).value_or("");
    EXPECT_EQ(nextLog.find("left over"), std::string::npos) << nextLog;
    EXPECT_EQ(Lines(nextLog).size(), 3u) << nextLog;
}

}  // namespace
