/*
 * Loads the tiler's settings from a JSON file and turns them into a SorvanConfig whose fields
 * start at defaults. Load resolves the path, either the one given or one under the profile folder,
 * reads the bytes and passes them to LoadFromText. LoadFromText parses them with ParseDto, builds
 * the user's rules and then appends the shared built-in rules, so RuleFor's first-match search
 * sees user rules first. Problems with reading, parsing or individual values never throw; they are
 * gathered into one text and the affected values keep their defaults. The profile folder comes
 * from an installed provider held in an atomic, or else from the environment.
 */
#include "Sorvan/Config/SorvanConfig.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "Sorvan.Text/Utf16.h"

namespace Sorvan::Config {
namespace fs = std::filesystem;

namespace {

// BuildRule checks this before compiling; a regex pattern of exactly 1024 bytes is still accepted.
constexpr std::size_t MaxRegexPatternBytes = 1024;
// Built-in installer pattern, matched against the exe name; for example "setup.exe",
// "unins000.exe" and "foo-setup.exe" all match it.
constexpr const char* InstallerExpression =
    R"(^(setup|install|installer|uninstall|unins\d*|vc_redist\.[^.]+|.+[-_ ](setup|install|installer))\.exe$)";

// The bytes are copied into a u8string so fs::path reads them as UTF-8 rather than in the narrow
// code page.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// Inverse of PathOf: the path's UTF-8 bytes are returned in a plain std::string.
std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// System error texts may end in a line break (Windows' do); a problem text is one line.
std::string OneLine(std::string text) {
    // For example, "Access is denied.\r\n" becomes "Access is denied.", because the line-break
    // characters turn into spaces and trailing spaces are then trimmed.
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Returns an empty string both when the variable is unset and when its value is empty. On Windows
// the name is widened character by character, so it must be ASCII.
std::string EnvironmentFolder(const char* name) {
#ifdef _WIN32
    // The narrow environment is in the ANSI code page; read it wide.
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide.c_str());
    if (value == nullptr) return {};
    std::u16string units;
    // Each wchar_t is one UTF-16 unit on Windows, so the units are copied as they are and
    // converted to UTF-8 once.
    for (const wchar_t* p = value; *p != L'\0'; ++p) units.push_back(static_cast<char16_t>(*p));
    return Text::Utf16ToUtf8(units);
#else
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
#endif
}

std::string EnvironmentProfileFolder() {
    std::string folder = EnvironmentFolder("USERPROFILE");
    // HOME is consulted only when USERPROFILE is missing or empty.
    if (folder.empty()) folder = EnvironmentFolder("HOME");
    return folder;
}

// Atomic so that setting and reading the provider from different threads do not race; null means
// the environment is used.
std::atomic<FolderProvider> g_provider{nullptr};

// The words of a rule and the layout name compare after invariant
// lower-casing. ASCII lower-casing gives the same answers: the only non-ASCII
// letter that lower-cases onto ASCII is the Kelvin sign ('k', in no word;
// the dotted capital I keeps itself, as the system's invariant casing has it).
std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return text;
}

std::optional<RuleMatch> MatchOf(const std::string& word) {
    if (word == "exe") return RuleMatch::Exe;
    if (word == "class") return RuleMatch::Class;
    if (word == "title") return RuleMatch::Title;
    return std::nullopt;
}

std::optional<RuleStrategy> StrategyOf(const std::string& word) {
    if (word == "equals") return RuleStrategy::Equals;
    if (word == "prefix") return RuleStrategy::Prefix;
    if (word == "regex") return RuleStrategy::Regex;
    return std::nullopt;
}

std::optional<RuleAction> ActionOf(const std::string& word) {
    if (word == "ignore") return RuleAction::Ignore;
    if (word == "float") return RuleAction::Float;
    return std::nullopt;
}

// Adds the rule to rules, or its problem to problems.
void BuildRule(const std::optional<RuleDto>& element, std::vector<RulePtr>& rules,
               std::vector<std::string>& problems) {
    // A null element is reported like an empty rule object.
    const RuleDto dto = element.value_or(RuleDto{});
    // A present but unknown word gives nullopt and so a problem. A missing strategy defaults to
    // Equals, while a missing match or action is a problem.
    const auto match = dto.Match ? MatchOf(AsciiLower(*dto.Match)) : std::nullopt;
    const auto strategy = dto.Strategy ? StrategyOf(AsciiLower(*dto.Strategy)) : RuleStrategy::Equals;
    const auto action = dto.Action ? ActionOf(AsciiLower(*dto.Action)) : std::nullopt;
    if (!match || !strategy || !action || !dto.Pattern || dto.Pattern->empty()) {
        // The raw, uncased values are echoed, and missing ones show as empty.
        problems.push_back("bad rule (match=" + dto.Match.value_or("") + ", strategy=" +
                           dto.Strategy.value_or("") + ", action=" + dto.Action.value_or("") + ")");
        return;
    }
    // Refused unread past this length: it keeps what compiling one rule
    // takes small, as the compiler's memory grows with the pattern.
    if (*strategy == RuleStrategy::Regex && dto.Pattern->size() > MaxRegexPatternBytes) {
        problems.push_back("bad regex '" + *dto.Pattern + "': longer than " + std::to_string(MaxRegexPatternBytes) +
                           " bytes");
        return;
    }
    // Compiling a bad regex throws RegexError; only that rule is dropped and the remaining
    // elements are still built.
    try {
        rules.push_back(std::make_shared<const WindowRule>(*match, *strategy, *dto.Pattern, *action));
    } catch (const RegexError& e) {
        problems.push_back("bad regex '" + *dto.Pattern + "': " + e.what());
    }
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Assumes IsHexDigit(c) already held; any other character falls into the last branch.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
// The white space a hexadecimal number may have around it.
bool IsNumberWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Copies the shared pointers of the built-in rules, not the rules themselves.
SorvanConfig::SorvanConfig() : Rules(BuiltInRules()) {}

const std::vector<RulePtr>& SorvanConfig::BuiltInRules() {
    // Built once, on the first call, as a function-local static; every configuration holds
    // pointers to these same rule objects.
    static const std::vector<RulePtr> rules = [] {
        using M = RuleMatch;
        using S = RuleStrategy;
        const auto ignore = [](M match, S strategy, const char* pattern) {
            return std::make_shared<const WindowRule>(match, strategy, pattern, RuleAction::Ignore);
        };
        // Order matters because RuleFor returns the first match; all twelve rules here are Ignore.
        return std::vector<RulePtr>{
            ignore(M::Exe, S::Equals, "komorebi-bar.exe"),
            ignore(M::Exe, S::Equals, "nimbar.exe"),
            ignore(M::Exe, S::Equals, "zebar.exe"),
            ignore(M::Exe, S::Equals, "yasb.exe"),
            ignore(M::Exe, S::Equals, "CredentialUIBroker.exe"),
            ignore(M::Class, S::Equals, "Credential Dialog Xaml Host"),
            ignore(M::Exe, S::Equals, "msiexec.exe"),
            ignore(M::Exe, S::Regex, InstallerExpression),
            ignore(M::Class, S::Equals, "MsiDialogCloseClass"),
            ignore(M::Class, S::Equals, "TWizardForm"),
            ignore(M::Class, S::Equals, "TUninstallProgressForm"),
            ignore(M::Class, S::Prefix, "InstallShield"),
        };
    }();
    return rules;
}

std::optional<RuleAction> SorvanConfig::RuleFor(const Win32::WindowSnapshot& snapshot) const {
    // A linear scan in vector order; the first rule that matches decides, and later rules are not
    // consulted.
    for (const auto& rule : Rules)
        if (rule->Matches(snapshot)) return rule->Action();
    return std::nullopt;
}

void SetProfileFolderProvider(FolderProvider provider) { g_provider.store(provider); }

std::string ProfileFolder() {
    const FolderProvider provider = g_provider.load();
    // A null provider means the environment lookup is used.
    return provider != nullptr ? provider() : EnvironmentProfileFolder();
}

std::string SorvanConfig::DefaultPath() {
    // Built with fs::path, so the platform's separator is used; an empty profile folder yields the
    // relative path ".config/sorvan/sorvan.json".
    return Utf8Of(PathOf(ProfileFolder()) / ".config" / "sorvan" / "sorvan.json");
}

bool SorvanConfig::TryParseColor(std::string_view text, std::uint32_t& colour) {
    // colour stays 0 on every failed return.
    colour = 0;
    // Exactly seven characters are required, but spaces inside are trimmed: "# ABCD " leaves the
    // digits "ABCD", which give 0xABCD.
    if (text.size() != 7 || text[0] != '#') return false;
    std::string_view digits = text.substr(1);
    while (!digits.empty() && IsNumberWhite(digits.front())) digits.remove_prefix(1);
    while (!digits.empty() && IsNumberWhite(digits.back())) digits.remove_suffix(1);
    if (digits.empty()) return false;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!IsHexDigit(c)) return false;
        value = (value << 4) | static_cast<std::uint32_t>(HexValue(c));
    }
    const std::uint32_t rr = (value >> 16) & 0xFF, gg = (value >> 8) & 0xFF, bb = value & 0xFF;
    // The bytes are swapped into 0x00BBGGRR. For example, "#FF8000" gives value 0xFF8000 (rr 0xFF,
    // gg 0x80, bb 0x00) and colour 0x000080FF.
    colour = (bb << 16) | (gg << 8) | rr;
    return true;
}

