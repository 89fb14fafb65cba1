/*
 * Returns a UTF-16 image path's file name, the part after its last separator, as UTF-8.
 */
#include "Sorvan/Win32/WindowText.h"

#include "Sorvan.Text/Utf16.h"

namespace Sorvan::Win32 {

std::string ExeFileName(std::u16string_view imagePath) {
    const auto cut = imagePath.find_last_of(u"\\/");
    return Text::Utf16ToUtf8(cut == std::u16string_view::npos ? imagePath : imagePath.substr(cut + 1));
}

}  // namespace Sorvan::Win32
