// Seeded mutations of valid configuration files: the loader never throws,
// never crashes, and always answers with a configuration and either one line
// of problems or none; the configuration it gives is always a usable one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Sorvan/Config/SorvanConfig.h"

namespace Sorvan::Config {
namespace {

const std::vector<std::string> Corpus = {
    R"({"gap":12,"focusBorderColor":"#FF8800","defaultLayout":"columns","resizeStep":40,"hideTaskbar":true})",
    R"({
  "rules": [
    {"match": "exe", "pattern": "calc.exe", "action": "float"},
    {"match": "title", "strategy": "contains", "pattern": "Picture-in-picture", "action": "ignore"},
    {"match": "class", "strategy": "regex", "pattern": "^Chrome_(Widget|Render)Win_\\d+$", "action": "float"},
    {"match": "title", "strategy": "startsWith", "pattern": "é — 😀", "action": "float"},
    null
  ],
  "gap": 0
})",
    R"({"focusBorderColor":"#00ff00","rules":[{"match":"exe","strategy":"endsWith","pattern":"\u0041.exe","action":"ignore"}]})",
    "\xEF\xBB\xBF{\"resizeStep\":500,\"defaultLayout\":\"BSP\"}",
    "null",
    "{}",
};

// Applies one to four random edits to a copy of the text. The generator is taken by reference so
// that successive calls continue one sequence, and a seed replays every case of a run in the same
// order.
std::string Mutate(std::string text, std::mt19937& rng) {
    const auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    static const std::vector<std::string> fragments = {
        "\"",   "\\",   "{",      "}",     "[",     "]",       ",",         ":",         "\\u",    "\\ud800",
        "\\x",  "null", "true",   "1e3",   "-1",    "2147483648", "\xC3",  "\xE2\x82",  "\xFF",   "\xED\xA0\x80",
        "\xEF\xBB\xBF", std::string(1, '\0'), "\n", "/*", "//", "\"regex\"", "\"pattern\":\"(\"", "\"gap\":",
        "\"rules\":[", "((((((((((", "[^", "{99999}", "\\b", "#GGGGGG",
    };
    const std::size_t edits = 1 + pick(4);
    for (std::size_t e = 0; e < edits; ++e) {
        // The position runs from 0 to the size inclusive, so an insertion can append. On an empty
        // text no number is drawn, which shifts every later draw of the sequence.
        const std::size_t at = text.empty() ? 0 : pick(text.size() + 1);
        // Cases 3 and 4 both insert a fragment, so an insertion is chosen twice as often as each
        // other edit, two draws in six.
        switch (pick(6)) {
            case 0:
                // A position equal to the size wraps to byte 0; one of the byte's eight bits is
                // flipped, which can break UTF-8 or yield a control character.
                if (!text.empty()) text[at % text.size()] ^= static_cast<char>(1u << pick(8));
                break;
            case 1:
                // Truncation; a position equal to the size leaves the text whole.
                text.resize(at);
                break;
            case 2:
                // Removes up to 15 characters; erase stops at the end, and the position never
                // passes the size.
                text.erase(at, pick(16));
                break;
            case 3:
            case 4:
                text.insert(at, fragments[pick(fragments.size())]);
                break;
            default: {
                // Between 1 and 120 levels of nesting.
                const std::size_t depth = 1 + pick(120);
                std::string open, close;
                for (std::size_t i = 0; i < depth; ++i) {
                    open += pick(2) ? "[" : "{\"k\":";
                    // An object opener ends in ':', so anything but '[' closes with '}'. For
                    // example, "[" then "{\"k\":" gives the closers "]}", reversed below to "}]",
                    // so they close in the opposite order to the openers.
                    close += open.back() == '[' ? ']' : '}';
                }
                std::reverse(close.begin(), close.end());
                // Half the time the closers are left off, leaving the nesting open.
                text.insert(at, open + (pick(2) ? close : std::string()));
                break;
            }
        }
    }
    return text;
}

// What every load must give, or the first way it fell short.
std::string LoadProblem(const std::string& text, bool* hadProblems = nullptr) {
    // Preset to "stale" so that a loader which neither clears nor rewrites it is reported as
    // "empty problems" below.
    std::optional<std::string> problems = std::string("stale");
    SorvanConfig config;
    try {
        config = SorvanConfig::LoadFromText("cfg.json", text, problems);
    } catch (const std::exception& e) {
        return std::string("the loader threw: ") + e.what();
    } catch (...) {
        return "the loader threw";
    }
    if (hadProblems) *hadProblems = problems.has_value();
    if (problems) {
        // rfind from position 0 is a prefix test.
        if (problems->rfind("cfg.json: ", 0) != 0) return "problems without the file name: " + *problems;
        if (problems->find_first_of("\r\n") != std::string::npos) return "problems of more than one line";
        if (*problems == "stale" || problems->size() <= std::string("cfg.json: ").size()) return "empty problems";
    }
    const auto& builtIn = SorvanConfig::BuiltInRules();
    // The built-in rules must form the tail of the list in their own order; the size check comes
    // first so that end() minus their count stays inside the list.
    if (config.Rules.size() < builtIn.size() ||
        !std::equal(builtIn.begin(), builtIn.end(), config.Rules.end() - static_cast<std::ptrdiff_t>(builtIn.size())))
        return "the built-in rules are not last";
    if (config.ResizeStep < 1 || config.ResizeStep > 500) return "resize step " + std::to_string(config.ResizeStep);

    // The loader agrees with the parser: a text the parser refuses gives
    // the defaults and a problem.
    bool parsed = true;
    // The parser is asked on its own; a runtime_error counts as a refusal, and any other exception
    // fails the case.
    try {
        (void)SorvanConfig::ParseDto(text);
    } catch (const std::runtime_error&) {
        parsed = false;
    } catch (...) {
        return "the parser threw something other than a runtime error";
    }
    if (!parsed) {
        if (!problems) return "an unreadable text without problems";
        // The defaults this expects: the built-in rules alone, a gap of 8 and a resize step of 50.
        if (config.Rules != builtIn || config.Gap != 8 || config.ResizeStep != 50) return "an unreadable text without the defaults";
    }
    return {};
}

