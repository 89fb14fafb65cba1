/*
 * Implements each runtime platform interface by calling Win32 directly or forwarding to a static
 * adapter, converting handles with ToHwnd and FromHwnd and turning Win32 BOOL results into bool.
 * Win32Platform::Bind then gathers its member objects and the caller's configuration source into
 * one Runtime::Platform.
 */
#include "Sorvan/Win32/Adapters/Win32Platform.h"

#include <windows.h>

#include "Sorvan/Win32/Adapters/CloakControl.h"
#include "Sorvan/Win32/Adapters/CloakPersistence.h"
#include "Sorvan/Win32/Adapters/FocusControl.h"
#include "Sorvan/Win32/Adapters/MonitorProbe.h"
#include "Sorvan/Win32/Adapters/ProcessToken.h"
#include "Sorvan/Win32/Adapters/TaskbarControl.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"
#include "Sorvan/Win32/Adapters/WindowEnumerator.h"
#include "Sorvan/Win32/Adapters/WindowPositioner.h"
#include "Sorvan/Win32/Edges.h"
#include "Sorvan/Win32/MouseButtons.h"

namespace Sorvan::Win32 {

// GetTickCount64 counts milliseconds since the system started in 64 bits, so unlike GetTickCount
// it does not wrap after about 49.7 days.
Tick Win32Clock::NowMs() { return static_cast<Tick>(GetTickCount64()); }
// A negative duration is clamped to zero before the cast to DWORD, so Sleep(-5) becomes Sleep(0),
// which only gives up the rest of the time slice.
void Win32Clock::Sleep(Tick ms) { ::Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms)); }

WindowSnapshot Win32Windows::Capture(WindowHandle h) { return WindowSnapshot::Capture(h); }
std::string Win32Windows::ClassNameOf(WindowHandle h) { return WindowSnapshot::ClassNameOf(h); }
std::vector<WindowHandle> Win32Windows::TopLevelWindows() { return WindowEnumerator::TopLevelWindows(); }
bool Win32Windows::IsWindow(WindowHandle h) { return ::IsWindow(ToHwnd(h)) != FALSE; }
bool Win32Windows::IsWindowVisible(WindowHandle h) { return ::IsWindowVisible(ToHwnd(h)) != FALSE; }
bool Win32Windows::IsIconic(WindowHandle h) { return ::IsIconic(ToHwnd(h)) != FALSE; }
bool Win32Windows::IsZoomed(WindowHandle h) { return ::IsZoomed(ToHwnd(h)) != FALSE; }
// Short: the loop waits this long at most for a hung window's thread.
bool Win32Windows::IsHung(WindowHandle h) { return IsHungWindow(ToHwnd(h), 20); }
// Only the thread id is wanted, so the process id out-parameter is null; the call returns 0 for a
// handle that is not a window.
std::uint32_t Win32Windows::ThreadOf(WindowHandle h) { return GetWindowThreadProcessId(ToHwnd(h), nullptr); }

std::optional<Core::RectI> Win32Windows::GetWindowRect(WindowHandle h) {
    RECT r{};
    // On failure nothing is converted and the caller gets nullopt rather than a zero rectangle.
    if (!::GetWindowRect(ToHwnd(h), &r)) return std::nullopt;
    return ToRect(Edges{r.left, r.top, r.right, r.bottom});
}

