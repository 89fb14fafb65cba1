#include "Sorvan/Win32/Adapters/DisplayListener.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "Sorvan/Win32/Adapters/CloakControl.h"
#include "Sorvan/Win32/Adapters/PumpThread.h"
#include "Sorvan/Win32/Adapters/ThreadNaming.h"
#include "Sorvan/Win32/DisplayMessages.h"

namespace Sorvan::Win32 {
namespace {

constexpr wchar_t ClassName[] = L"sorvan-display";

PumpThread g_pump;
std::atomic<Runtime::Inbox*> g_inbox{nullptr};
// The message a new shell broadcasts once its taskbar exists; 0 until known.
std::atomic<UINT> g_taskbarCreated{0};

LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const UINT taskbarCreated = g_taskbarCreated.load(std::memory_order_relaxed);
    if (taskbarCreated != 0 && message == taskbarCreated) {
        // Explorer restarted: the view service of the old one is gone.
        CloakControl::ShellRestarted();
    } else {
        PostDisplayMessage(g_inbox.load(std::memory_order_relaxed), message, static_cast<std::uint64_t>(wParam));
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

unsigned __stdcall ThreadProc(void* arg) {
    auto* pump = static_cast<PumpThread*>(arg);
    NameCurrentThread(L"sorvan-display-pump");
    pump->Publish();

    const HINSTANCE module = GetModuleHandleW(nullptr);
    g_taskbarCreated.store(RegisterWindowMessageW(L"TaskbarCreated"));
    WNDCLASSW wc{};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = module;
    wc.lpszClassName = ClassName;
    RegisterClassW(&wc);  // a failure shows as CreateWindowExW failing
    // Top-level, not message-only: broadcasts of display changes reach only top-level windows.
    const HWND window = CreateWindowExW(0, ClassName, ClassName, 0, 0, 0, 0, 0, nullptr, nullptr, module, nullptr);
    HPOWERNOTIFY power = nullptr;
    if (window != nullptr) power = RegisterSuspendResumeNotification(window, DEVICE_NOTIFY_WINDOW_HANDLE);
    // An elevated daemon hears the shell, which runs at a lower level, only
    // when it lets the message through.
    if (window != nullptr && g_taskbarCreated.load() != 0)
        ChangeWindowMessageFilterEx(window, g_taskbarCreated.load(), MSGFLT_ALLOW, nullptr);
    pump->MarkReady();

    if (!pump->StopRequested()) PumpThread::RunMessageLoop();

    if (power != nullptr) UnregisterSuspendResumeNotification(power);
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassW(ClassName, module);
    return 0;
}

}  // namespace

bool DisplayListener::Start(Runtime::Inbox& inbox) {
    if (!g_pump.Start(ThreadProc, [&] { g_inbox.store(&inbox); })) return false;
    // A system broadcast reaches only the windows that exist when it is made:
    // a display change between start-up's probe of the displays and the
    // window would never be heard.
    (void)g_pump.WaitUntilReady(PumpThread::ReadyLimitMs);
    return true;
}

void DisplayListener::Stop() { g_pump.RequestStop(); }

bool DisplayListener::WaitForExit(std::uint32_t timeoutMs) { return g_pump.WaitForExit(timeoutMs); }

std::uint32_t DisplayListener::ThreadId() { return g_pump.ThreadId(); }

}  // namespace Sorvan::Win32
