#pragma once
// Known folders, folders and whole files for hovix, with the system's
// messages for what fails.
#include <string>

#include "Hovix/HovixConfig.h"

namespace Hovix::Win32 {

// The system's text for an error code, without its line end.
std::string SystemMessage(unsigned long code);

std::wstring ProfileFolder();
std::wstring LocalAppDataFolder();
// `folder` + "\" + `name`; just `name` when the folder is empty.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// The folder part of a path ("" when it has none).
std::wstring FolderOf(const std::wstring& path);
// Creates the folder with any missing parents; false with the last error set.
bool EnsureFolder(const std::wstring& folder);

class ConfigFilesOnDisk final : public ConfigFiles {
public:
    std::string DefaultPath() override;
    bool FileExists(const std::string& path) override;
    ReadResult ReadAll(const std::string& path) override;
};

}  // namespace Hovix::Win32
