#pragma once
// The client end of the daemon's named pipe: overlapped I/O, so that every
// wait has its limit.
#include <string>

#include "Sorvan.Cli/PipeClient.h"

namespace Sorvan::Cli::Win32 {

class WinPipeEndpoint final : public IPipeEndpoint {
public:
    // The pipe's name under \\.\pipe\ and the program that serves it; the
    // product always uses "sorvan" and "sorvand.exe".
    explicit WinPipeEndpoint(std::wstring name = L"sorvan", std::string serverImage = "sorvand.exe");

    OpenAttempt TryOpen() override;
    void WaitForFreeInstance(std::chrono::milliseconds limit) override;
    bool Exists() override;
    std::string PathText() const override;
    std::string ServerImage() const override;

    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    std::string serverImage_;
};

}  // namespace Sorvan::Cli::Win32