std::uint32_t Win32Windows::DpiOf(WindowHandle h) {
    // Looked up at run time: systems before Windows 10 1607 lack it.
    using GetDpi = UINT(WINAPI*)(HWND);
    // The lookup runs once, in the thread-safe initialisation of a function-local static; every
    // later call reuses the pointer, which stays null if the function is absent.
    static const GetDpi get = [] {
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        // GetProcAddress yields a generic function pointer; casting through void(*)() keeps the
        // conversion between function pointer types.
        return user32 == nullptr ? nullptr
                                 : reinterpret_cast<GetDpi>(
                                       reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetDpiForWindow")));
    }();
    // 0 stands for an unknown DPI, both when the function is missing and when it fails for this
    // handle.
    return get != nullptr ? get(ToHwnd(h)) : 0;
}

std::optional<Runtime::Point> Win32Windows::GetCursorPos() {
    POINT p{};
    if (!::GetCursorPos(&p)) return std::nullopt;
    return Runtime::Point{p.x, p.y};
}

bool Win32Windows::IsPrimaryButtonDown() {
    // With SM_SWAPBUTTON non-zero the buttons are swapped, and PrimaryButtonKey picks the virtual
    // key to ask about; the high bit 0x8000 of GetAsyncKeyState is set while that key is down
    // right now.
    return (GetAsyncKeyState(PrimaryButtonKey(GetSystemMetrics(SM_SWAPBUTTON) != 0)) & 0x8000) != 0;
}
WindowHandle Win32Windows::GetForegroundWindow() { return FromHwnd(::GetForegroundWindow()); }
// Asynchronous: SW_RESTORE through ShowWindow waits for the window's thread.
Posted Win32Windows::Restore(WindowHandle h) { return PostedBy(ShowWindowAsync(ToHwnd(h), SW_RESTORE) != FALSE); }
std::uint32_t Win32Windows::CurrentProcessId() { return GetCurrentProcessId(); }
ProcessRights Win32Windows::CurrentProcessRights() { return OwnProcessRights(); }

std::vector<MonitorDesc> Win32Monitors::Enumerate() { return MonitorProbe::Enumerate(); }
MonitorHandle Win32Monitors::MonitorForWindow(WindowHandle h) { return MonitorProbe::MonitorForWindow(h); }

Runtime::Placed Win32Positioner::Apply(WindowHandle h, Core::RectI target, bool dryRun) {
    return WindowPositioner::Apply(h, target, dryRun);
}
void Win32Positioner::Nudge(WindowHandle h) { WindowPositioner::Nudge(h); }

void Win32Cloak::Init() { CloakControl::Init(); }
CloakResult Win32Cloak::SetCloak(WindowHandle h, bool cloak) { return CloakControl::SetCloak(h, cloak); }
void Win32Cloak::Shutdown() { CloakControl::Shutdown(); }
CloakResult Win32Cloak::ShowEitherWay(WindowHandle h) { return CloakControl::ShowEitherWay(h); }

std::optional<Runtime::FileError> Win32CloakStore::Save(Runtime::RecoverySlot slot,
                                                        const std::vector<Runtime::CloakRecord>& records) {
    return CloakPersistence::Store(slot).Save(records);
}
Runtime::RecoveryLoad Win32CloakStore::Load(Runtime::RecoverySlot slot) { return CloakPersistence::Store(slot).Load(); }

void Win32Focus::Init() { FocusControl::Init(); }
bool Win32Focus::Focus(WindowHandle h) { return FocusControl::Focus(h); }
bool Win32Focus::FocusDesktop() { return FocusControl::FocusDesktop(); }
void Win32Focus::SetBorder(WindowHandle h, std::optional<std::uint32_t> colour) { FocusControl::SetBorder(h, colour); }

Runtime::TaskbarAsk Win32Taskbar::SetHidden(bool hide) {
    // The refusal is read from TaskbarControl only after SetHidden has returned, and is paired
    // with whether a taskbar was found.
    const bool found = TaskbarControl::SetHidden(hide);
    return Runtime::TaskbarAsk{found, TaskbarControl::Refused()};
}
bool Win32Taskbar::AnyTaskbarVisible() { return TaskbarControl::AnyTaskbarVisible(); }
bool Win32Taskbar::RecoverFromCrash() { return TaskbarControl::RecoverFromCrash(); }
bool Win32Taskbar::IsHidden() { return TaskbarControl::IsHidden(); }
std::vector<WindowHandle> Win32Taskbar::Windows() { return TaskbarControl::Windows(); }

Runtime::Platform Win32Platform::Bind(Runtime::IConfigSource& config) {
    return Runtime::Platform{Clock, Windows, Monitors, Positioner, Cloak, CloakStore, Focus, Taskbar, config};
}

}  // namespace Sorvan::Win32
