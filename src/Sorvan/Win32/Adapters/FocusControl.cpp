/*
 * Carries out focus and border requests on Win32. Focus and FocusDesktop each build a stateless
 * Win32FocusApi on the stack and pass it to FocusWindow or FocusDesktopWindow, which make the
 * decisions through its calls. Init sets process-wide foreground settings. SetBorder writes the
 * DWM border colour attribute.
 */
#include "Sorvan/Win32/Adapters/FocusControl.h"

#include <windows.h>
#include <dwmapi.h>

#include "Sorvan/Win32/Adapters/Win32Util.h"
#include "Sorvan/Win32/FocusLogic.h"

namespace Sorvan::Win32 {
namespace {

constexpr DWORD DwmwaBorderColor = 34;  // newer than some SDK headers
// How long the probe of a window's thread may wait for an answer.
constexpr UINT HungProbeMs = 100;

// Each method is a direct call into the matching user32 function.
class Win32FocusApi final : public IFocusApi {
public:
    bool SetForeground(WindowHandle h) override { return SetForegroundWindow(ToHwnd(h)) != FALSE; }
    WindowHandle Foreground() override { return FromHwnd(GetForegroundWindow()); }
    std::uint32_t ThreadOf(WindowHandle h) override { return GetWindowThreadProcessId(ToHwnd(h), nullptr); }
    std::uint32_t CurrentThread() override { return GetCurrentThreadId(); }
    bool AttachInput(std::uint32_t from, std::uint32_t to, bool attach) override {
        return AttachThreadInput(from, to, attach ? TRUE : FALSE) != FALSE;
    }
    WindowHandle ShellWindow() override { return FromHwnd(GetShellWindow()); }
    bool IsHung(WindowHandle h) override { return IsHungWindow(ToHwnd(h), HungProbeMs); }
    void Sleep(std::uint32_t ms) override { ::Sleep(ms); }
};

}  // namespace

void FocusControl::Init() {
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_SENDCHANGE);
    AllowSetForegroundWindow(ASFW_ANY);
}

bool FocusControl::Focus(WindowHandle hwnd) {
    // A fresh adapter per call: it holds no state, so nothing is shared between calls.
    Win32FocusApi api;
    return FocusWindow(api, hwnd);
}

bool FocusControl::FocusDesktop() {
    Win32FocusApi api;
    return FocusDesktopWindow(api);
}

void FocusControl::SetBorder(WindowHandle hwnd, std::optional<std::uint32_t> colour) {
    // With no colour given, 0xFFFFFFFF is sent; the HRESULT is not checked, so a refused attribute
    // leaves the border as it was.
    const DWORD value = colour.value_or(DefaultBorderColour);
    DwmSetWindowAttribute(ToHwnd(hwnd), DwmwaBorderColor, &value, sizeof value);
}

}  // namespace Sorvan::Win32
