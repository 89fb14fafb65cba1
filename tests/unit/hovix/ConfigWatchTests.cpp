/*
 * Checks the parts that turn edits to hovix.json into a new hotkey list. ConcernsConfigFile keeps
 * only the folder events about that file, and ReloadDebounce restarts a timer for each of them, so
 * a burst of saves yields one reload. ConfigReloader reads the file, writes one status line and
 * hands the parsed bindings to a callback. FakeTimer moves time only by explicit advances and
 * MemoryFiles holds the file text, so each case is set up fully before a reload is triggered.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Fakes.h"
#include "Hovix/ConfigWatch.h"

using namespace Hovix;
using namespace std::chrono_literals;
using HovixTest::FakeTimer;
using HovixTest::MemoryFiles;
using HovixTest::RecordingOutput;

namespace {

// Names are compared with hovix.json as whole names, ignoring letter case, so a temp file or a
// name with a folder does not count. For a rename either the new or the old name may match; for
// other kinds the old name is ignored.
TEST(ConfigWatch, OnlyEventsAboutTheFileCount) {
    struct Case {
        FileEvent kind;
        std::string name, oldName;
        bool counts;
    } cases[] = {
        {FileEvent::Changed, "hovix.json", "", true},
        {FileEvent::Created, "hovix.json", "", true},
        {FileEvent::Deleted, "hovix.json", "", true},
        {FileEvent::Changed, "HOVIX.JSON", "", true},  // file names ignore letter case
        {FileEvent::Changed, "hovix.json.tmp", "", false},
        {FileEvent::Changed, "other.json", "", false},
        {FileEvent::Changed, "sub\\hovix.json", "", false},
        {FileEvent::Renamed, "hovix.json", "hovix.json.tmp", true},   // temp file moved into place
        {FileEvent::Renamed, "hovix.json.bak", "hovix.json", true},   // moved away
        {FileEvent::Renamed, "a.json", "b.json", false},
        {FileEvent::Changed, "x", "hovix.json", false},  // an old name only counts for renames
    };
    for (const auto& c : cases) EXPECT_EQ(ConcernsConfigFile(c.kind, c.name, c.oldName), c.counts) << c.name;
}

// The timer restarts at every event, so a reload follows 300 ms after the
// last event of a burst.
TEST(ConfigWatch, DebouncesABurstIntoOneReload) {
    int reloads = 0;
    FakeTimer timer([&] { ++reloads; });
    ReloadDebounce debounce(timer);

    struct Case {
        const char* name;
        std::vector<int> eventsAt;  // ms
        int reloads;                // by 2000 ms
        int lastReloadAt;
    } cases[] = {
        {"one save", {0}, 1, 300},
        {"two saves 200 ms apart", {0, 200}, 1, 500},
        {"two saves 299 ms apart", {0, 299}, 1, 599},
        {"two saves 400 ms apart", {0, 400}, 2, 700},
        {"two saves 300 ms apart", {0, 300}, 2, 600},
        {"editor burst", {0, 1, 2, 5, 40}, 1, 340},
        {"steady trickle", {0, 250, 500, 750, 1000}, 1, 1300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reloads = 0;
        // Replacing the timer clears its clock and any pending firing between cases, while the
        // same debounce object stays in use.
        timer = FakeTimer([&] { ++reloads; });
        int last = -1;
        std::size_t next = 0;
        // Events at millisecond t are delivered before the step from t to t+1, so a reload firing
        // in that step is recorded at t+1. With events at 0 and 300, the first reload lands at
        // 300, just before the second event restarts the timer, giving two reloads, at 300 and
        // 600.
        for (int t = 0; t <= 2000; ++t) {
            while (next < c.eventsAt.size() && c.eventsAt[next] == t) {
                EXPECT_TRUE(debounce.OnEvent(FileEvent::Changed, "hovix.json"));
                ++next;
            }
            const int before = reloads;
            timer.Advance(1ms);
            if (reloads != before) last = t + 1;
        }
        EXPECT_EQ(reloads, c.reloads);
        EXPECT_EQ(last, c.lastReloadAt);
    }
}

TEST(ConfigWatch, OtherFilesDoNotDelayTheReload) {
    int reloads = 0;
    FakeTimer timer([&] { ++reloads; });
    ReloadDebounce debounce(timer);
    debounce.OnEvent(FileEvent::Changed, "hovix.json");
    timer.Advance(200ms);
    // An unrelated file returns false and does not restart the timer, so the reload still comes
    // 300 ms after the hovix.json event.
    EXPECT_FALSE(debounce.OnEvent(FileEvent::Created, "notes.txt"));
    timer.Advance(100ms);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(timer.restarts, 1);
}

TEST(ConfigWatch, ReloadPrintsOneLineAndAlwaysAppliesTheNewList) {
    MemoryFiles files;
    RecordingOutput out;
    std::vector<std::vector<HotkeyBinding>> applied;
    // The callback receives the list on every reload, even an empty one from a deleted or invalid
    // file.
    ConfigReloader reloader(files, out, [&](std::vector<HotkeyBinding> list) { applied.push_back(std::move(list)); });

    struct Case {
        const char* name;
        std::optional<std::string> file;  // absent: deleted
        std::string line;
        std::size_t bindings;
    } cases[] = {
        {"created", R"({"hotkeys": {"alt+a": "a", "alt+b": "b"}})", "config reloaded (2 hotkeys)", 2},
        {"with a bad entry", R"({"hotkeys": {"alt+a": "a", "alt+b": ""}})",
         "config reloaded with problems: " + files.defaultPath + ": hotkey 'alt+b' has no command", 1},
        {"invalid", R"({"hotkeys": {"alt+a": "a",}})", "", 0},
        {"deleted", std::nullopt, "config reloaded (0 hotkeys)", 0},
        {"restored", R"({"hotkeys": {"alt+a": "a"}})", "config reloaded (1 hotkeys)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out.out.clear();
        applied.clear();
        files.files.clear();
        // A missing file gives no problem and zero hotkeys, while a bad entry is reported and left
        // out of the count.
        if (c.file) files.files[files.defaultPath] = *c.file;
        reloader.Reload();
        ASSERT_EQ(out.out.size(), 1u);
        // For unparseable text only the prefix and the file path are fixed; the parser's message
        // that follows is not checked.
        if (c.line.empty()) EXPECT_EQ(out.out[0].rfind("config reloaded with problems: " + files.defaultPath + ": ", 0), 0u)
            << out.out[0];
        else EXPECT_EQ(out.out[0], c.line);
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_EQ(applied[0].size(), c.bindings);
    }
    EXPECT_EQ(ReloadLine(std::nullopt, 0), "config reloaded (0 hotkeys)");
    // When a problem text is given, the hotkey count is left out of the line.
    EXPECT_EQ(ReloadLine(std::string("p: x"), 3), "config reloaded with problems: p: x");
}

}  // namespace
