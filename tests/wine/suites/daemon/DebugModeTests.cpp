// "sorvand --debug-events" as a real program on the bench: one line for every
// window event of the driver, with the driver's exe, the verdict and the
// description; beside a normal instance; into the log file; ended by Ctrl+C.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DaemonBench.h"
#include "support/Names.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/TestDriver.h"
#include "support/Text.h"
#include "support/Wait.h"

using namespace DaemonBench;

namespace {

constexpr const char* kModeLine = "sorvand 0.1.6 \xE2\x80\x94 event debug mode, Ctrl+C to exit.";
constexpr std::chrono::milliseconds kRunTimeout{30000};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IsStamp(const std::string& line) {
    if (line.size() < 13) return false;
    for (int i = 0; i < 12; ++i) {
        const char c = line[i];
        const bool ok = i == 2 || i == 5 ? c == ':' : i == 8 ? c == '.' : c >= '0' && c <= '9';
        if (!ok) return false;
    }
    return line[12] == ' ';
}

// The event lines, stamps checked and taken off, that name this window.
std::vector<std::string> LinesOf(const std::string& text, HWND h) {
    std::vector<std::string> out;
    const std::string tag = " hwnd=" + HandleText(h) + " ";
    for (const std::string& line : SplitLines(text))
        if (line.find(tag) != std::string::npos) out.push_back(IsStamp(line) ? line.substr(13) : "no stamp: " + line);
    return out;
}

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string ClassOf(HWND h) {
    wchar_t name[256];
    const int n = GetClassNameW(h, name, 256);
    return Sorvan::WineTest::Narrow(std::wstring_view(name, n > 0 ? n : 0));
}

// The start of an event line after its stamp: the raw name in 22 columns,
// the kind in 15, the window.
std::string Head(const char* rawName, const char* kind, HWND h) {
    return Padded(rawName, 22) + " -> " + Padded(kind, 15) + " hwnd=" + HandleText(h) + " pid=";
}

// A whole event line after its stamp: the pid in 6 columns, the verdict in 28.
std::string Expected(const char* rawName, const char* kind, HWND h, DWORD pid, const std::string& verdict,
                     const std::string& description) {
    return Head(rawName, kind, h) + Padded(std::to_string(pid), 6) + " " + Padded(verdict, 28) + " " + description;
}

std::string Describe(const std::string& className, const std::string& title) {
    return "sorvan-test-driver.exe class=" + className + " \"" + title + "\"";
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class DebugMode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
        probe = OpenWindow(driver, "debug-probe");
        ASSERT_TRUE(probe) << driver.LastAnswer();
    }

