/*
 * Checks how HovixConfig::Load turns a JSON file into hotkey bindings and one error text. It reads
 * through MemoryFiles, so each test controls the bytes, the path and read failures. Two kinds of
 * problem are told apart. A fault in one entry drops only that entry and joins a "; "-separated
 * list while good entries still load. A JSON syntax fault, a repeated member or a value of the
 * wrong type drops the whole file with a single reason. The last test reads ConfigJson directly to
 * show what the JSON layer keeps before validation.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Fakes.h"
#include "Hovix/HovixConfig.h"

using namespace Hovix;
using HovixTest::MemoryFiles;

namespace {

constexpr HotKeyModifiers Alt = Modifier::Alt, Ctrl = Modifier::Control, Shift = Modifier::Shift;

struct Loaded {
    std::vector<HotkeyBinding> bindings;
    std::optional<std::string> error;
};

// Stores the text at the default path and loads with no path given, so Load asks for the default
// path and every error starts with it.
Loaded LoadText(const std::string& bytes) {
    MemoryFiles files;
    files.files[files.defaultPath] = bytes;
    Loaded r;
    r.bindings = HovixConfig::Load(std::nullopt, r.error, files).Bindings();
    return r;
}

// Taken from a fresh MemoryFiles, so it equals the path LoadText writes to.
const std::string Path = MemoryFiles().defaultPath;

// A number beyond the range of a double: 1 followed by 400 zeros.
const std::string Digits400 = "1" + std::string(400, '0');

// Files that are read, with the bindings they give and their one problem text.
TEST(HovixConfig, ReadsAndValidatesEntriesInFileOrder) {
    // The rows show the rules. The hotkeys name matches in any case but not when misspelt. Other
    // members are skipped whatever they hold, even repeated names such as 'x' twice or numbers
    // beyond a double. Commands are trimmed while chords are kept as written. Duplicates are found
    // by parsed chord, so 'control + b' repeats 'ctrl+b' and the first one wins. An entry that
    // fails claims no chord. A bad chord is reported before a missing command.
    struct Case {
        const char* name;
        std::string text;
        std::vector<HotkeyBinding> bindings;
        std::optional<std::string> error;  // after "<path>: "
    } cases[] = {
        {"empty object", "{}", {}, std::nullopt},
        {"literal null", "null", {}, std::nullopt},
        {"null hotkeys", R"({"hotkeys": null})", {}, std::nullopt},
        {"empty hotkeys", R"({"hotkeys": {}})", {}, std::nullopt},
        {"one binding", R"({"hotkeys": {"alt+x": "sorvan focus left"}})",
         {{"alt+x", Alt, 0x58, "sorvan focus left"}}, std::nullopt},
        {"file order kept", R"({"hotkeys": {"alt+z": "z", "alt+a": "a", "alt+m": "m"}})",
         {{"alt+z", Alt, 0x5A, "z"}, {"alt+a", Alt, 0x41, "a"}, {"alt+m", Alt, 0x4D, "m"}}, std::nullopt},
        {"member name in another case", R"({"HotKeys": {"alt+x": "a"}})", {{"alt+x", Alt, 0x58, "a"}}, std::nullopt},
        {"member name in capitals", R"({"HOTKEYS": {"alt+x": "a"}})", {{"alt+x", Alt, 0x58, "a"}}, std::nullopt},
        {"misspelt member is skipped", R"({"hotkey": {"alt+x": "a"}})", {}, std::nullopt},
        {"other members skipped whatever they hold",
         R"({"x": [1, {"a": 1, "a": 2}, "s", null, true, 2.5], "x": {}, "hotkeys": {"alt+x": "a"}, "y": -1e99})",
         {{"alt+x", Alt, 0x58, "a"}}, std::nullopt},
        {"numbers beyond a double in skipped members",
         R"({"x": 1e400, "y": [-1e400, {"z": 1E+999}, 0.5e309], "n": )" + Digits400 + ", \"m\": -" + Digits400 +
             R"(, "hotkeys": {"alt+x": "a"}, "tiny": 1e-400, "edge": 1.7976931348623157e308})",
         {{"alt+x", Alt, 0x58, "a"}}, std::nullopt},
        {"command trimmed", "{\"hotkeys\": {\"alt+x\": \" \\t sorvan  focus left \\r\\n\"}}",
         {{"alt+x", Alt, 0x58, "sorvan  focus left"}}, std::nullopt},
        {"chord kept as written", R"({"hotkeys": {" Ctrl + B ": "b"}})", {{" Ctrl + B ", Ctrl, 0x42, "b"}},
         std::nullopt},
        {"blank command", R"({"hotkeys": {"alt+x": "   "}})", {}, "hotkey 'alt+x' has no command"},
        {"empty command", R"({"hotkeys": {"alt+x": ""}})", {}, "hotkey 'alt+x' has no command"},
        {"null command", R"({"hotkeys": {"alt+x": null}})", {}, "hotkey 'alt+x' has no command"},
        {"same chord in another case", R"({"hotkeys": {"Ctrl+A": "one", "ctrl+a": "two"}})",
         {{"Ctrl+A", Ctrl, 0x41, "one"}}, "hotkey 'ctrl+a' duplicates an earlier binding"},
        {"same chord with other blanks", R"({"hotkeys": {"ctrl+b": "one", "control + b": "two"}})",
         {{"ctrl+b", Ctrl, 0x42, "one"}}, "hotkey 'control + b' duplicates an earlier binding"},
        {"a bad entry does not take a chord", R"({"hotkeys": {"ctrl+a": "", "Ctrl+A": "two"}})",
         {{"Ctrl+A", Ctrl, 0x41, "two"}}, "hotkey 'ctrl+a' has no command"},
        {"good, empty command, bad modifier",
         R"({"hotkeys": {"shift+q": "sorvan stop", "ctrl+q": "", "hyper+x": "x"}})",
         {{"shift+q", Shift, 0x51, "sorvan stop"}},
         "hotkey 'ctrl+q' has no command; bad hotkey 'hyper+x': unknown modifier 'hyper'"},
        {"a bad chord wins over a missing command", R"({"hotkeys": {"f12": null}})", {},
         "bad hotkey 'f12': f12 is reserved for debuggers"},
        {"every problem in order",
         R"({"hotkeys": {"": "a", "a": "b", "alt+a": "c", "ALT+A": "d", "alt+b": " "}})",
         {{"alt+a", Alt, 0x41, "c"}},
         "bad hotkey '': empty hotkey; bad hotkey 'a': needs a modifier (alt/ctrl/shift/win); only f13-f24 may "
         "bind bare; hotkey 'ALT+A' duplicates an earlier binding; hotkey 'alt+b' has no command"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF{\"hotkeys\": {\"alt+x\": \"a\"}}", {{"alt+x", Alt, 0x58, "a"}},
         std::nullopt},
        {"UTF-16 file", std::string("\xFF\xFE{\0}\0", 6), {}, std::nullopt},
        {"ill-formed UTF-8 becomes U+FFFD", "{\"hotkeys\": {\"alt+x\": \"a\xFF\"}}",
         {{"alt+x", Alt, 0x58, "a\xEF\xBF\xBD"}}, std::nullopt},
        {"non-ASCII text", "{\"hotkeys\": {\"alt+x\": \"caf\xC3\xA9 \xE2\x80\x94\"}}",
         {{"alt+x", Alt, 0x58, "caf\xC3\xA9 \xE2\x80\x94"}}, std::nullopt},
    };
    // The path prefix is added here, so each row holds only the text after it. A row with no error
    // proves Load sets none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded r = LoadText(c.text);
        EXPECT_EQ(r.bindings, c.bindings);
        if (c.error) EXPECT_EQ(r.error.value_or("(none)"), Path + ": " + *c.error);
        else EXPECT_FALSE(r.error.has_value()) << *r.error;
    }
}

// Files that are invalid as a whole: no bindings and one reason.
TEST(HovixConfig, AnInvalidFileGivesNoBindingsAndOneReason) {
    // The two UTF-16 rows decode their own mark and then meet U+FEFF as text, so they fail like
    // two UTF-8 marks.
    const std::string SecondMark = "expected a value, found a byte-order mark at line 1, column 1";
    struct Case {
        const char* name;
        std::string text;
        std::string reason;
    } cases[] = {
        {"same chord twice", R"({"hotkeys": {"ctrl+a": "x", "ctrl+a": "y"}})", "$.hotkeys: repeated member 'ctrl+a'"},
        {"same chord through an escape", R"({"hotkeys": {"ctrl+a": "x", "ctrl\u002ba": "y"}})",
         "$.hotkeys: repeated member 'ctrl+a'"},
        {"hotkeys twice", R"({"hotkeys": null, "HOTKEYS": {}})", "$: repeated member 'HOTKEYS'"},
        {"hotkeys twice, long s", "{\"hotkeys\": {}, \"hotkey\xC5\xBF\": {}}", "$: repeated member 'hotkey\xC5\xBF'"},
        {"root array", "[]", "$: expected an object or null, found an array"},
        {"root string", R"("x")", "$: expected an object or null, found a string"},
        {"root number", "1", "$: expected an object or null, found a number"},
        {"root boolean", "true", "$: expected an object or null, found true"},
        {"hotkeys array", R"({"hotkeys": []})", "$.hotkeys: expected an object of command lines or null, found an array"},
        {"hotkeys string", R"({"Hotkeys": "alt+x"})",
         "$.Hotkeys: expected an object of command lines or null, found a string"},
        {"hotkeys number", R"({"hotkeys": 3})", "$.hotkeys: expected an object of command lines or null, found a number"},
        {"command number", R"({"hotkeys": {"alt+x": 1}})", "$.hotkeys.alt+x: expected a string or null, found a number"},
        {"command boolean", R"({"hotkeys": {"alt+x": false}})", "$.hotkeys.alt+x: expected a string or null, found false"},
        {"command array", R"({"hotkeys": {"alt+x": ["a"]}})",
         "$.hotkeys.alt+x: expected a string or null, found an array"},
        {"command beyond a double", R"({"hotkeys": {"alt+x": 1e400}})",
         "$.hotkeys.alt+x: expected a string or null, found a number"},
        {"command of 400 digits", R"({"hotkeys": {"alt+x": -)" + Digits400 + "}}",
         "$.hotkeys.alt+x: expected a string or null, found a number"},
        {"hotkeys beyond a double", R"({"hotkeys": 1e999})",
         "$.hotkeys: expected an object of command lines or null, found a number"},
        {"root beyond a double", Digits400, "$: expected an object or null, found a number"},
        {"second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF{\"hotkeys\": {\"alt+x\": \"a\"}}", SecondMark},
        {"U+FEFF after a UTF-16 mark", std::string("\xFF\xFE\xFF\xFE{\0}\0", 8), SecondMark},
        {"U+FEFF after a big-endian UTF-16 mark", std::string("\xFE\xFF\xFE\xFF\0{\0}", 8), SecondMark},
        {"command object", R"({"hotkeys": {"alt+x": {}}})", "$.hotkeys.alt+x: expected a string or null, found an object"},
        {"control character in a name", "{\"hotkeys\": {\"a\\u0001\": 1}}",
         "$.hotkeys.a\\u0001: expected a string or null, found a number"},
        {"empty file", "", "expected a value, found the end of the text at line 1, column 1"},
        {"blanks only", "  \r\n ", "expected a value, found the end of the text at line 2, column 2"},
        {"byte-order mark only", "\xEF\xBB\xBF", "expected a value, found the end of the text at line 1, column 1"},
        {"line comment", "{\"hotkeys\": {} // note\n}",
         "expected ',' or '}' after a member value, found '/' at line 1, column 16"},
        {"block comment", R"({/* note */ "hotkeys": {}})",
         "expected a member name in double quotes, found '/' at line 1, column 2"},
        {"trailing comma in hotkeys", R"({"hotkeys": {"alt+x": "a",}})",
         "expected a member name in double quotes, found '}' at line 1, column 27"},
        {"trailing comma in the root", R"({"hotkeys": {},})",
         "expected a member name in double quotes, found '}' at line 1, column 16"},
        {"trailing comma in a skipped array", R"({"x": [1,]})", "expected a value, found ']' at line 1, column 10"},
        {"two roots", "{} {}", "expected the end of the text after the value, found '{' at line 1, column 4"},
        {"leading zero", R"({"x": 01})", "a number must not have a leading zero at line 1, column 7"},
        {"single quotes", R"({'hotkeys': {}})", "expected a member name in double quotes, found ''' at line 1, column 2"},
        {"unterminated", R"({"hotkeys": {"alt+x": "a")",
         "expected ',' or '}' after a member value, found the end of the text at line 1, column 26"},
        {"lone surrogate escape", R"({"hotkeys": {"alt+x": "\ud800"}})",
         "unpaired surrogate half \\uD800 in a string at line 1, column 24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded r = LoadText(c.text);
        EXPECT_TRUE(r.bindings.empty());
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(*r.error, Path + ": " + c.reason);
    }
}

