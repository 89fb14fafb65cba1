#pragma once
// The platform under hovix's start-up: the instance semaphore, the log file,
// the configuration files, the listener, the watcher and Ctrl+C.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Hovix/CommandRunner.h"
#include "Hovix/ConfigWatch.h"
#include "Hovix/ProgramMain.h"
#include "Hovix/Win32/Console.h"
#include "Hovix/Win32/Files.h"
#include "Hovix/Win32/Processes.h"
#include "Hovix/Win32/Watcher.h"

namespace Hovix::Win32 {

// Made once and never destroyed: thread-pool items and the pump thread use
// its parts until the process ends.
class WindowsHost final : public Host {
public:
    WindowsHost();

    Output& Out() override { return Console::Instance(); }
    ConfigFiles& Files() override { return files_; }
    GuardResult TakeInstanceGuard() override;
    std::string SendOutputToLog() override;
    void StartListener(std::vector<HotkeyBinding> bindings) override;
    std::string WatchConfig() override;
    std::string ArmQuit() override;
    std::string WaitForQuit() override;
    void Shutdown() override;

private:
    ConfigFilesOnDisk files_;
    DirectStarter starter_;
    SystemThreadPool pool_;
    CommandRunner runner_;
    HANDLE guard_ = nullptr;
    std::unique_ptr<ConfigReloader> reloader_;
    std::unique_ptr<PoolTimer> timer_;
    std::unique_ptr<ReloadDebounce> debounce_;
    std::unique_ptr<FolderWatcher> watcher_;
};

}  // namespace Hovix::Win32
