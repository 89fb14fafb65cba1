/*
 * Checks the request and reply readers on fixed texts: which texts read to which records, how
 * escapes and raw bytes decode, which texts are refused and where the error points, integer ranges
 * per member, and the depth limit. The ReadOk helpers fall back to placeholder records so a failed
 * read also fails the caller's comparison. IntegerMembers pairs how to embed a value with how to
 * fetch it back, so one loop can run each integer member against the value table for its type.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Sorvan.Protocol/ProtocolJson.h"

namespace Sorvan::Protocol {
namespace {

using RequestStatus = ReadResult<CommandRequest>::Status;
using ReplyStatus = ReadResult<CommandReply>::Status;

// A failure is all-or-nothing and describes itself on one printable line.
template <class T>
void ExpectInvalid(const ReadResult<T>& r, const std::string& text) {
    EXPECT_EQ(r.status, ReadResult<T>::Status::Invalid) << text;
    EXPECT_FALSE(r.value.has_value()) << text;
    EXPECT_FALSE(r.error.empty()) << text;
    // Each byte must lie in 0x20..0x7E, so a tab, newline, control byte or any non-ASCII byte from
    // the input must not appear raw in the message.
    for (const char c : r.error) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "error of " << text << ": " << r.error;
    }
}

CommandRequest ReadOkRequest(const std::string& text) {
    const auto r = ProtocolJsonContext::ReadRequest(text);
    EXPECT_EQ(r.status, RequestStatus::Record) << text << " -> " << r.error;
    // The EXPECT reports a failed read but the test goes on; the placeholder record then makes the
    // caller's equality check fail visibly instead of value() throwing.
    return r.value.value_or(CommandRequest{"<no record>", "<no record>"});
}

CommandReply ReadOkReply(const std::string& text) {
    const auto r = ProtocolJsonContext::ReadReply(text);
    EXPECT_EQ(r.status, ReplyStatus::Record) << text << " -> " << r.error;
    return r.value.value_or(CommandReply{false, "<no record>", "<no record>", std::nullopt});
}

// Nests `levels` arrays: [[...]] .
std::string NestedArrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(ProtocolRead, RequestsThatRead) {
    struct Case {
        std::string text;
        CommandRequest expected;
    };
    // The cases show that member names are case-sensitive, a repeated member takes its last value
    // (so "arg" set then nulled ends absent), a null command is an absent command, and blanks are
    // space, tab, CR and LF.
    const std::vector<Case> cases = {
        {R"({"cmd":"stop","extra":[1,{"a":null}]})", {"stop", std::nullopt}},
        {R"({"Cmd":"stop"})", {std::nullopt, std::nullopt}},
        {R"({"CMD":"stop","ARG":"x"})", {std::nullopt, std::nullopt}},
        {R"({"cmd":"workspace","arg":"2","cmd":"send"})", {"send", "2"}},
        {R"({"arg":null,"cmd":"retile"})", {"retile", std::nullopt}},
        {R"({"arg":"x","arg":null,"cmd":"a"})", {"a", std::nullopt}},
        {R"({"cmd":null})", {std::nullopt, std::nullopt}},
        {R"({"cmd":"","arg":""})", {"", ""}},
        {"{}", {std::nullopt, std::nullopt}},
        {"\n{\"Cmd\":\"stop\"}", {std::nullopt, std::nullopt}},
        {" \t\r\n{ \"cmd\" \t:\r\n\"a\" , \"arg\":\"b\" } \t\r\n", {"a", "b"}},
        // Names are compared after their escapes are decoded.
        {R"({"\u0063md":"stop"})", {"stop", std::nullopt}},
        {R"({"\u0063\u006D\u0064":"x","a\u0072g":"y"})", {"x", "y"}},
        {R"({"cm\u0044":"x"})", {std::nullopt, std::nullopt}},
        // Unknown members of every kind are skipped.
        {R"({"x":{"y":[true,false,null,-0,0,12,-3.5,1.5e-3,2E+8,7e1,"s\n\u00e9",{},[]]},"cmd":"stop"})",
         {"stop", std::nullopt}},
        {R"({"ok":5,"cmd":"stop","state":[]})", {"stop", std::nullopt}},
    };
    // Compares whole records with CommandRequest's operator==, so both Cmd and Arg must match,
    // including absence.
    for (const auto& c : cases) EXPECT_EQ(ReadOkRequest(c.text), c.expected) << c.text;
}

TEST(ProtocolRead, NullGivesNoRecord) {
    // Each text is given to both readers; surrounding blanks do not change a Null result, and Null
    // carries no error text.
    for (const std::string text : {"null", " null ", "\r\n\tnull\n"}) {
        const auto request = ProtocolJsonContext::ReadRequest(text);
        EXPECT_EQ(request.status, RequestStatus::Null) << text;
        EXPECT_FALSE(request.value.has_value());
        EXPECT_TRUE(request.error.empty());
        EXPECT_EQ(ProtocolJsonContext::ReadReply(text).status, ReplyStatus::Null) << text;
    }
}

TEST(ProtocolRead, StringEscapesDecodeToUtf8) {
    struct Case {
        std::string json;  // body of a JSON string
        std::string expected;
    };
    // Each body is wrapped as the value of "cmd" at the end of the test, so escapes are checked
    // through a real request.
    const std::vector<Case> cases = {
        {R"(a\"b\\c\/d)", "a\"b\\c/d"},
        {R"(\b\f\n\r\t)", "\b\f\n\r\t"},
        {R"(\u0041\u00e9\u00E9\u2014)", "Aéé—"},
        {R"(\u0000)", std::string(1, '\0')},
        {R"(\uFEFF\uffff)", "\xEF\xBB\xBF\xEF\xBF\xBF"},
        {R"(\uD83D\uDE00)", "😀"},
        {R"(\ud83d\ude00)", "😀"},
        {R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
        // Halves without their partner become U+FFFD; what follows is kept.
        {R"(\uD83D)", "\xEF\xBF\xBD"},
        {R"(\uDE00)", "\xEF\xBF\xBD"},
        {R"(\uD83Dx)", "\xEF\xBF\xBDx"},
        {R"(\uD83D\u0041)", "\xEF\xBF\xBD" "A"},
        {R"(\uD83D\n)", "\xEF\xBF\xBD\n"},
        {R"(\uD83D\uD83D\uDE00)", "\xEF\xBF\xBD😀"},
        {R"(\uDE00\uD83D)", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Raw text: UTF-8 passes, DEL and a byte-order mark are plain characters,
        // ill-formed bytes become U+FFFD.
        {"é—😀\x7F\xEF\xBB\xBF", "é—😀\x7F\xEF\xBB\xBF"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD"},
        {"\xE2\x80", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // The body is inserted unescaped, so the raw-byte cases reach the reader as those exact
        // bytes.
        const auto request = ReadOkRequest("{\"cmd\":\"" + c.json + "\"}");
        EXPECT_EQ(request.Cmd, c.expected) << c.json;
    }
}

TEST(ProtocolRead, InvalidRequests) {
    // std::string with an explicit length is used where a text holds a NUL, because a char-pointer
    // literal would stop there.
    const std::vector<std::string> texts = {
        // Not exactly one value.
        "", "   ", " \t\r\n", R"({"cmd":"stop"}{})", R"({"cmd":"stop"} {"cmd":"stop"})", R"({"cmd":"stop"} x)",
        R"({"cmd":"stop"},)", "null null", "null {}", std::string("{}\0", 3),
        // Other whitespace and a byte-order mark are not blanks.
        "\x0B{}", "\f{}", "{}\f", "\xC2\xA0{}", "\xEF\xBB\xBF{}", "{}\xEF\xBB\xBF", "\xEF\xBB\xBFnull",
        "{\xEF\xBB\xBF\"cmd\":\"a\"}",
        // Not an object.
        "[]", R"("stop")", "5", "true", "false", R"([{"cmd":"stop"}])",
        // Malformed literals.
        "nul", "nulll", "NULL", "Null", R"({"x":tru})", R"({"x":True})", R"({"x":NaN})", R"({"x":Infinity})",
        R"({"x":undefined})",
        // Comments and trailing commas.
        R"({"cmd":"stop",})", R"({"x":[1,]})", R"({"x":{"a":1,}})", R"({,})", R"({"cmd":"stop",,"arg":"x"})",
        R"({"cmd":"stop"/*c*/})", "//c\n{}", R"({"cmd":"stop"} // c)", "{\"cmd\":\"stop\" # c\n}",
        // Quoting.
        R"({'cmd':'stop'})", R"({cmd:"stop"})", R"({"cmd":'stop'})", R"({"cmd" "stop"})", R"({"cmd":})",
        R"({"cmd"})", R"({"cmd":"stop")", R"({"cmd":"stop)", R"({"x":[1 2]})", R"({"x":{"a"}})",
        R"({"x":{"a":1 "b":2}})", R"({"x":[})", R"({"x":]})",
        // Strings: invalid escapes, raw control characters.
        R"({"cmd":"a\x"})", R"({"cmd":"a\'"})", R"({"cmd":"a\U0041"})", R"({"cmd":"a\u12"})",
        R"({"cmd":"a\u12G4"})", R"({"cmd":"a\u00g0"})", R"({"cmd":"\uD83D\u"})", R"({"cmd":"\"})", "{\"cmd\":\"a\tb\"}",
        "{\"cmd\":\"a\nb\"}", std::string("{\"cmd\":\"a\0\"}", 11), "{\"cmd\":\"\x1F\"}", R"({"\x":1})",
        // Numbers, also inside unknown members.
        R"({"x":01})", R"({"x":-01})", R"({"x":00})", R"({"x":.5})", R"({"x":1.})", R"({"x":+1})", R"({"x":-})",
        R"({"x":1e})", R"({"x":1e+})", R"({"x":1.5e})", R"({"x":0x10})", R"({"x":--1})", R"({"x":1.2.3})",
        // Types of the known members; every occurrence counts.
        R"({"cmd":5})", R"({"cmd":true})", R"({"cmd":{}})", R"({"cmd":[]})", R"({"arg":1})",
        R"({"cmd":5,"cmd":"stop"})", R"({"cmd":"stop","arg":false,"arg":"x"})",
    };
    // Each text must give Invalid with no record and a printable one-line error.
    for (const auto& text : texts) ExpectInvalid(ProtocolJsonContext::ReadRequest(text), text);
}

