/*
 * Formats a handle with snprintf into a fixed 32-byte buffer, ample for sixteen digits.
 */
#include "Sorvan/Core/Types.h"

#include <cstdio>

namespace Sorvan {

std::string HandleText(std::int64_t handle) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(handle));
    return buf;
}

}  // namespace Sorvan
