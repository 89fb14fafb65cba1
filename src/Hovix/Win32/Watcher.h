#pragma once
// The configuration file's watcher: a thread that reads the folder's change
// notifications (file name, size and last-write time, no subfolders) and a
// restartable one-shot timer of the system thread pool.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Hovix/ConfigWatch.h"

namespace Hovix::Win32 {

class PoolTimer final : public OneShotTimer {
public:
    explicit PoolTimer(std::function<void()> onExpiry);
    ~PoolTimer() override;  // cancels it and waits for a running expiry
    PoolTimer(const PoolTimer&) = delete;
    PoolTimer& operator=(const PoolTimer&) = delete;

    bool Created() const { return timer_ != nullptr; }
    void Restart(std::chrono::milliseconds due) override;
    void Stop() override;

private:
    static void CALLBACK Expired(PTP_CALLBACK_INSTANCE, void* self, PTP_TIMER);

    std::function<void()> onExpiry_;
    PTP_TIMER timer_ = nullptr;
};

class FolderWatcher {
public:
    FolderWatcher() = default;
    ~FolderWatcher();  // stops and joins the thread
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Watches `folder`, handing every event to `debounce`; empty once the
    // first read of its changes is under way, else the system's message.
    std::string Start(const std::wstring& folder, ReloadDebounce& debounce);

private:
    bool Arm();     // the next read of the folder's changes into the buffer
    void Disarm();  // cancels that read and waits until the buffer is free
    void Run();
    void Dispatch(DWORD got);

    HANDLE folder_ = INVALID_HANDLE_VALUE;
    HANDLE stop_ = nullptr;
    HANDLE io_ = nullptr;
    OVERLAPPED ov_{};
    std::vector<DWORD> buffer_;  // entries are DWORD-aligned
    ReloadDebounce* debounce_ = nullptr;
    std::thread thread_;
};

}  // namespace Hovix::Win32
