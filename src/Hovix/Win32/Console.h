#pragma once
// hovix's one writer: UTF-16 through WriteConsoleW to a real console, UTF-8
// bytes to a file or pipe, one whole line per write under one lock, both
// streams to the log file once it is open.
#include <windows.h>

#include <mutex>
#include <string_view>

#include "Hovix/Output.h"

namespace Hovix::Win32 {

class Console final : public Output {
public:
    // Lives until the process ends: threads that outlast main still write.
    static Console& Instance();

    TimeOfDay Now() override;

    // From now on both streams go to `file` (which the console keeps).
    void UseFile(HANDLE file);

private:
    Console() = default;
    void PutOut(std::string_view line) override;
    void PutErr(std::string_view line) override;
    void Write(DWORD which, std::string_view line);

    std::mutex lock_;
    HANDLE file_ = nullptr;
};

}  // namespace Hovix::Win32
