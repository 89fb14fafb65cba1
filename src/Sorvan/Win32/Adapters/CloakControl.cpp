#include "Sorvan/Win32/Adapters/CloakControl.h"

#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <servprov.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"
#include "Sorvan/Win32/CloakLogic.h"

namespace Sorvan::Win32 {
namespace {

// {C2F03A33-21F5-47FA-B4BB-156362A2F239}
constexpr GUID ClsidImmersiveShell{0xC2F03A33, 0x21F5, 0x47FA, {0xB4, 0xBB, 0x15, 0x63, 0x62, 0xA2, 0xF2, 0x39}};
// {6D5140C1-7436-11CE-8034-00AA006009FA}
constexpr GUID IidServiceProvider{0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
// {1841C6D7-4F9D-42C0-AF41-8747538F10E5}, the service id and the interface id alike.
constexpr GUID IidApplicationViewCollection{0x1841C6D7, 0x4F9D, 0x42C0, {0xAF, 0x41, 0x87, 0x47, 0x53, 0x8F, 0x10, 0xE5}};

// The view collection and its views are undocumented shell interfaces, so
// they are called by vtable slot (0-2 are IUnknown's).
constexpr int SlotGetViewForHwnd = 6;
constexpr int SlotSetCloak = 12;
using GetViewForHwndFn = HRESULT(STDMETHODCALLTYPE*)(void* self, HWND hwnd, void** view);
using SetCloakFn = HRESULT(STDMETHODCALLTYPE*)(void* self, int flags, int mode);

void* Slot(void* object, int index) { return (*static_cast<void***>(object))[index]; }

std::atomic<bool> g_initialised{false};
std::atomic<bool> g_available{false};
std::atomic<void*> g_collection{nullptr};  // obtained once, never released

std::string HresultText(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(hr));
    return buf;
}

void LogUnavailable(const char* what, HRESULT hr) {
    Runtime::Log(std::string("cloak: ") + what + " unavailable (0x" + HresultText(hr) +
                 ") \xE2\x80\x94 using ShowWindow fallback");
}

class Win32CloakApi final : public ICloakApi {
public:
    bool ServiceAvailable() override { return g_available.load(); }
    bool TryCloak(WindowHandle h, bool cloak) override { return CloakControl::TryCloak(h, cloak); }
    void ShowWindowAsync(WindowHandle h, int command) override { ::ShowWindowAsync(ToHwnd(h), command); }
    bool IsUncloaked(WindowHandle h) override { return CloakControl::IsUncloaked(h); }
    bool IsVisible(WindowHandle h) override { return ::IsWindowVisible(ToHwnd(h)) != FALSE; }
};

}  // namespace

void CloakControl::Init() {
    if (g_initialised.exchange(true)) return;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IServiceProvider* provider = nullptr;
    HRESULT hr = CoCreateInstance(ClsidImmersiveShell, nullptr, CLSCTX_LOCAL_SERVER, IidServiceProvider,
                                  reinterpret_cast<void**>(&provider));
    if (FAILED(hr) || provider == nullptr) {
        LogUnavailable("ImmersiveShell", hr);
        return;
    }
    void* collection = nullptr;
    hr = provider->QueryService(IidApplicationViewCollection, IidApplicationViewCollection, &collection);
    provider->Release();
    if (SUCCEEDED(hr) && collection != nullptr) {
        g_collection.store(collection);
        g_available.store(true);
        return;
    }
    LogUnavailable("IApplicationViewCollection", hr);
}

bool CloakControl::TryCloak(WindowHandle hwnd, bool cloak) {
    void* collection = g_collection.load();
    if (collection == nullptr) return false;
    // The loop may run on another thread than Init did; join it to the MTA.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    void* view = nullptr;
    const auto getView = reinterpret_cast<GetViewForHwndFn>(Slot(collection, SlotGetViewForHwnd));
    if (FAILED(getView(collection, ToHwnd(hwnd), &view)) || view == nullptr) return false;
    const auto setCloak = reinterpret_cast<SetCloakFn>(Slot(view, SlotSetCloak));
    const HRESULT hr = setCloak(view, 1, cloak ? 2 : 0);
    static_cast<IUnknown*>(view)->Release();
    return SUCCEEDED(hr);
}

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
    DwmGetWindowAttribute(ToHwnd(hwnd), DWMWA_CLOAKED, &cloaked, sizeof cloaked);
    return cloaked == 0;
}

bool CloakControl::Available() { return g_available.load(); }

}  // namespace Sorvan::Win32
