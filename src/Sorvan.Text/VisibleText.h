#pragma once
// Texts from outside (window titles, exe and class names, configuration
// values, chords, command lines, system messages) are written into our lines
// through this, so that one item always stays on one line and no escape
// sequence reaches a terminal.
#include <string>
#include <string_view>

namespace Sorvan::Text {

// The text with every control character (U+0000 to U+001F, U+007F and U+0080
// to U+009F) written as \u and four upper-case hexadecimal digits, LF as
// \u000A for instance; ill-formed UTF-8 becomes U+FFFD. Everything else,
// the backslash included, is kept, so the form is idempotent.
std::string VisibleText(std::string_view text);

}  // namespace Sorvan::Text
