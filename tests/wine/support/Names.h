// Names that no other test process uses at the same time (all Wine tests share
// one desktop): the stem, this process's id and a per-process counter.
#pragma once

#include <string>
#include <string_view>

namespace Sorvan::WineTest {

std::string UniqueName(std::string_view stem);
std::wstring UniqueNameW(std::string_view stem);

}  // namespace Sorvan::WineTest
