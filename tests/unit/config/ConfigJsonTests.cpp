/*
 * Tests the JSON reader behind SorvanConfig::ParseDto and SorvanConfig::LoadFromText. A fault in
 * syntax, depth or member type anywhere makes ParseDto throw, and makes LoadFromText return the
 * full defaults with a single-line problem that starts with the given path. Null or an empty
 * object means no settings and no problem. Tables of invalid texts check the reason text, with
 * line and column positions, $-style member paths, the 64-level nesting limit and numbers quoted
 * up to 40 characters. Other tests cover keys in any letter case, 32-bit integer edges, unknown
 * members and byte-order marks choosing UTF-8, UTF-16 or UTF-32.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sorvan/Config/SorvanConfig.h"

namespace Sorvan::Config {
namespace {

// Checks the untouched configuration field by field: gap 8, border colour 0x00FFFFFF, BSP layout,
// resize step 50, taskbar shown and only the built-in rules. Each test that expects a refused file
// compares against this.
void ExpectDefaults(const SorvanConfig& c) {
    EXPECT_EQ(c.Gap, 8);
    EXPECT_EQ(c.FocusBorderColor, 0x00FFFFFFu);
    EXPECT_EQ(c.DefaultLayout, Core::LayoutKind::Bsp);
    EXPECT_EQ(c.ResizeStep, 50);
    EXPECT_FALSE(c.HideTaskbar);
    EXPECT_EQ(c.Rules, SorvanConfig::BuiltInRules());
}

// Builds that many opening brackets followed by as many closing ones, so Nested(3) is "[[[]]]".
// Each bracket pair adds one nesting level.
std::string Nested(int arrays) { return std::string(arrays, '[') + std::string(arrays, ']'); }
// Writes the member path of the first element nested count times, so FirstElements(2) is "[0][0]".
// This matches how the reader names a value deep inside Nested arrays.
std::string FirstElements(int count) {
    std::string path;
    for (int i = 0; i < count; ++i) path += "[0]";
    return path;
}

struct InvalidRow {
    std::string Text;
    std::string Reason;  // a part of the reader's text that names the fault
};

// Every one of these makes the whole file invalid: defaults and one problem.
const std::vector<InvalidRow>& InvalidRows() {
    // A function-local static is built once, on the first call, and returned by reference. The
    // million-digit row is therefore made only once per run.
    static const std::vector<InvalidRow> rows = {
        {"", "expected a value, found the end of the text at line 1, column 1"},
        {" \r\n\t", "expected a value, found the end of the text at line 2, column 2"},
        {R"({"gap":4,"Gap":6})", "repeated key 'Gap' in the object at $"},
        {R"({"gap":4,"gap":4})", "repeated key 'gap' in the object at $"},
        {R"({"gap":null,"GAP":null})", "repeated key 'GAP' in the object at $"},
        {R"({"other":1,"OTHER":{}})", "repeated key 'OTHER' in the object at $"},
        {R"({"rules":[{"match":"exe"},{"match":"exe","Match":"class"}]})",
         "repeated key 'Match' in the object at $.rules[1]"},
        {R"({"rules":[{"x":1,"X":2}]})", "repeated key 'X' in the object at $.rules[0]"},
        {R"({"gap":4,})", "expected a member name in double quotes, found '}' at line 1, column 10"},
        {R"({"rules":[{},]})", "expected a value, found ']' at line 1, column 14"},
        {"{\"gap\":4 // four\n}", "expected ',' or '}' after a member value, found '/' at line 1, column 10"},
        {R"({"gap":/* four */4})", "expected a value, found '/' at line 1, column 8"},
        {R"({"gap":12.5})", "$.gap: expected an integer from -2147483648 to 2147483647, found 12.5"},
        {R"({"gap":"12"})", "$.gap: expected an integer from -2147483648 to 2147483647, found a string"},
        {R"({"gap":1e1})", "$.gap: expected an integer from -2147483648 to 2147483647, found 1e1"},
        {R"({"gap":4.0})", "found 4.0"},
        {R"({"gap":2147483648})", "$.gap: expected an integer from -2147483648 to 2147483647, found 2147483648"},
        {R"({"gap":-2147483649})", "found -2147483649"},
        {R"({"gap":18446744073709551616})", "$.gap: expected an integer"},
        {R"({"gap":true})", "$.gap: expected an integer from -2147483648 to 2147483647, found true"},
        {R"({"resizeStep":[]})", "$.resizeStep: expected an integer from -2147483648 to 2147483647, found an array"},
        {R"({"gap":01})", "a number must not have a leading zero at line 1, column 8"},
        {R"({"gap":+1})", "expected a value, found '+' at line 1, column 8"},
        {R"({"hideTaskbar":1})", "$.hideTaskbar: expected true or false, found 1"},
        {R"({"hideTaskbar":"true"})", "$.hideTaskbar: expected true or false, found a string"},
        {R"({"focusBorderColor":16777215})", "$.focusBorderColor: expected a string, found 16777215"},
        {R"({"defaultLayout":{}})", "$.defaultLayout: expected a string, found an object"},
        {R"({"rules":{}})", "$.rules: expected an array of rule objects, found an object"},
        {R"({"rules":"exe"})", "$.rules: expected an array of rule objects, found a string"},
        {R"({"rules":[1]})", "$.rules[0]: expected a rule object or null, found 1"},
        {R"({"rules":[{},[]]})", "$.rules[1]: expected a rule object or null, found an array"},
        {R"({"rules":[{"match":5}]})", "$.rules[0].match: expected a string, found 5"},
        {R"({"rules":[{"pattern":false}]})", "$.rules[0].pattern: expected a string, found false"},
        {R"({"rules":[{"action":{}}]})", "$.rules[0].action: expected a string, found an object"},
        {"[]", "$: expected an object or null, found an array"},
        {"[{}]", "$: expected an object or null, found an array"},
        {"5", "$: expected an object or null, found 5"},
        {R"("gap")", "$: expected an object or null, found a string"},
        {"true", "$: expected an object or null, found true"},
        {"{} {}", "expected the end of the text after the value, found '{' at line 1, column 4"},
        {"null null", "expected the end of the text after the value, found 'n' at line 1, column 6"},
        {R"({"gap":4}})", "expected the end of the text after the value, found '}' at line 1, column 10"},
        {"{gap:4}", "expected a member name in double quotes, found 'g' at line 1, column 2"},
        {"{'gap':4}", "expected a member name in double quotes, found ''' at line 1, column 2"},
        {R"({"gap" 4})", "expected ':' after the member name, found '4' at line 1, column 8"},
        {R"({"focusBorderColor":"\x41"})", "invalid escape sequence in a string at line 1, column 22"},
        {"{\"focusBorderColor\":\"a\nb\"}",  // raw control character in a string
         "unescaped control character 0x0A in a string at line 1, column 23"},
        {"nul", "invalid literal, expected null at line 1, column 1"},
        // A \u escape of a lone surrogate half names no character.
        {R"({"x":"a\ud800"})", "unpaired surrogate half \\uD800 in a string at line 1, column 8"},
        {"{\"rules\":[{\"pattern\":\"\\udc00\"}]}", "unpaired surrogate half \\uDC00 in a string at line 1, column 23"},
        // The file's own mark is dropped; a second one is no white space.
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "expected a value, found a byte-order mark at line 1, column 1"},
        // Lines and columns count characters; CR LF is one line end.
        {"{\r\n\"rules\":\r[\n{\"pattern\":\"\xC3\xA9\xE2\x80\x94\",}]}",
         "expected a member name in double quotes, found '}' at line 4, column 17"},
        {"{\"x\":" + Nested(64) + "}", "$.x" + FirstElements(63) + ": nesting deeper than 64 levels"},
        {Nested(65), "$: expected an object or null, found an array"},
        // A number is quoted up to 40 characters: a million digits make no million-byte problem line.
        {"{\"gap\":" + std::string(1000000, '7') + "}",
         "$.gap: expected an integer from -2147483648 to 2147483647, found " + std::string(40, '7') + "..."},
        {"{\"hideTaskbar\":-" + std::string(100, '1') + ".5e7}",
         "$.hideTaskbar: expected true or false, found -" + std::string(39, '1') + "..."},
    };
    return rows;
}

