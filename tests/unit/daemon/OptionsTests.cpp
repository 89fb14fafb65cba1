// The daemon's command line, its fixed texts and the retry of a held log file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Sorvan/Runtime/DaemonOptions.h"
#include "Sorvan/Runtime/DaemonSystem.h"

namespace {

using namespace std::chrono_literals;
using Sorvan::Runtime::DaemonOptions;
using Sorvan::Runtime::OpenAttempt;
using Sorvan::Runtime::OpenWithRetry;
namespace Text = Sorvan::Runtime::DaemonText;

// Builds the expected options; the five flags share one type, so the arguments must follow the
// order Version, Log, DebugEvents, DryRun, Force, or a swap goes unnoticed by the compiler.
DaemonOptions Make(bool version, bool log, bool debug, bool dryRun, bool force) {
    DaemonOptions o;
    o.Version = version;
    o.Log = log;
    o.DebugEvents = debug;
    o.DryRun = dryRun;
    o.Force = force;
    return o;
}

// A flag is set only by its exact word, wherever it stands; other words are skipped rather than
// rejected, and a repeated word such as a second "--force" sets the flag no differently than one.
TEST(DaemonOptions, ExactWordsAtAnyPositionOthersIgnored) {
    struct Case {
        std::vector<std::string> args;
        DaemonOptions expected;
    } cases[] = {
        {{}, Make(false, false, false, false, false)},
        {{"--version"}, Make(true, false, false, false, false)},
        {{"--log", "--dry-run"}, Make(false, true, false, true, false)},
        {{"x", "--force", "y", "--force"}, Make(false, false, false, false, true)},
        {{"--debug-events", "--log"}, Make(false, true, true, false, false)},
        {{"--dry-run", "--log", "--force", "--debug-events", "--version"}, Make(true, true, true, true, true)},
        // letter case, prefixes, values and single dashes do not count
        {{"--LOG", "--Force", "-force", "force", "--dry-run=1", "--versions", " --log", "--log "},
         Make(false, false, false, false, false)},
        {{"", "--", "-"}, Make(false, false, false, false, false)},
    };
    for (const Case& c : cases) {
        // Each argument is bracketed so empty or padded words stay visible in a failure trace:
        // {"", "--"} shows as "[][--]".
        std::string joined;
        for (const std::string& a : c.args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        EXPECT_EQ(DaemonOptions::Parse(c.args), c.expected);
    }
}

TEST(DaemonText, LinesOfStartUp) {
    EXPECT_EQ(Text::VersionLine(), "sorvand 0.1.6");
    // The version in these lines must match the one the startup tests expect from "--version" and
    // the state reply.
    EXPECT_EQ(Text::StartLine(false), "sorvand 0.1.6 — Ctrl+C to exit.");
    EXPECT_EQ(Text::StartLine(true), "sorvand 0.1.6 [dry-run] — Ctrl+C to exit.");
    EXPECT_EQ(Text::ConfigLine("C:\\u\\.config\\sorvan\\sorvan.json", true), "config: C:\\u\\.config\\sorvan\\sorvan.json");
    EXPECT_EQ(Text::ConfigLine("/h/sorvan.json", false), "config: defaults (no file at /h/sorvan.json)");
    EXPECT_EQ(Text::ConfigProblemsLine("gap: not a number"), "config problems: gap: not a number");
    EXPECT_EQ(std::string(Text::KomorebiRunning),
              "komorebi.exe is running — starting PAUSED so two tiling managers don't fight.");
    EXPECT_EQ(std::string(Text::KomorebiAdvice),
              "Stop komorebi and run 'sorvan resume', or restart sorvand with --force.");
    // The em dash is U+2014 in UTF-8.
    EXPECT_NE(Text::StartLine(false).find("\xE2\x80\x94"), std::string::npos);
}

TEST(DaemonText, FatalLineStaysOneLine) {
    EXPECT_EQ(Text::FatalLine("no monitors found"), "sorvand: fatal: no monitors found");
    const std::string line = Text::FatalLine("first\r\nsecond\nthird\rfourth");
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    EXPECT_EQ(line, "sorvand: fatal: first\\u000D\\u000Asecond\\u000Athird\\u000Dfourth");
    EXPECT_EQ(Text::FatalLine(""), "sorvand: fatal: ");
}

// A scripted sequence of outcomes and the pauses taken between them.
struct Script {
    // Must hold at least one outcome; once the calls pass its end, the last entry is returned
    // again.
    std::vector<OpenAttempt::Status> outcomes;  // the last one repeats
    std::size_t calls = 0;
    std::vector<std::chrono::milliseconds> pauses;

    OpenAttempt Next() {
        const auto s = outcomes[std::min(calls, outcomes.size() - 1)];
        ++calls;
        // The error names the 1-based attempt, so a test can tell which attempt's error the retry
        // handed back; an opened attempt carries no error.
        return OpenAttempt{s, s == OpenAttempt::Status::Opened ? "" : "attempt " + std::to_string(calls)};
    }
};

TEST(OpenWithRetry, RetriesAHeldFileForAboutASecond) {
    using S = OpenAttempt::Status;
    struct Case {
        const char* name;
        std::vector<S> outcomes;
        S result;
        std::size_t calls;
    } cases[] = {
        {"opened at once", {S::Opened}, S::Opened, 1},
        {"freed after three tries", {S::Held, S::Held, S::Held, S::Opened}, S::Opened, 4},
        {"other failures are final", {S::Failed, S::Opened}, S::Failed, 1},
        {"held, then another failure", {S::Held, S::Failed, S::Opened}, S::Failed, 2},
        // 1000 ms in steps of 50 ms: the first try and twenty more
        {"held for good", {S::Held}, S::Held, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script{c.outcomes, 0, {}};
        // The sleep only records the pause, so the test runs at once and checks the pauses instead
        // of waiting.
        const OpenAttempt outcome =
            OpenWithRetry([&] { return script.Next(); }, [&](std::chrono::milliseconds p) { script.pauses.push_back(p); });
        EXPECT_EQ(outcome.status, c.result);
        EXPECT_EQ(script.calls, c.calls);
        // One pause between each two attempts and none after the last; ASSERT stops the case
        // before the pause loop reads a wrong count.
        ASSERT_EQ(script.pauses.size(), c.calls - 1);
        for (auto p : script.pauses) EXPECT_EQ(p, 50ms);
        if (c.result != S::Opened) {
            // The returned error is the last attempt's own: "held for good" ends with "attempt
            // 21", and "held, then another failure" with "attempt 2".
            EXPECT_EQ(outcome.error, "attempt " + std::to_string(c.calls));
        }
    }
}

TEST(OpenWithRetry, LimitAndIntervalAreHonoured) {
    std::size_t calls = 0;
    std::chrono::milliseconds slept{0};
    // Here the interval is 100 ms and the limit 350 ms; the sleeps return at once, so a count of
    // four holds only if the limit is measured by the pauses taken and not by the clock.
    OpenWithRetry(
        [&] {
            ++calls;
            return OpenAttempt{OpenAttempt::Status::Held, "held"};
        },
        [&](std::chrono::milliseconds p) { slept += p; }, 100ms, 350ms);
    // A fifth attempt would come at 400 ms, past the 350 ms limit.
    EXPECT_EQ(calls, 4u);  // at 0, 100, 200 and 300 ms
    EXPECT_EQ(slept, 300ms);
}

}  // namespace
