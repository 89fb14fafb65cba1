#include "Sorvan/Runtime/DebugEventDumper.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Win32/Eligibility.h"

namespace Sorvan::Runtime {
namespace {

constexpr std::size_t RawNameWidth = 22;
constexpr std::size_t KindWidth = 15;
constexpr std::size_t PidWidth = 6;
constexpr std::size_t VerdictWidth = 28;

// Padded on the right to at least `width`; a longer text is never cut.
void AppendPadded(std::string& line, std::string_view text, std::size_t width) {
    line.append(text);
    if (text.size() < width) line.append(width - text.size(), ' ');
}

std::string Describe(const WindowSnapshot& s) {
    std::string d = s.Exe;
    d += " class=";
    d += s.ClassName;
    d += " \"";
    d += s.Title;
    d += '"';
    return d;
}

std::string Verdict(const WindowSnapshot& s) {
    // No configuration is loaded, and nothing here hid the window itself.
    const std::optional<std::string> reason = Win32::Eligibility::SkipReason(s, false);
    return reason ? "[skip: " + *reason + "]" : std::string("[tile]");
}

}  // namespace

void DebugEventDumper::Run(RawEventQueue& events, const StopToken& stop, IWindows& windows) {
    // The description of every window last seen alive, for the events that
    // come after it is gone.
    std::unordered_map<WindowHandle, std::string> descriptions;
    while (std::optional<RawWinEvent> event = events.Read(stop)) {
        const std::optional<WmEventKind> kind = WinEventMap::Map(event->EventId);
        const WindowSnapshot snapshot = windows.Capture(event->Hwnd);

        std::string description;
        if (snapshot.Exists) {
            description = Describe(snapshot);
            descriptions[event->Hwnd] = description;
        } else if (auto it = descriptions.find(event->Hwnd); it != descriptions.end()) {
            description = it->second;
        } else {
            description = "(unknown)";
        }

        std::string line;
        AppendPadded(line, WinEventMap::RawName(event->EventId), RawNameWidth);
        line += " -> ";
        AppendPadded(line, kind ? WmEventKindName(*kind) : "-", KindWidth);
        line += " hwnd=";
        line += HandleText(event->Hwnd);
        line += " pid=";
        AppendPadded(line, std::to_string(snapshot.Pid), PidWidth);
        line += ' ';
        AppendPadded(line, Verdict(snapshot), VerdictWidth);
        line += ' ';
        line += description;
        Log(line);  // the runtime log's stamp and its whole-line output

        if (kind == WmEventKind::Destroy) descriptions.erase(event->Hwnd);
    }
}

}  // namespace Sorvan::Runtime
