#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <set>

#include "Harness.h"
#include "Sorvan/Win32/Adapters/CloakControl.h"
#include "Sorvan/Win32/Adapters/DaemonWin32System.h"
#include "Sorvan/Win32/Adapters/DisplayListener.h"
#include "Sorvan/Win32/Adapters/EventListener.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"
#include "support/WinEventRecorder.h"

#include <tlhelp32.h>

using namespace AdapterTests;
using namespace Sorvan;
using Runtime::RawEventQueue;
using Runtime::RawWinEvent;
using Runtime::WmMessage;
using Sorvan::Win32::DisplayListener;
using Sorvan::Win32::EventListener;
using Sorvan::Win32::FromHwnd;

namespace {

constexpr auto Deadline = static_cast<std::uint32_t>(Sorvan::WineTest::kDeadline.count());

std::wstring ThreadName(DWORD id) {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get == nullptr) return L"?";
    HANDLE t = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (t == nullptr) return L"?";
    PWSTR name = nullptr;
    std::wstring result = L"?";
    if (SUCCEEDED(get(t, &name)) && name != nullptr) result = name;
    LocalFree(name);
    CloseHandle(t);
    return result;
}

// Events for one window until `until` arrives for it (that one included).
std::vector<RawWinEvent> EventsUntil(RawEventQueue& q, WindowHandle h, std::uint32_t until) {
    std::vector<RawWinEvent> seen;
    const auto deadline = std::chrono::steady_clock::now() + Sorvan::WineTest::kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto e = ReadWithin(q, 500ms);
        if (!e) continue;
        if (e->Hwnd != h) continue;
        seen.push_back(*e);
        if (e->EventId == until) return seen;
    }
    ADD_FAILURE() << "event 0x" << std::hex << until << " never arrived";
    return seen;
}

// Every queued event, whatever its window, until `until` arrives for `h` (that one included).
std::vector<RawWinEvent> EveryEventUntil(RawEventQueue& q, WindowHandle h, std::uint32_t until) {
    std::vector<RawWinEvent> seen;
    const auto deadline = std::chrono::steady_clock::now() + Sorvan::WineTest::kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto e = ReadWithin(q, 500ms);
        if (!e) continue;
        seen.push_back(*e);
        if (e->Hwnd == h && e->EventId == until) return seen;
    }
    ADD_FAILURE() << "event 0x" << std::hex << until << " never arrived";
    return seen;
}

// An out-of-context OBJECT_SHOW hook of this process that does not skip its
// own windows, on a thread with a message loop of its own.
class ShowWitness {
public:
    ShowWitness() {
        thread_ = std::thread([this] {
            MSG m;
            PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the queue exists before the quit is posted
            const HWINEVENTHOOK hook = SetWinEventHook(0x8002, 0x8002, nullptr, OnEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
            installed_ = hook != nullptr;
            threadId_ = GetCurrentThreadId();
            while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
            if (hook != nullptr) UnhookWinEvent(hook);
        });
        EXPECT_TRUE(WaitUntil([&] { return threadId_.load() != 0; }));
    }
    ~ShowWitness() {
        PostThreadMessageW(threadId_.load(), WM_QUIT, 0, 0);
        thread_.join();
        std::lock_guard g(lock_);
        seen_.clear();
    }
    bool Installed() const { return installed_.load(); }
    bool Saw(HWND h) {
        std::lock_guard g(lock_);
        return std::find(seen_.begin(), seen_.end(), h) != seen_.end();
    }

private:
    static void CALLBACK OnEvent(HWINEVENTHOOK, DWORD, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
        if (object != OBJID_WINDOW || child != CHILDID_SELF) return;
        std::lock_guard g(lock_);
        seen_.push_back(hwnd);
    }

    static inline std::mutex lock_;
    static inline std::vector<HWND> seen_;
    std::atomic<bool> installed_{false};
    std::atomic<DWORD> threadId_{0};
    std::thread thread_;
};

bool Contains(const std::vector<RawWinEvent>& events, std::uint32_t id) {
    for (const auto& e : events)
        if (e.EventId == id) return true;
    return false;
}

TEST(EventListener, QueuesAnnouncedWindowEventsAndIgnoresTheRest) {
    RawEventQueue queue(Runtime::RawEventQueueCapacity);
    ASSERT_TRUE(EventListener::Start(queue));
    ASSERT_TRUE(WaitUntil([] { return EventListener::ThreadId() != 0; }));
    EXPECT_FALSE(EventListener::Start(queue)) << "one hook thread at a time";
    const std::wstring name = ThreadName(EventListener::ThreadId());
    if (name != L"?") {
        EXPECT_EQ(name, L"sorvan-winevent-pump");
    }

    Driver driver;
    const HWND h = driver.Open("title=SorvanHooked");
    ASSERT_NE(h, nullptr);
    const auto handle = FromHwnd(h);
    const std::string hw = HandleText(handle);
    // The driver announces OBJECT_SHOW when it opens a window.
    auto seen = EventsUntil(queue, handle, 0x8002);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (RawWinEvent{0x8002, handle, seen.back().TimeMs}));

