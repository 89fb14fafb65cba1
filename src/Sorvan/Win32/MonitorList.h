#pragma once
// The portable half of the monitor probe: what GetMonitorInfoW reported for
// each display, turned into MonitorDesc and put in the daemon's order.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Sorvan/Core/Types.h"
#include "Sorvan/Win32/Edges.h"
#include "Sorvan/Core/WindowSnapshot.h"

namespace Sorvan::Win32 {

// MONITORINFOEXW, as plain data.
struct ProbedMonitor {
    MonitorHandle Handle = 0;
    std::array<char16_t, 32> Device{};  // szDevice; need not hold a NUL
    Edges Monitor;
    Edges Work;
    std::uint32_t Flags = 0;  // bit 0: primary
};

// Device is szDevice up to its first NUL (all 32 units when there is none).
MonitorDesc ToMonitorDesc(const ProbedMonitor& probed);

// One entry per display the enumeration reported, in the system's order; an
// absent entry is a display whose GetMonitorInfoW failed and is left out.
// The result lists the primary first, then ascending by left edge, keeping
// the system's order among equal keys.
std::vector<MonitorDesc> BuildMonitorList(const std::vector<std::optional<ProbedMonitor>>& probed);

}  // namespace Sorvan::Win32