    // The hooks are in once an announced event of the probe window shows up
    // in `text`; announced again until it does. Wine tells a process about
    // hooks set after its last message retrieval only when it next retrieves
    // one (until then its events skip them), so the driver is sent a message
    // first; Windows reaches new hooks at once.
    ::testing::AssertionResult Hooked(const std::function<std::string()>& text) {
        const bool ok = WaitUntil(
            [&] {
                PostMessageW(probe, WM_NULL, 0, 0);
                driver.Ping();
                driver.Announce(probe, EVENT_OBJECT_SHOW);
                return WaitUntil([&] { return !LinesOf(text(), probe).empty(); }, std::chrono::milliseconds(250));
            },
            kDeadline);
        if (ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no line for the probe window in:\n" << text();
    }

    ::testing::AssertionResult EndsByCtrlC(Daemon& d) {
        if (::testing::AssertionResult sent = d.SendCtrlC(); !sent) return sent;
        if (!d.WaitForExit())
            return ::testing::AssertionFailure() << "still running after Ctrl+C\n" << d.Output() << d.Error();
        if (d.ExitCode() != 0)
            return ::testing::AssertionFailure() << "exit code " << d.ExitCode() << "\n" << d.Output() << d.Error();
        return ::testing::AssertionSuccess();
    }

    TestDriver driver;  // declared first: its windows outlive the daemons
    HWND probe = nullptr;
};

TEST_F(DebugMode, PrintsEveryEventOfTheDriverWithVerdictAndDescription) {
    Daemon debug;
    ASSERT_TRUE(debug.Start({L"--debug-events"}));
    ASSERT_TRUE(debug.WaitForOutput(std::string(kModeLine) + "\r\n")) << debug.Output() << debug.Error();
    EXPECT_EQ(debug.Output().rfind(std::string(kModeLine) + "\r\n", 0), 0u) << "the mode's line comes first";
    ASSERT_TRUE(Hooked([&] { return debug.Output(); }));

    const DWORD pid = driver.Pid();
    // Each change waits for its line: the dumper looks at the window when it
    // prints, so a later change must not overtake it.
    auto printed = [&](HWND h, const std::string& line) {
        return WaitUntil([&] { return Has(LinesOf(debug.Output(), h), line); });
    };

    const std::string title = UniqueName("debug-normal");
    Sorvan::WineTest::WindowSpec spec;
    spec.title = title;
    spec.w = 640;
    spec.h = 480;
    const HWND normal = driver.Open(spec);
    ASSERT_TRUE(normal) << driver.LastAnswer();
    const std::string cls = ClassOf(normal);
    EXPECT_TRUE(printed(normal, Expected("OBJECT_SHOW", "Show", normal, pid, "[tile]", Describe(cls, title))))
        << debug.Output();

    spec.title = UniqueName("debug-tool");
    spec.exStyle = WS_EX_TOOLWINDOW;
    const HWND tool = driver.Open(spec);
    ASSERT_TRUE(tool) << driver.LastAnswer();
    EXPECT_TRUE(printed(tool, Expected("OBJECT_SHOW", "Show", tool, pid, "[skip: tool window]",
                                       Describe(ClassOf(tool), spec.title))))
        << debug.Output();

    const std::string retitled = title + " renamed";
    ASSERT_TRUE(driver.Retitle(normal, retitled)) << driver.LastAnswer();
    EXPECT_TRUE(printed(normal, Expected("OBJECT_NAMECHANGE", "TitleUpdate", normal, pid, "[tile]",
                                         Describe(cls, retitled))))
        << debug.Output();

    ASSERT_TRUE(driver.Destroy(normal)) << driver.LastAnswer();
    const std::string destroyHead = Head("OBJECT_DESTROY", "Destroy", normal);
    std::string destroyLine;
    EXPECT_TRUE(WaitUntil([&] {
        for (const std::string& l : LinesOf(debug.Output(), normal))
            if (l.rfind(destroyHead, 0) == 0) destroyLine = l;
        return !destroyLine.empty();
    })) << debug.Output();
    // Once the window is gone it is described from memory. Caught while it is
    // being destroyed it still exists and is described afresh, with whatever
    // the system still tells of it: everything, or (under Wine, part-way
    // through) no process, class or title any more.
    if (destroyLine.find("[skip: window gone]") != std::string::npos) {
        EXPECT_EQ(destroyLine,
                  Expected("OBJECT_DESTROY", "Destroy", normal, 0, "[skip: window gone]", Describe(cls, retitled)));
    } else {
        static const std::regex fresh(R"(^(\d+) +(\[tile\]|\[skip: [^\]]+\]) +((sorvan-test-driver\.exe)? class=\S* ".*")$)");
        std::smatch m;
        const std::string rest = destroyLine.substr(std::min(destroyHead.size(), destroyLine.size()));
        ASSERT_TRUE(std::regex_match(rest, m, fresh)) << destroyLine;
        EXPECT_EQ(destroyLine, Expected("OBJECT_DESTROY", "Destroy", normal, static_cast<DWORD>(std::stoul(m[1].str())),
                                        m[2].str(), m[3].str()))
            << "widths";
        if (m[2].str() == "[tile]") {
            EXPECT_EQ(m[3].str(), Describe(cls, retitled));
        }
    }

    for (const std::string& l : SplitLines(debug.Output())) {
        if (!l.empty() && l != kModeLine) {
            EXPECT_TRUE(IsStamp(l)) << l;
        }
    }

    EXPECT_TRUE(EndsByCtrlC(debug));
    EXPECT_EQ(debug.Error(), "");
    EXPECT_EQ(ProbePipe(), PipeState::Absent) << "the debug mode serves no pipe";
}

TEST_F(DebugMode, RunsBesideANormalInstanceAndIgnoresForceAndDryRun) {
    Daemon normal;
    ASSERT_TRUE(normal.StartAndWait());
    Daemon debug;
    ASSERT_TRUE(debug.Start({L"--force", L"--debug-events", L"--dry-run"}));
    ASSERT_TRUE(debug.WaitForOutput(std::string(kModeLine) + "\r\n")) << debug.Output() << debug.Error();
    ASSERT_TRUE(Hooked([&] { return debug.Output(); }));

    // No guard was taken and no configuration read: no start line either.
    EXPECT_EQ(debug.Error(), "");
    EXPECT_EQ(debug.Output().find("config"), std::string::npos) << debug.Output();
    const std::vector<std::string> lines = SplitLines(debug.Output());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return !IsStamp(l); }), 1)
        << "the mode's line is the only start-up line:\n" << debug.Output();
    std::optional<CommandReply> version = Ask("version");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->Message, "0.1.6") << "the normal instance still serves the pipe";

    EXPECT_TRUE(EndsByCtrlC(debug));
    EXPECT_TRUE(normal.Running());
    EXPECT_TRUE(Ask("version")) << "the normal instance goes on";
    EXPECT_TRUE(normal.RequestStop());
    EXPECT_TRUE(normal.WaitForExit()) << normal.Describe();
    EXPECT_EQ(normal.ExitCode(), 0u) << normal.Describe();
}