    ASSERT_EQ(driver.Send("event " + hw + " 32780 -4"), "ok");     // NAMECHANGE for OBJID_CLIENT: dropped
    ASSERT_EQ(driver.Send("event " + hw + " 32780 0 2"), "ok");    // for a child element: dropped
    ASSERT_EQ(driver.Send("event " + hw + " 32779"), "ok");        // LOCATIONCHANGE: no hook asks for it
    ASSERT_EQ(driver.Send("event " + hw + " 32772"), "ok");        // 0x8004 lies outside every range
    ASSERT_EQ(driver.Send("event " + hw + " 32791"), "ok");        // CLOAKED, whole window: kept
    seen = EventsUntil(queue, handle, 0x8017);
    EXPECT_FALSE(Contains(seen, 0x800C));
    EXPECT_FALSE(Contains(seen, 0x800B));
    EXPECT_FALSE(Contains(seen, 0x8004));

    // Every hooked range delivers.
    for (const std::uint32_t id : {0x0003u, 0x000Au, 0x000Bu, 0x0016u, 0x0017u, 0x8001u, 0x8003u, 0x8005u, 0x800Cu,
                                   0x8018u}) {
        ASSERT_EQ(driver.Send("event " + hw + " " + std::to_string(id)), "ok");
        seen = EventsUntil(queue, handle, id);
        EXPECT_TRUE(Contains(seen, id)) << std::hex << id;
    }

    // Stop ends the thread; what was queued is still read, then the queue ends.
    ASSERT_EQ(driver.Send("event " + hw + " 32771"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() > 0; }));
    EventListener::Stop();
    ASSERT_TRUE(EventListener::WaitForExit(Deadline));
    ASSERT_TRUE(queue.Completed());
    bool sawHide = false;
    while (auto e = ReadWithin(queue, 1000ms)) sawHide |= (e->Hwnd == handle && e->EventId == 0x8003);
    EXPECT_TRUE(sawHide);
    EventListener::Stop();  // a second stop is harmless
}

TEST(EventListener, SkipsTheWindowsOfItsOwnProcess) {
    RawEventQueue queue(Runtime::RawEventQueueCapacity);
    ASSERT_TRUE(EventListener::Start(queue));
    ASSERT_TRUE(WaitUntil([] { return EventListener::ThreadId() != 0; }));
    Driver driver;
    const HWND h = driver.Open("title=SorvanOwnSkipPeer");
    ASSERT_NE(h, nullptr);
    const auto handle = FromHwnd(h);
    EventsUntil(queue, handle, 0x8002);  // the show announced on opening

    const HWND own = CreateWindowExW(0, L"STATIC", L"SorvanOwn", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    ShowWitness witness;                   // no skip flag: proves the own event was raised
    Sorvan::WineTest::WinEventRecorder reference(0x8002, 0x8002);  // the listener's own flags
    ASSERT_TRUE(witness.Installed());
    ASSERT_TRUE(reference.Installed());

    // The own window's event is raised first, so had the listener taken it, it
    // would lie in the queue ahead of the driver's.
    NotifyWinEvent(0x8002, own, OBJID_WINDOW, CHILDID_SELF);
    ASSERT_EQ(driver.Send("event " + HandleText(handle) + " 32770"), "ok");
    const auto all = EveryEventUntil(queue, handle, 0x8002);
    EXPECT_TRUE(WaitUntil([&] { return witness.Saw(own); })) << "the own window's show was never raised";
    ASSERT_TRUE(reference.WaitForWindowEvent(0x8002, h).has_value());
    bool referenceTookOwn = false;
    for (const auto& e : reference.Events()) referenceTookOwn |= e.hwnd == own;
    DestroyWindow(own);
    EventListener::Stop();
    ASSERT_TRUE(EventListener::WaitForExit(Deadline));

    if (referenceTookOwn) {
        // Wine hands a process its own events even through WINEVENT_SKIPOWNPROCESS
        // hooks; there the listener's skipping cannot be seen.
        GTEST_SKIP() << "this desktop does not honour WINEVENT_SKIPOWNPROCESS";
    }
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().Hwnd, handle) << "the driver's show never arrived";
    for (const auto& e : all) EXPECT_NE(e.Hwnd, FromHwnd(own)) << "event 0x" << std::hex << e.EventId;
}

