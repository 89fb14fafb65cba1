#pragma once
#include <optional>
#include <string>

#include "Sorvan/Core/WindowSnapshot.h"

namespace Sorvan::Win32 {

struct Eligibility {
    // None when the window may be managed, else the text of the first failing test.
    static std::optional<std::string> SkipReason(const WindowSnapshot& snapshot, bool allowCloaked);
};

}  // namespace Sorvan::Win32
