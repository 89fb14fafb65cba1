/*
 * Converts each successful GetMonitorInfoW result to a MonitorDesc, skips failed probes, and sorts
 * the list with the primary first, then by left edge.
 */
#include "Sorvan/Win32/MonitorList.h"

#include <algorithm>
#include <string_view>

#include "Sorvan.Text/Utf16.h"

namespace Sorvan::Win32 {

MonitorDesc ToMonitorDesc(const ProbedMonitor& probed) {
    std::u16string_view device(probed.Device.data(), probed.Device.size());
    // Cutting at the first NUL keeps szDevice's padding out of the UTF-8 name.
    if (const auto nul = device.find(u'\0'); nul != std::u16string_view::npos) device = device.substr(0, nul);
    MonitorDesc d;
    d.Handle = probed.Handle;
    d.Device = Text::Utf16ToUtf8(device);
    d.Bounds = ToRect(probed.Monitor);
    d.WorkArea = ToRect(probed.Work);
    d.Primary = (probed.Flags & 1u) != 0;
    return d;
}

std::vector<MonitorDesc> BuildMonitorList(const std::vector<std::optional<ProbedMonitor>>& probed) {
    std::vector<MonitorDesc> list;
    list.reserve(probed.size());
    for (const auto& p : probed)
        if (p) list.push_back(ToMonitorDesc(*p));
    // For example, secondaries at X 1920 and X -1280 and a primary at X 0 come out as 0, -1280,
    // 1920; ties keep the enumeration order.
    std::stable_sort(list.begin(), list.end(), [](const MonitorDesc& a, const MonitorDesc& b) {
        if (a.Primary != b.Primary) return a.Primary;
        return a.Bounds.X < b.Bounds.X;
    });
    return list;
}

}  // namespace Sorvan::Win32
