#include "Sorvan/Core/RectI.h"

#include <string>

namespace Sorvan::Core {

std::string RectI::ToString() const {
    std::string text = std::to_string(W);
    text += 'x';
    text += std::to_string(H);
    text += '@';
    text += std::to_string(X);
    text += ',';
    text += std::to_string(Y);
    return text;
}

const char* LayoutKindName(LayoutKind kind) {
    switch (kind) {
        case LayoutKind::Bsp:
            return "Bsp";
        case LayoutKind::Columns:
            return "Columns";
    }
    // A value without a member name is written as its number. The text lives
    // in a per-thread buffer that the next such call overwrites.
    thread_local std::string number;
    number = std::to_string(static_cast<std::int32_t>(kind));
    return number.c_str();
}

}  // namespace Sorvan::Core
