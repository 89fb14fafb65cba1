#include "Hovix/CommandRunner.h"

#include <exception>
#include <utility>

#include "Hovix/Text.h"

namespace Hovix {

SplitCommand CommandRunner::Split(std::string_view commandLine) {
    const std::string_view text = Trim(commandLine);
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

void CommandRunner::Run(std::string chord, std::string commandLine) {
    pool_.Queue([this, chord = std::move(chord), commandLine = std::move(commandLine)] { StartNow(chord, commandLine); });
}

void CommandRunner::StartNow(const std::string& chord, const std::string& commandLine) {
    const SplitCommand command = Split(commandLine);
    ProcessStarter::Outcome outcome;
    try {
        outcome = starter_.Start(ProcessCommandLine(command));
    } catch (const std::exception& e) {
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
