/*
 * Runs a hotkey's command line off the caller's thread. Run queues StartNow, which splits the line
 * and re-quotes the program. A program that names a folder or drive is left to the system to
 * resolve; any other is started by the full path of the first Candidates entry that exists. A
 * std::exception, or any outcome other than Started, becomes one logged line naming the chord and
 * the program.
 */
#include "Hovix/CommandRunner.h"

#include <exception>
#include <utility>

#include "Hovix/Text.h"

namespace Hovix {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A drive and a root ("C:\") or a UNC name ("\\srv\share"): nothing about it
// depends on the current folder or drive.
bool IsFullyQualified(std::string_view path) {
    const bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (letter && path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return true;
    // The third character must not be a separator, so "\\srv" passes and "\\\x" does not; a rooted
    // "\x" fails both tests because it depends on the current drive.
    return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

std::string InFolder(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // Only fully qualified folders reach here, so path is never empty; "C:\" gets no second
    // separator, while "C:\bin" gets one.
    if (!IsSeparator(path.back())) path.push_back('\\');
    path.append(name);
    return path;
}

}  // namespace

SplitCommand CommandRunner::Split(std::string_view commandLine) {
    const std::string_view text = Trim(commandLine);
    // "\"C:\Program Files\x.exe\"  -a b" gives the program C:\Program Files\x.exe and the
    // arguments "-a b". An opening quote with no closing one keeps the whole text, quote included,
    // as the program.
    if (!text.empty() && text.front() == '"') {
        const std::size_t close = text.find('"', 1);
        if (close == std::string_view::npos) return {std::string(text), {}};
        return {std::string(text.substr(1, close - 1)), std::string(TrimStart(text.substr(close + 1)))};
    }
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return {std::string(text), {}};
    return {std::string(text.substr(0, blank)), std::string(TrimStart(text.substr(blank + 1)))};
}

std::string CommandRunner::ProcessCommandLine(const SplitCommand& command) {
    const std::string& p = command.Program;
    const bool quoted = !p.empty() && p.front() == '"' && p.back() == '"';
    std::string line = quoted ? p : "\"" + p + "\"";
    if (!command.Arguments.empty()) {
        line += ' ';
        line += command.Arguments;
    }
    return line;
}

bool CommandRunner::NamesFolder(std::string_view program) {
    return program.find_first_of("\\/:") != std::string_view::npos;
}

std::vector<std::string> CommandRunner::Candidates(std::string_view program, const SearchFolders& folders) {
    std::vector<std::string> paths;
    // A program with a folder or drive is not searched, and an empty one has nothing to find.
    if (program.empty() || NamesFolder(program)) return paths;
    std::string name(program);
    // Any dot counts as an extension: "notepad" becomes "notepad.exe", while "app.v2" is kept as
    // is.
    if (name.find('.') == std::string::npos) name += ".exe";
    auto add = [&](std::string_view folder) {
        if (IsFullyQualified(folder)) paths.push_back(InFolder(folder, name));
    };
    add(folders.Own);
    add(folders.System);
    add(folders.System16);
    add(folders.Windows);
    std::string_view rest = folders.Path;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        add(rest.substr(0, end));
        // Empty entries, as between ";;" or after a trailing ';', fail IsFullyQualified and add
        // nothing.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return paths;
}

void CommandRunner::Run(std::string chord, std::string commandLine) {
    // The lambda keeps `this`, so the runner must outlive every queued item; the strings are moved
    // in, so the caller's copies may go at once.
    pool_.Queue([this, chord = std::move(chord), commandLine = std::move(commandLine)] { StartNow(chord, commandLine); });
}

void CommandRunner::StartNow(const std::string& chord, const std::string& commandLine) {
    const SplitCommand command = Split(commandLine);
    const std::string line = ProcessCommandLine(command);
    ProcessStarter::Outcome outcome;
    try {
        if (NamesFolder(command.Program)) {
            outcome = starter_.Start(std::nullopt, line);
        } else {
            // Found here, so that the system's own search, which looks in the
            // current folder first, never runs.
            std::optional<std::string> found;
            for (std::string& candidate : Candidates(command.Program, starter_.Folders())) {
                if (starter_.IsFile(candidate)) {
                    found = std::move(candidate);
                    break;
                }
            }
            // The first existing candidate in SearchFolders order wins; when none exists, the
            // system's own not-found text is reported.
            if (found) outcome = starter_.Start(found, line);
            else outcome = {ProcessStarter::Outcome::Kind::Failed, starter_.NotFoundMessage()};
        }
    } catch (const std::exception& e) {
        // A std::exception from the search or the starter is logged as a failure instead of
        // leaving the work item.
        outcome = {ProcessStarter::Outcome::Kind::Failed, e.what()};
    }
    switch (outcome.Result) {
        case ProcessStarter::Outcome::Kind::Started:
            break;
        case ProcessStarter::Outcome::Kind::NoProcess:
            Log(out_, "hotkey '" + chord + "': '" + command.Program + "' did not start");
            break;
        case ProcessStarter::Outcome::Kind::Failed:
            Log(out_, "hotkey '" + chord + "': cannot run '" + command.Program + "' \xE2\x80\x94 " + outcome.Error);
            break;
    }
}

}  // namespace Hovix
