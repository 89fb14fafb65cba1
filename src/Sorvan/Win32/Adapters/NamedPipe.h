#pragma once
// The server side of the daemon's named pipe: byte mode, overlapped, at most
// eight instances, default security, local clients only.
#include <string>

#include "Sorvan/Runtime/LineConnection.h"

namespace Sorvan::Win32 {

class NamedPipeListener final : public Runtime::IPipeListener {
public:
    static constexpr unsigned MaxInstances = 8;

    // The pipe's name under \\.\pipe\ ; the product always uses "sorvan".
    explicit NamedPipeListener(std::wstring name = L"sorvan");

    // Creates the next instance and waits for a client on it; a stop request
    // ends the wait early (cancelled).
    AcceptResult Accept(std::stop_token stop) override;

    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

}  // namespace Sorvan::Win32
