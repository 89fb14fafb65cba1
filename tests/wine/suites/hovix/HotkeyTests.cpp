// A pressed hotkey runs its command line: started directly with the program
// found the way Windows finds one, its arguments passed on unchanged, and a
// program that cannot start reported in one line.
#include <gtest/gtest.h>

#include <string>

#include "HovixBench.h"
#include "support/Text.h"

using namespace HovixBench;
using Sorvan::WineTest::WaitUntil;

namespace {

const std::string Dash = "\xE2\x80\x94";

// JSON string text of a command line (backslashes, quotes and tabs escaped).
std::string Json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\t') {
            out += "\\t";
            continue;
        }
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

using Hotkeys = HovixTest;

TEST_F(Hotkeys, APressRunsItsCommandLine) {
    const std::wstring byPath = ScratchPath("hovix-by-path");
    const std::wstring byName = ScratchPath("hovix-by-name");
    // MarkerCommand puts the marker path into the command line without quotes, so a space in it
    // would split it and the marker line would not match the expected text.
    ASSERT_EQ(Utf8(byPath).find(' '), std::string::npos) << "the marker path is passed unquoted";
    std::string quotedSelf = "\"";
    quotedSelf += SelfPath();
    quotedSelf += '"';
    // The program part is the full path of this test program, already in quotes, followed by the
    // option, the marker path and "one".
    const std::string pathCommand = MarkerCommand(byPath, quotedSelf, "one");
    // Without folder and extension: found beside hovix.exe, where this program is.
    const std::string nameCommand = MarkerCommand(byName, "wine_hovix_tests", "a \"b c\"  \\\"d");
    // Three bindings: F7 by quoted path, F8 written in mixed case with two spaces padding each
    // side of the command, and F9 naming a program that does not exist, which must still register.
    ASSERT_TRUE(WriteFileBytes(ConfigPath(), "{\"hotkeys\": {\n"
                                             "  \"ctrl+alt+shift+f7\": " + Json(pathCommand) + ",\n"
                                             "  \"Ctrl+Alt+Shift+F8\": " + Json("  " + nameCommand + "  ") + ",\n"
                                             "  \"ctrl+alt+shift+f9\": \"no-such-program-here --x\"\n"
                                             "}}"));
    Hovix hovix;
    ASSERT_TRUE(hovix.Start());
    // All three chords registered, so each press below reaches hovix and not another holder.
    ASSERT_EQ(hovix.WaitForSummary().value_or("(none)"), "hotkeys: 3/3 registered");

    ASSERT_TRUE(Press({MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F7}));
    ASSERT_TRUE(WaitForMarker(byPath));
    // The first marker line is the child's whole command line as it received it, so equality means
    // hovix passed the configured text through unchanged.
    EXPECT_EQ(MarkerLines(byPath)[0], pathCommand) << "an already quoted program is passed as it is";

    ASSERT_TRUE(Press({MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F8}));
    ASSERT_TRUE(WaitForMarker(byName));
    // The expected line has neither padding: the bare name comes back quoted and the rest is byte
    // for byte as configured.
    EXPECT_EQ(MarkerLines(byName)[0], "\"wine_hovix_tests\" --hovix-marker " + Utf8(byName) + " a \"b c\"  \\\"d")
        << "the program quoted, the arguments unchanged";

    ASSERT_TRUE(Press({MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F9}));
    // The failure line after its 13-character time stamp: the chord in lower case, the program
    // part in single quotes, then these separator bytes, then the system's message.
    const std::string prefix = "hotkey 'ctrl+alt+shift+f9': cannot run 'no-such-program-here' " + Dash + " ";
    std::string failure;
    ASSERT_TRUE(hovix.WaitFor([&](const std::string& text) {
        for (const auto& line : Lines(text))
            if (line.size() > 13 + prefix.size() && IsStamped(line.substr(0, 13 + prefix.size()), prefix)) {
                failure = line;
                return true;
            }
        return false;
    }));
    EXPECT_GT(failure.size(), 13 + prefix.size()) << "the system's message follows";

    // The same chord again starts it again; a WM_HOTKEY posted to the window
    // with the first binding's id does the same as a press.
    ASSERT_TRUE(Press({MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F7}));
    // A second press of F7 adds a second line to the same marker, since the marker mode appends.
    ASSERT_TRUE(WaitForMarker(byPath, 2));
    HWND window = HovixWindow();
    ASSERT_NE(window, nullptr);
    // Id 1 is the F7 binding, so this posted message must give the third line.
    ASSERT_TRUE(PostMessageW(window, WM_HOTKEY, 1, 0));
    ASSERT_TRUE(WaitForMarker(byPath, 3));
    // Id 2 is the F8 binding; its second run must receive the same command line as the press did.
    ASSERT_TRUE(PostMessageW(window, WM_HOTKEY, 2, 0));
    ASSERT_TRUE(WaitForMarker(byName, 2));
    EXPECT_EQ(MarkerLines(byName)[1], MarkerLines(byName)[0]);
    // The failed start of F9 did not end hovix or make it write to standard error.
    EXPECT_TRUE(hovix.Process().Running());
    EXPECT_EQ(hovix.Error(), "");
}

