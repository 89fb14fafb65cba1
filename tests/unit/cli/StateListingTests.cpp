#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CliFakes.h"
#include "Sorvan.Cli/Program.h"

namespace Sorvan::Cli {
namespace {

using Protocol::List;
using Protocol::MonitorDto;
using Protocol::RectDto;
using Protocol::StateDto;
using Protocol::WindowDto;
using Protocol::WorkspaceDto;

WorkspaceDto Empty(std::string layout = "bsp") {
    // Focused index 0, with empty tiled and floating lists, so the workspace is listed only when
    // it is its monitor's active one.
    return WorkspaceDto{std::move(layout), 0, List<WindowDto>{}, List<WindowDto>{}};
}

// Argument order follows MonitorDto: device name, primary flag, area, index of the active
// workspace, then the workspaces.
MonitorDto Monitor(std::string device, bool primary, RectDto area, int active, List<WorkspaceDto> workspaces) {
    return MonitorDto{std::move(device), primary, area, active, std::move(workspaces)};
}

// Nine workspaces, so tests can replace any of indexes 0 to 8 and select one as active.
List<WorkspaceDto> NineEmpty() {
    List<WorkspaceDto> all;
    for (int i = 0; i < 9; ++i) all.push_back(Empty());
    return all;
}

// Runs PrintState against a recording console and returns the lines without their endings, failing
// the test on any error output.
std::vector<std::string> Listing(const StateDto& state) {
    Testing::RecordingConsole console;
    Program::PrintState(state, console);
    EXPECT_EQ(console.err, "");
    std::vector<std::string> lines;
    for (const std::string& w : console.outWrites) {
        EXPECT_TRUE(w.ends_with("\r\n")) << w;  // one write per whole line
        // Checks that the first CRLF is the one at the end, so a single write cannot hold two
        // lines.
        EXPECT_EQ(w.find("\r\n"), w.size() - 2) << w;
        lines.push_back(w.substr(0, w.size() - 2));
    }
    return lines;
}

TEST(StateListing, HeaderFlagsInOrder) {
    struct Case {
        bool paused, dryRun;
        std::string header;
    };
    for (const Case& c : std::vector<Case>{{false, false, "sorvand 0.1.6"},
                                           {true, false, "sorvand 0.1.6 [paused]"},
                                           {false, true, "sorvand 0.1.6 [dry-run]"},
                                           {true, true, "sorvand 0.1.6 [paused] [dry-run]"}}) {
        // With no monitors the header is the only line, and flags follow the version in the fixed
        // order paused, then dry-run.
        EXPECT_EQ(Listing(StateDto{"0.1.6", c.paused, c.dryRun, List<MonitorDto>{}}),
                  std::vector<std::string>{c.header});
    }
}

TEST(StateListing, AFullSnapshot) {
    List<WorkspaceDto> first = NineEmpty();
    // Focused 1 puts the star on term.exe, the second tiled window; the rect {8, 8, 944, 1024}
    // prints as 944x1024@8,8, width and height before the position.
    first[0] = WorkspaceDto{"bsp+monocle",
                            1,
                            List<WindowDto>{WindowDto{0x10001, 100, "editor.exe", "a.txt", RectDto{8, 8, 944, 1024}},
                                            WindowDto{0x20002, 200, "term.exe", "shell", RectDto{960, 8, 952, 1024}}},
                            List<WindowDto>{WindowDto{0x30003, 300, "calc.exe", "Calculator", RectDto{100, 200, 320, 480}}}};
    List<WorkspaceDto> second = NineEmpty();
    // Active index 4 on the second monitor prints as workspace 5: monitors are numbered from 0,
    // workspaces from 1.
    second[4] = WorkspaceDto{"columns", 0,
                             List<WindowDto>{WindowDto{0x40004, 400, "mail.exe", "Inbox", RectDto{-1272, 8, 1264, 968}}},
                             List<WindowDto>{}};
    const StateDto state{"0.1.6", false, false,
                         List<MonitorDto>{Monitor(R"(\\.\DISPLAY1)", true, RectDto{0, 0, 1920, 1040}, 0, first),
                                          Monitor(R"(\\.\DISPLAY2)", false, RectDto{-1280, -200, 1280, 984}, 4, second)}};
    const std::vector<std::string> expected = {
        "sorvand 0.1.6",
        R"(monitor 0 \\.\DISPLAY1 (primary) 1920x1040@0,0)",
        "  workspace 1 (active) [bsp+monocle]",
        R"(      0 0x00010001 editor.exe           944x1024@8,8  "a.txt")",
        R"(    * 1 0x00020002 term.exe             952x1024@960,8  "shell")",
        R"(    ~   0x00030003 calc.exe             320x480@100,200  "Calculator" (floating))",
        R"(monitor 1 \\.\DISPLAY2 1280x984@-1280,-200)",
        "  workspace 5 (active) [columns]",
        R"(    * 0 0x00040004 mail.exe             1264x968@-1272,8  "Inbox")",
    };
    EXPECT_EQ(Listing(state), expected);
}

// Active index 6 shows only workspace 7, empty but listed; the eight other empty workspaces print
// nothing.
TEST(StateListing, EmptyInactiveWorkspacesAreSkippedButTheEmptyActiveOneIsListed) {
    const StateDto state{"0.1.6", false, false,
                         List<MonitorDto>{Monitor("M", false, RectDto{0, 0, 800, 600}, 6, NineEmpty())}};
    EXPECT_EQ(Listing(state), (std::vector<std::string>{"sorvand 0.1.6", "monitor 0 M 800x600@0,0",
                                                        "  workspace 7 (active) [bsp]"}));
}

// Monitor active index 1 makes workspace 2 the listed empty one; workspaces 1 and 4 are inactive,
// so their focused tiled window gets no star.
TEST(StateListing, FloatingOnlyInactiveWorkspaceIsListedWithoutAnyStar) {
    List<WorkspaceDto> ws = NineEmpty();
    ws[0] = WorkspaceDto{"bsp", 0, List<WindowDto>{WindowDto{1, 1, "a.exe", "A", RectDto{}}}, List<WindowDto>{}};
    // A workspace with only floating windows is still listed; its floating line shows "~", no
    // index and a "(floating)" suffix.
    ws[2] = WorkspaceDto{"bsp", 0, List<WindowDto>{}, List<WindowDto>{WindowDto{2, 2, "f.exe", "F", RectDto{1, 2, 3, 4}}}};
    // Inactive workspace 4 with tiled windows and Focused 0: still no star.
    ws[3] = WorkspaceDto{"columns", 0, List<WindowDto>{WindowDto{3, 3, "b.exe", "B", RectDto{}}}, List<WindowDto>{}};
    const StateDto state{"v", false, false, List<MonitorDto>{Monitor("M", false, RectDto{}, 1, ws)}};
    EXPECT_EQ(Listing(state), (std::vector<std::string>{
                                  "sorvand v",
                                  "monitor 0 M 0x0@0,0",
                                  "  workspace 1 [bsp]",
                                  R"(      0 0x00000001 a.exe                0x0@0,0  "A")",
                                  "  workspace 2 (active) [bsp]",
                                  "  workspace 3 [bsp]",
                                  R"(    ~   0x00000002 f.exe                3x4@1,2  "F" (floating))",
                                  "  workspace 4 [columns]",
                                  R"(      0 0x00000003 b.exe                0x0@0,0  "B")",
                              }));
}

TEST(StateListing, FocusedOutsideTheListMarksNothing) {
    // -1 is below the list, 2 equals the size of the two-window list and 1000 is far beyond it;
    // none may select a window to mark.
    for (int focused : {-1, 2, 1000}) {
        List<WorkspaceDto> ws = NineEmpty();
        ws[0] = WorkspaceDto{"bsp", focused,
                             List<WindowDto>{WindowDto{1, 1, "a", "", RectDto{}}, WindowDto{2, 2, "b", "", RectDto{}}},
                             List<WindowDto>{}};
        const auto lines = Listing(StateDto{"v", false, false, List<MonitorDto>{Monitor("M", false, RectDto{}, 0, ws)}});
        // Header, monitor, workspace and two window lines.
        ASSERT_EQ(lines.size(), 5u);
        // Without a star the marker and index columns start with six blanks.
        EXPECT_EQ(lines[3].substr(0, 6), "      ") << focused;
        EXPECT_EQ(lines[4].substr(0, 6), "      ") << focused;
    }
}

TEST(StateListing, WindowColumns) {
    struct Case {
        const char* name;
        WindowDto window;
        std::string line;
    };
    // The exe column is padded to 20 characters and then one space, with no truncation; handles
    // have at least eight uppercase hex digits, and negatives print as 64-bit two's complement, so
    // -2 gives 0xFFFFFFFFFFFFFFFE.
    const std::vector<Case> cases = {
        {"exe of exactly 20", WindowDto{1, 0, "abcdefghijklmnop.exe", "t", RectDto{}},
         R"(    * 0 0x00000001 abcdefghijklmnop.exe 0x0@0,0  "t")"},
        {"longer exe pushes the line right", WindowDto{1, 0, "a-very-long-program-name.exe", "t", RectDto{}},
         R"(    * 0 0x00000001 a-very-long-program-name.exe 0x0@0,0  "t")"},
        {"absent exe is 20 blanks, absent title nothing", WindowDto{1, 0, std::nullopt, std::nullopt, RectDto{}},
         R"(    * 0 0x00000001                      0x0@0,0  "")"},
        {"non-ASCII exe padded by characters", WindowDto{1, 0, "é—.exe", "t", RectDto{}},
         "    * 0 0x00000001 é—.exe               0x0@0,0  \"t\""},
        {"handle beyond eight digits", WindowDto{0x123456789A, 0, "a", "t", RectDto{}},
         R"(    * 0 0x123456789A a                    0x0@0,0  "t")"},
        {"negative handle: 16 digits", WindowDto{-2, 0, "a", "t", RectDto{}},
         R"(    * 0 0xFFFFFFFFFFFFFFFE a                    0x0@0,0  "t")"},
        {"most negative handle", WindowDto{INT64_MIN, 0, "a", "t", RectDto{}},
         R"(    * 0 0x8000000000000000 a                    0x0@0,0  "t")"},
        {"title with quotes as is", WindowDto{0xABCDEF, 0, "a", R"(say "hi" \o/)", RectDto{-5, -6, 7, 8}},
         R"(    * 0 0x00ABCDEF a                    7x8@-5,-6  "say "hi" \o/")"},
        {"absent rect is the zero rectangle", WindowDto{1, 0, "a", "t", std::nullopt},
         R"(    * 0 0x00000001 a                    0x0@0,0  "t")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List<WorkspaceDto> ws = NineEmpty();
        ws[0] = WorkspaceDto{"bsp", 0, List<WindowDto>{c.window}, List<WindowDto>{}};
        const auto lines = Listing(StateDto{"v", false, false, List<MonitorDto>{Monitor("M", false, RectDto{}, 0, ws)}});
        // Header, monitor, the active workspace 1 and the single window line.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[3], c.line);
    }
}

TEST(StateListing, TiledAndFloatingHandlesShareAColumn) {
    List<WorkspaceDto> ws = NineEmpty();
    ws[0] = WorkspaceDto{"bsp", 0, List<WindowDto>{WindowDto{1, 0, "a", "", RectDto{}}},
                         List<WindowDto>{WindowDto{2, 0, "b", "", RectDto{}}}};
    const auto lines = Listing(StateDto{"v", false, false, List<MonitorDto>{Monitor("M", false, RectDto{}, 0, ws)}});
    ASSERT_EQ(lines.size(), 5u);
    // The floating marker "~   " is as wide as "* 0", so both handles start at the same offset.
    EXPECT_EQ(lines[3].find("0x"), lines[4].find("0x"));
}

TEST(StateListing, AbsentListsReadAsEmpty) {
    // An absent area prints as 0x0@0,0, and an absent workspace list prints no workspace lines
    // even though active is 0.
    MonitorDto bare{"M", true, std::nullopt, 0, std::nullopt};
    WorkspaceDto noLists{"bsp", 0, std::nullopt, std::nullopt};
    MonitorDto withBareWorkspace{"N", false, RectDto{1, 2, 3, 4}, 0, List<WorkspaceDto>{noLists, noLists}};
    // An absent version leaves the header as the word and a trailing space.
    EXPECT_EQ(Listing(StateDto{std::nullopt, false, false, List<MonitorDto>{bare, withBareWorkspace}}),
              (std::vector<std::string>{"sorvand ", "monitor 0 M (primary) 0x0@0,0", "monitor 1 N 3x4@1,2",
                                        "  workspace 1 (active) [bsp]"}));
    // An absent monitor list gives just the header.
    EXPECT_EQ(Listing(StateDto{"v", false, false, std::nullopt}), std::vector<std::string>{"sorvand v"});
}

// Titles, names and the daemon's texts come from other programs: a control
// character in them can neither start a new line nor reach the terminal.
TEST(StateListing, OutsideTextCannotForgeALineOrReachTheTerminal) {
    List<WorkspaceDto> ws = NineEmpty();
    ws[0] = WorkspaceDto{"bsp\n", 0,
                         List<WindowDto>{WindowDto{1, 1, "a\tb.exe", "T\r\n    * 9 0xDEADBEEF fake.exe \x1b[31mred",
                                                   RectDto{8, 8, 100, 100}}},
                         List<WindowDto>{WindowDto{2, 2, "f.exe", "bell\x07 \xC2\x9B" "2J", RectDto{}}}};
    const StateDto state{"0.1.6\r", false, false,
                         List<MonitorDto>{Monitor("M\x1b]0;x\x07", true, RectDto{0, 0, 800, 600}, 0, ws)}};
    // Each control character, including a carriage return, becomes a backslash, u and four
    // uppercase hex digits, so every line stays a single write.
    EXPECT_EQ(Listing(state),
              (std::vector<std::string>{
                  "sorvand 0.1.6\\u000D",
                  "monitor 0 M\\u001B]0;x\\u0007 (primary) 800x600@0,0",
                  "  workspace 1 (active) [bsp\\u000A]",
                  // The exe is made visible before it is padded, so the columns hold.
                  R"(    * 0 0x00000001 a\u0009b.exe         100x100@8,8  "T\u000D\u000A    * 9 0xDEADBEEF fake.exe \u001B[31mred")",
                  R"(    ~   0x00000002 f.exe                0x0@0,0  "bell\u0007 \u009B2J" (floating))",
              }));
}

}  // namespace
}  // namespace Sorvan::Cli
