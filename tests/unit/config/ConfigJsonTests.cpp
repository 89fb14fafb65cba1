#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sorvan/Config/SorvanConfig.h"

namespace Sorvan::Config {
namespace {

void ExpectDefaults(const SorvanConfig& c) {
    EXPECT_EQ(c.Gap, 8);
    EXPECT_EQ(c.FocusBorderColor, 0x00FFFFFFu);
    EXPECT_EQ(c.DefaultLayout, Core::LayoutKind::Bsp);
    EXPECT_EQ(c.ResizeStep, 50);
    EXPECT_FALSE(c.HideTaskbar);
    EXPECT_EQ(c.Rules, SorvanConfig::BuiltInRules());
}

std::string Nested(int arrays) { return std::string(arrays, '[') + std::string(arrays, ']'); }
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
    static const std::vector<InvalidRow> rows = {
        {"", "unexpected end of input"},
        {" \r\n\t", "unexpected end of input"},
        {R"({"gap":4,"Gap":6})", "repeated key 'Gap' in the object at $"},
        {R"({"gap":4,"gap":4})", "repeated key 'gap' in the object at $"},
        {R"({"gap":null,"GAP":null})", "repeated key 'GAP' in the object at $"},
        {R"({"other":1,"OTHER":{}})", "repeated key 'OTHER' in the object at $"},
        {R"({"rules":[{"match":"exe"},{"match":"exe","Match":"class"}]})",
         "repeated key 'Match' in the object at $.rules[1]"},
        {R"({"rules":[{"x":1,"X":2}]})", "repeated key 'X' in the object at $.rules[0]"},
        {R"({"gap":4,})", "parse error"},
        {R"({"rules":[{},]})", "parse error"},
        {"{\"gap\":4 // four\n}", "parse error"},
        {R"({"gap":/* four */4})", "parse error"},
        {R"({"gap":12.5})", "$.gap: expected an integer from -2147483648 to 2147483647, found 12.5"},
        {R"({"gap":"12"})", "$.gap: expected an integer from -2147483648 to 2147483647, found a string"},
        {R"({"gap":1e1})", "$.gap: expected an integer from -2147483648 to 2147483647, found 1e1"},
        {R"({"gap":4.0})", "found 4.0"},
        {R"({"gap":2147483648})", "$.gap: expected an integer from -2147483648 to 2147483647, found 2147483648"},
        {R"({"gap":-2147483649})", "found -2147483649"},
        {R"({"gap":18446744073709551616})", "$.gap: expected an integer"},
        {R"({"gap":true})", "$.gap: expected an integer from -2147483648 to 2147483647, found true"},
        {R"({"resizeStep":[]})", "$.resizeStep: expected an integer from -2147483648 to 2147483647, found an array"},
        {R"({"gap":01})", "parse error"},
        {R"({"gap":+1})", "parse error"},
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
        {"{} {}", "parse error"},
        {"null null", "parse error"},
        {R"({"gap":4}})", "parse error"},
        {"{gap:4}", "parse error"},
        {"{'gap':4}", "parse error"},
        {R"({"gap" 4})", "parse error"},
        {R"({"focusBorderColor":"\x41"})", "parse error"},
        {"{\"focusBorderColor\":\"a\nb\"}", "parse error"},  // raw control character in a string
        {"nul", "parse error"},
        {"{\"x\":" + Nested(64) + "}", "$.x" + FirstElements(63) + ": nesting deeper than 64 levels"},
        {Nested(65), "$: expected an object or null, found an array"},
    };
    return rows;
}

TEST(ConfigJson, InvalidTextsGiveDefaultsAndOneProblem) {
    for (const auto& row : InvalidRows()) {
        SCOPED_TRACE(row.Text.substr(0, 80));
        EXPECT_THROW(SorvanConfig::ParseDto(row.Text), std::runtime_error);
        std::optional<std::string> problems;
        const auto config = SorvanConfig::LoadFromText("C:\\cfg\\sorvan.json", row.Text, problems);
        ExpectDefaults(config);
        ASSERT_TRUE(problems);
        EXPECT_EQ(problems->rfind("C:\\cfg\\sorvan.json: ", 0), 0u) << *problems;
        EXPECT_NE(problems->find(row.Reason), std::string::npos) << *problems;
        EXPECT_EQ(problems->find('\n'), std::string::npos) << *problems;
        EXPECT_EQ(problems->find("[json.exception"), std::string::npos) << *problems;
        EXPECT_GT(problems->size(), std::string("C:\\cfg\\sorvan.json: ").size());
    }
}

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
    for (int i = 0; i < 64; ++i) deep += ",\"x\":{\"y\":1";
    deep += std::string(65, '}');
    std::optional<std::string> problems;
    SorvanConfig::LoadFromText("cfg.json", deep, problems);
    ASSERT_TRUE(problems);
    EXPECT_NE(problems->find("nesting deeper than 64 levels"), std::string::npos) << *problems;
}

TEST(ConfigJson, NullAndEmptyObjectMeanNoSettings) {
    for (const char* text : {"null", " null\r\n", "{}", "\xef\xbb\xbfnull",
                             R"({"gap":null,"focusBorderColor":null,"defaultLayout":null,"resizeStep":null,)"
                             R"("hideTaskbar":null,"rules":null})"}) {
        SCOPED_TRACE(text);
        std::optional<std::string> problems = "stale";
        ExpectDefaults(SorvanConfig::LoadFromText("cfg.json", text, problems));
        EXPECT_FALSE(problems);
    }
    EXPECT_FALSE(SorvanConfig::ParseDto("null").has_value());
    const auto empty = SorvanConfig::ParseDto("{}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->Gap || empty->FocusBorderColor || empty->DefaultLayout || empty->ResizeStep ||
                 empty->HideTaskbar || empty->Rules);
}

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

// Encodes ASCII-and-BMP text in the given form with its byte-order mark.
std::string Encode(std::u16string_view text, int unitBytes, bool little) {
    std::string out;
    const auto put = [&](std::uint32_t v) {
        for (int i = 0; i < unitBytes; ++i) {
            const int shift = little ? 8 * i : 8 * (unitBytes - 1 - i);
            out.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    };
    put(0xFEFF);
    for (char16_t u : text) put(u);
    return out;
}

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
    SorvanConfig::LoadFromText("cfg.json", Encode(text, 2, true).substr(2), problems);
    EXPECT_TRUE(problems);
}

}  // namespace
}  // namespace Sorvan::Config