TEST(ProtocolRead, FailureSaysWhereTheProblemLies) {
    struct Case {
        std::string text;
        std::string offset;
    };
    // Offsets are 0-based byte positions of the first bad character. In {"cmd":5} the 5 is byte 7.
    // In {"a":[1,{"b":01}]} byte 13 is the leading 0 of 01. In "{}x" the x is byte 2, and an empty
    // text points at 0.
    const std::vector<Case> cases = {
        {R"({"cmd":5})", "offset 7"},
        {R"({"cmd":"stop",})", "offset 14"},
        {"{}x", "offset 2"},
        {R"({"a":[1,{"b":01}]})", "offset 13"},
        {"", "offset 0"},
    };
    for (const auto& c : cases) {
        const auto r = ProtocolJsonContext::ReadRequest(c.text);
        ExpectInvalid(r, c.text);
        // Only the end of the message is fixed, so its wording can change without breaking this
        // check.
        EXPECT_TRUE(r.error.ends_with(c.offset)) << c.text << " -> " << r.error;
    }
    // The description stays on one line even when the text does not.
    const auto multiline = ProtocolJsonContext::ReadRequest("{\n\"cmd\"\n:\n\x01}");
    // The text spans lines and holds a control byte; ExpectInvalid's byte check is what proves the
    // error stays printable and on one line.
    ExpectInvalid(multiline, "multi-line");
}

