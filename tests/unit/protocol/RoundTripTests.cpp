/*
 * Checks that protocol records come back unchanged after ProtocolJsonContext::Write and then
 * ReadReply or ReadRequest, judged by the records' own equality. FullState packs integer extremes,
 * absent and empty strings and the Awkward text into one state, so a single reply covers every
 * field type. Ill-formed UTF-8 is shown to come back as U+FFFD rather than as its original bytes,
 * and the last test pins down which records compare equal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Sorvan.Protocol/ProtocolJson.h"

namespace Sorvan::Protocol {
namespace {

// Every escaping rule in one text: named escapes, controls, HTML-unsafe
// characters, two- to four-byte UTF-8, and a NUL.
const std::string Awkward = std::string("tab\t nl\n cr\r ff\f bs\b \\ \" & ' + < > ` / \x01\x1F\x7F ") +
                            std::string(1, '\0') + " é — \xEF\xBF\xBF 😀 \xF4\x8F\xBF\xBF ~";

// Builds two monitors of nine workspaces each. The first workspace of the first monitor holds two
// tiled windows and one floating window. Workspace 4 of the second monitor holds one floating
// window, so a non-empty list sits between empty ones.
StateDto FullState() {
    // The rect's x of -2147483647 - 1 spells the int32 minimum, because the literal 2147483648 is
    // too large for an int before it is negated.
    const WindowDto tiled{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint32_t>::max(),
                          "editor.exe", Awkward, RectDto{-2147483647 - 1, 2147483647, 0, -1}};
    const WindowDto other{std::numeric_limits<std::int64_t>::max(), 0, "", "(gone)", RectDto{8, 8, 1904, 1024}};
    const WindowDto floating{65794, 4242, "calc.exe", "Calculator", RectDto{100, 200, 300, 400}};

    List<WorkspaceDto> first;
    first.push_back(WorkspaceDto{"bsp+monocle", 1, List<WindowDto>{tiled, other}, List<WindowDto>{floating}});
    for (int i = 0; i < 8; ++i) first.push_back(WorkspaceDto{"columns", 0, List<WindowDto>{}, List<WindowDto>{}});
    List<WorkspaceDto> second;
    for (int i = 0; i < 9; ++i) {
        second.push_back(WorkspaceDto{"bsp", 0, List<WindowDto>{}, i == 4 ? List<WindowDto>{other} : List<WindowDto>{}});
    }
    return StateDto{"0.1.6", true, true,
                    List<MonitorDto>{MonitorDto{R"(\\.\DISPLAY1)", true, RectDto{0, 0, 1920, 1040}, 0, first},
                                     MonitorDto{R"(\\.\DISPLAY2)", false, RectDto{-1280, -200, 1280, 984}, 4, second}}};
}

TEST(ProtocolRoundTrip, FullStateInAReply) {
    const CommandReply reply{true, std::nullopt, "state", FullState()};
    const std::string text = ProtocolJsonContext::Write(reply);
    const auto back = ProtocolJsonContext::ReadReply(text);
    ASSERT_EQ(back.status, ReadResult<CommandReply>::Status::Record) << back.error;
    EXPECT_EQ(*back.value, reply);
    // Writing the record that was read back must give exactly the first text, so escaping and
    // member order stay stable across a round trip.
    EXPECT_EQ(ProtocolJsonContext::Write(*back.value), text);
}

TEST(ProtocolRoundTrip, RequestsAndReplies) {
    // Covers both members set, one absent, both absent, both empty and both Awkward. Absent and
    // empty must stay distinct after the round trip.
    const std::vector<CommandRequest> requests = {
        {"focus", "left"}, {"state", std::nullopt}, {std::nullopt, std::nullopt}, {"", ""}, {Awkward, Awkward},
    };
    for (const auto& request : requests) {
        const auto back = ProtocolJsonContext::ReadRequest(ProtocolJsonContext::Write(request));
        ASSERT_EQ(back.status, ReadResult<CommandRequest>::Status::Record) << back.error;
        EXPECT_EQ(*back.value, request);
    }
    // CommandReply{} leaves ok false and everything else absent. The fourth reply has empty
    // strings and an empty StateDto, and the fifth has an Awkward error with message and state
    // absent.
    const std::vector<CommandReply> replies = {
        CommandReply::Success("subscribed"), CommandReply::Failure("paused — resume first"), CommandReply{},
        CommandReply{false, "", "", StateDto{}}, CommandReply{true, Awkward, std::nullopt, std::nullopt},
    };
    for (const auto& reply : replies) {
        const auto back = ProtocolJsonContext::ReadReply(ProtocolJsonContext::Write(reply));
        ASSERT_EQ(back.status, ReadResult<CommandReply>::Status::Record) << back.error;
        EXPECT_EQ(*back.value, reply);
    }
}

TEST(ProtocolRoundTrip, IllFormedTextComesBackReplaced) {
    // The literal is split after each hex escape because a hex escape takes every hex digit that
    // follows it. The three defects are a surrogate encoded in three bytes, a byte that never
    // occurs in UTF-8 and a cut-short sequence. Each becomes one U+FFFD, which reads back as EF BF
    // BD.
    const auto back = ProtocolJsonContext::ReadRequest(
        ProtocolJsonContext::Write(CommandRequest{"a\xED\xA0\x80" "b\xFF" "c\xE2\x80", std::nullopt}));
    ASSERT_EQ(back.status, ReadResult<CommandRequest>::Status::Record) << back.error;
    EXPECT_EQ(back.value->Cmd, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD");
}

TEST(ProtocolRecords, AbsentDiffersFromEmptyAndCaseMatters) {
    // An unset trailing member equals an explicit nullopt, but nullopt differs from an empty
    // string, and strings compare case-sensitively.
    EXPECT_EQ(CommandRequest{"state"}, (CommandRequest{"state", std::nullopt}));
    EXPECT_NE(CommandRequest{"state"}, (CommandRequest{"state", ""}));
    EXPECT_NE(CommandRequest{"focus"}, CommandRequest{"Focus"});
    EXPECT_NE(CommandReply{false}, (CommandReply{false, ""}));
    // Failure fills only error and Success only message, leaving the other optional members
    // absent.
    EXPECT_EQ(CommandReply::Failure("x"), (CommandReply{false, "x"}));
    EXPECT_EQ(CommandReply::Success("subscribed"), (CommandReply{true, std::nullopt, "subscribed"}));
}

}  // namespace
}  // namespace Sorvan::Protocol
