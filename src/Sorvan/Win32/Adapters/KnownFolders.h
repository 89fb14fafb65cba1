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
    static std::wstring TaskbarMarker();    // "taskbar-hidden"

    // folder + '\' + name ("" folder gives name alone).
    static std::wstring Join(const std::wstring& folder, const std::wstring& name);
};

}  // namespace Sorvan::Win32
