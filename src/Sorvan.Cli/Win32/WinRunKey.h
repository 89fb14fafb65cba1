#pragma once
// The autostart value under HKEY_CURRENT_USER's Run key.
#include "Sorvan.Cli/ProgramControl.h"

namespace Sorvan::Cli::Win32 {

class WinRunRegistry final : public IRunRegistry {
public:
    // The key under HKEY_CURRENT_USER; the product always uses the Run key.
    explicit WinRunRegistry(std::wstring keyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run");

    std::optional<std::string> SetValue(std::string_view name, std::string_view data) override;
    Remove DeleteValue(std::string_view name) override;
    Read ReadValue(std::string_view name) override;

private:
    std::wstring keyPath_;
};

}  // namespace Sorvan::Cli::Win32
