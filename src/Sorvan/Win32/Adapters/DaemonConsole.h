#pragma once
// sorvand's standard output and error, and its command line. A real console
// gets UTF-16 through WriteConsoleW, a file or pipe UTF-8 bytes, so the em
// dashes survive both; each line is written whole.
#include <string>
#include <string_view>
#include <vector>

namespace Sorvan::Win32 {

struct DaemonConsole {
    // One line (CR LF added) to the current standard output or error handle.
    static void WriteOut(std::string_view line);
    static void WriteErr(std::string_view line);
    // The arguments after the program name, read as UTF-16 and given as UTF-8.
    static std::vector<std::string> Arguments();
};

}  // namespace Sorvan::Win32
