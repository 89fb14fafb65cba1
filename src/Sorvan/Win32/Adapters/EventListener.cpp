#include "Sorvan/Win32/Adapters/EventListener.h"

#include <windows.h>

#include <array>
#include <atomic>

#include "Sorvan/Win32/Adapters/PumpThread.h"
#include "Sorvan/Win32/Adapters/ThreadNaming.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"
#include "Sorvan/Win32/WinEventFilter.h"

namespace Sorvan::Win32 {
namespace {

PumpThread g_pump;
std::atomic<Runtime::RawEventQueue*> g_writer{nullptr};

void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD eventId, HWND hwnd, LONG idObject, LONG idChild, DWORD, DWORD timeMs) {
    // Out of context: this runs on the hook thread, inside its message loop.
    ForwardWinEvent(g_writer.load(std::memory_order_relaxed), eventId, FromHwnd(hwnd), idObject, idChild, timeMs);
}

unsigned __stdcall ThreadProc(void* arg) {
    auto* pump = static_cast<PumpThread*>(arg);
    NameCurrentThread(L"sorvan-winevent-pump");
    Runtime::RawEventQueue* writer = g_writer.load();
    pump->Publish();

    std::array<HWINEVENTHOOK, HookRanges.size()> hooks{};
    for (std::size_t i = 0; i < HookRanges.size(); ++i) {
        // A hook that fails stays 0: its events never come, the others work.
        hooks[i] = SetWinEventHook(HookRanges[i].Min, HookRanges[i].Max, nullptr, OnWinEvent, 0, 0,
                                   WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    }
    pump->MarkReady();
    if (!pump->StopRequested()) PumpThread::RunMessageLoop();
    for (HWINEVENTHOOK h : hooks)
        if (h != nullptr) UnhookWinEvent(h);
    if (writer != nullptr) writer->Complete();
    return 0;
}

}  // namespace

bool EventListener::Start(Runtime::RawEventQueue& writer) {
    if (!g_pump.Start(ThreadProc, [&] { g_writer.store(&writer); })) return false;
    // A window made between start-up's enumeration and the hooks would be
    // neither listed nor heard of.
    (void)g_pump.WaitUntilReady(PumpThread::ReadyLimitMs);
    return true;
}

void EventListener::Stop() { g_pump.RequestStop(); }

bool EventListener::WaitForExit(std::uint32_t timeoutMs) { return g_pump.WaitForExit(timeoutMs); }

std::uint32_t EventListener::ThreadId() { return g_pump.ThreadId(); }

}  // namespace Sorvan::Win32
