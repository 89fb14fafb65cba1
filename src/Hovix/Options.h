#pragma once
// hovix's command line: each option may stand anywhere, letter case counts,
// every other argument is ignored.
#include <string>
#include <string_view>
#include <vector>

namespace Hovix {

inline constexpr std::string_view VersionText = "hovix 0.1.3";

enum class StartAction { Version, Help, Run };

struct Options {
    StartAction Action = StartAction::Run;
    bool Log = false;  // standard output and error to the log file
};

// "--version"/"-V" wins over "--help"/"-h"; both are answered before anything else.
Options ParseOptions(const std::vector<std::string>& args);

// The ten lines of the help text joined by CR LF, without the final line end.
std::string HelpText();

}  // namespace Hovix
