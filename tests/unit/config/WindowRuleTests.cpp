/*
 * Tests how a window rule matches one snapshot field (exe, class or title) under the equals,
 * prefix and regex strategies. Also covers the fixed list of twelve built-in ignore rules that
 * SorvanConfig supplies, and SorvanConfig::RuleFor, which returns the action of the first rule
 * that matches or nullopt when none does. Rules loaded from JSON with LoadFromText are placed
 * ahead of the built-ins, so a user rule can override a built-in one. Most cases are tables built
 * with the Window helper below and checked in a loop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sorvan/Config/SorvanConfig.h"
#include "Sorvan/Config/WindowRule.h"

namespace Sorvan::Config {
namespace {

// Marks the snapshot as existing. The default class and title are matched by no built-in rule, so
// rows that only name an exe are decided by exe rules alone.
Win32::WindowSnapshot Window(std::string exe, std::string cls = "AppClass", std::string title = "A window") {
    Win32::WindowSnapshot s;
    s.Exe = std::move(exe);
    s.ClassName = std::move(cls);
    s.Title = std::move(title);
    s.Exists = true;
    return s;
}

// The table fixes the order as well as the content, because RuleFor takes the first rule that
// matches and a reordered list could change which action wins.
TEST(BuiltInRules, TheTwelveRulesInOrder) {
    struct Row {
        RuleMatch Match;
        RuleStrategy Strategy;
        const char* Pattern;
    };
    const Row rows[] = {
        {RuleMatch::Exe, RuleStrategy::Equals, "komorebi-bar.exe"},
        {RuleMatch::Exe, RuleStrategy::Equals, "nimbar.exe"},
        {RuleMatch::Exe, RuleStrategy::Equals, "zebar.exe"},
        {RuleMatch::Exe, RuleStrategy::Equals, "yasb.exe"},
        {RuleMatch::Exe, RuleStrategy::Equals, "CredentialUIBroker.exe"},
        {RuleMatch::Class, RuleStrategy::Equals, "Credential Dialog Xaml Host"},
        {RuleMatch::Exe, RuleStrategy::Equals, "msiexec.exe"},
        {RuleMatch::Exe, RuleStrategy::Regex,
         "^(setup|install|installer|uninstall|unins\\d*|vc_redist\\.[^.]+|.+[-_ ](setup|install|installer))\\.exe$"},
        {RuleMatch::Class, RuleStrategy::Equals, "MsiDialogCloseClass"},
        {RuleMatch::Class, RuleStrategy::Equals, "TWizardForm"},
        {RuleMatch::Class, RuleStrategy::Equals, "TUninstallProgressForm"},
        {RuleMatch::Class, RuleStrategy::Prefix, "InstallShield"},
    };
    const auto& rules = SorvanConfig::BuiltInRules();
    // ASSERT rather than EXPECT, since the loop below indexes rows[i] for every rule and would
    // read past the table if the counts differed.
    ASSERT_EQ(rules.size(), std::size(rows));
    for (std::size_t i = 0; i < rules.size(); ++i) {
        SCOPED_TRACE("built-in rule " + std::to_string(i + 1));
        EXPECT_EQ(rules[i]->Match(), rows[i].Match);
        EXPECT_EQ(rules[i]->Strategy(), rows[i].Strategy);
        EXPECT_EQ(rules[i]->Pattern(), rows[i].Pattern);
        EXPECT_EQ(rules[i]->Action(), RuleAction::Ignore);
        // Only regex-strategy rules carry a compiled expression; equals and prefix rules report a
        // null Regex().
        EXPECT_EQ(rules[i]->Regex() != nullptr, rows[i].Strategy == RuleStrategy::Regex);
    }
    // The length of the installer pattern after C++ unescaping is pinned separately, so a
    // backslash slip shared by the table row and the built-in source would still be caught.
    EXPECT_EQ(rules[7]->Pattern().size(), 101u);
    // Built once: every call hands out the same objects.
    EXPECT_EQ(&SorvanConfig::BuiltInRules(), &rules);
}

TEST(BuiltInRules, InstallerExpression) {
    const WindowRule& installer = *SorvanConfig::BuiltInRules()[7];
    const char* matching[] = {"setup.exe",    "Install.exe",       "installer.exe",      "uninstall.exe",
                              "unins000.exe", "unins.exe",         "vc_redist.x64.exe",  "my-setup.exe",
                              "tool_installer.exe", "Tool Setup.exe", "SETUP.EXE",       "x-INSTALL.exe"};
    const char* other[] = {"setup64.exe", "vc_redist.exe", "uninstaller.exe", "xsetup.exe", "setup.exe.bak",
                           "",            "-setup.exe",    "vc_redist.x.y.exe", "setup.ex", "notepad.exe"};
    for (const char* exe : matching) EXPECT_TRUE(installer.Matches(Window(exe))) << exe;
    for (const char* exe : other) EXPECT_FALSE(installer.Matches(Window(exe))) << exe;
}

// A default-constructed config holds only the built-ins. Equals and prefix compare without case
// but against the whole field from its start, so prefix InstallShield takes installshield but not
// MyInstallShield, and komorebi-bar.exe.old fails the equals rule.
TEST(BuiltInRules, DefaultLookups) {
    const SorvanConfig config;
    struct Row {
        Win32::WindowSnapshot Snapshot;
        std::optional<RuleAction> Expected;
    };
    const Row rows[] = {
        {Window("KOMOREBI-BAR.EXE"), RuleAction::Ignore},
        {Window("Yasb.Exe"), RuleAction::Ignore},
        {Window("msiexec.exe"), RuleAction::Ignore},
        {Window("unins001.exe"), RuleAction::Ignore},
        {Window("app.exe", "InstallShield_Win"), RuleAction::Ignore},
        {Window("app.exe", "installshield"), RuleAction::Ignore},
        {Window("app.exe", "MyInstallShield"), std::nullopt},
        {Window("app.exe", "credential dialog xaml host"), RuleAction::Ignore},
        {Window("app.exe", "Credential Dialog Xaml Host "), std::nullopt},  // no trimming
        {Window("app.exe", "AppClass", "TWizardForm"), std::nullopt},       // class rules read the class only
        {Window("komorebi-bar.exe.old"), std::nullopt},
        {Window("notepad.exe", "Notepad", "Untitled - Notepad"), std::nullopt},
        {Window("", "", ""), std::nullopt},
    };
    // nullopt means no rule applies to the window, which is distinct from any RuleAction.
    for (const auto& row : rows)
        EXPECT_EQ(config.RuleFor(row.Snapshot), row.Expected)
            << row.Snapshot.Exe << " / " << row.Snapshot.ClassName << " / " << row.Snapshot.Title;
}

// Equals compares the whole text without case, prefix only at the start, and a regex searches
// anywhere unless anchored, also without case. In the class rows the exe and title carry the
// pattern text, showing that only ClassName is read.
TEST(WindowRule, StrategiesOnTheNamedText) {
    struct Row {
        RuleMatch Match;
        RuleStrategy Strategy;
        const char* Pattern;
        Win32::WindowSnapshot Snapshot;
        bool Matches;
    };
    const Row rows[] = {
        {RuleMatch::Exe, RuleStrategy::Equals, "Notepad.exe", Window("NOTEPAD.EXE"), true},
        {RuleMatch::Exe, RuleStrategy::Equals, "notepad", Window("notepad.exe"), false},
        {RuleMatch::Exe, RuleStrategy::Prefix, "note", Window("NotePad.exe"), true},
        {RuleMatch::Exe, RuleStrategy::Prefix, "pad", Window("notepad.exe"), false},
        {RuleMatch::Exe, RuleStrategy::Regex, "pad", Window("notepad.exe"), true},  // found anywhere
        {RuleMatch::Exe, RuleStrategy::Regex, "^PAD", Window("notepad.exe"), false},
        {RuleMatch::Exe, RuleStrategy::Regex, "^NOTE", Window("notepad.exe"), true},  // ignores case
        {RuleMatch::Class, RuleStrategy::Equals, "X", Window("X", "Y", "X"), false},
        {RuleMatch::Class, RuleStrategy::Equals, "y", Window("X", "Y", "X"), true},
        {RuleMatch::Title, RuleStrategy::Prefix, "Calc", Window("calc.exe", "CalcFrame", "Calculator"), true},
        {RuleMatch::Title, RuleStrategy::Equals, "calculator", Window("calc.exe", "CalcFrame", "Calculator"), true},
        {RuleMatch::Title, RuleStrategy::Regex, "^\\d+ files?$", Window("x", "y", "12 Files"), true},
        {RuleMatch::Title, RuleStrategy::Equals, "\xc3\xa4rger", Window("x", "y", "\xc3\x84RGER"), true},
        {RuleMatch::Title, RuleStrategy::Equals, " ", Window("x", "y", " "), true},
        {RuleMatch::Title, RuleStrategy::Equals, " ", Window("x", "y", ""), false},
        // An unreadable image name: never an equals or prefix match, a regex may match it.
        {RuleMatch::Exe, RuleStrategy::Equals, "a", Window(""), false},
        {RuleMatch::Exe, RuleStrategy::Prefix, "a", Window(""), false},
        {RuleMatch::Exe, RuleStrategy::Regex, "^$", Window(""), true},
        {RuleMatch::Exe, RuleStrategy::Regex, ".*", Window(""), true},
        {RuleMatch::Exe, RuleStrategy::Regex, ".", Window(""), false},
    };
    for (const auto& row : rows) {
        // Built per row with the Float action, which plays no part in Matches; a regex pattern is
        // compiled here, before matching.
        const WindowRule rule(row.Match, row.Strategy, row.Pattern, RuleAction::Float);
        EXPECT_EQ(rule.Matches(row.Snapshot), row.Matches)
            << "pattern '" << row.Pattern << "' on " << row.Snapshot.Exe << " / " << row.Snapshot.ClassName << " / "
            << row.Snapshot.Title;
    }
}

// A regex rule reads characters, not UTF-8 bytes, and ignores their case
// beyond ASCII.
TEST(WindowRule, RegexMatchesCharactersNotBytes) {
    struct Row {
        const char* Pattern;
        const char* Title;
        bool Matches;
    };
    const Row rows[] = {
        {"[\xC3\xA9]", "B\xC3\xA4r", false},             // [é] vs Bär
        {"^\xC3\xBC" "ber", "\xC3\x9C" "ber Uns", true},   // ^über vs Über Uns
        {"^.{4}$", "Caf\xC3\xA9", true},                  // ^.{4}$ vs Café
        {"^.$", "\xF0\x9F\x98\x80", true},                // ^.$ vs 😀
    };
    for (const auto& row : rows) {
        // A title rule, so the exe and class passed to Window cannot affect the result.
        const WindowRule rule(RuleMatch::Title, RuleStrategy::Regex, row.Pattern, RuleAction::Float);
        EXPECT_EQ(rule.Matches(Window("x.exe", "X", row.Title)), row.Matches) << row.Pattern << " on " << row.Title;
    }
}

// Regex patterns are compiled in the constructor, so an invalid expression surfaces as RegexError
// there rather than on the first Matches call.
TEST(WindowRule, BadExpressionThrowsAtConstruction) {
    EXPECT_THROW(WindowRule(RuleMatch::Exe, RuleStrategy::Regex, "(", RuleAction::Ignore), RegexError);
    // The same text is a plain pattern for the other strategies.
    const WindowRule prefix(RuleMatch::Title, RuleStrategy::Prefix, "(", RuleAction::Ignore);
    EXPECT_EQ(prefix.Regex(), nullptr);
    // Under prefix, "(" is compared as literal text, so "(draft)" starts with it.
    EXPECT_TRUE(prefix.Matches(Window("x", "y", "(draft)")));
}

// LoadFromText reports problems through the out-parameter, which stays empty on success. The four
// user rules come before the twelve built-ins, and RuleFor walks the combined list in that order.
TEST(RuleFor, FirstMatchWins) {
    std::optional<std::string> problems;
    const auto config = SorvanConfig::LoadFromText("cfg.json", R"({"rules":[
        {"match":"title","strategy":"prefix","pattern":"Calc","action":"float"},
        {"match":"class","pattern":"CalcFrame","action":"ignore"},
        {"match":"exe","pattern":"msiexec.exe","action":"float"},
        {"match":"exe","strategy":"regex","pattern":"^$","action":"float"}
    ]})", problems);
    ASSERT_FALSE(problems) << *problems;
    ASSERT_EQ(config.Rules.size(), 4u + 12u);
    // The title prefix rule comes first and decides Float even though the class rule also matches.
    // With the title History only the class rule matches, giving Ignore.
    EXPECT_EQ(config.RuleFor(Window("calc.exe", "CalcFrame", "Calculator")), RuleAction::Float);
    EXPECT_EQ(config.RuleFor(Window("calc.exe", "CalcFrame", "History")), RuleAction::Ignore);
    EXPECT_EQ(config.RuleFor(Window("MSIEXEC.EXE")), RuleAction::Float);  // overrides the built-in ignore
    // An empty exe fails every equals and prefix rule but is taken by the user regex ^$.
    EXPECT_EQ(config.RuleFor(Window("")), RuleAction::Float);
    EXPECT_EQ(config.RuleFor(Window("setup.exe")), RuleAction::Ignore);  // built-ins still follow
    EXPECT_EQ(config.RuleFor(Window("notepad.exe")), std::nullopt);

    // The other order: the class rule comes first and decides.
    const auto reversed = SorvanConfig::LoadFromText("cfg.json", R"({"rules":[
        {"match":"class","pattern":"CalcFrame","action":"ignore"},
        {"match":"title","strategy":"prefix","pattern":"Calc","action":"float"}
    ]})", problems);
    // The same problems variable is reused, so the second load must leave it empty as well.
    ASSERT_FALSE(problems) << *problems;
    // With the class rule listed first it decides Ignore before the title rule is reached.
    EXPECT_EQ(reversed.RuleFor(Window("calc.exe", "CalcFrame", "Calculator")), RuleAction::Ignore);
}

}  // namespace
}  // namespace Sorvan::Config
