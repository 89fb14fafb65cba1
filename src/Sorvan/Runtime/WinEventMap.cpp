/*
 * Turns raw window-event ids into the window manager's event kinds, and into readable names for
 * logs, through one fixed table searched in order. Map gives a kind only for ids the table lists
 * and drops every other one; RawName gives the table's name, or the id in hex when it is not
 * listed; WmEventKindName names each kind for output. Two ids can lead to the same kind, so a kind
 * does not tell which id raised it.
 */
#include <cstdio>

#include "Sorvan/Runtime/RawWinEvent.h"

namespace Sorvan::Runtime {
namespace {

struct Entry {
    std::uint32_t Id;
    WmEventKind Kind;
    const char* Name;
};

// Show and FocusChange each have two ids here. An id that is not listed maps to nothing and is
// ignored.
constexpr Entry Table[] = {
    {0x0003, WmEventKind::FocusChange, "SYSTEM_FOREGROUND"},
    {0x000A, WmEventKind::MoveResizeStart, "SYSTEM_MOVESIZESTART"},
    {0x000B, WmEventKind::MoveResizeEnd, "SYSTEM_MOVESIZEEND"},
    {0x0016, WmEventKind::Minimize, "SYSTEM_MINIMIZESTART"},
    {0x0017, WmEventKind::Show, "SYSTEM_MINIMIZEEND"},
    {0x8001, WmEventKind::Destroy, "OBJECT_DESTROY"},
    {0x8002, WmEventKind::Show, "OBJECT_SHOW"},
    {0x8003, WmEventKind::Hide, "OBJECT_HIDE"},
    {0x8005, WmEventKind::FocusChange, "OBJECT_FOCUS"},
    {0x800C, WmEventKind::TitleUpdate, "OBJECT_NAMECHANGE"},
    {0x8017, WmEventKind::Cloak, "OBJECT_CLOAKED"},
    {0x8018, WmEventKind::Uncloak, "OBJECT_UNCLOAKED"},
};

// Linear scan of a small table. The first matching entry wins, so if an id were listed twice, only
// its first entry would ever be used.
const Entry* Find(std::uint32_t id) {
    for (const Entry& e : Table)
        if (e.Id == id) return &e;
    return nullptr;
}

}  // namespace

const char* WmEventKindName(WmEventKind kind) {
    switch (kind) {
    case WmEventKind::Show: return "Show";
    case WmEventKind::Hide: return "Hide";
    case WmEventKind::Destroy: return "Destroy";
    case WmEventKind::FocusChange: return "FocusChange";
    case WmEventKind::Minimize: return "Minimize";
    case WmEventKind::MoveResizeStart: return "MoveResizeStart";
    case WmEventKind::MoveResizeEnd: return "MoveResizeEnd";
    case WmEventKind::Cloak: return "Cloak";
    case WmEventKind::Uncloak: return "Uncloak";
    case WmEventKind::TitleUpdate: return "TitleUpdate";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "";
}

std::optional<WmEventKind> WinEventMap::Map(std::uint32_t eventId) {
    if (const Entry* e = Find(eventId)) return e->Kind;
    return std::nullopt;
}

std::string WinEventMap::RawName(std::uint32_t eventId) {
    if (const Entry* e = Find(eventId)) return e->Name;
    char buf[16];
    // At least four hex digits: id 0x12 gives "0x0012". A full 32-bit id takes ten characters plus
    // the terminator, which fits in buf.
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(eventId));
    return buf;
}

}  // namespace Sorvan::Runtime
