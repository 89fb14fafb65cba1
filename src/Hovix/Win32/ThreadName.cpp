#include "Hovix/Win32/ThreadName.h"

#include <windows.h>

namespace Hovix::Win32 {

void NameCurrentThread(const wchar_t* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    // Looked up at run time: older systems lack it.
    const auto set =
        reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set != nullptr) set(GetCurrentThread(), name);
}

}  // namespace Hovix::Win32
