/*
 * Formats the time stamp of runtime lines and writes stamp, blank and message as one line through
 * an Output.
 */
#include "Hovix/Output.h"

#include <algorithm>

namespace Hovix {
namespace {

void AppendDigits(std::string& out, int value, std::size_t width, int max) {
    // Clamps first, then pads with zeros on the left: 7 at width 2 gives "07", -3 gives "00", and
    // 1234 with max 999 gives "999".
    const std::string digits = std::to_string(std::clamp(value, 0, max));
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

}  // namespace

std::string FormatStamp(const TimeOfDay& t) {
    std::string s;
    s.reserve(12);
    AppendDigits(s, t.Hour, 2, 23);
    s += ':';
    AppendDigits(s, t.Minute, 2, 59);
    s += ':';
    AppendDigits(s, t.Second, 2, 59);
    s += '.';
    AppendDigits(s, t.Millisecond, 3, 999);
    return s;
}

void Log(Output& out, std::string_view message) {
    std::string line = FormatStamp(out.Now());
    line += ' ';
    line += message;
    out.WriteOut(line);
}

}  // namespace Hovix
