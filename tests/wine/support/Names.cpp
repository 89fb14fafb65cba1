/*
 * Builds names such as "tile-a-4321-1", and their wide twins.
 */
#include "support/Names.h"

#include <windows.h>

#include <atomic>

#include "support/Text.h"

namespace Sorvan::WineTest {

std::string UniqueName(std::string_view stem) {
    // Atomic, so threads of one process each get a distinct number; the first name gets 1.
    static std::atomic<unsigned> counter{0};
    return std::string(stem) + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

std::wstring UniqueNameW(std::string_view stem) { return Widen(UniqueName(stem)); }

}  // namespace Sorvan::WineTest