// A number beyond a double is read past like any other; the reader's message
// for a later fault is the one it gives with a finite number in its place.
TEST(HovixConfig, FaultsAfterANumberBeyondADoubleAreReportedAsWritten) {
    // Zeros after "0." keep the number finite at the same length, so column numbers in both
    // messages match.
    const std::string finite400 = "0." + std::string(Digits400.size() - 2, '0');  // as long
    const struct {
        std::string big, finite;
    } numbers[] = {{"1e400", "1e300"}, {"-1E+999", "-1E+299"}, {Digits400, finite400}};
    // '#' marks where the number goes; each text has a fault after it, so the error comes from
    // what follows the number.
    const std::string texts[] = {
        R"({"x": # x})",          R"({"x": [#, nul]})", "{\"x\":\n #\t x}",         R"({"x": #, "y": "\u00"})",
        R"({"x": #)",             R"({"x": #]})",       R"({"x": [1, #] "hotkeys": {}})", R"({"x": #e})",
        R"({"x": #, "x": 1, )",   R"({"x": {"a": #, "b": -}})",
    };
    // Resumes the search after the inserted text, so a replacement is never scanned again.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    // The finite version must fail without any overflow wording. The big version must give the
    // same message with only the number swapped, so an oversized number changes neither the fault
    // nor its position.
    for (const auto& n : numbers) {
        for (const auto& t : texts) {
            // Only the number's first 12 characters go into the trace, keeping the 400-digit rows
            // readable.
            SCOPED_TRACE(replaced(t, "#", n.big.substr(0, 12)));
            const Loaded big = LoadText(replaced(t, "#", n.big));
            const Loaded finite = LoadText(replaced(t, "#", n.finite));
            ASSERT_TRUE(finite.error.has_value());
            EXPECT_EQ(finite.error->find("overflow"), std::string::npos) << *finite.error;
            EXPECT_EQ(big.error.value_or("(none)"), replaced(*finite.error, n.finite, n.big));
            EXPECT_TRUE(big.bindings.empty());
        }
    }
}

