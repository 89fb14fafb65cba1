#include "Hovix/Win32/HotkeyListener.h"

#include <windows.h>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "Hovix/HotkeyTable.h"
#include "Hovix/Win32/ThreadName.h"

namespace Hovix::Win32 {
namespace {

constexpr UINT ReapplyMessage = WM_APP + 1;
constexpr const wchar_t* WindowName = L"hovix";

// Kept for the whole process: the pump thread is not joined and may still
// run while the process ends.
struct ListenerState {
    PendingBindings Pending;
    std::atomic<DWORD> PumpThreadId{0};
    HANDLE Ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Pump thread only:
    HotkeyTable Table;
    HWND Window = nullptr;
    CommandRunner* Runner = nullptr;
    Output* Out = nullptr;
};

ListenerState& State() {
    static ListenerState* state = new ListenerState();
    return *state;
}

class WindowRegistrar final : public HotkeyRegistrar {
public:
    explicit WindowRegistrar(HWND window) : window_(window) {}
    bool Register(int id, HotKeyModifiers modifiers, std::uint32_t virtualKey, std::uint32_t& error) override {
        if (RegisterHotKey(window_, id, modifiers, virtualKey)) return true;
        error = GetLastError();
        return false;
    }
    void Unregister(int id) override { UnregisterHotKey(window_, id); }

private:
    HWND window_;
};

LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HOTKEY) {
        try {
            ListenerState& s = State();
            const int id = static_cast<int>(static_cast<std::uint32_t>(wParam & 0xFFFFFFFFu));
            if (const HotkeyBinding* b = s.Table.Find(id); b != nullptr && s.Runner != nullptr)
                s.Runner->Run(b->Chord, b->CommandLine);
        } catch (...) {
            // The runner reports its own failures; nothing may escape into the system.
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void ThreadProc() {
    ListenerState& s = State();
    s.PumpThreadId = GetCurrentThreadId();
    NameCurrentThread(L"hovix-pump");
    const HINSTANCE module = GetModuleHandleW(nullptr);

    WNDCLASSW wc{};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = module;
    wc.lpszClassName = WindowName;
    RegisterClassW(&wc);
    s.Window = CreateWindowExW(0, WindowName, WindowName, 0, 0, 0, 0, 0, nullptr, nullptr, module, nullptr);
    if (s.Window == nullptr) {
        s.PumpThreadId = 0;
        Log(*s.Out, "hotkeys: window creation failed \xE2\x80\x94 hotkeys disabled");
        SetEvent(s.Ended);
        return;
    }

    WindowRegistrar registrar(s.Window);
    s.Table.ApplyPending(s.Pending, registrar, *s.Out);
    MSG msg{};
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) break;
        if (got == -1) {
            // Not expected without a window filter; ending beats spinning.
            Log(*s.Out, "hotkeys: message loop failed (error " + std::to_string(GetLastError()) +
                            ") \xE2\x80\x94 hotkeys disabled");
            break;
        }
        if (msg.message == ReapplyMessage) {
            s.Table.ApplyPending(s.Pending, registrar, *s.Out);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    s.Table.UnregisterAll(registrar);
    DestroyWindow(s.Window);
    s.Window = nullptr;
    UnregisterClassW(WindowName, module);
    s.PumpThreadId = 0;
    SetEvent(s.Ended);
}

}  // namespace

void HotkeyListener::Start(std::vector<HotkeyBinding> bindings, CommandRunner& runner, Output& out) {
    ListenerState& s = State();
    s.Runner = &runner;
    s.Out = &out;
    // The watcher runs before the first load, so a reload may have applied a
    // list already; it read the file later and wins.
    s.Pending.StoreIfEmpty(std::make_shared<const std::vector<HotkeyBinding>>(std::move(bindings)));
    try {
        std::thread(ThreadProc).detach();  // a background thread: it never keeps the process alive
    } catch (const std::system_error& e) {
        // Like a window that cannot be made: the program runs on without hotkeys.
        Log(out, std::string("hotkeys: pump thread creation failed (") + e.what() + ") \xE2\x80\x94 hotkeys disabled");
        SetEvent(s.Ended);
    }
}

void HotkeyListener::Apply(std::vector<HotkeyBinding> bindings) {
    ListenerState& s = State();
    s.Pending.Exchange(std::make_shared<const std::vector<HotkeyBinding>>(std::move(bindings)));
    if (const DWORD id = s.PumpThreadId; id != 0) PostThreadMessageW(id, ReapplyMessage, 0, 0);
}

void HotkeyListener::Stop() {
    if (const DWORD id = State().PumpThreadId; id != 0) PostThreadMessageW(id, WM_QUIT, 0, 0);
}

bool HotkeyListener::WaitEnded(std::chrono::milliseconds timeout) {
    return WaitForSingleObject(State().Ended, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

}  // namespace Hovix::Win32
