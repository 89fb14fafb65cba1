/*
 * Lists the displays. Enumerate locks a process-wide buffer and clears it. It then lets
 * EnumDisplayMonitors call Callback once per display, and each call appends one ProbedMonitor.
 * BuildMonitorList then turns the entries into the ordered result. The lock serialises callers,
 * because Callback takes no context and writes to the shared buffer.
 */
#include "Sorvan/Win32/Adapters/MonitorProbe.h"

#include <windows.h>

#include <mutex>
#include <optional>

#include "Sorvan/Win32/Adapters/Win32Util.h"
#include "Sorvan/Win32/MonitorList.h"

namespace Sorvan::Win32 {
namespace {

struct ProbeBuffer {
    std::mutex lock;
    std::vector<std::optional<ProbedMonitor>> entries;
};

ProbeBuffer& Buffer() {
    static ProbeBuffer buffer;
    return buffer;
}

Edges EdgesOf(const RECT& r) { return Edges{r.left, r.top, r.right, r.bottom}; }

BOOL CALLBACK Callback(HMONITOR monitor, HDC, LPRECT, LPARAM) {
    try {
        MONITORINFOEXW info{};
        info.cbSize = sizeof(MONITORINFOEXW);
        // A display whose information cannot be read is skipped; returning TRUE keeps the
        // enumeration going.
        if (!GetMonitorInfoW(monitor, &info)) return TRUE;
        ProbedMonitor p;
        p.Handle = FromHmonitor(monitor);
        static_assert(sizeof(info.szDevice) / sizeof(info.szDevice[0]) == 32);
        // Copies the device name one unit at a time, widening wchar_t to char16_t.
        for (std::size_t i = 0; i < p.Device.size(); ++i) p.Device[i] = static_cast<char16_t>(info.szDevice[i]);
        p.Monitor = EdgesOf(info.rcMonitor);
        p.Work = EdgesOf(info.rcWork);
        p.Flags = info.dwFlags;
        Buffer().entries.emplace_back(p);
    } catch (...) {
        // This display gets no entry; the others still do.
    }
    return TRUE;
}

}  // namespace

std::vector<MonitorDesc> MonitorProbe::Enumerate() {
    try {
        ProbeBuffer& buffer = Buffer();
        std::lock_guard guard(buffer.lock);
        buffer.entries.clear();
        // The callbacks run on this thread before the call returns, so the lock held here covers
        // every append. The result is ignored: a failure leaves whatever entries were made.
        EnumDisplayMonitors(nullptr, nullptr, Callback, 0);
        return BuildMonitorList(buffer.entries);
    } catch (...) {
        // Any exception, such as a failed allocation, gives an empty list.
        return {};
    }
}

MonitorHandle MonitorProbe::MonitorForWindow(WindowHandle hwnd) {
    return FromHmonitor(MonitorFromWindow(ToHwnd(hwnd), MONITOR_DEFAULTTONEAREST));
}

}  // namespace Sorvan::Win32
