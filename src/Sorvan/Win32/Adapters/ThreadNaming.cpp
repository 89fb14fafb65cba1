#include "Sorvan/Win32/Adapters/ThreadNaming.h"

namespace Sorvan::Win32 {

void NameCurrentThread(const wchar_t* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    // Looked up at run time: it exists only from Windows 10 version 1607 on.
    const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set != nullptr) set(GetCurrentThread(), name);
}

}  // namespace Sorvan::Win32
