#pragma once
// The real operating system behind sorvand's start-up: the console and its
// Ctrl+C, the instance semaphore, the log file, the process list, the two
// listener threads, the named pipe, the desktop adapters and the loop thread.
#include "Sorvan/Runtime/DaemonSystem.h"
#include "Sorvan/Win32/Adapters/DaemonLogFile.h"
#include "Sorvan/Win32/Adapters/NamedPipe.h"
#include "Sorvan/Win32/Adapters/Win32Platform.h"

namespace Sorvan::Win32 {

class DaemonWin32System final : public Runtime::IDaemonSystem {
public:
    static constexpr const wchar_t* InstanceGuardName = L"Local\\sorvand-instance";
    // Reserved for the window-manager loop, the system's default: nothing on
    // it recurses deeply (rule expressions match without recursion, and JSON
    // nests at most 64 deep).
    static constexpr unsigned LoopStackBytes = 1u << 20;

    // Sends runtime log lines to the console writer and makes the profile
    // folder the known folder.
    DaemonWin32System();

    void WriteErr(std::string_view line) override;
    void SetDpiAwareness() override;
    void SetCtrlCHandler(std::function<void()> onCtrlC) override;
    std::unique_ptr<Runtime::IInstanceGuard> TryAcquireInstanceGuard() override;
    void OpenLog() override;
    void CloseLog() override;
    bool IsProcessRunning(std::string_view imageName) override;
    void StartEventListener(Runtime::RawEventQueue& queue) override;
    void StopEventListener() override;
    void StartDisplayListener(Runtime::Inbox& inbox) override;
    void StopDisplayListener() override;
    bool WaitForListeners(std::chrono::milliseconds timeout) override;
    Runtime::IPipeListener& PipeListener() override { return pipe_; }
    Runtime::Platform DesktopPlatform() override { return platform_.Bind(config_); }
    bool FileExists(const std::string& path) override;
    void RunOnLoopThread(const std::function<void()>& body, const std::function<void()>& alongside) override;
    void NameCurrentThread(std::string_view name) override;
    void Sleep(std::chrono::milliseconds duration) override;

private:
    Win32Platform platform_;
    Runtime::DaemonConfigSource config_;
    NamedPipeListener pipe_;
    DaemonLogFile log_;
};

}  // namespace Sorvan::Win32
