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
    // None when a daemon with these rights can move, hide and focus the
    // window; else why not. A daemon that is not elevated cannot control a
    // window of a higher integrity level (Task Manager, an administrator's
    // console); an elevated one controls every window. A level that cannot
    // be read decides nothing here.
    static std::optional<std::string> BeyondControl(const WindowSnapshot& snapshot, const ProcessRights& daemon);
};

}  // namespace Sorvan::Win32
