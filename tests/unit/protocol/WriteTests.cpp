/*
 * Pins the exact text produced by ProtocolJsonContext::Write and AppendString: member order, which
 * absent members are dropped, integers at their limits, and the full escaping table. Quoted runs
 * AppendString on a bare string, so escaping can be checked without a record around it. Non-ASCII
 * text leaves as uppercase escapes of UTF-16 units, ill-formed UTF-8 as U+FFFD, and the quote and
 * HTML-sensitive characters as unit escapes too. The last test checks that the written text holds
 * only printable ASCII.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Sorvan.Protocol/ProtocolJson.h"

namespace Sorvan::Protocol {
namespace {

// Returns the quoted JSON form of utf8, quotes included, by appending it to an empty string.
std::string Quoted(std::string_view utf8) {
    std::string out;
    ProtocolJsonContext::AppendString(out, utf8);
    return out;
}

// The expected quoted form of one escaped UTF-16 unit.
std::string QuotedUnitEscape(unsigned unit) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\"\\u%04X\"", unit);
    return buffer;
}

// Used for the eight empty workspaces that bring the monitor in the worked example up to nine.
WorkspaceDto EmptyWorkspace() { return {"bsp", 0, List<WindowDto>{}, List<WindowDto>{}}; }

TEST(ProtocolWrite, WorkedExamples) {
    // Members are written in the order cmd then arg, with no spaces. An absent arg is left out
    // rather than written as null.
    EXPECT_EQ(ProtocolJsonContext::Write(CommandRequest{"focus", "left"}), R"({"cmd":"focus","arg":"left"})");
    EXPECT_EQ(ProtocolJsonContext::Write(CommandRequest{"state", std::nullopt}), R"({"cmd":"state"})");
    EXPECT_EQ(ProtocolJsonContext::Write(CommandReply::Success("subscribed")), R"({"ok":true,"message":"subscribed"})");
    EXPECT_EQ(ProtocolJsonContext::Write(CommandReply::Failure("paused — resume first")),
              R"({"ok":false,"error":"paused \u2014 resume first"})");

    List<WorkspaceDto> workspaces;
    workspaces.push_back(WorkspaceDto{
        "bsp", 0,
        List<WindowDto>{WindowDto{132456, 4242, "editor.exe", "report — it's <draft>", RectDto{8, 8, 1904, 1024}}},
        List<WindowDto>{}});
    for (int i = 0; i < 8; ++i) workspaces.push_back(EmptyWorkspace());
    StateDto state{"0.1.6", false, false,
                   List<MonitorDto>{MonitorDto{R"(\\.\DISPLAY1)", true, RectDto{0, 0, 1920, 1040}, 0, workspaces}}};
    const std::string expected =
        R"({"event":"focus_change","state":{"version":"0.1.6","paused":false,"dryRun":false,"monitors":[{"device":"\\\\.\\DISPLAY1","primary":true,"workArea":{"x":0,"y":0,"w":1920,"h":1040},"active":0,"workspaces":[{"layout":"bsp","focused":0,"windows":[{"hwnd":132456,"pid":4242,"exe":"editor.exe","title":"report \u2014 it\u0027s \u003Cdraft\u003E","rect":{"x":8,"y":8,"w":1904,"h":1024}}],"floating":[]},{"layout":"bsp","focused":0,"windows":[],"floating":[]},{"layout":"bsp","focused":0,"windows":[],"floating":[]},{"layout":"bsp","focused":0,"windows":[],"floating":[]},{"layout":"bsp","focused":0,"windows":[],"floating":[]},{"layout":"bsp","focused":0,"windows":[],"floating":[]},{"layout":"bsp","focused":0,"windows":[],"floating":[]},{"layout":"bsp","focused":0,"windows":[],"floating":[]},{"layout":"bsp","focused":0,"windows":[],"floating":[]}]}]}})";
    EXPECT_EQ(ProtocolJsonContext::Write(NotificationDto{"focus_change", state}), expected);
    // The state alone is the same object as inside the notification.
    const std::string stateText = ProtocolJsonContext::Write(state);
    // Skips the event member and the state key, then takes stateText.size() characters, so the
    // nested state must match the standalone write byte for byte.
    EXPECT_EQ(expected.substr(std::string(R"({"event":"focus_change","state":)").size(), stateText.size()), stateText);
}

TEST(ProtocolWrite, EscapesNamedCharacters) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"\b", R"("\b")"},
        {"\t", R"("\t")"},
        {"\n", R"("\n")"},
        {"\f", R"("\f")"},
        {"\r", R"("\r")"},
        {"\\", R"("\\")"},
        {"\"", R"("\u0022")"},
        {"&", R"("\u0026")"},
        {"'", R"("\u0027")"},
        {"+", R"("\u002B")"},
        {"<", R"("\u003C")"},
        {">", R"("\u003E")"},
        {"`", R"("\u0060")"},
        {"/", R"("/")"},
        {std::string(1, '\0'), R"("\u0000")"},
        {"\x0B", R"("\u000B")"},
        {"\x1B", R"("\u001B")"},
        {"\x1F", R"("\u001F")"},
        {"\x7F", R"("\u007F")"},
        {"", R"("")"},
        {"a\tb\"c", R"("a\tb\u0022c")"},
    };
    // For the empty case, input[0] reads the string's terminating NUL, so the failure message
    // still has a byte to show.
    for (const auto& c : cases) EXPECT_EQ(Quoted(c.input), c.expected) << "input byte " << int(c.input[0]);
}

TEST(ProtocolWrite, EveryAsciiCharacterFollowsTheTable) {
    // The two strings restate the escaping table for all 128 ASCII codes. Short forms give four
    // characters with a backslash second. Controls, DEL and the alwaysEscaped set give
    // QuotedUnitEscape. Every other character passes through between quotes.
    const std::string shortForms = "\b\t\n\f\r\\";
    const std::string alwaysEscaped = "\"&'+<>`";
    for (int c = 0; c < 0x80; ++c) {
        const std::string input(1, static_cast<char>(c));
        const std::string written = Quoted(input);
        if (shortForms.find(static_cast<char>(c)) != std::string::npos && c != 0) {
            EXPECT_EQ(written.size(), 4u) << c;
            EXPECT_EQ(written[1], '\\') << c;
        } else if (c < 0x20 || c == 0x7F || alwaysEscaped.find(static_cast<char>(c)) != std::string::npos) {
            EXPECT_EQ(written, QuotedUnitEscape(static_cast<unsigned>(c))) << c;
        } else {
            // Built as a NUL-terminated array so EXPECT_EQ compares it with written as a C string.
            const char expected[] = {'"', static_cast<char>(c), '"', '\0'};
            EXPECT_EQ(written, expected) << c;
        }
    }
}

TEST(ProtocolWrite, EscapesNonAsciiAsUpperCaseUtf16Units) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Code points above U+FFFF split into a surrogate pair. For U+1F600, subtracting 0x10000
    // leaves 0xF600. Its top ten bits, 0x3D, give 0xD800 + 0x3D = 0xD83D, and its low ten bits,
    // 0x200, give 0xDC00 + 0x200 = 0xDE00.
    const std::vector<Case> cases = {
        {"\xC2\x80", R"("\u0080")"},
        {"é", R"("\u00E9")"},
        {"\xDF\xBF", R"("\u07FF")"},
        {"\xE0\xA0\x80", R"("\u0800")"},
        {"—", R"("\u2014")"},
        {"\xEE\x80\x80", R"("\uE000")"},
        {"\xEF\xBB\xBF", R"("\uFEFF")"},
        {"\xEF\xBF\xBD", R"("\uFFFD")"},
        {"\xEF\xBF\xBF", R"("\uFFFF")"},
        {"\xF0\x90\x80\x80", R"("\uD800\uDC00")"},
        {"😀", R"("\uD83D\uDE00")"},
        {"\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},
        {"a—b😀c", R"("a\u2014b\uD83D\uDE00c")"},
    };
    for (const auto& c : cases) EXPECT_EQ(Quoted(c.input), c.expected);
}

TEST(ProtocolWrite, ReplacesSurrogatesAndIllFormedUtf8) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // A surrogate half on its own, in its three-byte form.
        {"\xED\xA0\x80", R"("\uFFFD")"},
        {"\xED\xBF\xBF", R"("\uFFFD")"},
        {"a\xED\xB8\x80" "b", R"("a\uFFFDb")"},
        {"\xED\x9F\xBF", R"("\uD7FF")"},
        // Stray and impossible bytes.
        {"\x80", R"("\uFFFD")"},
        {"\xBF" "a", R"("\uFFFDa")"},
        {"\xFF", R"("\uFFFD")"},
        {"\xF5\x80", R"("\uFFFD\uFFFD")"},
        // Overlong forms and values above U+10FFFF: one replacement per byte.
        {"\xC0\x80", R"("\uFFFD\uFFFD")"},
        {"\xC1\xBF", R"("\uFFFD\uFFFD")"},
        {"\xE0\x80\x80", R"("\uFFFD\uFFFD\uFFFD")"},
        {"\xF0\x80\x80\x80", R"("\uFFFD\uFFFD\uFFFD\uFFFD")"},
        {"\xF4\x90\x80\x80", R"("\uFFFD\uFFFD\uFFFD\uFFFD")"},
        // A truncated sequence is one replacement, and what follows survives.
        {"\xE2\x80", R"("\uFFFD")"},
        {"\xE2\x80" "a", R"("\uFFFDa")"},
        {"\xF0\x9F\x98", R"("\uFFFD")"},
        {"\xF0\x9F\x98" "\xE2\x80\x94", R"("\uFFFD\u2014")"},
        {"\xC3" "\xC3\xA9", R"("\uFFFD\u00E9")"},
    };
    for (const auto& c : cases) EXPECT_EQ(Quoted(c.input), c.expected);
}

TEST(ProtocolWrite, OmitsAbsentMembersAndWritesEveryNumberAndBool) {
    // An absent optional string member is dropped entirely, so an all-absent request writes {}.
    // ok, paused and dryRun appear even when false.
    EXPECT_EQ(ProtocolJsonContext::Write(CommandRequest{}), "{}");
    EXPECT_EQ(ProtocolJsonContext::Write(CommandRequest{std::nullopt, "x"}), R"({"arg":"x"})");
    EXPECT_EQ(ProtocolJsonContext::Write(CommandRequest{"", ""}), R"({"cmd":"","arg":""})");
    EXPECT_EQ(ProtocolJsonContext::Write(CommandReply{}), R"({"ok":false})");
    EXPECT_EQ(ProtocolJsonContext::Write(NotificationDto{}), "{}");
    EXPECT_EQ(ProtocolJsonContext::Write(NotificationDto{std::nullopt, StateDto{}}),
              R"({"state":{"paused":false,"dryRun":false}})");
    EXPECT_EQ(ProtocolJsonContext::Write(CommandReply{true, "e", "m", StateDto{"v", true, true, List<MonitorDto>{}}}),
              R"({"ok":true,"error":"e","message":"m","state":{"version":"v","paused":true,"dryRun":true,"monitors":[]}})");

    // An absent entry inside a list is written as null in its place, as the trailing workspace and
    // monitor show. Absent members of the surrounding records are dropped instead.
    MonitorDto monitor{std::nullopt, false, std::nullopt, 0, std::nullopt};
    WindowDto window{0, 0, std::nullopt, std::nullopt, std::nullopt};
    WorkspaceDto workspace{std::nullopt, 0, List<WindowDto>{window}, std::nullopt};
    monitor.Workspaces = List<WorkspaceDto>{workspace, std::nullopt};
    StateDto state{std::nullopt, false, false, List<MonitorDto>{monitor, std::nullopt}};
    EXPECT_EQ(ProtocolJsonContext::Write(state),
              R"({"paused":false,"dryRun":false,"monitors":[{"primary":false,"active":0,"workspaces":[{"focused":0,"windows":[{"hwnd":0,"pid":0}]},null]},null]})");
}

TEST(ProtocolWrite, IntegersAtTheirLimits) {
    constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
    constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
    WindowDto window{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint32_t>::max(), "", "",
                     RectDto{i32min, i32max, -1, 0}};
    WorkspaceDto workspace{"columns+monocle", i32max, List<WindowDto>{window}, List<WindowDto>{}};
    MonitorDto monitor{"m", false, RectDto{-5, 7, 0, 0}, i32min, List<WorkspaceDto>{workspace}};
    StateDto state{"", false, false, List<MonitorDto>{monitor}};
    EXPECT_EQ(ProtocolJsonContext::Write(state),
              R"({"version":"","paused":false,"dryRun":false,"monitors":[{"device":"m","primary":false,"workArea":{"x":-5,"y":7,"w":0,"h":0},"active":-2147483648,"workspaces":[{"layout":"columns\u002Bmonocle","focused":2147483647,"windows":[{"hwnd":-9223372036854775808,"pid":4294967295,"exe":"","title":"","rect":{"x":-2147483648,"y":2147483647,"w":-1,"h":0}}],"floating":[]}]}]})");

    // Reuses window with the int64 maximum as its hwnd. The search includes the trailing comma to
    // show the whole number was written.
    window.Hwnd = std::numeric_limits<std::int64_t>::max();
    const std::string text = ProtocolJsonContext::Write(StateDto{
        "", false, false,
        List<MonitorDto>{MonitorDto{"", false, std::nullopt, 0,
                                    List<WorkspaceDto>{WorkspaceDto{"", 0, List<WindowDto>{window}, std::nullopt}}}}});
    EXPECT_NE(text.find(R"("hwnd":9223372036854775807,)"), std::string::npos) << text;
}

TEST(ProtocolWrite, OutputIsOneLineOfAscii) {
    std::string everything;
    for (int c = 0; c < 0x80; ++c) everything.push_back(static_cast<char>(c));
    // Adds two- to four-byte characters, U+FFFF, U+10FFFF, an encoded surrogate and two bytes that
    // never occur in UTF-8, so every escape and replacement path is taken.
    everything += "é—\xEF\xBF\xBF😀\xF4\x8F\xBF\xBF\xED\xA0\x80\xFF\xC0";
    const std::string text =
        ProtocolJsonContext::Write(CommandReply{false, everything, everything, StateDto{everything, false, false, {}}});
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Printable ASCII excludes every control byte, newline included, so a written message fits
        // on one line.
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << int(byte);
    }
}

}  // namespace
}  // namespace Sorvan::Protocol