TEST(HovixConfig, NestingIsLimitedTo64Levels) {
    // Wraps the given count of nested arrays in a skipped member, followed by a valid hotkeys
    // member.
    auto nested = [](int arrays) {
        return "{\"x\": " + std::string(static_cast<std::size_t>(arrays), '[') +
               std::string(static_cast<std::size_t>(arrays), ']') + ", \"hotkeys\": {\"alt+x\": \"a\"}}";
    };
    const Loaded deepest = LoadText(nested(63));  // with the root: 64 levels
    EXPECT_FALSE(deepest.error.has_value()) << *deepest.error;
    EXPECT_EQ(deepest.bindings.size(), 1u);

    // 64 arrays plus the root make 65 levels, so the whole file is rejected, including the valid
    // binding after the arrays.
    const Loaded tooDeep = LoadText(nested(64));
    EXPECT_TRUE(tooDeep.bindings.empty());
    EXPECT_EQ(tooDeep.error.value_or(""), Path + ": nesting deeper than 64 levels");
}

// One MemoryFiles and one error serve every block. Each block proves Load overwrites or clears the
// earlier error. defaultPathCalls shows the default path is asked for only when no path is given.
TEST(HovixConfig, LoadReportsFilesThatAreMissingOrUnreadable) {
    MemoryFiles files;
    std::optional<std::string> error = "stale";
    {
        SCOPED_TRACE("no file: defaults, nothing to report");
        EXPECT_TRUE(HovixConfig::Load(std::nullopt, error, files).Bindings().empty());
        EXPECT_FALSE(error.has_value());
        EXPECT_EQ(files.defaultPathCalls, 1);
    }
    files.files[files.defaultPath] = R"({"hotkeys": {"alt+x": "a"}})";
    files.files["D:\\other.json"] = R"({"hotkeys": {"alt+y": "b", "alt+z": ""}})";
    {
        SCOPED_TRACE("a given path is read instead of the default one");
        const HovixConfig c = HovixConfig::Load(std::string("D:\\other.json"), error, files);
        ASSERT_EQ(c.Bindings().size(), 1u);
        EXPECT_EQ(c.Bindings()[0].Chord, "alt+y");
        EXPECT_EQ(error.value_or(""), "D:\\other.json: hotkey 'alt+z' has no command");
        EXPECT_EQ(files.defaultPathCalls, 1);
    }
    {
        SCOPED_TRACE("a file that cannot be read");
        // readError makes every read fail even though the file exists; its text follows the path
        // in the error.
        files.readError = "The process cannot access the file because it is being used by another process.";
        EXPECT_TRUE(HovixConfig::Load(std::nullopt, error, files).Bindings().empty());
        EXPECT_EQ(error.value_or(""), files.defaultPath + ": " + *files.readError);
    }
}

// A null root gives no Dto at all. An absent or null hotkeys gives a ConfigDto with no map, while
// {} gives an empty map. A null command is kept as an empty optional beside string ones, so Load
// can later report it as missing.
TEST(ConfigJson, KeepsNullCommandsAndTheMapsAbsence) {
    using Map = ConfigDto::HotkeyMap;
    struct Case {
        std::string text;
        std::optional<ConfigDto> dto;
    } cases[] = {
        {"null", std::nullopt},
        {"{}", ConfigDto{}},
        {R"({"hotkeys": null})", ConfigDto{}},
        {R"({"hotkeys": {}})", ConfigDto{Map{}}},
        {R"({"hotkeys": {"b": null, "a": "x"}})", ConfigDto{Map{{"b", std::nullopt}, {"a", "x"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every row is valid JSON, so Ok must hold; Error is printed only when it does not.
        const ConfigJson::Result r = ConfigJson::Read(c.text);
        ASSERT_TRUE(r.Ok) << r.Error;
        EXPECT_EQ(r.Dto, c.dto);
    }
}

}  // namespace
