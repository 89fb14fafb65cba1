#pragma once
// The server side of the daemon's named pipe: byte mode, overlapped, at most
// eight instances, default security, local clients only.
#include <memory>
#include <string>

#include "Sorvan/Runtime/LineConnection.h"

namespace Sorvan::Win32 {

class NamedPipeListener final : public Runtime::IPipeListener {
public:
    static constexpr unsigned MaxInstances = 8;

    // The pipe's name under \\.\pipe\ ; the product always uses "sorvan".
    explicit NamedPipeListener(std::wstring name = L"sorvan");
    ~NamedPipeListener() override;
    NamedPipeListener(const NamedPipeListener&) = delete;
    NamedPipeListener& operator=(const NamedPipeListener&) = delete;

    // One thread at a time: the accept loop's.
    AcceptResult Accept(const Runtime::StopToken& stop, Runtime::Signal* wake,
                        std::chrono::steady_clock::time_point until) override;
    void Close() override;

    const std::wstring& Path() const { return path_; }

private:
    struct Listening;  // the instance whose connect is under way
    std::wstring path_;
    std::unique_ptr<Listening> listening_;
    void* wakeEvent_ = nullptr;  // set by the wakers of Accept's signals
};

}  // namespace Sorvan::Win32
