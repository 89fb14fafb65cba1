#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Fakes.h"
#include "Hovix/CommandRunner.h"

using namespace Hovix;
using HovixTest::RecordingOutput;

namespace {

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

class FakeStarter final : public ProcessStarter {
public:
    Outcome Start(const std::string& commandLine) override {
        lines.push_back(commandLine);
        if (raise) throw std::runtime_error("out of handles");
        return next;
    }
    Outcome next{Outcome::Kind::Started, {}};
    bool raise = false;
    std::vector<std::string> lines;
};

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

    runner.Run("Ctrl+Alt+F", "  sorvan   focus left ");
    ASSERT_EQ(pool.items.size(), 1u);
    EXPECT_TRUE(starter.lines.empty()) << "Run only queues";
    pool.items[0]();
    EXPECT_EQ(starter.lines, std::vector<std::string>{"\"sorvan\" focus left"});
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
        {"missing program", "nosuch --x", Kind::Failed, "The system cannot find the file specified.", false,
         "09:05:07.042 hotkey 'Alt+N': cannot run 'nosuch' \xE2\x80\x94 The system cannot find the file specified."},
        {"empty quoted program", "\"\" x", Kind::Failed, "Access is denied.", false,
         "09:05:07.042 hotkey 'Alt+N': cannot run '' \xE2\x80\x94 Access is denied."},
        {"unclosed quote", "\"a b", Kind::Failed, "x", false,
         "09:05:07.042 hotkey 'Alt+N': cannot run '\"a b' \xE2\x80\x94 x"},
        {"no process", "tool", Kind::NoProcess, "", false, "09:05:07.042 hotkey 'Alt+N': 'tool' did not start"},
        {"the start throws", "tool a", Kind::Started, "", true,
         "09:05:07.042 hotkey 'Alt+N': cannot run 'tool' \xE2\x80\x94 out of handles"},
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
    pool.items[1]();
    pool.items[0]();
    EXPECT_EQ(starter.lines, (std::vector<std::string>{"\"two\" 2", "\"one\""}));
}

}  // namespace