// Command lines whose program part cannot start: each press gives one line
// that names the program part as split, and nothing runs.
TEST_F(Hotkeys, ProgramsThatCannotStartAreReportedByTheirProgramPart) {
    // No case may run the marker mode, so this file must never appear.
    const std::wstring marker = ScratchPath("hovix-never");
    // A tab, not a space, follows the name, so the split at the first space gives
    // "wine_hovix_tests<tab>x" as the program part.
    const std::string tabbed = "wine_hovix_tests\t" + MarkerCommand(marker, "x");
    struct Case {
        const char* chord;
        KeyChord keys;
        std::string commandLine;
        std::string program;  // as the failure line names it
    } cases[] = {
        {"ctrl+alt+shift+k", {MOD_CONTROL | MOD_ALT | MOD_SHIFT, 'K'}, "\"wine_hovix_tests --hovix-marker x",
         "\"wine_hovix_tests --hovix-marker x"},
        {"ctrl+alt+shift+l", {MOD_CONTROL | MOD_ALT | MOD_SHIFT, 'L'}, "\"\" " + MarkerCommand(marker, "x"), ""},
        // The tab of the program part is written in the visible form.
        {"ctrl+alt+shift+m", {MOD_CONTROL | MOD_ALT | MOD_SHIFT, 'M'}, tabbed, "wine_hovix_tests\\u0009x"},
    };
    std::string file = "{\"hotkeys\": {";
    for (const auto& c : cases) {
        // Only the first entry follows the opening brace; every later one gets a comma in front.
        if (file.back() != '{') file += ", ";
        file += Json(c.chord) + ": " + Json(c.commandLine);
    }
    file += "}}";
    ASSERT_TRUE(WriteFileBytes(ConfigPath(), file));
    Hovix hovix;
    ASSERT_TRUE(hovix.Start());
    ASSERT_EQ(hovix.WaitForSummary().value_or("(none)"), "hotkeys: 3/3 registered");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.chord);
        ASSERT_TRUE(Press(c.keys));
        // Same prefix layout as in the first test, built per case from the chord and the expected
        // program part.
        const std::string prefix = std::string("hotkey '") + c.chord + "': cannot run '" + c.program + "' " + Dash + " ";
        ASSERT_TRUE(hovix.WaitFor([&](const std::string& text) {
            for (const auto& line : Lines(text))
                if (line.size() > 13 + prefix.size() && IsStamped(line.substr(0, 13 + prefix.size()), prefix))
                    return true;
            return false;
        }));
    }
    EXPECT_FALSE(FileExists(marker)) << "nothing was started";
    EXPECT_TRUE(hovix.Process().Running());
}