TEST(EventListener, StopRightAfterStartIsNotLost) {
    for (int round = 0; round < 20; ++round) {
        RawEventQueue queue(Runtime::RawEventQueueCapacity);
        ASSERT_TRUE(EventListener::Start(queue)) << round;
        EventListener::Stop();
        ASSERT_TRUE(EventListener::WaitForExit(Deadline)) << round;
        EXPECT_TRUE(queue.Completed()) << round;
    }
}

HWND DisplayWindow() {
    // The listener's own window (another test's daemon could have one of the same name).
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, L"sorvan-display", L"sorvan-display")) != nullptr)
        if (GetWindowThreadProcessId(w, nullptr) == DisplayListener::ThreadId()) return w;
    return nullptr;
}

std::optional<WmMessage::Kind> NextKind(Runtime::Inbox& inbox) {
    std::optional<WmMessage::Kind> kind;
    WaitUntil([&] {
        if (auto m = inbox.TryRead()) kind = m->kind;
        return kind.has_value();
    });
    return kind;
}

TEST(DisplayListener, TurnsDisplayMessagesIntoInboxMessages) {
    Runtime::Inbox inbox;
    ASSERT_TRUE(DisplayListener::Start(inbox));
    ASSERT_TRUE(WaitUntil([] { return DisplayWindow() != nullptr; }));
    const HWND w = DisplayWindow();
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_EQ(GetParent(w), nullptr);
    const std::wstring name = ThreadName(DisplayListener::ThreadId());
    if (name != L"?") {
        EXPECT_EQ(name, L"sorvan-display-pump");
    }
    while (inbox.TryRead()) {
    }

    using Kind = WmMessage::Kind;
    struct Case {
        UINT message;
        WPARAM wParam;
        bool post;  // PostMessage, else SendMessage
        Kind expected;
    };
    const Case cases[] = {
        {WM_DISPLAYCHANGE, 32, false, Kind::DisplayChange},
        {WM_DEVICECHANGE, 0x0007, true, Kind::DisplayChange},
        {WM_SETTINGCHANGE, SPI_SETWORKAREA, false, Kind::DisplayChange},
        {WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, true, Kind::PowerResume},
        {WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, false, Kind::PowerResume},
    };
    for (const auto& c : cases) {
        // Something that must post nothing goes first; the next message must be the expected one.
        SendMessageW(w, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        SendMessageW(w, WM_SETTINGCHANGE, 0, 0);
        if (c.post) PostMessageW(w, c.message, c.wParam, 0);
        else SendMessageW(w, c.message, c.wParam, 0);
        EXPECT_EQ(NextKind(inbox), c.expected) << std::hex << c.message << " " << c.wParam;
    }
    // A real display-change broadcast reaches the hidden window too.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_DISPLAYCHANGE, 32, MAKELPARAM(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)),
                        SMTO_ABORTIFHUNG, 2000, &result);
    EXPECT_EQ(NextKind(inbox), Kind::DisplayChange);

    DisplayListener::Stop();
    ASSERT_TRUE(DisplayListener::WaitForExit(Deadline));
    EXPECT_FALSE(IsWindow(w));
    WNDCLASSW wc{};
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), L"sorvan-display", &wc)) << "class still registered";
    DisplayListener::Stop();

    // Once ended, it can be started again (the class was unregistered cleanly).
    ASSERT_TRUE(DisplayListener::Start(inbox));
    ASSERT_TRUE(WaitUntil([] { return DisplayWindow() != nullptr; }));
    DisplayListener::Stop();
    EXPECT_TRUE(DisplayListener::WaitForExit(Deadline));
}

// A new shell broadcasts "TaskbarCreated"; the old shell's view service is
// gone, so the cloak fetches it again before its next call.
TEST(DisplayListener, PassesTheShellsRestartOnToTheCloak) {
    Win32::CloakControl::Init();
    if (Win32::CloakControl::Available()) GTEST_SKIP() << "the shell's view service is present here";
    Runtime::Inbox inbox;
    ASSERT_TRUE(DisplayListener::Start(inbox));
    ASSERT_TRUE(WaitUntil([] { return DisplayWindow() != nullptr; }));
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    ASSERT_NE(taskbarCreated, 0u);
    SendMessageW(DisplayWindow(), taskbarCreated, 0, 0);
    EXPECT_TRUE(Win32::CloakControl::Available()) << "the service is to be fetched again";
    EXPECT_FALSE(inbox.TryRead()) << "nothing for the loop";
    DisplayListener::Stop();
    ASSERT_TRUE(DisplayListener::WaitForExit(Deadline));
    Win32::CloakControl::Shutdown();
}

std::set<DWORD> ThreadsOfThisProcess() {
    std::set<DWORD> ids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 e{};
    e.dwSize = sizeof e;
    for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e))
        if (e.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(e.th32ThreadID);
    CloseHandle(snap);
    return ids;
}

