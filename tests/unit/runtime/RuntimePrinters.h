/*
 * PrintTo overloads that googletest uses to print a failing rectangle, cloak record or command
 * reply, each placed in its type's own namespace so that argument-dependent lookup finds it.
 * Absent optional fields print as "?" or are left out, so a missing value is not mistaken for zero
 * or an empty string.
 */
#pragma once
// Readable failure output for the records the runtime tests compare.
#include <ostream>

#include "Sorvan.Protocol/Records.h"
#include "Sorvan/Core/RectI.h"
#include "Sorvan/Core/Types.h"
#include "Sorvan/Runtime/Platform.h"

namespace Sorvan::Core {
inline void PrintTo(const RectI& r, std::ostream* os) {
    *os << "(" << r.X << ", " << r.Y << ", " << r.W << ", " << r.H << ")";
}
}  // namespace Sorvan::Core

namespace Sorvan::Runtime {
inline void PrintTo(const CloakRecord& r, std::ostream* os) {
    *os << HandleText(r.Hwnd) << " pid=";
    if (r.Pid) *os << *r.Pid; else *os << "?";
    *os << " class=" << (r.ClassName ? *r.ClassName : std::string("?"));
}
}  // namespace Sorvan::Runtime

namespace Sorvan::Protocol {
inline void PrintTo(const CommandReply& r, std::ostream* os) {
    *os << "{ok=" << (r.Ok ? "true" : "false");
    if (r.Error) *os << " error=\"" << *r.Error << "\"";
    if (r.Message) *os << " message=\"" << *r.Message << "\"";
    // Only the presence of a state is shown; its contents are elided to keep one failure on one
    // short line.
    if (r.State) *os << " state=...";
    *os << "}";
}
}  // namespace Sorvan::Protocol