TEST_F(Hotkeys, EditingTheFileReappliesItAfterThePause) {
    const KeyChord oldChord{MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F10};
    const KeyChord newChord{MOD_CONTROL | MOD_ALT | MOD_SHIFT, 'J'};
    const std::wstring oldMarker = ScratchPath("hovix-old");
    const std::wstring newMarker = ScratchPath("hovix-new");
    ASSERT_TRUE(WriteFileBytes(ConfigPath(), "{\"hotkeys\": {\"ctrl+alt+shift+f10\": " +
                                                 Json(MarkerCommand(oldMarker, "wine_hovix_tests")) + "}}"));
    Hovix hovix;
    // With --log, Text reads the log file rather than standard output.
    ASSERT_TRUE(hovix.Start({L"--log"}));
    ASSERT_EQ(hovix.WaitForSummary().value_or("(none)"), "hotkeys: 1/1 registered");
    // hovix holds F10, so this process cannot register it.
    ASSERT_TRUE(HeldElsewhere(oldChord));

    {
        SCOPED_TRACE("rewritten in place");
        // J appears twice, differing only in case; the second counts as a duplicate, the first
        // stays, so the summary is still 1/1.
        ASSERT_TRUE(WriteFileBytes(ConfigPath(), "{\"hotkeys\": {\"Ctrl+Alt+Shift+J\": " +
                                                     Json(MarkerCommand(newMarker, "wine_hovix_tests")) +
                                                     ", \"ctrl+alt+shift+j\": \"again\"}}"));
        // The second summary line marks the end of this reload.
        ASSERT_EQ(hovix.WaitForSummary(2).value_or("(none)"), "hotkeys: 1/1 registered");
        EXPECT_NE(hovix.Text().find("\r\nconfig reloaded with problems: " + Utf8(ConfigPath()) +
                                    ": hotkey 'ctrl+alt+shift+j' duplicates an earlier binding\r\n"),
                  std::string::npos)
            << hovix.Text();
        EXPECT_FALSE(HeldElsewhere(oldChord)) << "the old chord is no longer registered";
        EXPECT_TRUE(HeldElsewhere(newChord));
        ASSERT_TRUE(Press(newChord));
        ASSERT_TRUE(WaitForMarker(newMarker));
        // Re-registered under new ids: the first set had id 1, this one id 2.
        ASSERT_TRUE(PostMessageW(HovixWindow(), WM_HOTKEY, 2, 0));
        ASSERT_TRUE(WaitForMarker(newMarker, 2));
    }
    {
        SCOPED_TRACE("deleted");
        // A deleted file reloads as no hotkeys and releases J.
        RemoveFile(ConfigPath());
        ASSERT_EQ(hovix.WaitForSummary(3).value_or("(none)"), "hotkeys: 0/0 registered");
        EXPECT_NE(hovix.Text().find("\r\nconfig reloaded (0 hotkeys)\r\n"), std::string::npos) << hovix.Text();
        EXPECT_FALSE(HeldElsewhere(newChord));
    }
    {
        SCOPED_TRACE("created again, saved through a temporary file");
        // ReplaceFileBytes writes the new file by replacing it, not by writing into it in place.
        ASSERT_TRUE(ReplaceFileBytes(ConfigPath(), "{\"hotkeys\": {\"ctrl+alt+shift+j\": " +
                                                       Json(MarkerCommand(newMarker, "wine_hovix_tests")) + "}}"));
        ASSERT_EQ(hovix.WaitForSummary(4).value_or("(none)"), "hotkeys: 1/1 registered");
        EXPECT_NE(hovix.Text().find("\r\nconfig reloaded (1 hotkeys)\r\n"), std::string::npos) << hovix.Text();
        EXPECT_TRUE(HeldElsewhere(newChord));
    }
    {
        SCOPED_TRACE("made invalid");
        // The trailing comma makes the JSON invalid.
        ASSERT_TRUE(WriteFileBytes(ConfigPath(), R"({"hotkeys": {"ctrl+alt+shift+j": "x",}})"));
        ASSERT_EQ(hovix.WaitForSummary(5).value_or("(none)"), "hotkeys: 0/0 registered");
        EXPECT_NE(hovix.Text().find("\r\nconfig reloaded with problems: " + Utf8(ConfigPath()) + ": "),
                  std::string::npos)
            << hovix.Text();
        EXPECT_FALSE(HeldElsewhere(newChord)) << "an invalid file drops every hotkey";
    }
    // Reload lines carry no time stamp; listener lines do.
    for (const auto& line : Lines(hovix.Text()))
        if (line.find("config reloaded") != std::string::npos) {
            // rfind at position 0 returning 0 means the line starts with the text, so no stamp
            // precedes it.
            EXPECT_EQ(line.rfind("config reloaded", 0), 0u) << line;
        }
    // The 0/0 summaries come from the deletion and from the invalid file.
    EXPECT_EQ(CountStamped(hovix.Text(), "hotkeys: 0/0 registered"), 2u);
}

}  // namespace