TEST(ConfigFuzz, MutatedFilesAlwaysLoadToAConfigurationWithOrWithoutProblems) {
    int clean = 0, withProblems = 0;
    // Three seeds of 1000 cases each, 3000 loads, and each seed walks the six seed texts in turn.
    for (std::uint32_t seed : {3u, 5u, 8u}) {
        std::mt19937 rng(seed);
        for (int i = 0; i < 1000; ++i) {
            const std::string text = Mutate(Corpus[i % Corpus.size()], rng);
            bool hadProblems = false;
            // Stops at the first failure and prints the seed, the case index and the text, enough
            // to replay it.
            ASSERT_EQ(LoadProblem(text, &hadProblems), "") << "seed " << seed << " case " << i << ": " << text;
            (hadProblems ? withProblems : clean) += 1;
        }
    }
    // Both answers must have come up, or half of the property went unchecked.
    EXPECT_GT(clean, 100);
    EXPECT_GT(withProblems, 600);
}

TEST(ConfigFuzz, HostileTextsLoadWithoutACrash) {
    std::vector<std::string> texts;
    for (const std::string& unit : {std::string("["), std::string("{\"k\":")}) {
        std::string deep;
        // 100000 levels of openers with no closers at all.
        for (int i = 0; i < 100000; ++i) deep += unit;
        texts.push_back(deep);
        texts.push_back("{\"rules\":" + deep);
    }
    texts.push_back(std::string(200000, '"'));
    texts.push_back(std::string(200000, '\\'));
    std::string bytes;
    // Every byte value from 0 to 255, sixteen times over.
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i % 256);
    texts.push_back(bytes);
    // Patterns the regex compiler rejects.
    for (const char* pattern : {"(", "[a-", "a{2,1}", "\\\\", "(?<", "*"}) {
        // The C++ literal "\\\\" is two backslashes, which JSON reads as one, so that pattern is a
        // lone trailing backslash.
        texts.push_back(std::string(R"({"rules":[{"match":"title","strategy":"regex","pattern":")") + pattern +
                        R"(","action":"float"}]})");
    }
    // Only the first 60 characters are printed, since most of these texts run to hundreds of
    // thousands of bytes.
    for (const std::string& text : texts) EXPECT_EQ(LoadProblem(text), "") << text.substr(0, 60);
}

// A regex pattern over 1024 bytes is a bad rule, read or not; one of 1024
// bytes, however deeply nested, is taken.
TEST(ConfigFuzz, AnOverlongRegexPatternIsABadRuleNotACrash) {
    const auto load = [](const std::string& pattern) {
        const std::string text =
            R"({"rules":[{"match":"title","strategy":"regex","pattern":")" + pattern + R"(","action":"float"}]})";
        std::optional<std::string> problems;
        const SorvanConfig config = SorvanConfig::LoadFromText("cfg.json", text, problems);
        // Counts the user rules as all rules minus the built-in ones, which the loader keeps in
        // every configuration.
        return std::make_pair(config.Rules.size() - SorvanConfig::BuiltInRules().size(), problems);
    };
    // 40001 bytes nested 20000 deep, then 20000 flat bytes, then 1025 bytes, each over the cap.
    const std::string nested = std::string(20000, '(') + "a" + std::string(20000, ')');
    const std::string flat(20000, 'a');
    for (const std::string& pattern : {nested, flat, std::string(1025, 'b')}) {
        const auto [userRules, problems] = load(pattern);
        EXPECT_EQ(userRules, 0u);
        EXPECT_EQ(problems, "cfg.json: bad regex '" + pattern + "': longer than 1024 bytes");
    }
    // 511 + 2 + 511 = 1024 bytes, exactly the cap, nested 511 deep.
    const auto [userRules, problems] = load(std::string(511, '(') + "ab" + std::string(511, ')'));
    EXPECT_EQ(userRules, 1u) << "1024 bytes are still taken";
    EXPECT_EQ(problems, std::nullopt);
}

}  // namespace
}  // namespace Sorvan::Config
