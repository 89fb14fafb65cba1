#pragma once
// Standard output and error: UTF-8 bytes to a file or pipe, WriteConsoleW to a
// console, so that non-ASCII text (the em dashes) survives both.
#include <mutex>

#include "Sorvan.Cli/Console.h"

namespace Sorvan::Cli::Win32 {

class WinConsole final : public IConsole {
public:
    bool WriteOut(std::string_view utf8) override;
    bool WriteErr(std::string_view utf8) override;

private:
    std::mutex lock_;
};

}  // namespace Sorvan::Cli::Win32