TEST_F(DebugMode, WritesIntoTheLogFileWhenItIsFree) {
    RemoveFile(LogPath());
    Daemon debug;
    ASSERT_TRUE(debug.Start({L"--debug-events", L"--log"}));
    auto log = [] { return ReadShared(LogPath()).value_or(""); };
    ASSERT_TRUE(Hooked(log));
    EXPECT_EQ(log().rfind(std::string(kModeLine) + "\r\n", 0), 0u) << log();
    EXPECT_TRUE(EndsByCtrlC(debug));
    EXPECT_EQ(debug.Output(), "") << "with --log nothing goes to the console";
    EXPECT_EQ(debug.Error(), "");
}

// A normal instance keeps the log open for writing: the debug mode retries
// for about a second like any start, then gives up with one fatal line.
TEST_F(DebugMode, LogHeldByANormalInstanceIsFatalAndLeftAlone) {
    Daemon normal;
    ASSERT_TRUE(normal.StartAndWait({L"--log"}));
    std::optional<std::string> before = ReadShared(LogPath());
    ASSERT_TRUE(before);

    ProcessResult debug = RunProgram(BinPath(L"sorvand.exe"), {L"--debug-events", L"--log"}, kRunTimeout);
    ASSERT_TRUE(debug.started) << debug;
    EXPECT_EQ(debug.exitCode, 3u) << debug;
    const std::string fatal = "sorvand: fatal: cannot open the log file ";
    EXPECT_EQ(debug.err.rfind(fatal, 0), 0u) << debug.err;
    EXPECT_EQ(SplitLines(debug.err).size(), 1u) << debug.err;
    EXPECT_EQ(debug.out, "");

    std::optional<std::string> after = ReadShared(LogPath());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->rfind(*before, 0), 0u) << "the log was neither emptied nor rewritten:\n" << *after;
    EXPECT_EQ(after->find("event debug mode"), std::string::npos);
    EXPECT_TRUE(normal.Running());
    EXPECT_TRUE(normal.RequestStop());
    EXPECT_TRUE(normal.WaitForExit()) << normal.Describe();
}

}  // namespace
