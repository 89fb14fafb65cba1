#pragma once
namespace Hovix::Win32 {

// Names the calling thread for debuggers (Windows 10 1607 and later).
void NameCurrentThread(const wchar_t* name);

}  // namespace Hovix::Win32
