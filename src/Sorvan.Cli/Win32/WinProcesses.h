#pragma once
// Processes for "start" and "stop": CreateProcessW and ShellExecuteExW, the
// Toolhelp process list with log-on sessions, TerminateProcess; plus the
// client's own path and the local application-data folder.
#include "Sorvan.Cli/ProgramControl.h"

namespace Sorvan::Cli::Win32 {

class WinProcessSystem final : public IProcessSystem {
public:
    std::optional<std::string> ExecutablePath() override;
    std::string OwnFolder() override;
    std::string LocalAppData() override;
    bool FileExists(const std::string& path) override;
    std::optional<std::string> PathVariable() override;
    std::string ErrorText(std::uint32_t code) override;
    DirectStart StartHidden(const std::string& program, const std::vector<std::string>& args) override;
    ShellStart StartThroughShell(const std::string& file, const std::string& parameters) override;
    std::vector<ProcessEntry> ProcessesNamed(std::string_view name) override;
    std::optional<std::uint32_t> OwnSession() override;
    std::optional<std::string> Terminate(const ProcessEntry& process) override;
    bool DaemonGuardHeld() override;
};

}  // namespace Sorvan::Cli::Win32
