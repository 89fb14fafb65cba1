#pragma once
// Process creation for the command runner and the system thread pool that
// runs its work items.
#include "Hovix/CommandRunner.h"

namespace Hovix::Win32 {

// CreateProcessW with no application name: Windows searches for a program
// named without a folder, hovix's own folder first and the search path last.
// No shell, no console window, nothing inherited, not waited for.
class DirectStarter final : public ProcessStarter {
public:
    Outcome Start(const std::string& commandLine) override;
};

class SystemThreadPool final : public WorkQueue {
public:
    void Queue(std::function<void()> work) override;
};

}  // namespace Hovix::Win32
