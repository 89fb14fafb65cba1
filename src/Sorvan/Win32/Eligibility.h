#pragma once
#include <optional>
#include <string>

#include "Sorvan/Core/WindowSnapshot.h"

namespace Sorvan::Win32 {

struct Eligibility {
    // None when the window may be managed, else the text of the first failing
    // test. `allowSmall`: the size is not tested (a window the daemon managed
    // already, which its own layout may have made that small).
    static std::optional<std::string> SkipReason(const WindowSnapshot& snapshot, bool allowCloaked,
                                                 bool allowSmall = false);
};

}  // namespace Sorvan::Win32
