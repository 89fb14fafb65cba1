#pragma once
// The client end of the daemon's named pipe: synchronous I/O, no options.
#include <string>

#include "Sorvan.Cli/PipeClient.h"

namespace Sorvan::Cli::Win32 {

class WinPipeEndpoint final : public IPipeEndpoint {
public:
    // The pipe's name under \\.\pipe\ ; the product always uses "sorvan".
    explicit WinPipeEndpoint(std::wstring name = L"sorvan");

    OpenAttempt TryOpen() override;
    void WaitForFreeInstance(std::chrono::milliseconds limit) override;
    bool Exists() override;

    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

}  // namespace Sorvan::Cli::Win32
