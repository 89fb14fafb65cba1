#pragma once
// The one writer of hovix's lines. Start-up, the pump thread, the command
// runner and the configuration reload all write through it; each line is
// written whole, never interleaved with another.
#include <string>
#include <string_view>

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
    virtual void WriteOut(std::string_view line) = 0;
    virtual void WriteErr(std::string_view line) = 0;
    // The local time of day, for the stamps of runtime lines.
    virtual TimeOfDay Now() = 0;
};

// A runtime line: the stamp, one blank, the message.
void Log(Output& out, std::string_view message);

}  // namespace Hovix
