#pragma once
// sorvand's command line and the fixed texts of its start-up.
#include <string>
#include <string_view>
#include <vector>

namespace Sorvan::Runtime {

// Each option is recognised when an argument equals it exactly, at any
// position; every other argument is ignored.
struct DaemonOptions {
    bool Version = false;      // "--version"
    bool Log = false;          // "--log"
    bool DebugEvents = false;  // "--debug-events"
    bool DryRun = false;       // "--dry-run"
    bool Force = false;        // "--force"

    static DaemonOptions Parse(const std::vector<std::string>& args);
    friend bool operator==(const DaemonOptions&, const DaemonOptions&) = default;
};

// Exit codes: 1 is kept for "another instance runs", so a start-up that
// failed is told apart from it.
inline constexpr int DaemonExitOk = 0;
inline constexpr int DaemonExitAnotherInstance = 1;
inline constexpr int DaemonExitFatal = 3;

namespace DaemonText {

inline constexpr std::string_view Version = "0.1.6";
inline constexpr std::string_view KomorebiImage = "komorebi.exe";

inline constexpr std::string_view KomorebiRunning =
    "komorebi.exe is running — starting PAUSED so two tiling managers don't fight.";
inline constexpr std::string_view KomorebiAdvice =
    "Stop komorebi and run 'sorvan resume', or restart sorvand with --force.";
inline constexpr std::string_view AnotherInstance = "sorvand: another instance is already running.";

// "sorvand 0.1.6"
std::string VersionLine();
// "sorvand 0.1.6 — event debug mode, Ctrl+C to exit."
std::string DebugModeLine();
// "sorvand 0.1.6", " [dry-run]" in dry-run mode, " — Ctrl+C to exit."
std::string StartLine(bool dryRun);
// "config: <path>" or "config: defaults (no file at <path>)"
std::string ConfigLine(std::string_view path, bool fileExists);
// "config problems: <text>"
std::string ConfigProblemsLine(std::string_view problems);
// "sorvand: fatal: <text>" on one line: control characters in the text are
// written in the visible form.
std::string FatalLine(std::string_view text);

}  // namespace DaemonText

}  // namespace Sorvan::Runtime
