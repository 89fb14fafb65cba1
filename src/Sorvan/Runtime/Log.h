#pragma once
// The daemon's one runtime log-line form: "HH:mm:ss.fff " + message, one whole
// line on standard output. Start-up lines go through LogPlain (no stamp).
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace Sorvan::Runtime {

struct TimeOfDay {
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// "HH:mm:ss.fff"
std::string FormatTimeOfDay(const TimeOfDay& t);

// Time-stamped line.
void Log(std::string_view message);
// Line without stamp.
void LogPlain(std::string_view line);

// Where lines go and where the time comes from. Defaults: standard output
// (whole lines, flushed, serialised across threads) and the local clock.
// Tests replace them to capture lines and fix the time.
using LineSink = std::function<void(std::string_view line)>;
using TimeSource = std::function<TimeOfDay()>;
void SetLogSink(LineSink sink);       // empty function restores standard output
void SetLogTimeSource(TimeSource source);  // empty function restores the local clock

// The message text of an exception, as log lines and error replies show it.
std::string ExceptionText(const std::exception_ptr& e);

// The local time of day from the system clock (portable).
TimeOfDay LocalTimeOfDay();

}  // namespace Sorvan::Runtime
