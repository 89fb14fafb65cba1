/*
 * Fills a WindowSnapshot for one window from a run of separate Win32 queries: title and class
 * name, the owning process's image name and integrity level, the two style words, the DWM cloaked
 * flag, the window rectangle and the show state. A handle that is not a window returns early with
 * only Hwnd set. Each later query can fail on its own, for example when the window disappears in
 * the middle, and a failure leaves that field at its default.
 */
#include "Sorvan/Core/WindowSnapshot.h"

#include <windows.h>
#include <dwmapi.h>

#include "Sorvan/Win32/Adapters/ProcessToken.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"
#include "Sorvan/Win32/Edges.h"
#include "Sorvan/Win32/WindowText.h"

namespace Sorvan::Win32 {

WindowSnapshot WindowSnapshot::Capture(WindowHandle handle) {
    WindowSnapshot s;
    s.Hwnd = handle;
    const HWND hwnd = ToHwnd(handle);
    if (!IsWindow(hwnd)) return s;

    // One buffer for the title, the class name and the image path in turn.
    wchar_t buffer[SnapshotTextBuffer];
    // n counts the characters copied without the terminating null; 0 means an empty text or a
    // failure, and a negative value is treated as 0.
    int n = GetWindowTextW(hwnd, buffer, SnapshotTextBuffer);
    s.Title = WideToUtf8(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    n = GetClassNameW(hwnd, buffer, SnapshotTextBuffer);
    s.ClassName = WideToUtf8(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);

    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    s.Pid = pid;
    if (pid != 0) {
        // PROCESS_QUERY_LIMITED_INFORMATION is enough for both the image name and the integrity;
        // when OpenProcess fails, Exe and Integrity keep their defaults.
        if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
            DWORD size = SnapshotTextBuffer;
            // size goes in as the buffer length and comes back as the characters written without
            // the null; a result that fills the whole buffer is not used.
            if (QueryFullProcessImageNameW(process, 0, buffer, &size) && size < SnapshotTextBuffer)
                s.Exe = ExeFileName(WideToUnits(buffer, size));
            s.Integrity = ProcessIntegrity(process);
            CloseHandle(process);
        }
    }

    // GetWindowLongPtrW returns a LONG_PTR; only the low 32 bits, where the style flags live, are
    // kept.
    s.Style = static_cast<std::uint32_t>(static_cast<std::uint64_t>(GetWindowLongPtrW(hwnd, GWL_STYLE)));
    s.ExStyle = static_cast<std::uint32_t>(static_cast<std::uint64_t>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));

    DWORD cloaked = 0;
    DwmGetWindowAttribute(hwnd, DWMWA_CLOAKED, &cloaked, sizeof cloaked);  // a failure reads as not cloaked
    s.Cloaked = cloaked != 0;

    RECT r{};
    // The result is not checked: on failure r stays all zeros and so does Rect.
    GetWindowRect(hwnd, &r);
    s.Rect = ToRect(Edges{r.left, r.top, r.right, r.bottom});

    s.Visible = IsWindowVisible(hwnd) != FALSE;
    s.Minimized = IsIconic(hwnd) != FALSE;
    s.Maximized = IsZoomed(hwnd) != FALSE;
    s.Exists = true;
    return s;
}

std::string WindowSnapshot::ClassNameOf(WindowHandle handle) {
    wchar_t buffer[ClassNameBuffer];
    const int n = GetClassNameW(ToHwnd(handle), buffer, ClassNameBuffer);
    return WideToUtf8(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace Sorvan::Win32
