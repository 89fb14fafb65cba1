#pragma once
// The one place that knows where the daemon's files live.
#include <string>

namespace Sorvan::Win32 {

struct KnownFolders {
    // The per-user local application-data folder; "" when the system reports none.
    static std::wstring LocalAppData();
    // The user's profile folder; "" when the system reports none.
    static std::wstring Profile();
    // LocalAppData joined with "sorvan", or the relative folder "sorvan".
    static std::wstring DataFolder();
    static std::wstring LogFile();          // "sorvand.log"
    static std::wstring CloakFile();        // "cloaked.txt"
    static std::wstring CloakOwnersFile();  // "cloaked-owners.txt", the identities beside it
    // "cloaked-pending.txt" and its identities: the hides made while
    // "cloaked.txt" exists but cannot be read, until they join it.
    static std::wstring CloakPendingFile();
    static std::wstring CloakPendingOwnersFile();
    static std::wstring TaskbarMarker();    // "taskbar-hidden"

    // The file names in the data folder.
    static constexpr const wchar_t* CloakFileName = L"cloaked.txt";
    static constexpr const wchar_t* CloakOwnersFileName = L"cloaked-owners.txt";
    static constexpr const wchar_t* CloakPendingFileName = L"cloaked-pending.txt";
    static constexpr const wchar_t* CloakPendingOwnersFileName = L"cloaked-pending-owners.txt";

    // folder + '\' + name ("" folder gives name alone).
    static std::wstring Join(const std::wstring& folder, const std::wstring& name);
};

}  // namespace Sorvan::Win32