TEST(ProtocolRead, RepliesThatRead) {
    struct Case {
        std::string text;
        CommandReply expected;
    };
    // An absent "ok" reads as false, a later "ok" overrides an earlier one while "Ok" is an
    // unknown member, an empty state object gives a default StateDto, and a later null state
    // removes an earlier one.
    const std::vector<Case> cases = {
        {R"({"ok":true})", {true, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"ok":true,"state":null})", {true, std::nullopt, std::nullopt, std::nullopt}},
        {"{}", {false, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"ok":false,"error":"paused \u2014 resume first"})", CommandReply::Failure("paused — resume first")},
        {R"({"message":"subscribed","ok":true})", CommandReply::Success("subscribed")},
        {R"({"ok":true,"ok":false,"Ok":true})", {false, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"ok":true,"state":{}})", {true, std::nullopt, std::nullopt, StateDto{}}},
        {R"({"state":{"paused":true,"dryRun":true,"version":null,"monitors":null}})",
         {false, std::nullopt, std::nullopt, StateDto{std::nullopt, true, true, std::nullopt}}},
        // A repeated record member is replaced, not merged.
        {R"({"state":{"paused":true,"version":"a"},"state":{"dryRun":true}})",
         {false, std::nullopt, std::nullopt, StateDto{std::nullopt, false, true, std::nullopt}}},
        {R"({"state":{"paused":true},"state":null})", {false, std::nullopt, std::nullopt, std::nullopt}},
        // Lists keep their order; a null element is an absent element; a repeat replaces.
        {R"({"state":{"monitors":[{"device":"b"},null,{"device":"a"}]}})",
         {false, std::nullopt, std::nullopt,
          StateDto{std::nullopt, false, false,
                   List<MonitorDto>{MonitorDto{"b", false, std::nullopt, 0, std::nullopt}, std::nullopt,
                                    MonitorDto{"a", false, std::nullopt, 0, std::nullopt}}}}},
        {R"({"state":{"monitors":[{"device":"x"}],"monitors":[]}})",
         {false, std::nullopt, std::nullopt, StateDto{std::nullopt, false, false, List<MonitorDto>{}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadOkReply(c.text), c.expected) << c.text;
}

// Puts the given text inside state.monitors[0].workspaces[0].windows, so it may hold several
// comma-separated elements, as in {"pid":1},{"pid":-1}.
std::string ReplyWithWindow(const std::string& window) {
    return R"({"ok":true,"state":{"monitors":[{"workspaces":[{"windows":[)" + window + "]}]}]}}";
}

TEST(ProtocolRead, InvalidReplies) {
    // "ok" must be a boolean (null is refused), string members refuse other types, and nested
    // records and lists must have their own shape, checked at every depth and for every element,
    // not only the first.
    const std::vector<std::string> texts = {
        R"({"ok":"true"})", R"({"ok":null})", R"({"ok":1})", R"({"ok":0})", R"({"ok":True})", R"({"ok":[]})",
        R"({"ok":true,"ok":null})", R"({"error":false})", R"({"message":1})",
        R"({"state":5})", R"({"state":"x"})", R"({"state":[]})", R"({"state":true})",
        R"({"state":{"paused":null}})", R"({"state":{"dryRun":"false"}})", R"({"state":{"version":1}})",
        R"({"state":{"monitors":{}}})", R"({"state":{"monitors":[5]}})", R"({"state":{"monitors":[[]]}})",
        R"({"state":{"monitors":["a"]}})", R"({"state":{"monitors":[true]}})", R"({"state":{"monitors":"[]"}})",
        R"({"state":{"monitors":[{"primary":1}]}})", R"({"state":{"monitors":[{"workArea":[]}]}})",
        R"({"state":{"monitors":[{"workspaces":[{"layout":{}}]}]}})",
        R"({"state":{"monitors":[{"workspaces":[{"floating":{}}]}]}})",
        R"({"state":{"monitors":[{"device":"a"},{"device":2}]}})",
        R"({"state":{"monitors":[]},"state":5})",
        ReplyWithWindow(R"({"pid":-1})"), ReplyWithWindow(R"({"pid":4294967296})"),
        ReplyWithWindow(R"({"hwnd":1.5})"), ReplyWithWindow(R"({"exe":5})"), ReplyWithWindow(R"({"title":[]})"),
        ReplyWithWindow(R"({"rect":[]})"), ReplyWithWindow(R"({"rect":{"x":"1"}})"),
        ReplyWithWindow(R"({"pid":1},{"pid":-1})"), ReplyWithWindow("1"),
        // Junk after a nested record or list.
        R"({"state":{"monitors":[]}x})", R"({"state":{"monitors":[{}]]}})",
    };
    for (const auto& text : texts) ExpectInvalid(ProtocolJsonContext::ReadReply(text), text);
}

// Where an integer member sits in a reply, and how to get it back.
struct IntegerMember {
    std::string name;
    std::function<std::string(const std::string&)> embed;
    std::function<std::int64_t(const CommandReply&)> get;
};

// Dereferences every optional and takes element 0 at each level without checks, so it may only be
// called on a reply that has a monitor, a workspace and a window at those places.
const WindowDto& FirstWindow(const CommandReply& r) {
    return *(*(*(*r.State->Monitors)[0]->Workspaces)[0]->Windows)[0];
}

std::vector<IntegerMember> IntegerMembers() {
    // Returns a function that places a value as a member of the first window's rect; for example,
    // inRect("x")("5") yields ReplyWithWindow of {"rect":{"x":5}}.
    const auto inRect = [](const std::string& member) {
        return [member](const std::string& v) { return ReplyWithWindow(R"({"rect":{")" + member + "\":" + v + "}}"); };
    };
    const auto inWorkArea = [](const std::string& member) {
        return [member](const std::string& v) {
            return R"({"state":{"monitors":[{"workArea":{")" + member + "\":" + v + "}}]}}";
        };
    };
    return {
        {"x", inRect("x"), [](const CommandReply& r) { return std::int64_t{FirstWindow(r).Rect->X}; }},
        {"y", inRect("y"), [](const CommandReply& r) { return std::int64_t{FirstWindow(r).Rect->Y}; }},
        {"w", inRect("w"), [](const CommandReply& r) { return std::int64_t{FirstWindow(r).Rect->W}; }},
        {"h", inRect("h"), [](const CommandReply& r) { return std::int64_t{FirstWindow(r).Rect->H}; }},
        {"workArea.x", inWorkArea("x"),
         [](const CommandReply& r) { return std::int64_t{(*r.State->Monitors)[0]->WorkArea->X}; }},
        {"workArea.h", inWorkArea("h"),
         [](const CommandReply& r) { return std::int64_t{(*r.State->Monitors)[0]->WorkArea->H}; }},
        {"focused",
         [](const std::string& v) { return R"({"state":{"monitors":[{"workspaces":[{"focused":)" + v + "}]}]}}"; },
         [](const CommandReply& r) { return std::int64_t{(*(*r.State->Monitors)[0]->Workspaces)[0]->Focused}; }},
        {"active", [](const std::string& v) { return R"({"state":{"monitors":[{"active":)" + v + "}]}}"; },
         [](const CommandReply& r) { return std::int64_t{(*r.State->Monitors)[0]->Active}; }},
        {"hwnd", [](const std::string& v) { return ReplyWithWindow(R"({"hwnd":)" + v + "}"); },
         [](const CommandReply& r) { return FirstWindow(r).Hwnd; }},
        {"pid", [](const std::string& v) { return ReplyWithWindow(R"({"pid":)" + v + "}"); },
         [](const CommandReply& r) { return std::int64_t{FirstWindow(r).Pid}; }},
    };
}

TEST(ProtocolRead, IntegerRanges) {
    struct Value {
        std::string text;
        std::optional<std::int64_t> expected;  // none: invalid
    };
    // An integral value written with a fraction or exponent, such as 1.0 or 1e2, is refused, while
    // -0 reads as 0; strings, null and booleans are refused too.
    const std::vector<Value> int32Values = {
        {"-2147483648", -2147483648LL}, {"2147483647", 2147483647}, {"0", 0}, {"-0", 0}, {"-1", -1},
        {"-2147483649", std::nullopt}, {"2147483648", std::nullopt}, {"4294967296", std::nullopt},
        {"1.0", std::nullopt}, {"1e2", std::nullopt}, {"1E0", std::nullopt}, {"-0.0", std::nullopt},
        {"\"1\"", std::nullopt}, {"null", std::nullopt}, {"true", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    const std::vector<Value> int64Values = {
        {"-9223372036854775808", INT64_MIN}, {"9223372036854775807", INT64_MAX}, {"132456", 132456},
        {"-1", -1}, {"-0", 0}, {"4294967296", 4294967296LL},
        {"-9223372036854775809", std::nullopt}, {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt}, {"18446744073709551616", std::nullopt},
        {"-18446744073709551616", std::nullopt}, {"99999999999999999999999", std::nullopt},
        {"1.5", std::nullopt}, {"1e3", std::nullopt}, {"\"1\"", std::nullopt}, {"null", std::nullopt},
    };
    const std::vector<Value> uint32Values = {
        {"0", 0}, {"4294967295", 4294967295LL}, {"-0", 0}, {"2147483648", 2147483648LL},
        {"-1", std::nullopt}, {"4294967296", std::nullopt}, {"-4294967295", std::nullopt},
        {"1.0", std::nullopt}, {"4e9", std::nullopt}, {"\"7\"", std::nullopt}, {"null", std::nullopt},
    };
    for (const auto& member : IntegerMembers()) {
        // hwnd is checked against the int64 table, pid against the uint32 table and every other
        // member against the int32 table.
        const auto& values = member.name == "hwnd" ? int64Values : member.name == "pid" ? uint32Values : int32Values;
        for (const auto& v : values) {
            const std::string text = member.embed(v.text);
            if (v.expected) {
                // Widening to int64 lets one comparison cover all three member types.
                EXPECT_EQ(member.get(ReadOkReply(text)), *v.expected) << text;
            } else {
                ExpectInvalid(ProtocolJsonContext::ReadReply(text), text);
            }
        }
    }
}

// Counts levels with the top-level object as level 1: 63 arrays inside it make 64 and read, while
// 64 arrays make 65 and are refused.
TEST(ProtocolRead, NestingLimitIsSixtyFourLevels) {
    // The top-level object is level 1.
    EXPECT_EQ(ReadOkRequest(R"({"x":)" + NestedArrays(63) + R"(,"cmd":"deep"})").Cmd, "deep");
    ExpectInvalid(ProtocolJsonContext::ReadRequest(R"({"x":)" + NestedArrays(64) + "}"), "65 levels of arrays");

    // One outer object, 62 nested "a" objects and a final {} give 64 levels; the 63 closing braces
    // close the 62 inner objects and the outer one.
    std::string objects64 = "{\"cmd\":\"deep\",\"a\":";
    for (int i = 0; i < 62; ++i) objects64 += "{\"a\":";
    objects64 += "{}" + std::string(63, '}');
    EXPECT_EQ(ReadOkRequest(objects64).Cmd, "deep");
    std::string objects65 = "{";
    // The outer brace plus 64 nested openings make 65 levels, closed by 65 braces.
    for (int i = 1; i < 65; ++i) objects65 += "\"a\":{";
    objects65 += std::string(65, '}');
    ExpectInvalid(ProtocolJsonContext::ReadRequest(objects65), "65 levels of objects");

    // Known records count too: reply 1, state 2, monitors 3, monitor 4, workspaces 5,
    // workspace 6, windows 7, window 8, rect 9.
    const auto rectWithJunk = [](int arrays) {
        return ReplyWithWindow(R"({"rect":{"x":3,"junk":)" + NestedArrays(arrays) + "}}");
    };
    // With the rect at level 9, 55 junk arrays reach level 64 and are accepted, so the limit
    // counts known records and skipped members alike.
    EXPECT_EQ(FirstWindow(ReadOkReply(rectWithJunk(55))).Rect->X, 3);
    ExpectInvalid(ProtocolJsonContext::ReadReply(rectWithJunk(56)), "65 levels through known records");

    // Far deeper than the limit is refused, not a crash.
    ExpectInvalid(ProtocolJsonContext::ReadRequest(R"({"x":)" + NestedArrays(100000) + "}"), "very deep");
    ExpectInvalid(ProtocolJsonContext::ReadRequest(std::string(100000, '[')), "very deep, unclosed");
}

TEST(ProtocolRead, UnknownMembersAreValidatedInFull) {
    // Each error sits inside a member the reader does not use, so skipping a member must still
    // check its full syntax.
    const std::vector<std::string> texts = {
        R"({"cmd":"stop","extra":[1,{"a":nul}]})",
        R"({"cmd":"stop","extra":[1,{"a":01}]})",
        R"({"cmd":"stop","extra":{"a":{"b":[1,2,]}}})",
        R"({"cmd":"stop","extra":{"a":"\q"}})",
        R"({"cmd":"stop","extra":[[[[{"a":[[["x" "y"]]]}]]]]})",
        R"({"extra":[{"a":1}}],"cmd":"stop"})",
    };
    for (const auto& text : texts) ExpectInvalid(ProtocolJsonContext::ReadRequest(text), text);
}

}  // namespace
}  // namespace Sorvan::Protocol
