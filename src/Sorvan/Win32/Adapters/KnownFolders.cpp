/*
 * Resolves where the daemon's files live. Known asks the shell for a known folder, DataFolder
 * joins the local application-data folder with "sorvan", and each file accessor joins its own name
 * onto that folder.
 */
#include "Sorvan/Win32/Adapters/KnownFolders.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace Sorvan::Win32 {
namespace {

std::wstring Known(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring result;
    // The path is copied only when the call succeeded and returned a pointer; otherwise the result
    // stays "".
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) result = path;
    CoTaskMemFree(path);  // required even on failure; null is fine
    return result;
}

}  // namespace

std::wstring KnownFolders::LocalAppData() { return Known(FOLDERID_LocalAppData); }
std::wstring KnownFolders::Profile() { return Known(FOLDERID_Profile); }

std::wstring KnownFolders::Join(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) return name;
    // No separator is doubled: "C:\x\" or "C:\x" with "a" both give "C:\x\a".
    if (folder.back() == L'\\' || folder.back() == L'/') return folder + name;
    return folder + L'\\' + name;
}

std::wstring KnownFolders::DataFolder() {
    // Computed once, on the first call, and reused afterwards. If LocalAppData is "", the result
    // is the relative "sorvan".
    static const std::wstring folder = Join(LocalAppData(), L"sorvan");
    return folder;
}

std::wstring KnownFolders::LogFile() { return Join(DataFolder(), L"sorvand.log"); }
std::wstring KnownFolders::CloakFile() { return Join(DataFolder(), CloakFileName); }
std::wstring KnownFolders::CloakOwnersFile() { return Join(DataFolder(), CloakOwnersFileName); }
std::wstring KnownFolders::CloakPendingFile() { return Join(DataFolder(), CloakPendingFileName); }
std::wstring KnownFolders::CloakPendingOwnersFile() { return Join(DataFolder(), CloakPendingOwnersFileName); }
std::wstring KnownFolders::TaskbarMarker() { return Join(DataFolder(), L"taskbar-hidden"); }

}  // namespace Sorvan::Win32