// For each row, ParseDto must throw std::runtime_error and LoadFromText must fall back to the
// whole default set. The problem must be one line: the path, ": ", then a text that contains the
// row's reason. The trace shows only the first 80 characters because some rows are a million bytes
// long.
TEST(ConfigJson, InvalidTextsGiveDefaultsAndOneProblem) {
    for (const auto& row : InvalidRows()) {
        SCOPED_TRACE(row.Text.substr(0, 80));
        EXPECT_THROW(SorvanConfig::ParseDto(row.Text), std::runtime_error);
        std::optional<std::string> problems;
        const auto config = SorvanConfig::LoadFromText("C:\\cfg\\sorvan.json", row.Text, problems);
        ExpectDefaults(config);
        ASSERT_TRUE(problems);
        // rfind with start position 0 can only match at the front, so a result of 0 means the
        // problem starts with the path prefix.
        EXPECT_EQ(problems->rfind("C:\\cfg\\sorvan.json: ", 0), 0u) << *problems;
        EXPECT_NE(problems->find(row.Reason), std::string::npos) << *problems;
        EXPECT_EQ(problems->find('\n'), std::string::npos) << *problems;
        // The problem must hold more than the bare prefix, so an empty reason after "path: "
        // fails.
        EXPECT_GT(problems->size(), std::string("C:\\cfg\\sorvan.json: ").size());
    }
}

