#pragma once
// "~/.config/hovix/hovix.json": its strict reading into ConfigDto, and its
// validation into the list of good bindings with one problem text.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Hovix/HotkeyParser.h"

namespace Hovix {

// The file as read. The map keeps the file's order; its keys are compared
// exactly (letter case and blanks count). A null value is kept as absent.
struct ConfigDto {
    using HotkeyMap = std::vector<std::pair<std::string, std::optional<std::string>>>;
    std::optional<HotkeyMap> Hotkeys;

    friend bool operator==(const ConfigDto&, const ConfigDto&) = default;
};

// The reading schema of ConfigDto: strict JSON (no comments, no trailing
// commas, depth at most 64), root members matched without regard to letter
// case, a repeated "hotkeys" or a chord given twice rejected.
struct ConfigJson {
    struct Result {
        bool Ok = false;
        std::optional<ConfigDto> Dto;  // absent for the literal null
        std::string Error;             // the reader's message when not Ok
    };
    // `text` is UTF-8 without the file's byte-order mark; a U+FEFF that
    // still leads it is refused like any other stray character.
    static Result Read(std::string_view text);
};

// How the configuration reaches the file system.
class ConfigFiles {
public:
    struct ReadResult {
        bool Ok = false;
        std::string Bytes;
        std::string Error;  // the system's message when not Ok
    };
    virtual ~ConfigFiles() = default;
    // The profile folder joined with ".config", "hovix" and "hovix.json", anew on every call.
    virtual std::string DefaultPath() = 0;
    // True for a file (not a folder) at the path.
    virtual bool FileExists(const std::string& path) = 0;
    virtual ReadResult ReadAll(const std::string& path) = 0;
};

class HovixConfig {
public:
    HovixConfig() = default;
    explicit HovixConfig(std::vector<HotkeyBinding> bindings) : bindings_(std::move(bindings)) {}

    // The good bindings in file order.
    const std::vector<HotkeyBinding>& Bindings() const { return bindings_; }

    // Reads and validates the file at `path` (absent: the default path).
    // The error is absent when there is nothing to report; otherwise it is
    // the path, ": " and either the one reading or parsing failure (then
    // there are no bindings) or the problems of the bad entries (the good
    // ones still count). Never throws for a missing, unreadable or invalid file.
    static HovixConfig Load(const std::optional<std::string>& path, std::optional<std::string>& error,
                            ConfigFiles& files);

    // The validation of a file already read.
    static HovixConfig Validate(const std::string& path, const ConfigDto& dto, std::optional<std::string>& error);

private:
    std::vector<HotkeyBinding> bindings_;
};

}  // namespace Hovix