SorvanConfig SorvanConfig::Load(const std::optional<std::string>& path, std::optional<std::string>& problems) {
    problems.reset();
    const std::string where = path ? *path : DefaultPath();
    const fs::path file = PathOf(where);

    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    // A missing file or a directory gives the defaults with no problem. This is tested before ec
    // because a missing file also sets ec.
    if (status.type() == fs::file_type::not_found || fs::is_directory(status)) return SorvanConfig();
    if (ec) {
        problems = where + ": " + OneLine(ec.message());
        return SorvanConfig();
    }

    // errno is cleared so a stale value is not reported; if opening fails without setting it, the
    // generic text is used.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int error = errno;
        problems = where + ": " +
                   (error != 0 ? OneLine(std::generic_category().message(error)) : std::string("cannot open the file"));
        return SorvanConfig();
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only a hard read error counts here; an empty file goes on to ParseDto.
    if (in.bad()) {
        problems = where + ": cannot read the file";
        return SorvanConfig();
    }
    return LoadFromText(where, bytes.str(), problems);
}

SorvanConfig SorvanConfig::LoadFromText(const std::string& path, const std::string& bytes,
                                        std::optional<std::string>& problems) {
    problems.reset();
    std::optional<ConfigDto> dto;
    try {
        // Invalid JSON rejects the whole file: the defaults are returned with only the parser's
        // text as the problem.
        dto = ParseDto(bytes);
    } catch (const std::runtime_error& e) {
        problems = path + ": " + e.what();
        return SorvanConfig();
    }
    SorvanConfig config;
    // A top-level null gives the defaults and no problem.
    if (!dto) return config;

    std::vector<std::string> issues;
    // The built-ins the constructor put in are removed so the user's rules come first and the
    // built-ins are appended after. For example, a user Float rule for "msiexec.exe" wins over the
    // built-in Ignore rule.
    config.Rules.clear();
    if (dto->Rules)
        for (const auto& element : *dto->Rules) BuildRule(element, config.Rules, issues);
    const auto& builtIn = BuiltInRules();
    config.Rules.insert(config.Rules.end(), builtIn.begin(), builtIn.end());

    if (dto->FocusBorderColor) {
        std::uint32_t colour = 0;
        // A bad colour leaves the default white and adds a problem.
        if (TryParseColor(*dto->FocusBorderColor, colour)) config.FocusBorderColor = colour;
        else issues.push_back("bad color '" + *dto->FocusBorderColor + "' (expected #RRGGBB)");
    }
    if (dto->ResizeStep) {
        // The range is inclusive, so 0 or 501 is reported and 50 is kept.
        if (*dto->ResizeStep >= 1 && *dto->ResizeStep <= 500) config.ResizeStep = *dto->ResizeStep;
        else issues.push_back("bad resizeStep " + std::to_string(*dto->ResizeStep) + " (expected 1..500)");
    }
    // Gap is taken as given, with no range check here.
    if (dto->Gap) config.Gap = *dto->Gap;
    // Only "columns" in any letter case changes the layout; any other word keeps Bsp and is not
    // reported.
    if (dto->DefaultLayout && AsciiLower(*dto->DefaultLayout) == "columns") config.DefaultLayout = Core::LayoutKind::Columns;
    if (dto->HideTaskbar) config.HideTaskbar = *dto->HideTaskbar;

    if (!issues.empty()) {
        std::string text = path + ": ";
        // Problems are joined as "path: first; second".
        for (std::size_t i = 0; i < issues.size(); ++i) text += (i == 0 ? "" : "; ") + issues[i];
        problems = std::move(text);
    }
    return config;
}

}  // namespace Sorvan::Config