// The top-level object is level 1, so an object holding 63 arrays, or 62 arrays around an object,
// reaches exactly 64 levels and must load with no problem.
TEST(ConfigJson, NestingOf64LevelsIsRead) {
    // The top-level object is level 1.
    for (const std::string& text : {"{\"x\":" + Nested(63) + "}", "{\"x\":" + std::string(62, '[') + "{}" +
                                                                       std::string(62, ']') + "}"}) {
        std::optional<std::string> problems;
        const auto config = SorvanConfig::LoadFromText("cfg.json", text, problems);
        EXPECT_FALSE(problems) << *problems;
    }
    // Objects count as levels like arrays.
    std::string deep = "{\"gap\":3";
    // Each pass opens one more object inside the previous one. The outer object plus 64 inner ones
    // make 65 levels, one past the limit. Its 65 closing braces keep the text well-formed, so only
    // the depth can be the reported fault.
    for (int i = 0; i < 64; ++i) deep += ",\"x\":{\"y\":1";
    deep += std::string(65, '}');
    std::optional<std::string> problems;
    SorvanConfig::LoadFromText("cfg.json", deep, problems);
    ASSERT_TRUE(problems);
    EXPECT_NE(problems->find("nesting deeper than 64 levels"), std::string::npos) << *problems;
}

// Every text here must yield defaults and clear problems. Problems starts as "stale" so that a
// loader which leaves an old value in place fails the check. The last text sets every known key to
// null, which counts the same as leaving the key out.
TEST(ConfigJson, NullAndEmptyObjectMeanNoSettings) {
    for (const char* text : {"null", " null\r\n", "{}", "\xef\xbb\xbfnull",
                             R"({"gap":null,"focusBorderColor":null,"defaultLayout":null,"resizeStep":null,)"
                             R"("hideTaskbar":null,"rules":null})"}) {
        SCOPED_TRACE(text);
        std::optional<std::string> problems = "stale";
        ExpectDefaults(SorvanConfig::LoadFromText("cfg.json", text, problems));
        EXPECT_FALSE(problems);
    }
    // At the DTO level the two forms differ: top-level null gives no DTO at all, and {} gives a
    // DTO whose optional members are all empty.
    EXPECT_FALSE(SorvanConfig::ParseDto("null").has_value());
    const auto empty = SorvanConfig::ParseDto("{}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->Gap || empty->FocusBorderColor || empty->DefaultLayout || empty->ResizeStep ||
                 empty->HideTaskbar || empty->Rules);
}

