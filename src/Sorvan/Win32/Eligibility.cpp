#include "Sorvan/Win32/Eligibility.h"

#include <cstdint>
#include <string_view>

namespace Sorvan::Win32 {
namespace {

// The style bits the tests read (the values of the Windows headers).
constexpr std::uint32_t WsChild = 0x40000000;
constexpr std::uint32_t WsBorder = 0x00800000;
constexpr std::uint32_t WsDlgFrame = 0x00400000;
constexpr std::uint32_t WsExToolWindow = 0x00000080;
constexpr std::uint32_t WsExNoActivate = 0x08000000;
constexpr std::uint32_t WsExDlgModalFrame = 0x00000001;
constexpr std::uint32_t WsExLayered = 0x00080000;
constexpr std::uint32_t WsExWindowEdge = 0x00000100;

constexpr std::int32_t MinimumSize = 50;

// The window the system puts in place of one whose program has stopped
// answering; it belongs to another process and goes when the program recovers.
constexpr std::string_view GhostClass = "Ghost";

}  // namespace

std::optional<std::string> Eligibility::SkipReason(const WindowSnapshot& s, bool allowCloaked, bool allowSmall) {
    if (!s.Exists) return "window gone";
    if (s.ClassName == GhostClass) return "ghost window";
    if (s.Title.empty()) return "no title";
    if (s.Cloaked && !allowCloaked) return "cloaked";
    if (s.Style & WsChild) return "child window";
    if (s.ExStyle & WsExToolWindow) return "tool window";
    if (s.ExStyle & WsExNoActivate) return "no-activate";
    if (s.ExStyle & WsExDlgModalFrame) return "modal dialog frame";
    if (s.ExStyle & WsExLayered) return "layered (needs whitelist)";
    if ((s.Style & (WsBorder | WsDlgFrame)) == 0) return "no caption";
    if ((s.ExStyle & WsExWindowEdge) == 0) return "no window edge";
    if (!allowSmall && (s.Rect.W < MinimumSize || s.Rect.H < MinimumSize)) return "too small";
    return std::nullopt;
}

std::optional<std::string> Eligibility::BeyondControl(const WindowSnapshot& s, const ProcessRights& daemon) {
    if (daemon.Elevated || !s.Integrity || !daemon.Integrity || *s.Integrity <= *daemon.Integrity) return std::nullopt;
    return *s.Integrity >= IntegrityLevel::System ? "it runs at system integrity"
                                                   : "it runs elevated and sorvand does not";
}

}  // namespace Sorvan::Win32
