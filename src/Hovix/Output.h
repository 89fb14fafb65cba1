#pragma once
// The one writer of hovix's lines. Start-up, the pump thread, the command
// runner and the configuration reload all write through it; each line is
// written whole, never interleaved with another.
#include <string>
#include <string_view>

#include "Sorvan.Text/VisibleText.h"

namespace Hovix {

struct TimeOfDay {
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// "HH:mm:ss.fff" (24-hour clock); fields out of their range are clamped.
std::string FormatStamp(const TimeOfDay& t);

class Output {
public:
    virtual ~Output() = default;
    // One line on standard output or standard error; the line end is added.
    // Lines carry chords, command lines and system messages, so their
    // control characters are written in the visible form.
    void WriteOut(std::string_view line) { PutOut(Sorvan::Text::VisibleText(line)); }
    void WriteErr(std::string_view line) { PutErr(Sorvan::Text::VisibleText(line)); }
    // A fixed text of our own with several lines (the help), as it is.
    void WriteOutText(std::string_view text) { PutOut(text); }
    // The local time of day, for the stamps of runtime lines.
    virtual TimeOfDay Now() = 0;

protected:
    virtual void PutOut(std::string_view line) = 0;
    virtual void PutErr(std::string_view line) = 0;
};

// A runtime line: the stamp, one blank, the message.
void Log(Output& out, std::string_view message);

}  // namespace Hovix
