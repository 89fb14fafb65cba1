#pragma once
// Readable failure output for the layout records.
#include <ostream>

#include "Sorvan/Core/Layouts.h"

namespace Sorvan::Core {

inline void PrintTo(const RectI& r, std::ostream* os) {
    *os << "(" << r.X << ", " << r.Y << ", " << r.W << ", " << r.H << ")";
}

inline void PrintTo(const BspSplit& s, std::ostream* os) {
    *os << "(" << (s.Vertical ? "true" : "false") << ", " << s.Span << ", " << s.FirstPx << ")";
}

}  // namespace Sorvan::Core
