// The adapters' calls on the window of a thread that has stopped pumping
// messages, as a hung program's has: each returns while the thread still
// hangs, and its change takes effect once the thread pumps again.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "Harness.h"
#include "Sorvan/Win32/Adapters/CloakControl.h"
#include "Sorvan/Win32/Adapters/FocusControl.h"
#include "Sorvan/Win32/Adapters/TaskbarControl.h"
#include "Sorvan/Win32/Adapters/Win32Platform.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"
#include "Sorvan/Win32/Adapters/WindowPositioner.h"

using namespace AdapterTests;
using namespace Sorvan;
using Sorvan::Win32::FromHwnd;

namespace {

// A top-level window whose thread waits on an event instead of pumping until
// Release, then pumps until the window is gone.
class HungWindow {
public:
    enum class Shown { Normal, Maximized, Hidden };
    explicit HungWindow(Shown shown = Shown::Normal) {
        pump_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, shown] {
            static const wchar_t* const ClassName = L"SorvanHungWindow";
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = ClassName;
            RegisterClassW(&wc);  // a second registration fails harmlessly
            HWND h = CreateWindowExW(0, ClassName, L"SorvanHung", WS_OVERLAPPEDWINDOW, 120, 110, 400, 300, nullptr,
                                     nullptr, wc.hInstance, nullptr);
            if (shown != Shown::Hidden) ShowWindow(h, shown == Shown::Maximized ? SW_SHOWMAXIMIZED : SW_SHOWNOACTIVATE);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            hwnd_.store(h);
            WaitForSingleObject(pump_, INFINITE);  // hung
            while (IsWindow(h) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
                DispatchMessageW(&msg);
                if (msg.message == WM_APP) DestroyWindow(h);
            }
        });
        WaitUntil([this] { return hwnd_.load() != nullptr; });
    }
    ~HungWindow() {
        Release();
        PostMessageW(hwnd_.load(), WM_APP, 0, 0);
        if (thread_.joinable()) thread_.join();
        CloseHandle(pump_);
    }
    HWND Handle() const { return hwnd_.load(); }
    WindowHandle Hwnd() const { return FromHwnd(hwnd_.load()); }
    void Release() { SetEvent(pump_); }

private:
    HANDLE pump_ = nullptr;
    std::atomic<HWND> hwnd_{nullptr};
    std::thread thread_;
};

// Runs the call on a thread of its own and waits, with a deadline, for it to
// return while the window still hangs. A call that waited for the hung thread
// returns only after Release; then the result is false.
bool ReturnsWhileHung(HungWindow& w, const std::function<void()>& call) {
    std::atomic<bool> done{false};
    std::thread caller([&] {
        call();
        done.store(true);
    });
    const bool returned = WaitUntil([&] { return done.load(); });
    w.Release();
    caller.join();
    return returned;
}

RECT RectOf(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

TEST(HungWindow, EveryCallOnItReturnsAndTakesEffectOnceItPumps) {
    Win32::Win32Windows windows;
    struct Case {
        const char* what;
        bool maximized;
        std::function<void(WindowHandle)> call;
        std::function<bool(HWND)> done;
    };
    const Case cases[] = {
        {"placing", false, [](WindowHandle h) { Win32::WindowPositioner::Apply(h, Core::RectI{300, 200, 500, 400}, false); },
         [](HWND h) {
             const RECT r = RectOf(h);
             return r.left == 300 && r.top == 200 && r.right == 800 && r.bottom == 600;
         }},
        // Neither has an effect to wait for here: only that it returns.
        {"nudging", false, [](WindowHandle h) { Win32::WindowPositioner::Nudge(h); }, nullptr},
        {"restoring", true, [&](WindowHandle h) { windows.Restore(h); }, [](HWND h) { return IsZoomed(h) == FALSE; }},
        {"the taskbar's hide", false,
         [](WindowHandle h) { Win32::Win32TaskbarShell(L"").Show(h, false); },
         [](HWND h) { return IsWindowVisible(h) == FALSE; }},
        {"focusing", false, [](WindowHandle h) { Win32::FocusControl::Focus(h); }, nullptr},
    };
    for (const Case& c : cases) {
        HungWindow w(c.maximized ? HungWindow::Shown::Maximized : HungWindow::Shown::Normal);
        ASSERT_NE(w.Handle(), nullptr) << c.what;
        EXPECT_TRUE(ReturnsWhileHung(w, [&] { c.call(w.Hwnd()); })) << c.what << " waited for the hung thread";
        if (c.done) {
            EXPECT_TRUE(WaitUntil([&] { return c.done(w.Handle()); })) << c.what << " never took effect";
        }
    }
}

TEST(HungWindow, TheHidingFallbackAsksAndTheWindowActsOnItLater) {
    Win32::CloakControl::Init();
    if (Win32::CloakControl::Available()) GTEST_SKIP() << "the shell's cloak does not use the fallback";
    {
        HungWindow w;
        CloakResult result = CloakResult::NotDone;
        EXPECT_TRUE(ReturnsWhileHung(w, [&] { result = Win32::CloakControl::SetCloak(w.Hwnd(), true); }));
        EXPECT_EQ(result, CloakResult::Asked);
        EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(w.Handle()) == FALSE; }));
    }
    {
        // Hidden from the start, so only the asked show can make it visible.
        HungWindow w(HungWindow::Shown::Hidden);
        ASSERT_EQ(IsWindowVisible(w.Handle()), FALSE);
        CloakResult result = CloakResult::NotDone;
        EXPECT_TRUE(ReturnsWhileHung(w, [&] { result = Win32::CloakControl::SetCloak(w.Hwnd(), false); }));
        EXPECT_EQ(result, CloakResult::Asked);
        EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(w.Handle()) != FALSE; })) << "shown once it pumps";
    }
}

TEST(HungWindow, TheProbeTellsAHungThreadFromOneThatAnswers) {
    Win32::Win32Windows windows;
    HungWindow w;
    EXPECT_TRUE(windows.IsHung(w.Hwnd()));
    w.Release();
    EXPECT_TRUE(WaitUntil([&] { return !windows.IsHung(w.Hwnd()); }));
}

}  // namespace
