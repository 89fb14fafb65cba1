// A window title is another program's text. Against the real programs: a
// title that holds a line end, a time stamp and an escape sequence stays on
// its one line in `sorvan state` and in sorvand.log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DaemonBench.h"
#include "support/Files.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/TestDriver.h"
#include "support/Wait.h"

using namespace DaemonBench;
using Sorvan::WineTest::BinPath;
using Sorvan::WineTest::ProcessResult;
using Sorvan::WineTest::ReadShared;
using Sorvan::WineTest::RunProgram;
using Sorvan::WineTest::TestDriver;
using Sorvan::WineTest::WaitUntil;
using Sorvan::WineTest::WindowSpec;

namespace {

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// No byte of a line is a control character: CR and LF only end lines.
bool NoControlBytes(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        for (char c : line) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b == 0x7F) return false;
        }
    return true;
}

TEST(OutsideText, AForgedTitleStaysOnItsLineInTheListingAndTheLog) {
    ASSERT_TRUE(CleanBench());
    TestDriver driver;  // declared first: its windows outlive the daemon
    ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
    Daemon daemon;
    ASSERT_TRUE(daemon.StartAndWait({L"--log"}));

    // Opened hidden, retitled by this process, then shown: the daemon takes
    // it over with the title as it is.
    WindowSpec spec;
    spec.title = "plain";
    spec.visible = false;
    const HWND h = driver.Open(spec);
    ASSERT_TRUE(h) << driver.LastAnswer();
    ASSERT_TRUE(SetWindowTextW(h, L"T\r\n12:00:00.000 forged\r\n    * 9 0xDEADBEEF fake.exe \x1b[31mred"));
    ASSERT_TRUE(driver.Show(h)) << driver.LastAnswer();
    ASSERT_TRUE(WaitUntil([&] {
        const auto s = State();
        return s && TiledOf(*s) == std::vector<HWND>{h};
    }));

    const std::string visibleTitle = "\"T\\u000D\\u000A12:00:00.000 forged\\u000D\\u000A    * 9 0xDEADBEEF fake.exe "
                                     "\\u001B[31mred\"";
    const ProcessResult r = RunProgram(BinPath(L"sorvan.exe"), {L"state"}, std::chrono::seconds(30));
    ASSERT_TRUE(r.started) << r;
    EXPECT_EQ(r.exitCode, 0u) << r;
    const std::vector<std::string> listing = LinesOf(r.out);
    ASSERT_EQ(listing.size(), 4u) << r.out;  // header, monitor, workspace, the one window
    EXPECT_EQ(listing[3].rfind("    * 0 " + HandleText(h) + " sorvan-test-driver.exe", 0), 0u) << listing[3];
    EXPECT_TRUE(listing[3].ends_with(visibleTitle)) << listing[3];
    EXPECT_TRUE(NoControlBytes(listing)) << r.out;

    ASSERT_TRUE(daemon.RequestStop());
    ASSERT_TRUE(daemon.WaitForExit()) << daemon.Describe();
    const std::string log = ReadShared(LogPath()).value_or("");
    const std::vector<std::string> lines = LinesOf(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(NoControlBytes(lines)) << log;
    std::size_t manageLines = 0;
    for (const std::string& line : lines) {
        EXPECT_NE(line.rfind("12:00:00.000 forged", 0), 0u) << "a forged line: " << line;
        if (line.find(" manage " + HandleText(h) + " ") != std::string::npos) {
            ++manageLines;
            EXPECT_NE(line.find(visibleTitle), std::string::npos) << line;
        }
    }
    EXPECT_EQ(manageLines, 1u) << log;
}

}  // namespace
