// What the readers on top of the tokenizer take from it: the place of a
// fault (offset, path, line and column), the depth limit, the two ways with
// lone surrogate escapes, and numbers kept as tokens.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Sorvan.Text/JsonTokenizer.h"

using namespace Sorvan::Json;

namespace {

// Reads any one value and nothing after it; the failure, if any.
std::optional<Failure> SkipAll(const std::string& text, LoneSurrogates lone = LoneSurrogates::Replace) {
    // Either call may throw a Failure: Skip for a bad value, ExpectEnd for text after it, as in
    // "[1] x" at offset 4. nullopt means the whole text was one valid value.
    Tokenizer t(text, lone);
    try {
        t.Skip();
        t.ExpectEnd();
    } catch (const Failure& f) {
        return f;
    }
    return std::nullopt;
}

// Expects the first token to be a string and returns its decoded UTF-8 text.
std::string StringOf(const std::string& json, LoneSurrogates lone) {
    Tokenizer t(json, lone);
    EXPECT_EQ(t.Next(), Kind::String);
    return t.String();
}

// Offset is the byte of the fault. Path starts at $, adds .name for members with escapes kept as
// written, and adds [i] for array items. Trace of the first case: '!' is byte 25 and item 1 of the
// inner array. In the second case, after member b ends the path is back at $.a, and the stray
// quote is byte 12.
TEST(JsonTokenizer, AFailureNamesItsOffsetAndThePathOfTheValueBeingRead) {
    struct Case {
        std::string text;
        Failure::Reason why;
        std::size_t offset;
        std::string path;
        std::string message;
    } cases[] = {
        {R"({"a":[1,{"b\u0001":[true,!]}]})", Failure::Reason::Syntax, 25, "$.a[1].b\\u0001[1]",
         "expected a value, found '!'"},
        {R"({"a":{"b":1 "c":2}})", Failure::Reason::Syntax, 12, "$.a",
         "expected ',' or '}' after a member value, found '\"'"},
        {R"([[], [0, 1, 2, tru]])", Failure::Reason::Syntax, 15, "$[1][3]", "invalid literal, expected true"},
        {"{\"k\":\"a\tb\"}", Failure::Reason::Syntax, 7, "$.k", "unescaped control character 0x09 in a string"},
        {"", Failure::Reason::Syntax, 0, "$", "expected a value, found the end of the text"},
        {"[1] x", Failure::Reason::Syntax, 4, "$", "expected the end of the text after the value, found 'x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto f = SkipAll(c.text);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Why, c.why);
        EXPECT_EQ(f->Offset, c.offset);
        EXPECT_EQ(f->Path, c.path);
        EXPECT_EQ(f->Message, c.message);
    }
}

TEST(JsonTokenizer, SixtyFourNestedObjectsAndArraysAreTheLimit) {
    // 32 objects holding one array each: 64 levels.
    std::string deepest;
    // MaxDepth / 2 object-and-array pairs give exactly MaxDepth levels, which must pass.
    for (int i = 0; i < MaxDepth / 2; ++i) deepest += "{\"k\":[";
    for (int i = 0; i < MaxDepth / 2; ++i) deepest += "]}";
    EXPECT_FALSE(SkipAll(deepest));

    // MaxDepth + 1 brackets go one level over. The failure is at offset MaxDepth, the first
    // bracket past the limit, and its path holds MaxDepth [0] steps.
    const std::string tooDeep = std::string(MaxDepth, '[') + "[]" + std::string(MaxDepth, ']');
    const auto f = SkipAll(tooDeep);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Why, Failure::Reason::TooDeep);
    EXPECT_EQ(f->Offset, static_cast<std::size_t>(MaxDepth));
    std::string path = "$";
    for (int i = 0; i < MaxDepth; ++i) path += "[0]";
    EXPECT_EQ(f->Path, path);
}

TEST(JsonTokenizer, LoneSurrogateEscapesAreReplacedOrRefused) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The cases are a high half alone, a low half alone, a high half before a non-low escape, and
    // a low half before a high one. Each lone half sits at offset 1, after the quote. Replace
    // starts the text with the three UTF-8 bytes of U+FFFD, and Refuse fails there.
    for (const char* json : {R"("\uD800")", R"("\uDC00x")", R"("\uD83D\u0041")", R"("\uDE00\uD83D")"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(StringOf(json, LoneSurrogates::Replace).substr(0, 3), fffd);
        const auto f = SkipAll(json, LoneSurrogates::Refuse);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Why, Failure::Reason::Syntax);
        EXPECT_EQ(f->Offset, 1u);
        EXPECT_EQ(f->Message.rfind("unpaired surrogate half \\uD", 0), 0u) << f->Message;
    }
    // A pair is one character either way.
    for (const auto lone : {LoneSurrogates::Replace, LoneSurrogates::Refuse})
        EXPECT_EQ(StringOf(R"("\uD83D\uDE00")", lone), "\xF0\x9F\x98\x80");
}

