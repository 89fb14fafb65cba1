#pragma once
// The client's standard output and standard error as the portable code sees
// them: UTF-8 text, each call one whole write; false when the text could not
// be written (a closed pipe, for instance).
#include <string>
#include <string_view>

#include "Sorvan.Text/VisibleText.h"

namespace Sorvan::Cli {

// The console's line end (the client runs on Windows).
inline constexpr std::string_view NewLine = "\r\n";

class IConsole {
public:
    virtual ~IConsole() = default;
    virtual bool WriteOut(std::string_view utf8) = 0;
    virtual bool WriteErr(std::string_view utf8) = 0;

    // One line and its line end in a single write, so lines stay whole.
    // Lines carry titles, names and the daemon's texts, so their control
    // characters are written in the visible form: one item, one line.
    bool OutLine(std::string_view line) { return WriteOut(WithNewLine(line)); }
    bool ErrLine(std::string_view line) { return WriteErr(WithNewLine(line)); }

private:
    static std::string WithNewLine(std::string_view line) {
        std::string text = Text::VisibleText(line);
        text.append(NewLine);
        return text;
    }
};

}  // namespace Sorvan::Cli
