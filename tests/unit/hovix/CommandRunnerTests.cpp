/*
 * Checks how CommandRunner turns a hotkey's command text into a process start. Split cuts the text
 * into program and arguments, and ProcessCommandLine rebuilds one line with the program quoted.
 * NamesFolder and Candidates decide whether and where a bare program is searched for, and Run or
 * StartNow drive the whole path. FakeStarter answers file lookups from a set and records every
 * path asked about and every start; HeldQueue keeps queued work so a test chooses when, and in
 * which order, it runs. Failures are checked through the lines written to RecordingOutput.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Fakes.h"
#include "Hovix/CommandRunner.h"

using namespace Hovix;
using HovixTest::RecordingOutput;

namespace {

// Split trims white space at both ends, then takes a program that opens with a quote up to its
// closing quote, and any other program up to the first plain space. A tab or no-break space stays
// inside the program, and the blanks between program and arguments are dropped. A quote that is
// not the first character groups nothing, and one never closed leaves the whole line, quote
// included, as the program.
TEST(CommandRunner, SplitsIntoProgramAndArguments) {
    struct Case {
        const char* name;
        std::string line;
        std::string program, arguments;
    } cases[] = {
        {"plain", "sorvan focus left", "sorvan", "focus left"},
        {"blanks after the program", "sorvan   workspace 2", "sorvan", "workspace 2"},
        {"program alone", "notepad", "notepad", ""},
        {"surrounding white space", " \t sorvan retile \r\n", "sorvan", "retile"},
        {"quoted path with blanks", "\"C:\\Program Files\\Sorvan\\sorvan.exe\" --flag",
         "C:\\Program Files\\Sorvan\\sorvan.exe", "--flag"},
        {"no blank after the closing quote", "\"a b\"--x y", "a b", "--x y"},
        {"white space after the closing quote", "\"a\" \t  x", "a", "x"},
        {"quoted program alone", "\"C:\\x y\\z.exe\"", "C:\\x y\\z.exe", ""},
        {"no closing quote", "\"C:\\x y\\z.exe --flag", "\"C:\\x y\\z.exe --flag", ""},
        {"empty quoted program", "\"\" x", "", "x"},
        {"a tab does not separate", "sorvan\tfocus left", "sorvan\tfocus", "left"},
        {"quotes in the arguments pass unchanged", "cmd /c \"echo \\\"hi\\\"\" \"\"", "cmd", "/c \"echo \\\"hi\\\"\" \"\""},
        {"quote later in the program", "a\"b c\" d", "a\"b", "c\" d"},
        {"empty", "", "", ""},
        {"blanks only", "   ", "", ""},
        {"no-break space does not separate", "a\xC2\xA0" "b c", "a\xC2\xA0" "b", "c"},
        {"leading Unicode white space is trimmed", "\xE3\x80\x80sorvan x\xE3\x80\x80", "sorvan", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandRunner::Split(c.line), (SplitCommand{c.program, c.arguments}));
    }
}

// The program is wrapped in quotes unless it already begins and ends with one, which a lone quote
// character also satisfies. The arguments follow after one space only when there are any, and they
// are never altered. An unclosed leading quote, as Split leaves it, is quoted again rather than
// repaired.
TEST(CommandRunner, QuotesTheProgramForProcessCreation) {
    struct Case {
        SplitCommand command;
        std::string line;
    } cases[] = {
        {{"sorvan", "focus left"}, "\"sorvan\" focus left"},
        {{"notepad", ""}, "\"notepad\""},
        {{"C:\\Program Files\\x.exe", "--flag"}, "\"C:\\Program Files\\x.exe\" --flag"},
        {{"\"C:\\a b\\x.exe\"", "y"}, "\"C:\\a b\\x.exe\" y"},  // already quoted
        {{"\"C:\\x y\\z.exe --flag", ""}, "\"\"C:\\x y\\z.exe --flag\""},
        {{"\"", ""}, "\""},
        {{"", ""}, "\"\""},
        {{"", "x"}, "\"\" x"},
        {{"cmd", "/c \"a b\""}, "\"cmd\" /c \"a b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CommandRunner::ProcessCommandLine(c.command), c.line);
    }
}

// Any backslash, forward slash or colon counts as naming a folder or drive. So drive-relative
// names such as C:x.exe, and a text still holding an unclosed quote, go to the system unsearched,
// while a blank in the name alone does not.
TEST(CommandRunner, ProgramsThatNameAFolderOrADrive) {
    struct Case {
        std::string program;
        bool namesFolder;
    } cases[] = {
        {"sorvan", false},        {"sorvan.exe", false},     {"my tool", false},     {"", false},
        {"tools\\x", true},       {"..\\x.exe", true},       {".\\x", true},         {"C:\\x\\y.exe", true},
        {"C:x.exe", true},        {"\\\\srv\\share\\x", true}, {"bin/x", true},        {"\"C:\\a b", true},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandRunner::NamesFolder(c.program), c.namesFolder) << c.program;
}

// Windows' order, the folder of hovix first and PATH last, but never the
// current folder: a relative PATH entry would be resolved against it.
TEST(CommandRunner, CandidatesFollowWindowsOrderWithoutTheCurrentFolder) {
    // PATH holds one entry of each kind the search must judge: the absolute C:\Tools, the UNC
    // share and E:/util are kept, while the dot, the empty entry, bin, the rooted \x, the
    // drive-relative D:rel and the quoted entry are all dropped.
    const SearchFolders folders{"C:\\Sorvan\\", "C:\\windows\\system32", "C:\\windows\\System", "C:\\windows",
                                "C:\\Tools;.;;bin;\\x;D:rel;\"C:\\Quoted\";\\\\srv\\share\\bin\\;E:/util"};
    // Each kept folder gets a trailing backslash unless it already ends in one, so E:/util gains a
    // backslash after its forward slash and the first folder is not doubled.
    const std::vector<std::string> inOrder = {"C:\\Sorvan\\", "C:\\windows\\system32\\", "C:\\windows\\System\\",
                                              "C:\\windows\\", "C:\\Tools\\", "\\\\srv\\share\\bin\\", "E:/util\\"};
    struct Case {
        std::string program, file;
    } cases[] = {
        {"sorvan", "sorvan.exe"},      // ".exe" added to a name without an extension
        {"sorvan.exe", "sorvan.exe"},  // not twice
        {"run.cmd", "run.cmd"},
        {"my tool", "my tool.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        std::vector<std::string> expected;
        for (const std::string& folder : inOrder) expected.push_back(folder + c.file);
        EXPECT_EQ(CommandRunner::Candidates(c.program, folders), expected);
    }
    // An empty program and one naming a folder give no candidates, so no file is looked for at
    // all.
    EXPECT_TRUE(CommandRunner::Candidates("", folders).empty());
    EXPECT_TRUE(CommandRunner::Candidates("tools\\x", folders).empty()) << "a folder in the name is no search";
    // With only the system folder known, the four empty slots add nothing, so x yields the single
    // candidate C:\w\s32\x.exe.
    EXPECT_EQ(CommandRunner::Candidates("x", SearchFolders{"", "C:\\w\\s32", "", "", ""}),
              std::vector<std::string>{"C:\\w\\s32\\x.exe"})
        << "an unknown folder is passed over";
}

// A machine whose files the runner looks for; each start is recorded with
// the application name it was given.
class FakeStarter final : public ProcessStarter {
public:
    SearchFolders Folders() override { return folders; }
    // Every path asked about is kept in order, so tests can count how far the search went before
    // it found a file.
    bool IsFile(const std::string& path) override {
        tested.push_back(path);
        return files.count(path) > 0;
    }
    std::string NotFoundMessage() override { return "The system cannot find the file specified."; }
    // Each call is recorded before it may throw, so a start that raises still shows up in starts
    // and lines; otherwise it returns whatever outcome the test stored in next.
    Outcome Start(const std::optional<std::string>& application, const std::string& commandLine) override {
        starts.emplace_back(application, commandLine);
        lines.push_back(commandLine);
        if (raise) throw std::runtime_error("out of handles");
        return next;
    }
    // PATH here begins with the relative dot, which the search skips, so C:\Tools is the fifth and
    // last place looked in.
    SearchFolders folders{"C:\\Sorvan\\", "C:\\windows\\system32", "C:\\windows\\System", "C:\\windows",
                          ".;C:\\Tools"};
    std::set<std::string> files{"C:\\Sorvan\\sorvan.exe", "C:\\Tools\\tool.exe", "C:\\Tools\\one.exe",
                                "C:\\Tools\\two.exe"};
    Outcome next{Outcome::Kind::Started, {}};
    bool raise = false;
    std::vector<std::string> tested;
    std::vector<std::pair<std::optional<std::string>, std::string>> starts;
    std::vector<std::string> lines;
};

// Holds queued work instead of running it, so a test decides when each item runs and in which
// order.
class HeldQueue final : public WorkQueue {
public:
    void Queue(std::function<void()> work) override { items.push_back(std::move(work)); }
    std::vector<std::function<void()>> items;
};

TEST(CommandRunner, StartsOnThePoolAndReportsOnlyFailures) {
    FakeStarter starter;
    HeldQueue pool;
    RecordingOutput out;
    CommandRunner runner(starter, pool, out);

    // Run only queues the work; the outer blanks and the run of blanks after the program disappear
    // once the item runs.
    runner.Run("Ctrl+Alt+F", "  sorvan   focus left ");
    ASSERT_EQ(pool.items.size(), 1u);
    EXPECT_TRUE(starter.lines.empty()) << "Run only queues";
    pool.items[0]();
    EXPECT_EQ(starter.lines, std::vector<std::string>{"\"sorvan\" focus left"});
    ASSERT_EQ(starter.starts.size(), 1u);
    // The start gets the full path from the first search folder as its application name, while the
    // command line keeps the bare program name.
    EXPECT_EQ(starter.starts[0].first, std::optional<std::string>("C:\\Sorvan\\sorvan.exe"))
        << "found beside hovix and started by its full path";
    EXPECT_TRUE(out.out.empty()) << "success says nothing";

    using Kind = ProcessStarter::Outcome::Kind;
    struct Case {
        const char* name;
        const char* commandLine;
        Kind kind;
        const char* error;  // the system's message, or what the start throws
        bool raise;
        const char* line;
    } cases[] = {
        {"found nowhere", "nosuch --x", Kind::Started, "", false,
         "09:05:07.042 hotkey 'Alt+N': cannot run 'nosuch' \xE2\x80\x94 The system cannot find the file specified."},
        {"empty quoted program", "\"\" x", Kind::Started, "", false,
         "09:05:07.042 hotkey 'Alt+N': cannot run '' \xE2\x80\x94 The system cannot find the file specified."},
        {"the start fails", "tool", Kind::Failed, "Access is denied.", false,
         "09:05:07.042 hotkey 'Alt+N': cannot run 'tool' \xE2\x80\x94 Access is denied."},
        {"unclosed quote", "\"a\\b", Kind::Failed, "x", false,
         "09:05:07.042 hotkey 'Alt+N': cannot run '\"a\\b' \xE2\x80\x94 x"},
        {"no process", "tool", Kind::NoProcess, "", false, "09:05:07.042 hotkey 'Alt+N': 'tool' did not start"},
        {"the start throws", "tool a", Kind::Started, "", true,
         "09:05:07.042 hotkey 'Alt+N': cannot run 'tool' \xE2\x80\x94 out of handles"},
        // Command texts and system messages come from outside: one line, no escape sequence.
        {"control characters in the program", "\"to\rol\x1b[2J\" x", Kind::Started, "", false,
         "09:05:07.042 hotkey 'Alt+N': cannot run 'to\\u000Dol\\u001B[2J' \xE2\x80\x94 The system cannot find the file "
         "specified."},
        {"control characters in the system's message", "tool", Kind::Failed, "line one\r\nline two", false,
         "09:05:07.042 hotkey 'Alt+N': cannot run 'tool' \xE2\x80\x94 line one\\u000D\\u000Aline two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out.out.clear();
        starter.next = {c.kind, c.error};
        starter.raise = c.raise;
        runner.StartNow("Alt+N", c.commandLine);
        EXPECT_EQ(out.out, std::vector<std::string>{c.line});
    }

    // Each press is its own item; a failed one does not stop the next.
    pool.items.clear();
    starter.raise = false;
    starter.next = {ProcessStarter::Outcome::Kind::Started, {}};
    starter.lines.clear();
    runner.Run("a", "one");
    runner.Run("a", "two 2");
    ASSERT_EQ(pool.items.size(), 2u);
    // Running the second item first shows that each item carries its own command and does not
    // depend on an earlier one.
    pool.items[1]();
    pool.items[0]();
    EXPECT_EQ(starter.lines, (std::vector<std::string>{"\"two\" 2", "\"one\""}));
}

// What the start is given: the first place that holds the program, by its
// full path and with the command line unchanged; a program text naming a
// folder goes to the system as it is; nothing found, nothing started.
TEST(CommandRunner, StartsTheProgramFoundFirstByItsFullPath) {
    struct Case {
        const char* name;
        std::string commandLine;
        std::set<std::string> files;
        // The outer optional being empty means no start is expected; an empty inner one means a
        // start with no application name, leaving the system to resolve the program.
        std::optional<std::optional<std::string>> application;  // none: nothing started
        std::size_t tests;                                      // files looked for
    };
    // In the second case notepad is looked for beside hovix, then in system32, System and the
    // windows folder, where the fourth lookup finds it. In the third, five lookups end at C:\Tools
    // because the dot entry is never tried, so tool.exe and .\tool.exe are never seen.
    const std::vector<Case> cases = {
        {"beside hovix before the system folder", "notepad x.txt",
         {"C:\\Sorvan\\notepad.exe", "C:\\windows\\system32\\notepad.exe"}, std::optional<std::string>("C:\\Sorvan\\notepad.exe"),
         1},
        {"the system folders before PATH", "notepad", {"C:\\windows\\notepad.exe", "C:\\Tools\\notepad.exe"},
         std::optional<std::string>("C:\\windows\\notepad.exe"), 4},
        {"PATH last; its relative entry is never looked in", "tool", {"C:\\Tools\\tool.exe", ".\\tool.exe", "tool.exe"},
         std::optional<std::string>("C:\\Tools\\tool.exe"), 5},
        {"a folder in the name keeps the system's meaning", "bin\\tool --x", {}, std::optional<std::string>(), 0},
        {"an absolute path likewise", "\"C:\\Program Files\\x.exe\" y", {}, std::optional<std::string>(), 0},
        {"only in the current folder: not started", "tool", {"tool.exe", ".\\tool.exe"}, std::nullopt, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStarter starter;
        starter.files = c.files;
        HeldQueue pool;
        RecordingOutput out;
        CommandRunner runner(starter, pool, out);
        runner.StartNow("Alt+N", c.commandLine);
        EXPECT_EQ(starter.tested.size(), c.tests);
        if (!c.application) {
            EXPECT_TRUE(starter.starts.empty());
            // A program found nowhere writes one failure line and starts nothing.
            EXPECT_EQ(out.out.size(), 1u);
            continue;
        }
        ASSERT_EQ(starter.starts.size(), 1u);
        EXPECT_EQ(starter.starts[0].first, *c.application);
        // The command line given to the start is always the one ProcessCommandLine builds from
        // Split, whatever application name was chosen.
        EXPECT_EQ(starter.starts[0].second, CommandRunner::ProcessCommandLine(CommandRunner::Split(c.commandLine)));
        EXPECT_TRUE(out.out.empty());
    }
}

}  // namespace
