#pragma once
// What a process's token says about its rights over other windows.
#include <windows.h>

#include <cstdint>
#include <optional>

#include "Sorvan/Core/WindowSnapshot.h"

namespace Sorvan::Win32 {

// The integrity level of the process (opened with at least
// PROCESS_QUERY_LIMITED_INFORMATION); none when its token cannot be read.
std::optional<std::uint32_t> ProcessIntegrity(HANDLE process);

// The calling process's integrity level and elevation.
ProcessRights OwnProcessRights();

}  // namespace Sorvan::Win32
