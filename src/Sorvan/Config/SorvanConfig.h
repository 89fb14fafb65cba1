#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sorvan/Config/WindowRule.h"
#include "Sorvan/Core/RectI.h"

namespace Sorvan::Config {

struct RuleDto {
    std::optional<std::string> Match, Pattern, Strategy, Action;
};

// The file's top-level object; every member optional (missing or null).
struct ConfigDto {
    std::optional<std::int32_t> Gap;
    std::optional<std::string> FocusBorderColor;
    std::optional<std::string> DefaultLayout;
    std::optional<std::int32_t> ResizeStep;
    std::optional<bool> HideTaskbar;
    std::optional<std::vector<std::optional<RuleDto>>> Rules;  // an element may be null
};

using RulePtr = std::shared_ptr<const WindowRule>;

class SorvanConfig {
public:
    SorvanConfig();  // defaults, built-in rules only

    std::vector<RulePtr> Rules;
    std::int32_t Gap = 8;
    std::uint32_t FocusBorderColor = 0x00FFFFFF;
    Core::LayoutKind DefaultLayout = Core::LayoutKind::Bsp;
    std::int32_t ResizeStep = 50;
    bool HideTaskbar = false;

    // The twelve built-in rules, shared by every configuration.
    static const std::vector<RulePtr>& BuiltInRules();

    // First matching rule's action, or none.
    std::optional<RuleAction> RuleFor(const Win32::WindowSnapshot& snapshot) const;

    // ~/.config/sorvan/sorvan.json under the user's profile folder (computed on every call).
    static std::string DefaultPath();

    // Reads and validates the file (UTF-8 path). Never throws on the file's
    // content or on a failure to read it; problems is none when there is nothing to report.
    static SorvanConfig Load(const std::optional<std::string>& path, std::optional<std::string>& problems);
    // The same from text already read (path only names the file in problem texts).
    static SorvanConfig LoadFromText(const std::string& path, const std::string& bytes,
                                     std::optional<std::string>& problems);

    static bool TryParseColor(std::string_view text, std::uint32_t& colour);

    // Parses the file's JSON form; throws std::runtime_error with the reader's
    // one-line text when the text is invalid. A top-level null gives none.
    static std::optional<ConfigDto> ParseDto(const std::string& bytes);
};

// The user's profile folder (UTF-8). The Windows entry point installs the
// known-folder lookup; the default reads USERPROFILE, then HOME.
using FolderProvider = std::string (*)();
void SetProfileFolderProvider(FolderProvider provider);
std::string ProfileFolder();

}  // namespace Sorvan::Config