TEST(JsonTokenizer, NumbersAreTokensAndIntegersAreReadOnRequest) {
    // Valid JSON whatever the magnitude.
    for (const std::string& n : {std::string("1.5e400"), std::string("-1E+999"), std::string("1e-400"),
                                 "1" + std::string(400, '0'), std::string("-0")})
        EXPECT_FALSE(SkipAll("[" + n + "]")) << n;

    const auto token = [](const char* text) {
        Tokenizer t(text);
        EXPECT_EQ(t.Next(), Kind::Number);
        return t.Number();
    };
    // IntegerOf returns nullopt when the value is out of range for the type or has a fraction or
    // exponent. "-0" is 0 even for an unsigned type. The token's Text stops before the trailing
    // space.
    EXPECT_EQ(IntegerOf<std::int32_t>(token("-2147483648")), INT32_MIN);
    EXPECT_EQ(IntegerOf<std::int32_t>(token("2147483647")), INT32_MAX);
    EXPECT_EQ(IntegerOf<std::int32_t>(token("2147483648")), std::nullopt);
    EXPECT_EQ(IntegerOf<std::int64_t>(token("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(IntegerOf<std::int64_t>(token("18446744073709551616")), std::nullopt);  // beyond 64 bits
    EXPECT_EQ(IntegerOf<std::uint32_t>(token("-0")), 0u);
    EXPECT_EQ(IntegerOf<std::uint32_t>(token("-1")), std::nullopt);
    EXPECT_EQ(IntegerOf<std::int32_t>(token("1.0")), std::nullopt);
    EXPECT_EQ(IntegerOf<std::int32_t>(token("1e2")), std::nullopt);
    EXPECT_EQ(token("-12.5e3 ").Text, "-12.5e3");
}

TEST(JsonTokenizer, AMismatchIsNamedAfterItsTokenIsRead) {
    // Mismatch reads the next token and names it, passing number text to the callback. An object
    // or array is named from its opening bracket alone, so the unfinished texts still name one.
    const auto named = [](const std::string& text) {
        Tokenizer t(text);
        return t.Mismatch([](std::string_view number) { return "number " + std::string(number); });
    };
    EXPECT_EQ(named(" {\"a\""), "an object");  // containers are named at their opening
    EXPECT_EQ(named("[1,"), "an array");
    EXPECT_EQ(named("\"s\""), "a string");
    EXPECT_EQ(named("false"), "false");
    EXPECT_EQ(named("null"), "null");
    EXPECT_EQ(named("-4.5"), "number -4.5");
    // A malformed token is the syntax error it is.
    for (const char* text : {"\"a\\x\"", "tru", "1.", "}"}) {
        SCOPED_TRACE(text);
        try {
            named(text);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.Why, Failure::Reason::Syntax);
        }
    }
}

TEST(JsonTokenizer, LineAndColumnCountLineEndsAndCharacters) {
    struct Case {
        std::string text;
        std::size_t offset;
        std::string where;
    } cases[] = {
        {"", 0, "line 1, column 1"},
        {"abc", 2, "line 1, column 3"},
        {"ab\ncd", 4, "line 2, column 2"},
        {"a\r\nb", 3, "line 2, column 1"},
        {"a\rb", 2, "line 2, column 1"},
        {"\r\n\r\n\n\rx", 6, "line 5, column 1"},
        {"\xC3\xA9\xE2\x80\x94x", 5, "line 1, column 3"},  // é and an em dash are one character each
        {"ab", 9, "line 1, column 3"},                      // past the end: the end
    };
    for (const auto& c : cases) EXPECT_EQ(LineAndColumn(c.text, c.offset), c.where) << c.text;
}

}  // namespace
