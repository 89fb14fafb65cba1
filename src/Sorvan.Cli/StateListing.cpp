/*
 * Prints the daemon's state as console lines: a header with version and flags, then one line per
 * present monitor, per workspace worth showing, and per tiled or floating window under it. Small
 * helpers build each row's fixed-shape parts: a rectangle as "WxH@X,Y", a window handle as padded
 * hex, and the executable name made visible and padded to 20 UTF-16 units. Every index counts null
 * entries as well, so the numbers shown match the positions in the daemon's arrays.
 */
#include <cstdint>
#include <string>

#include "Sorvan.Cli/Program.h"
#include "Sorvan.Text/VisibleText.h"

namespace Sorvan::Cli {
namespace {

using Protocol::RectDto;
using Protocol::WindowDto;

std::string RectText(const std::optional<RectDto>& rect) {
    // An absent rectangle prints the fields of a default RectDto, so every window row keeps the
    // same shape; W=1920, H=1040, X=0, Y=0 gives "1920x1040@0,0".
    const RectDto r = rect.value_or(RectDto{});
    std::string text = std::to_string(r.W);
    text += 'x';
    text += std::to_string(r.H);
    text += '@';
    text += std::to_string(r.X);
    text += ',';
    text += std::to_string(r.Y);
    return text;
}

// "0x" and at least eight upper-case digits; a negative handle shows its
// two's complement.
std::string HandleText(std::int64_t hwnd) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // The cast keeps the bit pattern, so -1 prints as sixteen F digits, while 0x1A2B is padded to
    // "0x00001A2B".
    std::uint64_t v = static_cast<std::uint64_t>(hwnd);
    std::string hex;
    // A do-while so that a zero handle still yields one digit, "0", which is then padded to
    // "0x00000000".
    do {
        hex.insert(hex.begin(), digits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    if (hex.size() < 8) hex.insert(0, 8 - hex.size(), '0');
    hex.insert(0, "0x");
    return hex;
}

// Width in UTF-16 code units, the unit the listing's columns are counted in.
std::size_t Utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) {
        // Continuation bytes (10xxxxxx) are skipped, so "é" (C3 A9) counts 1, and a four-byte
        // character (F0 9F 98 80) counts 1 here plus 1 on the next line, giving 2.
        if ((c & 0xC0) != 0x80) ++n;  // a lead byte or ASCII starts a character
        if (c >= 0xF0) ++n;           // outside the BMP: a surrogate pair
    }
    return n;
}

// Made visible before it is padded, so that the columns still line up.
std::string PaddedExe(const std::optional<std::string>& exe) {
    std::string text = Text::VisibleText(exe.value_or(""));
    const std::size_t width = Utf16Length(text);
    // A name of 20 units or more is left as it is, and the rest of that row then shifts right.
    if (width < 20) text.append(20 - width, ' ');
    return text;
}

std::string WindowTail(const WindowDto& w) {
    std::string text = HandleText(w.Hwnd);
    text += ' ';
    text += PaddedExe(w.Exe);
    text += ' ';
    text += RectText(w.Rect);
    text += "  \"";
    text += w.Title.value_or("");
    text += '"';
    return text;
}

// An empty list counts the same as an absent one.
template <class T>
bool HasAny(const std::optional<Protocol::List<T>>& list) {
    return list && !list->empty();
}

}  // namespace

void Program::PrintState(const Protocol::StateDto& state, IConsole& console) {
    std::string header = "sorvand ";
    header += state.Version.value_or("");
    if (state.Paused) header += " [paused]";
    if (state.DryRun) header += " [dry-run]";
    console.OutLine(header);
    // Without a monitor list only the header is printed.
    if (!state.Monitors) return;

    std::size_t j = 0;
    for (const std::optional<Protocol::MonitorDto>& monitor : *state.Monitors) {
        // The index is taken before the null test, so monitors after a null entry keep their array
        // positions.
        const std::size_t monitorIndex = j++;
        if (!monitor) continue;  // a null entry has nothing to list
        std::string line = "monitor ";
        line += std::to_string(monitorIndex);
        line += ' ';
        line += monitor->Device.value_or("");
        if (monitor->Primary) line += " (primary)";
        line += ' ';
        line += RectText(monitor->WorkArea);
        console.OutLine(line);
        if (!monitor->Workspaces) continue;

        std::int64_t k = 0;
        for (const std::optional<Protocol::WorkspaceDto>& ws : *monitor->Workspaces) {
            const std::int64_t wsIndex = k++;
            if (!ws) continue;
            // Active is zero-based while the line shows wsIndex + 1, so Active = 0 prints
            // "workspace 1 (active)".
            const bool active = wsIndex == monitor->Active;
            // An inactive workspace with no tiled and no floating windows is left out; the active
            // one is always listed, even when empty.
            if (!active && !HasAny(ws->Windows) && !HasAny(ws->Floating)) continue;
            std::string wsLine = "  workspace ";
            wsLine += std::to_string(wsIndex + 1);
            if (active) wsLine += " (active)";
            wsLine += " [";
            wsLine += ws->Layout.value_or("");
            wsLine += ']';
            console.OutLine(wsLine);

            if (ws->Windows) {
                std::int64_t i = 0;
                for (const std::optional<WindowDto>& w : *ws->Windows) {
                    const std::int64_t position = i++;
                    if (!w) continue;
                    // The focus mark is given only in the active workspace; an inactive workspace
                    // whose Focused is 2 still shows no '*'.
                    const bool focused = active && position == ws->Focused;
                    // Both prefixes are six characters, so the position numbers line up.
                    std::string row = focused ? "    * " : "      ";
                    row += std::to_string(position);
                    row += ' ';
                    row += WindowTail(*w);
                    console.OutLine(row);
                }
            }
            if (ws->Floating) {
                for (const std::optional<WindowDto>& w : *ws->Floating) {
                    if (!w) continue;
                    // Eight characters, matching a tiled row's prefix, one-digit position and
                    // blank, so handles line up with positions 0 to 9.
                    std::string row = "    ~   ";
                    row += WindowTail(*w);
                    row += " (floating)";
                    console.OutLine(row);
                }
            }
        }
    }
}

}  // namespace Sorvan::Cli