// The calls into the shell, which may hang, run on a thread of their own,
// never on the caller's; it ends at shutdown, and the fallback serves then.
TEST(CloakControl, ItsCallsRunOnAThreadOfItsOwnThatEndsAtShutdown) {
    const std::set<DWORD> before = ThreadsOfThisProcess();
    Win32::CloakControl::Init();
    DWORD cloakThread = 0;
    for (DWORD id : ThreadsOfThisProcess())
        if (!before.count(id) && ThreadName(id) == L"sorvan-cloak") cloakThread = id;
    if (cloakThread == 0 && ThreadName(GetCurrentThreadId()) == L"?") GTEST_SKIP() << "threads have no names here";
    ASSERT_NE(cloakThread, 0u) << "no thread named sorvan-cloak";
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, cloakThread);
    ASSERT_NE(thread, nullptr);
    Win32::CloakControl::Shutdown();
    EXPECT_EQ(WaitForSingleObject(thread, Deadline), WAIT_OBJECT_0);
    CloseHandle(thread);
    Driver driver;
    const HWND h = driver.Open("title=SorvanCloakAfterShutdown");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(Succeeded(Win32::CloakControl::SetCloak(FromHwnd(h), true)));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(h) == FALSE; })) << "hidden by the fallback";
}

TEST(DisplayListener, StopRightAfterStartIsNotLost) {
    Runtime::Inbox inbox;
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(DisplayListener::Start(inbox)) << round;
        DisplayListener::Stop();
        ASSERT_TRUE(DisplayListener::WaitForExit(Deadline)) << round;
    }
}

// Start-up probes the displays right after starting the listener; a change
// between that probe and the window's creation would never be heard. So the
// window is there, and hears, once Start has returned, with no wait for it.
TEST(DisplayListener, HearsAChangeAsSoonAsStartHasReturned) {
    Runtime::Inbox inbox;
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(DisplayListener::Start(inbox)) << round;
        const HWND w = DisplayWindow();
        EXPECT_NE(w, nullptr) << round;
        if (w != nullptr) {
            DWORD_PTR result = 0;
            SendMessageTimeoutW(w, WM_DISPLAYCHANGE, 32, 0, SMTO_ABORTIFHUNG, 2000, &result);
            EXPECT_EQ(NextKind(inbox), WmMessage::Kind::DisplayChange) << round;
        }
        DisplayListener::Stop();
        ASSERT_TRUE(DisplayListener::WaitForExit(Deadline)) << round;
        while (inbox.TryRead()) {
        }
    }
}

// The daemon's system refuses to go on without a listener: a start that
// cannot create its thread (here: one of its own still runs) is an error
// that ends the start-up, not a silent daemon without events.
TEST(DaemonWin32System, AListenerThatCannotStartIsAnError) {
    Sorvan::Win32::DaemonWin32System system;
    RawEventQueue queue(Runtime::RawEventQueueCapacity);
    ASSERT_TRUE(EventListener::Start(queue));
    EXPECT_THROW(system.StartEventListener(queue), std::runtime_error);
    EventListener::Stop();
    ASSERT_TRUE(EventListener::WaitForExit(Deadline));

    Runtime::Inbox inbox;
    ASSERT_TRUE(DisplayListener::Start(inbox));
    EXPECT_THROW(system.StartDisplayListener(inbox), std::runtime_error);
    DisplayListener::Stop();
    ASSERT_TRUE(DisplayListener::WaitForExit(Deadline));

    // With no thread in the way both start.
    EXPECT_NO_THROW(system.StartEventListener(queue));
    EXPECT_NO_THROW(system.StartDisplayListener(inbox));
    system.StopEventListener();
    system.StopDisplayListener();
    EXPECT_TRUE(system.WaitForListeners(std::chrono::milliseconds(Deadline)));
}

// The loop thread reads the call's own frame, so a failure of the work
// alongside it leaves the call only once that thread has ended.
TEST(DaemonWin32System, AFailureAlongsideTheLoopLeavesOnlyAfterTheLoopThread) {
    Sorvan::Win32::DaemonWin32System system;
    std::atomic<bool> failed{false};
    std::atomic<bool> loopEnded{false};
    std::string caught;
    try {
        system.RunOnLoopThread(
            [&] {
                while (!failed.load()) std::this_thread::yield();
                // The stimulus, not a wait for anything: a loop that takes a
                // moment to end after the failure.
                Sleep(200);
                loopEnded = true;
            },
            [&] {
                failed = true;
                throw std::runtime_error("service failed");
            });
    } catch (const std::runtime_error& e) {
        caught = e.what();
        EXPECT_TRUE(loopEnded.load()) << "left while the loop thread still ran";
    }
    EXPECT_EQ(caught, "service failed");
}

}  // namespace
