#pragma once
// The server side of the daemon's named pipe: byte mode, overlapped, at most
// eight instances, default security, local clients only. The daemon is its
// only server: the first instance claims the name, and one instance of its
// own stays in being from then until the end.
#include <memory>
#include <string>

#include "Sorvan/Runtime/LineConnection.h"

namespace Sorvan::Win32 {

struct PipeInstanceCount;

class NamedPipeListener final : public Runtime::IPipeListener {
public:
    static constexpr unsigned MaxInstances = Runtime::PipeInstances;

    // The pipe's name under \\.\pipe\ ; the product always uses "sorvan".
    explicit NamedPipeListener(std::wstring name = L"sorvan");
    ~NamedPipeListener() override;
    NamedPipeListener(const NamedPipeListener&) = delete;
    NamedPipeListener& operator=(const NamedPipeListener&) = delete;

    // The first instance, with FILE_FLAG_FIRST_PIPE_INSTANCE; throws when
    // another program has the name.
    void Claim() override;
    // One thread at a time: the accept loop's. With every instance in use it
    // makes no attempt at another but waits for one to close.
    AcceptResult Accept(const Runtime::StopToken& stop, Runtime::Signal* wake,
                        std::chrono::steady_clock::time_point until) override;
    void Close() override;

    const std::wstring& Path() const { return path_; }

private:
    struct Listening;  // the instance whose connect is under way
    // A new listening instance; false with the system's error.
    bool Listen(bool first, unsigned long& error);
    std::string HeldText() const;

    std::wstring path_;
    std::unique_ptr<Listening> listening_;
    std::shared_ptr<PipeInstanceCount> instances_;
    void* wakeEvent_ = nullptr;  // set by the wakers of Accept's signals
};

}  // namespace Sorvan::Win32
