/*
 * Tests SorvanConfig's loading from files and from text, together with the checks on each
 * setting's value. Unlike a syntax fault, a bad value or a bad rule keeps the rest of the file.
 * That one setting falls back to its default, or the rule is dropped, and a problem line lists
 * every refusal as "path: a; b; c". TempFolder gives each test its own folder on disk for real
 * files. SetProfileFolderProvider, together with the process environment, decides where
 * DefaultPath looks. The tests that change these restore them before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Sorvan/Config/SorvanConfig.h"

namespace Sorvan::Config {
namespace {
namespace fs = std::filesystem;

// Converts through u8string, so the returned std::string holds the path's UTF-8 bytes, which Load
// takes as its path text.
std::string Utf8(const fs::path& p) {
    const auto text = p.u8string();
    return std::string(text.begin(), text.end());
}
// The reverse of Utf8: the bytes are taken as char8_t so the path treats them as UTF-8 rather than
// the narrow system encoding.
fs::path FromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// A fresh folder under the temporary folder, removed afterwards.
class TempFolder {
public:
    // The name joins gtest's random seed, a process-wide counter and the test name, so two folders
    // made in one run never share a path. remove_all clears a folder left by an earlier run that
    // did not finish.
    TempFolder() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("sorvan-config-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(counter++) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // Uses the error_code overload so a failed removal is ignored rather than thrown from the
    // destructor.
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }
    // Creates any missing parent folders first, so names with subfolders work. Binary mode writes
    // the bytes unchanged, with no line-end translation. The stream is a temporary, so it is
    // closed when the statement ends, before the path is returned for Load to read.
    fs::path Write(const fs::path& name, const std::string& bytes) const {
        const fs::path file = path_ / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

private:
    fs::path path_;
};

void ExpectDefaults(const SorvanConfig& c) {
    EXPECT_EQ(c.Gap, 8);
    EXPECT_EQ(c.FocusBorderColor, 0x00FFFFFFu);
    EXPECT_EQ(c.DefaultLayout, Core::LayoutKind::Bsp);
    EXPECT_EQ(c.ResizeStep, 50);
    EXPECT_FALSE(c.HideTaskbar);
    EXPECT_EQ(c.Rules, SorvanConfig::BuiltInRules());
}

// The text as a JSON string token.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char Hex[] = "0123456789abcdef";
            out += "\\u00";
            out += Hex[(c >> 4) & 0xF];
            out += Hex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Always names the source "cfg.json", so expected problems start with "cfg.json: ".
SorvanConfig FromText(const std::string& text, std::optional<std::string>& problems) {
    return SorvanConfig::LoadFromText("cfg.json", text, problems);
}

// A default-constructed config, a missing file, a folder in place of the file and a missing folder
// on the way all give defaults. None of them report a problem, and "stale" shows that problems is
// cleared each time.
TEST(ConfigDefaults, ConstructorAndNoFile) {
    ExpectDefaults(SorvanConfig());
    const TempFolder dir;
    std::optional<std::string> problems = "stale";
    ExpectDefaults(SorvanConfig::Load(Utf8(dir.Path() / "missing.json"), problems));
    EXPECT_FALSE(problems);
    // A folder where the file should be, or a missing folder on the way, is no file.
    problems = "stale";
    ExpectDefaults(SorvanConfig::Load(Utf8(dir.Path()), problems));
    EXPECT_FALSE(problems);
    ExpectDefaults(SorvanConfig::Load(Utf8(dir.Path() / "no" / "such" / "sorvan.json"), problems));
    EXPECT_FALSE(problems);
}

// Loading a file must give exactly what LoadFromText gives for its bytes under the same path: the
// same problem text and the same gap, colour and rule count. An empty file is therefore a problem,
// while "null" is not.
TEST(ConfigLoad, FilesReadLikeTheirText) {
    const TempFolder dir;
    struct Row {
        const char* Name;
        std::string Bytes;
        bool Problem;
    };
    const Row rows[] = {
        {"empty.json", "", true},
        {"null.json", "null", false},
        {"gap.json", "{\"gap\":3}", false},
        {"bad.json", "{\"gap\":3,}", true},
        {"color.json", "{\"focusBorderColor\":\"red\"}", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string path = Utf8(dir.Write(row.Name, row.Bytes));
        std::optional<std::string> fromFile, fromText;
        const auto a = SorvanConfig::Load(path, fromFile);
        const auto b = SorvanConfig::LoadFromText(path, row.Bytes, fromText);
        EXPECT_EQ(fromFile.has_value(), row.Problem);
        EXPECT_EQ(fromFile, fromText);
        if (fromFile) {
            EXPECT_EQ(fromFile->rfind(path + ": ", 0), 0u) << *fromFile;
        }
        EXPECT_EQ(a.Gap, b.Gap);
        EXPECT_EQ(a.FocusBorderColor, b.FocusBorderColor);
        EXPECT_EQ(a.Rules.size(), b.Rules.size());
    }
}

// The path holds non-ASCII characters and reaches Load as UTF-8 text. A gap of 21 proves the file
// was found and read.
TEST(ConfigLoad, NonAsciiPath) {
    const TempFolder dir;
    const fs::path file = dir.Write(fs::path(u8"k\u00f6nfig-\u65e5\u672c") / u8"sorvan.json", "{\"gap\":21}");
    std::optional<std::string> problems;
    const auto config = SorvanConfig::Load(Utf8(file), problems);
    EXPECT_FALSE(problems) << *problems;
    EXPECT_EQ(config.Gap, 21);
}

TEST(ConfigLoad, UnreadableFileIsReported) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
    // Tests may run as root, which reads any file: a loop of links cannot be read by anyone.
    const TempFolder dir;
    // The two links point at each other, so opening a.json fails for any user, root included. Load
    // must then report that path with a reason after the ": " and still return defaults.
    fs::create_symlink(dir.Path() / "b.json", dir.Path() / "a.json");
    fs::create_symlink(dir.Path() / "a.json", dir.Path() / "b.json");
    const std::string path = Utf8(dir.Path() / "a.json");
    std::optional<std::string> problems;
    ExpectDefaults(SorvanConfig::Load(path, problems));
    ASSERT_TRUE(problems);
    EXPECT_EQ(problems->rfind(path + ": ", 0), 0u) << *problems;
    EXPECT_GT(problems->size(), path.size() + 2);
#endif
}

TEST(ConfigLoad, DefaultPathUnderTheProfileFolder) {
    // The provider lambda captures nothing, so it reaches this test's folder through the static
    // pointer. const_cast is needed only because dir is declared const.
    static TempFolder* profile = nullptr;
    const TempFolder dir;
    profile = const_cast<TempFolder*>(&dir);
    SetProfileFolderProvider([] { return Utf8(profile->Path()); });
    EXPECT_EQ(ProfileFolder(), Utf8(dir.Path()));
    const fs::path expected = dir.Path() / ".config" / "sorvan" / "sorvan.json";
    // The default path is the profile folder followed by .config/sorvan/sorvan.json. It is
    // compared both as UTF-8 text and as a path.
    EXPECT_EQ(SorvanConfig::DefaultPath(), Utf8(expected));
    EXPECT_EQ(FromUtf8(SorvanConfig::DefaultPath()), expected);

    std::optional<std::string> problems;
    // Passing no path makes Load use DefaultPath. Before the file exists, this gives defaults with
    // no problem.
    ExpectDefaults(SorvanConfig::Load(std::nullopt, problems));  // no file yet
    EXPECT_FALSE(problems);
    dir.Write(fs::path(".config") / "sorvan" / "sorvan.json", "{\"gap\":2,\"resizeStep\":0}");
    // A bad value refuses only that setting: gap 2 is used, while resizeStep 0 is reported and
    // keeps its default.
    const auto config = SorvanConfig::Load(std::nullopt, problems);
    EXPECT_EQ(config.Gap, 2);
    EXPECT_EQ(problems, Utf8(expected) + ": bad resizeStep 0 (expected 1..500)");
    // Clears the provider so that later tests, such as the one on environment variables, see the
    // default provider again.
    SetProfileFolderProvider(nullptr);
}

// Sets (or, with none, removes) a variable of the process environment.
void SetVariable(const char* name, const std::optional<std::string>& utf8) {
#ifdef _WIN32
    // _wputenv_s removes a variable when given an empty value, so an empty optional unsets it.
    // Names and values go through fs::path to become wide strings, and the value is read as UTF-8.
    const std::wstring wideName = fs::path(name).wstring();
    const std::wstring wideValue = utf8 ? FromUtf8(*utf8).wstring() : L"";
    ASSERT_EQ(_wputenv_s(wideName.c_str(), wideValue.c_str()), 0);
#else
    // The third argument 1 overwrites a value that is already set.
    if (utf8) ::setenv(name, utf8->c_str(), 1);
    else ::unsetenv(name);
#endif
}

std::optional<std::string> GetVariable(const char* name) {
#ifdef _WIN32
    // The wide value is turned back into UTF-8 through fs::path, matching the form ProfileFolder
    // returns.
    const wchar_t* value = _wgetenv(fs::path(name).wstring().c_str());
    if (value == nullptr) return std::nullopt;
    return Utf8(fs::path(value));
#else
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

TEST(ConfigLoad, DefaultProviderReadsUserProfileThenHome) {
    // Both variables are saved first and written back at the end. An empty saved value removes the
    // variable again, so the process environment ends as it began.
    const auto savedProfile = GetVariable("USERPROFILE");
    const auto savedHome = GetVariable("HOME");
    SetProfileFolderProvider(nullptr);
    const std::string home = "/home/someone";
    const std::string profile = "/profiles/j\xc3\xb6rg-\xe6\x97\xa5";  // non-ASCII, read as UTF-8
    SetVariable("USERPROFILE", std::nullopt);
    SetVariable("HOME", home);
    // With USERPROFILE unset, the default provider falls back to HOME.
    EXPECT_EQ(ProfileFolder(), home);
    EXPECT_EQ(FromUtf8(SorvanConfig::DefaultPath()),
              fs::path(home) / ".config" / "sorvan" / "sorvan.json");
    SetVariable("USERPROFILE", profile);
    // Once USERPROFILE is set, it wins over HOME. Its non-ASCII bytes must come back unchanged as
    // UTF-8.
    EXPECT_EQ(ProfileFolder(), profile);
    SetVariable("USERPROFILE", savedProfile);
    SetVariable("HOME", savedHome);
}

// "#FF8000" is stored as 0x000080FF, with the first pair (FF) in the lowest byte and the third
// pair (80... read as 00 here) toward the top: red 0xFF becomes the low byte, green 0x80 the next,
// blue 0x00 the third. The layout word matches in any case, and giving only settings keeps the
// built-in rules.
TEST(ConfigValues, SettingsAsRead) {
    std::optional<std::string> problems;
    const auto config = FromText(
        R"({"gap":-4,"focusBorderColor":"#FF8000","defaultLayout":"COLUMNS","resizeStep":500,"hideTaskbar":true})",
        problems);
    EXPECT_FALSE(problems) << *problems;
    EXPECT_EQ(config.Gap, -4);
    EXPECT_EQ(config.FocusBorderColor, 0x000080FFu);
    EXPECT_EQ(config.DefaultLayout, Core::LayoutKind::Columns);
    EXPECT_EQ(config.ResizeStep, 500);
    EXPECT_TRUE(config.HideTaskbar);
    EXPECT_EQ(config.Rules, SorvanConfig::BuiltInRules());
    EXPECT_FALSE(FromText(R"({"hideTaskbar":false})", problems).HideTaskbar);
}

TEST(ConfigValues, ColourTexts) {
    struct Row {
        const char* Text;
        bool Accepted;
        std::uint32_t Colour;
    };
    // After "#", exactly six characters are needed. Spaces or tabs may pad the hex digits before
    // or after them, but not in between. For example, "#\t12345" is the value 0x012345: red 0x01,
    // green 0x23, blue 0x45, stored as 0x00452301. Signs, "0x", a blank field and non-ASCII digits
    // are refused.
    const Row rows[] = {
        {"#FF8000", true, 0x000080FF},
        {"#ff8000", true, 0x000080FF},
        {"#000000", true, 0x00000000},
        {"#FFFFFF", true, 0x00FFFFFF},
        {"#123456", true, 0x00563412},
        {"#aBcDeF", true, 0x00EFCDAB},
        {"#  1234", true, 0x00341200},  // read as the four-digit value 0x001234
        {"#1234  ", true, 0x00341200},
        {"#\t12345", true, 0x00452301},
        {"#     1", true, 0x00010000},
        {"FF8000", false, 0},
        {"#FF800", false, 0},
        {"#FF80000", false, 0},
        {"#GG8000", false, 0},
        {"red", false, 0},
        {"", false, 0},
        {"#", false, 0},
        {"#      ", false, 0},
        {"#12 345", false, 0},
        {"#+12345", false, 0},
        {"#-12345", false, 0},
        {"#0x1234", false, 0},
        {"#0X1234", false, 0},
        {" #12345", false, 0},
        {"#12345\xc3\xa4", false, 0},
        {"#\xef\xbc\x91\xef\xbc\x92", false, 0},  // fullwidth digits
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Text);
        // The sentinel must be overwritten on every call. The expected values show it becomes the
        // colour on success and 0 on refusal.
        std::uint32_t colour = 0xDEADBEEF;
        EXPECT_EQ(SorvanConfig::TryParseColor(row.Text, colour), row.Accepted);
        EXPECT_EQ(colour, row.Colour);

        std::optional<std::string> problems;
        const auto config = FromText(R"({"focusBorderColor":)" + Quoted(row.Text) + "}", problems);
        if (row.Accepted) {
            EXPECT_FALSE(problems) << *problems;
            EXPECT_EQ(config.FocusBorderColor, row.Colour);
        } else {
            // A refused colour is quoted as written, and the border keeps its default of
            // 0x00FFFFFF.
            EXPECT_EQ(problems, std::string("cfg.json: bad color '") + row.Text + "' (expected #RRGGBB)");
            EXPECT_EQ(config.FocusBorderColor, 0x00FFFFFFu);
        }
    }
}

TEST(ConfigValues, ResizeStepRange) {
    struct Row {
        int Value;
        bool Accepted;
    };
    // Only 1 to 500 is accepted. Any other value, down to the 32-bit extremes, is reported with
    // its number and leaves the step at 50.
    const Row rows[] = {{0, false}, {1, true}, {50, true}, {500, true}, {501, false}, {-5, false},
                        {-2147483647 - 1, false}, {2147483647, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Value);
        std::optional<std::string> problems;
        const auto config = FromText(R"({"resizeStep":)" + std::to_string(row.Value) + "}", problems);
        EXPECT_EQ(config.ResizeStep, row.Accepted ? row.Value : 50);
        if (row.Accepted) {
            EXPECT_FALSE(problems) << *problems;
        } else {
            EXPECT_EQ(problems, "cfg.json: bad resizeStep " + std::to_string(row.Value) + " (expected 1..500)");
        }
    }
}

TEST(ConfigValues, DefaultLayoutWords) {
    struct Row {
        const char* Word;
        Core::LayoutKind Kind;
    };
    // Only "columns", in any letter case, selects the columns layout. Any other word, including an
    // empty one, one with a leading space or a near miss, silently means BSP and reports no
    // problem.
    const Row rows[] = {{"columns", Core::LayoutKind::Columns}, {"COLUMNS", Core::LayoutKind::Columns},
                        {"Columns", Core::LayoutKind::Columns}, {"bsp", Core::LayoutKind::Bsp},
                        {"rows", Core::LayoutKind::Bsp},        {"", Core::LayoutKind::Bsp},
                        {" columns", Core::LayoutKind::Bsp},    {"column", Core::LayoutKind::Bsp}};
    for (const auto& row : rows) {
        std::optional<std::string> problems;
        const auto config = FromText(R"({"defaultLayout":)" + Quoted(row.Word) + "}", problems);
        EXPECT_EQ(config.DefaultLayout, row.Kind) << row.Word;
        EXPECT_FALSE(problems) << row.Word;
    }
}

TEST(ConfigRules, EachRuleObjectChecked) {
    struct Row {
        const char* Rule;
        const char* Problem;  // nullptr: a valid rule
        // The defaults let valid rows leave out the fields that match them. Rows with a problem
        // ignore these fields.
        RuleMatch Match = RuleMatch::Exe;
        RuleStrategy Strategy = RuleStrategy::Equals;
        RuleAction Action = RuleAction::Ignore;
    };
    // Match must be exe, class or title, and action float or ignore, in any case. Strategy may be
    // missing or null, which means Equals. A pattern is required and must not be empty, though one
    // made of blanks passes. A refused rule is quoted with its written words, and missing or null
    // fields show as empty.
    const Row rows[] = {
        {R"({"match":"exe","pattern":"app.exe","action":"float"})", nullptr, RuleMatch::Exe, RuleStrategy::Equals,
         RuleAction::Float},
        {R"({"match":"EXE","pattern":"app","strategy":"PREFIX","action":"Ignore"})", nullptr, RuleMatch::Exe,
         RuleStrategy::Prefix},
        {R"({"match":"Class","pattern":"^X$","strategy":"regex","action":"float"})", nullptr, RuleMatch::Class,
         RuleStrategy::Regex, RuleAction::Float},
        {R"({"match":"title","pattern":"   ","strategy":null,"action":"ignore"})", nullptr, RuleMatch::Title},
        {R"({"match":" exe","pattern":"a","action":"float"})", "bad rule (match= exe, strategy=, action=float)"},
        {R"({"match":"window","pattern":"x","action":"hide"})", "bad rule (match=window, strategy=, action=hide)"},
        {R"({"match":"exe","pattern":"","strategy":"Equals","action":"ignore"})",
         "bad rule (match=exe, strategy=Equals, action=ignore)"},
        {R"({"match":"exe","strategy":"equals","action":"ignore"})",
         "bad rule (match=exe, strategy=equals, action=ignore)"},
        {R"({"match":"exe","pattern":null,"action":"ignore"})", "bad rule (match=exe, strategy=, action=ignore)"},
        {R"({"match":"exe","pattern":"a","strategy":"","action":"ignore"})",
         "bad rule (match=exe, strategy=, action=ignore)"},
        {R"({"match":"exe","pattern":"a","strategy":"Contains","action":"ignore"})",
         "bad rule (match=exe, strategy=Contains, action=ignore)"},
        {R"({"match":"exe","pattern":"a","strategy":"regex ","action":"ignore"})",
         "bad rule (match=exe, strategy=regex , action=ignore)"},
        {R"({"match":null,"pattern":"a","action":null})", "bad rule (match=, strategy=, action=)"},
        {R"({"pattern":"a"})", "bad rule (match=, strategy=, action=)"},
        {R"({})", "bad rule (match=, strategy=, action=)"},
        {"null", "bad rule (match=, strategy=, action=)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Rule);
        std::optional<std::string> problems;
        // Gap 1 comes before the rules, so an accepted gap shows that a bad rule spoils only
        // itself.
        const auto config = FromText(std::string(R"({"gap":1,"rules":[)") + row.Rule + "]}", problems);
        EXPECT_EQ(config.Gap, 1);  // the rest of the file is used
        if (row.Problem == nullptr) {
            EXPECT_FALSE(problems) << *problems;
            ASSERT_EQ(config.Rules.size(), 13u);
            EXPECT_EQ(config.Rules[0]->Match(), row.Match);
            EXPECT_EQ(config.Rules[0]->Strategy(), row.Strategy);
            EXPECT_EQ(config.Rules[0]->Action(), row.Action);
        } else {
            EXPECT_EQ(problems, std::string("cfg.json: ") + row.Problem);
            // The refused rule is dropped, which leaves only the built-in rules.
            EXPECT_EQ(config.Rules, SorvanConfig::BuiltInRules());
        }
    }
}

// The pattern is stored exactly as written, with no trimming and no change of letter case.
TEST(ConfigRules, PatternKeptAsWritten) {
    std::optional<std::string> problems;
    const auto config =
        FromText(R"({"rules":[{"match":"exe","pattern":" My App.EXE ","action":"float"}]})", problems);
    ASSERT_EQ(config.Rules.size(), 13u);
    EXPECT_EQ(config.Rules[0]->Pattern(), " My App.EXE ");
}

TEST(ConfigRules, BadRegexDroppedOthersKept) {
    std::optional<std::string> problems;
    const auto config = FromText(R"({"rules":[
        {"match":"exe","pattern":"a.exe","action":"float"},
        {"match":"exe","strategy":"regex","pattern":"(","action":"ignore"},
        {"match":"class","strategy":"regex","pattern":"^Tool","action":"float"}
    ]})", problems);
    // A regex that fails to compile is quoted with the engine's reason. Only that rule is dropped:
    // the user rules keep their order, and the twelve built-in rules follow them.
    EXPECT_EQ(problems, "cfg.json: bad regex '(': missing ')'");
    ASSERT_EQ(config.Rules.size(), 2u + 12u);
    EXPECT_EQ(config.Rules[0]->Pattern(), "a.exe");
    EXPECT_EQ(config.Rules[1]->Pattern(), "^Tool");
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(config.Rules[2 + i], SorvanConfig::BuiltInRules()[i]);
}

TEST(ConfigRules, ARefusalQuotesThePatternsCharactersInTheVisibleForm) {
    // The pattern is shown as written; the engine's reason writes the line
    // feed it quotes as every outside text is written.
    std::optional<std::string> problems;
    FromText(R"({"rules":[{"match":"title","strategy":"regex","pattern":"a\\\n","action":"ignore"}]})", problems);
    EXPECT_EQ(problems, "cfg.json: bad regex 'a\\\n': unknown escape \\\\u000A");
}

TEST(ConfigRules, ProblemsJoinedInTheirOrder) {
    // Settings come before the rules in the file; the problems list the rules first.
    std::optional<std::string> problems;
    // The rules come last in the file, yet their problems are listed first, one per refused rule
    // in file order. The colour problem and then the resize-step problem follow, all joined by ";
    // ". The gap is still used, the other bad settings keep their defaults, and only the "Keep"
    // rule survives in front of the built-in ones.
    const auto config = FromText(R"({"resizeStep":501,"focusBorderColor":"#GG8000","gap":2,"rules":[
        {"match":"window","pattern":"x","action":"hide"},
        {"match":"title","pattern":"Keep","action":"float"},
        {"match":"exe","strategy":"Regex","pattern":"[a-","action":"Float"},
        {"match":"exe","pattern":"","strategy":"prefix","action":"ignore"}
    ]})", problems);
    EXPECT_EQ(problems,
              "cfg.json: bad rule (match=window, strategy=, action=hide); bad regex '[a-': missing ']'; "
              "bad rule (match=exe, strategy=prefix, action=ignore); "
              "bad color '#GG8000' (expected #RRGGBB); bad resizeStep 501 (expected 1..500)");
    EXPECT_EQ(config.Gap, 2);
    EXPECT_EQ(config.ResizeStep, 50);
    EXPECT_EQ(config.FocusBorderColor, 0x00FFFFFFu);
    ASSERT_EQ(config.Rules.size(), 13u);
    EXPECT_EQ(config.Rules[0]->Pattern(), "Keep");
}

}  // namespace
}  // namespace Sorvan::Config
