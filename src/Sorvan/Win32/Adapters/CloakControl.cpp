/*
 * Hides and shows windows through the shell's application view collection, reached by COM on a
 * worker thread so that a call into a hung shell cannot hold up its caller past a bound.
 * ComViewService connects to the collection and cloaks one window: it looks up the window's view
 * and calls methods by vtable slot. A process-wide Control bundles it with the worker, a runner
 * that bounds each call, and a CloakService; the public CloakControl functions and Win32CloakApi
 * forward to that service. Init starts the worker and connects, and Shutdown stops the worker
 * within StopBound.
 */
#include "Sorvan/Win32/Adapters/CloakControl.h"

#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <servprov.h>

#include <atomic>
#include <chrono>
#include <string>

#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Runtime/Worker.h"
#include "Sorvan/Runtime/WorkerRunner.h"
#include "Sorvan/Win32/Adapters/ThreadNaming.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"
#include "Sorvan/Win32/CloakLogic.h"
#include "Sorvan/Win32/CloakService.h"

namespace Sorvan::Win32 {
namespace {

// {C2F03A33-21F5-47FA-B4BB-156362A2F239}
constexpr GUID ClsidImmersiveShell{0xC2F03A33, 0x21F5, 0x47FA, {0xB4, 0xBB, 0x15, 0x63, 0x62, 0xA2, 0xF2, 0x39}};
// {6D5140C1-7436-11CE-8034-00AA006009FA}
constexpr GUID IidServiceProvider{0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
// {1841C6D7-4F9D-42C0-AF41-8747538F10E5}, the service id and the interface id alike.
constexpr GUID IidApplicationViewCollection{0x1841C6D7, 0x4F9D, 0x42C0, {0xAF, 0x41, 0x87, 0x47, 0x53, 0x8F, 0x10, 0xE5}};
// {372E1D3B-38D3-42E4-A15B-8AB2B178F513}: the view whose slots are called.
constexpr GUID IidApplicationView{0x372E1D3B, 0x38D3, 0x42E4, {0xA1, 0x5B, 0x8A, 0xB2, 0xB1, 0x78, 0xF5, 0x13}};

// The view collection and its views are undocumented shell interfaces, so
// they are called by vtable slot (0-2 are IUnknown's), and a view is asked
// for its interface first: another layout would put other methods there.
constexpr int SlotGetViewForHwnd = 6;
constexpr int SlotSetCloak = 12;
using GetViewForHwndFn = HRESULT(STDMETHODCALLTYPE*)(void* self, HWND hwnd, void** view);
using SetCloakFn = HRESULT(STDMETHODCALLTYPE*)(void* self, int flags, int mode);

// Reads entry index of the object's vtable: a COM object's first pointer-sized word points at its
// table of function pointers.
void* Slot(void* object, int index) { return (*static_cast<void***>(object))[index]; }

constexpr auto StopBound = std::chrono::milliseconds(1000);

// The COM calls; only the worker's thread, in the MTA, makes them.
class ComViewService final : public IViewService {
public:
    Result Connect() override {
        // Releases any collection held before, so calling Connect again does not leak a reference.
        Disconnect();
        IServiceProvider* provider = nullptr;
        // CLSCTX_LOCAL_SERVER: the shell object lives in another process, so each call crosses
        // into it.
        HRESULT hr = CoCreateInstance(ClsidImmersiveShell, nullptr, CLSCTX_LOCAL_SERVER, IidServiceProvider,
                                      reinterpret_cast<void**>(&provider));
        if (FAILED(hr) || provider == nullptr) return Result::Fail(hr, Step::Shell);
        void* collection = nullptr;
        hr = provider->QueryService(IidApplicationViewCollection, IidApplicationViewCollection, &collection);
        // Only the collection is kept; the provider's reference is dropped at once.
        provider->Release();
        // A success code that came with no pointer is reported as it came.
        if (FAILED(hr) || collection == nullptr) return Result::Fail(hr, Step::Collection);
        // collection_ owns one reference, which Disconnect releases.
        collection_ = collection;
        return {};
    }

    void Disconnect() override {
        if (collection_ == nullptr) return;
        static_cast<IUnknown*>(collection_)->Release();
        collection_ = nullptr;
    }

    Result SetCloak(WindowHandle h, bool cloak) override {
        // Without a connection the failure is reported at the lookup step, with a code of its own.
        if (collection_ == nullptr) return Result::Fail(CO_E_OBJNOTCONNECTED, Step::Lookup);
        void* found = nullptr;
        const auto getView = reinterpret_cast<GetViewForHwndFn>(Slot(collection_, SlotGetViewForHwnd));
        HRESULT hr = getView(collection_, ToHwnd(h), &found);
        if (FAILED(hr) || found == nullptr) return Result::Fail(hr, Step::Lookup);
        void* view = nullptr;
        hr = static_cast<IUnknown*>(found)->QueryInterface(IidApplicationView, &view);
        // The looked-up object is released at once; view holds the reference taken by the query.
        static_cast<IUnknown*>(found)->Release();
        // Unlike Connect, a success code with no pointer is turned into E_NOINTERFACE, so the
        // failure carries an error code.
        if (FAILED(hr) || view == nullptr) return Result::Fail(FAILED(hr) ? hr : E_NOINTERFACE, Step::Interface);
        const auto setCloak = reinterpret_cast<SetCloakFn>(Slot(view, SlotSetCloak));
        hr = setCloak(view, 1, cloak ? 2 : 0);
        // Released whether or not the call failed, so no reference is left behind.
        static_cast<IUnknown*>(view)->Release();
        if (FAILED(hr)) return Result::Fail(hr, Step::Cloak);
        return {};
    }

private:
    void* collection_ = nullptr;
};


struct Control {
    ComViewService view;
    Runtime::Worker worker{[] {
                               NameCurrentThread(L"sorvan-cloak");
                               CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                           },
                           [this] {
                               view.Disconnect();
                               CoUninitialize();
                           }};
    // Members are built in declaration order: view and worker exist before runner and service,
    // which take references to them.
    Runtime::WorkerRunner runner{worker};
    CloakService service{view, runner, [] { return static_cast<Tick>(GetTickCount64()); },
                         [](std::string_view line) { Runtime::Log(line); }};
    std::atomic<bool> initialised{false};
};

// Never destroyed: a thread still inside a call into a hung shell may use it
// until the process ends.
Control& Instance() {
    // A function-local static is initialised once, even when the first calls race.
    static Control* const control = new Control;
    return *control;
}

class Win32CloakApi final : public ICloakApi {
public:
    bool ServiceAvailable() override { return Instance().service.Available(); }
    bool TryCloak(WindowHandle h, bool cloak) override { return Instance().service.TryCloak(h, cloak); }
    Posted ShowWindowAsync(WindowHandle h, int command) override {
        // CloakService hears of the fallback only when the post succeeded, and learns whether it
        // was a hide.
        const Posted posted = PostedBy(::ShowWindowAsync(ToHwnd(h), command) != FALSE);
        if (posted == Posted::Yes) Instance().service.FallbackAsked(h, command == SwHide);
        return posted;
    }
    bool IsUncloaked(WindowHandle h) override { return CloakControl::IsUncloaked(h); }
    bool IsVisible(WindowHandle h) override { return ::IsWindowVisible(ToHwnd(h)) != FALSE; }
};

}  // namespace

void CloakControl::Init() {
    Control& c = Instance();
    // exchange makes Init take effect once: later or concurrent calls return at once.
    if (c.initialised.exchange(true)) return;
    c.worker.Start();  // without its thread, the connection below says so
    c.service.Connect();
}

// initialised stays set, so Init does not start the worker again, and after Stop the worker
// refuses new calls.
void CloakControl::Shutdown() { Instance().worker.Stop(StopBound); }

bool CloakControl::TryCloak(WindowHandle hwnd, bool cloak) { return Instance().service.TryCloak(hwnd, cloak); }

CloakResult CloakControl::SetCloak(WindowHandle hwnd, bool cloak) {
    Win32CloakApi api;
    return SetCloakWith(api, hwnd, cloak);
}

CloakResult CloakControl::ShowEitherWay(WindowHandle hwnd) {
    Win32CloakApi api;
    return ShowEitherWayWith(api, hwnd);
}

bool CloakControl::IsUncloaked(WindowHandle hwnd) {
    DWORD cloaked = 0;
    // The query's result is not checked: if it fails, cloaked stays 0 and the window reads as
    // uncloaked.
    DwmGetWindowAttribute(ToHwnd(hwnd), DWMWA_CLOAKED, &cloaked, sizeof cloaked);
    return cloaked == 0;
}

bool CloakControl::Available() { return Instance().service.Available(); }

void CloakControl::ShellRestarted() { Instance().service.ShellRestarted(); }

}  // namespace Sorvan::Win32
