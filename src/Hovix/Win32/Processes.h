#pragma once
// Process creation for the command runner and the system thread pool that
// runs its work items.
#include "Hovix/CommandRunner.h"

namespace Hovix::Win32 {

// CreateProcessW with the full path the runner found as the application
// name, so that the system searches nothing (its own search would look in the
// current folder first). No shell, no console window, nothing inherited, not
// waited for. The started process may set the foreground window, as hovix
// may while it handles a hotkey.
class DirectStarter final : public ProcessStarter {
public:
    SearchFolders Folders() override;
    bool IsFile(const std::string& path) override;
    std::string NotFoundMessage() override;
    Outcome Start(const std::optional<std::string>& application, const std::string& commandLine) override;
};

class SystemThreadPool final : public WorkQueue {
public:
    void Queue(std::function<void()> work) override;
};

}  // namespace Hovix::Win32