// Keys match in any letter case. The values come back in the DTO exactly as written, so "Exe",
// "Prefix" and "Float" keep their capitals here, and word matching is left to a later stage.
TEST(ConfigJson, KeysInAnyLetterCase) {
    const auto dto = SorvanConfig::ParseDto(
        R"({"GAP":-4,"FocusBorderColor":"#010203","DEFAULTLAYOUT":"cols","resizestep":7,"HideTaskBar":true,)"
        R"("Rules":[{"MATCH":"Exe","Pattern":"A.exe","sTrAtEgY":"Prefix","ACTION":"Float"}]})");
    ASSERT_TRUE(dto);
    EXPECT_EQ(dto->Gap, -4);
    EXPECT_EQ(dto->FocusBorderColor, "#010203");
    EXPECT_EQ(dto->DefaultLayout, "cols");
    EXPECT_EQ(dto->ResizeStep, 7);
    EXPECT_EQ(dto->HideTaskbar, true);
    ASSERT_TRUE(dto->Rules);
    ASSERT_EQ(dto->Rules->size(), 1u);
    ASSERT_TRUE((*dto->Rules)[0]);
    const RuleDto& rule = *(*dto->Rules)[0];
    EXPECT_EQ(rule.Match, "Exe");
    EXPECT_EQ(rule.Pattern, "A.exe");
    EXPECT_EQ(rule.Strategy, "Prefix");
    EXPECT_EQ(rule.Action, "Float");
}

// -0 reads as 0, and both ends of the signed 32-bit range are accepted. The minimum is written as
// -2147483647 - 1 because the literal 2147483648 does not fit an int before the minus is applied.
TEST(ConfigJson, IntegersAtTheEdgesOf32Bits) {
    struct Row {
        const char* Text;
        std::int32_t Gap;
    };
    const Row rows[] = {
        {R"({"gap":-4})", -4},         {R"({"gap":0})", 0},
        {R"({"gap":-0})", 0},          {R"({"gap":2147483647})", 2147483647},
        {R"({"gap":-2147483648})", -2147483647 - 1},
    };
    for (const auto& row : rows) {
        std::optional<std::string> problems;
        const auto config = SorvanConfig::LoadFromText("cfg.json", row.Text, problems);
        EXPECT_FALSE(problems) << row.Text;
        EXPECT_EQ(config.Gap, row.Gap) << row.Text;
    }
}

// Unknown members at the top and inside rules, such as "theme", "n", "big", "note" and "weight",
// are skipped. This holds even when they hold non-integers, huge numbers or repeated keys. The one
// user rule comes first, and the twelve built-in rules follow it, for 13 in all.
TEST(ConfigJson, UnknownMembersIgnoredWhateverTheyHold) {
    // Inside an unknown member only syntax and depth count: its own objects
    // may even repeat a key.
    const char* text = R"({"theme":{"dark":true,"accent":[1,2.5,{"x":null,"x":"again"}]},"list":[[],{}],)"
                       R"("n":1e300,"big":99999999999999999999,"s":"text","b":false,"z":null,"gap":3,)"
                       R"("rules":[{"match":"exe","pattern":"a.exe","action":"float","note":{"k":[{"k":1}]},)"
                       R"("weight":1.5}]})";
    std::optional<std::string> problems;
    const auto config = SorvanConfig::LoadFromText("cfg.json", text, problems);
    EXPECT_FALSE(problems) << *problems;
    EXPECT_EQ(config.Gap, 3);
    ASSERT_EQ(config.Rules.size(), 13u);
    EXPECT_EQ(config.Rules[0]->Pattern(), "a.exe");
    EXPECT_EQ(config.Rules[0]->Action(), RuleAction::Float);
}

