/*
 * Reads sorvand's flags from exact argument matches and builds its start-up lines. Every line
 * starts from VersionLine, so the version text is kept in one place.
 */
#include "Sorvan/Runtime/DaemonOptions.h"

#include "Sorvan.Text/VisibleText.h"

namespace Sorvan::Runtime {

DaemonOptions DaemonOptions::Parse(const std::vector<std::string>& args) {
    DaemonOptions o;
    for (const std::string& a : args) {
        // Repeated flags are harmless. A flag in another letter case or with an appended value
        // matches nothing and is ignored.
        if (a == "--version") o.Version = true;
        else if (a == "--log") o.Log = true;
        else if (a == "--debug-events") o.DebugEvents = true;
        else if (a == "--dry-run") o.DryRun = true;
        else if (a == "--force") o.Force = true;
    }
    return o;
}

namespace DaemonText {

std::string VersionLine() { return "sorvand " + std::string(Version); }

std::string DebugModeLine() { return VersionLine() + " — event debug mode, Ctrl+C to exit."; }

std::string StartLine(bool dryRun) {
    std::string line = VersionLine();
    // The dry-run tag goes between the version and the Ctrl+C hint.
    if (dryRun) line += " [dry-run]";
    line += " — Ctrl+C to exit.";
    return line;
}

std::string ConfigLine(std::string_view path, bool fileExists) {
    if (fileExists) return "config: " + std::string(path);
    return "config: defaults (no file at " + std::string(path) + ")";
}

std::string ConfigProblemsLine(std::string_view problems) { return "config problems: " + std::string(problems); }

std::string FatalLine(std::string_view text) {
    // Only the caller's text goes through VisibleText; the fixed prefix is written as it stands.
    return "sorvand: fatal: " + Text::VisibleText(text);
}

}  // namespace DaemonText

}  // namespace Sorvan::Runtime
