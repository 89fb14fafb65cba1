#pragma once
// Handles and small text helpers shared by every part of the daemon.
#include <cstdint>
#include <string>

namespace Sorvan {

// Window and monitor handles as the portable code sees them; converted to
// HWND / HMONITOR only inside the Windows adapters.
using WindowHandle = std::int64_t;
using MonitorHandle = std::int64_t;

// "0x" and at least eight upper-case hexadecimal digits; a negative value is
// written as the sixteen digits of its two's complement.
std::string HandleText(std::int64_t handle);

// Ticks: the system's 64-bit millisecond tick count; 0 means "not set".
using Tick = std::int64_t;

// What became of an ask posted to another program's window. Refused: the
// system would not take it (the thread's queue is full, say), so nothing is
// on its way. Denied: access denied, the window's program runs with rights
// above the daemon's, and no later ask will do better.
enum class Posted { Yes, Refused, Denied };

// What a hide or show of one window came to. The shell's cloak is done at
// once; the ShowWindow fallback only asks the window's own thread, so a hung
// program acts on it when it pumps again. Refused and Denied as for Posted.
enum class CloakResult { NotDone, Done, Asked, Refused, Denied };
constexpr bool Succeeded(CloakResult r) { return r == CloakResult::Done || r == CloakResult::Asked; }

}  // namespace Sorvan
