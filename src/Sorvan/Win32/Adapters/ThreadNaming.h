#pragma once
#include <windows.h>

namespace Sorvan::Win32 {

// Names the calling thread for debuggers; a system without
// SetThreadDescription simply leaves it unnamed.
void NameCurrentThread(const wchar_t* name);

}  // namespace Sorvan::Win32
