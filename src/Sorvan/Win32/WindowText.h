#pragma once
#include <string>
#include <string_view>

namespace Sorvan::Win32 {

// One buffer of this many UTF-16 units serves the title, the class name and
// the image path of a snapshot; the system keeps one for the terminator, so a
// longer window text arrives cut to 511 units.
constexpr unsigned SnapshotTextBuffer = 512;
// GetClassNameW's buffer when the class name is read alone.
constexpr unsigned ClassNameBuffer = 256;

// The file name of a process image: everything after the last '\' or '/'.
std::string ExeFileName(std::u16string_view imagePath);

}  // namespace Sorvan::Win32
