// The bench's own footing: the programs run under it, arguments and output
// reach a child unchanged, and the session is the one the bench set up.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/Names.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/Text.h"
#include "support/Wait.h"

using namespace Sorvan::WineTest;

namespace {

constexpr std::chrono::milliseconds kRunTimeout{30000};

// The output without its one line ending (the C runtime may write CR LF).
std::string OneLine(const std::string& out) {
    std::string s = out;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

TEST(Programs, PrintTheirVersions) {
    struct Case {
        const wchar_t* exe;
        const char* line;
    } cases[] = {
        {L"sorvand.exe", "sorvand 0.1.6"},
        {L"sorvan.exe", "sorvan 0.1.6"},
        {L"hovix.exe", "hovix 0.1.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.exe));
        ProcessResult r = RunProgram(BinPath(c.exe), {L"--version"}, kRunTimeout);
        ASSERT_TRUE(r.started) << r;
        EXPECT_FALSE(r.timedOut) << r;
        EXPECT_EQ(r.exitCode, 0u) << r;
        EXPECT_EQ(OneLine(r.out), c.line);
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line only: " << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST(RunProgram, ArgumentsArriveUnchanged) {
    const std::vector<std::wstring> args = {
        L"plain",           L"two words",       L"",
        L"quote\"inside",   L"trailing\\",      L"back\\\\\"slash",
        L"\\\\server\\share", L"tab\there",     L"Ünïcode — 日本",
        L"--flag=\"x y\"",  L"ends with space ",
    };
    std::vector<std::wstring> echo = {L"--echo"};
    echo.insert(echo.end(), args.begin(), args.end());
    ProcessResult r = RunProgram(BinPath(L"sorvan-test-driver.exe"), echo, kRunTimeout);
    ASSERT_TRUE(r.started) << r;
    EXPECT_EQ(r.exitCode, 0u) << r;
    std::string expected;
    for (const auto& a : args) expected += Narrow(a) + "\n";
    EXPECT_EQ(r.out, expected);
}

TEST(RunProgram, CapturesErrorOutputAndExitCode) {
    ProcessResult r = RunProgram(BinPath(L"sorvan-test-driver.exe"), {L"--no-such-option"}, kRunTimeout);
    ASSERT_TRUE(r.started) << r;
    EXPECT_EQ(r.exitCode, 2u) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sorvan-test-driver: unknown argument --no-such-option\n");

    ProcessResult q = RunProgram(BinPath(L"sorvan-test-driver.exe"), {}, kRunTimeout, "ping\nquit 9\n");
    ASSERT_TRUE(q.started) << q;
    EXPECT_EQ(q.exitCode, 9u) << q;
    EXPECT_EQ(q.out, "ok\nok\n");
}

TEST(RunProgram, EndsAProgramThatOutlivesItsTimeOutAndKeepsWhatItWrote) {
    // The driver answers, then stops for a minute before it reads the end of
    // input; the time-out counts from its answer, however slow its start.
    const auto answered = [](const std::string& out) { return out == "ok\n"; };
    ProcessResult r = RunProgram(BinPath(L"sorvan-test-driver.exe"), {}, std::chrono::milliseconds(500),
                                 "freeze 60000\n", answered);
    ASSERT_TRUE(r.started) << r;
    EXPECT_TRUE(r.timedOut) << r;
    EXPECT_NE(r.exitCode, STILL_ACTIVE) << r;
    EXPECT_EQ(r.out, "ok\n");
}

TEST(RunProgram, ReportsAMissingProgram) {
    ProcessResult r = RunProgram(BinPath(L"no-such-program.exe"), {}, kRunTimeout);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.startError, DWORD{ERROR_FILE_NOT_FOUND});
}

TEST(BackgroundProcess, CollectsOutputWhileRunningAndStops) {
    BackgroundProcess p;
    ASSERT_TRUE(p.Start(BinPath(L"sorvan-test-driver.exe"), {}));
    EXPECT_TRUE(p.Running());
    ASSERT_TRUE(p.WriteInput("ping\n"));
    EXPECT_TRUE(p.WaitForOutput([](const std::string& out) { return out == "ok\n"; }, kDeadline));
    ASSERT_TRUE(p.WriteInput("freeze 60000\n"));
    EXPECT_TRUE(p.WaitForOutput([](const std::string& out) { return out == "ok\nok\n"; }, kDeadline));
    p.Stop();  // it does not read its input now: it is terminated
    EXPECT_FALSE(p.Running());
    EXPECT_NE(p.ExitCode(), STILL_ACTIVE);
}

// What a program wrote before it ended is all there once the wait for its
// end returns, however far behind the reading of its pipe was.
TEST(BackgroundProcess, ItsOutputIsCompleteOnceItHasEnded) {
    constexpr int kPings = 20000;  // answers far beyond a pipe's buffer
    BackgroundProcess p;
    ASSERT_TRUE(p.Start(BinPath(L"sorvan-test-driver.exe"), {}));
    std::string pings;
    for (int i = 0; i < kPings; ++i) pings += "ping\n";
    ASSERT_TRUE(p.WriteInput(pings));
    p.CloseInput();  // the end of input quits, answered too
    ASSERT_TRUE(p.WaitForExit(kDeadline)) << p.Describe();
    std::string expected;
    for (int i = 0; i <= kPings; ++i) expected += "ok\n";
    EXPECT_EQ(p.Output().size(), expected.size());
    EXPECT_EQ(p.Output(), expected);
}

// A failure to stop a program must say why in the test's own log: that it
// had ended already, with its exit code and output, or what the helper that
// raises Ctrl+C reported.
TEST(BackgroundProcess, ACtrlCThatCannotBeSentSaysWhy) {
    BackgroundProcess p;
    ASSERT_TRUE(p.Start(BinPath(L"sorvan-test-driver.exe"), {}));
    ASSERT_TRUE(p.WriteInput("quit 5\n"));
    ASSERT_TRUE(p.WaitForExit(kDeadline));
    const ::testing::AssertionResult ended = p.SendCtrlC();
    EXPECT_FALSE(ended);
    const std::string said = ended.message();
    EXPECT_NE(said.find("ended with exit code 5"), std::string::npos) << said;
    EXPECT_NE(said.find("its standard output:\nok\n"), std::string::npos) << said;

    // No process has this id (Wine's and Windows' ids are multiples of 4).
    const ::testing::AssertionResult nobody = SendCtrlC(0xFFFFFFF1);
    EXPECT_FALSE(nobody);
    const std::string helper = nobody.message();
    EXPECT_NE(helper.find("ended with exit code 1"), std::string::npos) << helper;
    EXPECT_NE(helper.find("sorvan-test-driver: AttachConsole failed ("), std::string::npos) << helper;
}

TEST(RunProgram, ItsResultPrintsHowItEndedAndWhatItWrote) {
    std::ostringstream missing;
    missing << RunProgram(BinPath(L"no-such-program.exe"), {}, kRunTimeout);
    EXPECT_EQ(missing.str(), "did not start (error 2)");
    std::ostringstream ran;
    ran << RunProgram(BinPath(L"sorvan-test-driver.exe"), {L"--no-such-option"}, kRunTimeout);
    EXPECT_EQ(ran.str(),
              "ended with exit code 2; its standard output:\n\nits standard error:\n"
              "sorvan-test-driver: unknown argument --no-such-option\n");
}

TEST(Support, TextConversionRoundTripsAndReplacesBrokenInput) {
    const std::string samples[] = {"", "ascii", "Café — 窓", "\xF0\x9F\x98\x80 beyond the BMP"};
    for (const auto& s : samples) EXPECT_EQ(Narrow(Widen(s)), s);
    EXPECT_EQ(Widen("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
    EXPECT_EQ(Widen("a\xFF" "b"), std::wstring(L"a\xFFFD" L"b"));
    EXPECT_EQ(Narrow(std::wstring(L"x\xD800y")), "x\xEF\xBF\xBDy");
}

TEST(Support, UniqueNamesDifferAndNameTheProcess) {
    std::string a = UniqueName("win"), b = UniqueName("win");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("win-" + std::to_string(GetCurrentProcessId()) + "-", 0), 0u) << a;
}

TEST(Support, WaitUntilStopsAsSoonAsTheConditionHoldsOrAtTheDeadline) {
    int asked = 0;
    EXPECT_TRUE(WaitUntil([&] { return ++asked == 3; }));
    EXPECT_EQ(asked, 3);
    int never = 0;
    EXPECT_FALSE(WaitUntil([&] { ++never; return false; }, std::chrono::milliseconds(50)));
    EXPECT_GE(never, 2);
}

TEST(Bench, KeepsTheDesktopAliveAndWindowsUnmanaged) {
    EXPECT_NE(FindWindowW(L"WineTestKeepAlive", L"keepalive"), nullptr) << "keepalive.exe is not running";
    wchar_t value[8] = {};
    DWORD size = sizeof value;
    LSTATUS st = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Managed", RRF_RT_REG_SZ, nullptr,
                              value, &size);
    ASSERT_EQ(st, ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(value), L"N");
}

}  // namespace
