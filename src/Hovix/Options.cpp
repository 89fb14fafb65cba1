/*
 * Reads the command line by presence alone: each flag may appear anywhere among the arguments, and
 * unknown ones are ignored.
 */
#include "Hovix/Options.h"

#include <algorithm>
#include <iterator>

namespace Hovix {
namespace {

bool Has(const std::vector<std::string>& args, std::string_view a, std::string_view b = {}) {
    // An empty second name means only the first one matches.
    return std::any_of(args.begin(), args.end(), [&](const std::string& s) { return s == a || (!b.empty() && s == b); });
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
    Options o;
    // When both are given, version wins over help; --log is read independently of either.
    if (Has(args, "--version", "-V")) o.Action = StartAction::Version;
    else if (Has(args, "--help", "-h")) o.Action = StartAction::Help;
    o.Log = Has(args, "--log");
    return o;
}

std::string HelpText() {
    static constexpr std::string_view Lines[] = {
        "hovix 0.1.3 \xE2\x80\x94 hotkey daemon for Windows (companion to Sorvan)",
        "",
        "usage: hovix [--log]",
        "",
        "Reads ~/.config/hovix/hovix.json and registers its \"hotkeys\" map as",
        "global hotkeys; each binding runs its command line when pressed.",
        "The config is re-applied automatically whenever the file changes.",
        "",
        "  --log    write output to %LOCALAPPDATA%\\hovix\\hovix.log instead",
        "           of the console (used when launched by `sorvan start`)",
    };
    std::string text;
    // Lines are joined with CRLF, and no line break follows the last one.
    for (std::size_t i = 0; i < std::size(Lines); ++i) {
        if (i > 0) text += "\r\n";
        text += Lines[i];
    }
    return text;
}

}  // namespace Hovix