// Valid JSON numbers too large (or too small) for a double are read past in
// members the format does not list; in a number key they are wrong values.
TEST(ConfigJson, NumbersBeyondADoubleAreReadPastInUnknownMembers) {
    // 401 digits, far beyond the range of a double.
    const std::string digits400 = "1" + std::string(400, '0');
    for (const std::string& number : {std::string("1.5e400"), std::string("-1E+999"), std::string("0.5e309"),
                                      digits400, "-" + digits400, std::string("1e-400")}) {
        SCOPED_TRACE(number);
        // The same number is placed in an unknown top-level member, in an object inside an unknown
        // array, and in an unknown rule member. Each text must load cleanly with gap 3.
        for (const std::string& text : {R"({"theme":)" + number + R"(,"gap":3})",
                                        R"({"x":[1,{"y":)" + number + R"(}],"gap":3})",
                                        R"({"gap":3,"rules":[{"match":"exe","pattern":"a.exe","action":"float",)"
                                        R"("weight":)" + number + "}]}"}) {
            std::optional<std::string> problems;
            const auto config = SorvanConfig::LoadFromText("cfg.json", text, problems);
            EXPECT_FALSE(problems) << *problems;
            EXPECT_EQ(config.Gap, 3);
        }
        std::optional<std::string> problems;
        // In the integer key "gap" the same number is a wrong value. The file then gives defaults
        // and exactly one problem.
        ExpectDefaults(SorvanConfig::LoadFromText("cfg.json", R"({"gap":)" + number + "}", problems));
        // The number is quoted whole up to 40 characters and otherwise cut to 40 plus "...". For
        // example, digits400 is 401 characters long, so it shows as "1" followed by 39 zeros and
        // "...".
        const std::string quoted = number.size() <= 40 ? number : number.substr(0, 40) + "...";
        EXPECT_EQ(problems.value_or("(none)"),
                  "cfg.json: $.gap: expected an integer from -2147483648 to 2147483647, found " + quoted);
    }
}

// Encodes ASCII-and-BMP text in the given form with its byte-order mark.
std::string Encode(std::u16string_view text, int unitBytes, bool little) {
    // The byte-order mark U+FEFF is written first, then each UTF-16 unit as one code unit of
    // unitBytes bytes. Surrogate pairs are not combined, which is why only ASCII and BMP text is
    // encoded correctly. For example, the mark comes out as FF FE in 2-byte little-endian and as
    // 00 00 FE FF in 4-byte big-endian.
    std::string out;
    const auto put = [&](std::uint32_t v) {
        for (int i = 0; i < unitBytes; ++i) {
            // Little-endian puts the lowest byte first (shift 0, 8, ...). Big-endian starts from
            // the highest byte of the unit.
            const int shift = little ? 8 * i : 8 * (unitBytes - 1 - i);
            out.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    };
    put(0xFEFF);
    for (char16_t u : text) put(u);
    return out;
}

// The same settings in six encodings must all give gap 5 and a first rule whose pattern reads back
// as the UTF-8 bytes of the original text. This shows that the mark picks the decoder and that
// patterns are stored as UTF-8.
TEST(ConfigJson, ByteOrderMarksSelectTheEncoding) {
    const std::u16string text = u"{\"gap\":5,\"rules\":[{\"match\":\"title\",\"pattern\":\"\u00C4rger\",\"action\":\"float\"}]}";
    const std::string utf8 = "{\"gap\":5,\"rules\":[{\"match\":\"title\",\"pattern\":\"\xc3\x84rger\",\"action\":\"float\"}]}";
    struct Row {
        const char* Name;
        std::string Bytes;
    };
    const Row rows[] = {
        {"UTF-8", utf8},
        {"UTF-8 with mark", "\xef\xbb\xbf" + utf8},
        {"UTF-16 LE", Encode(text, 2, true)},
        {"UTF-16 BE", Encode(text, 2, false)},
        {"UTF-32 LE", Encode(text, 4, true)},
        {"UTF-32 BE", Encode(text, 4, false)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        std::optional<std::string> problems;
        const auto config = SorvanConfig::LoadFromText("cfg.json", row.Bytes, problems);
        EXPECT_FALSE(problems) << *problems;
        EXPECT_EQ(config.Gap, 5);
        ASSERT_EQ(config.Rules.size(), 13u);
        EXPECT_EQ(config.Rules[0]->Pattern(), "\xc3\x84rger");
    }
    // UTF-16 without a mark is no UTF-8 JSON.
    std::optional<std::string> problems;
    // substr(2) drops the 2-byte little-endian mark. The remaining bytes, with a zero byte after
    // each ASCII character, must then be refused as UTF-8 JSON.
    SorvanConfig::LoadFromText("cfg.json", Encode(text, 2, true).substr(2), problems);
    EXPECT_TRUE(problems);
}

}  // namespace
}  // namespace Sorvan::Config
