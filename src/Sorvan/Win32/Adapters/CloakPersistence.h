#pragma once
// The crash-recovery files of self-hidden windows: "cloaked.txt" (the
// handles) and "cloaked-owners.txt" beside it (who owned each handle's
// window when it was hidden), and the same pair as "cloaked-pending.txt",
// which takes the daemon's records while "cloaked.txt" cannot be read. Each
// pair is written through a temporary file and a replace and removed
// together. Nothing here throws or logs: a save and a load say what failed,
// with the system's text, and the window manager reports and retries.
#include <optional>
#include <string>
#include <vector>

#include "Sorvan/Runtime/Platform.h"
#include "Sorvan/Win32/Adapters/KnownFolders.h"

namespace Sorvan::Win32 {

class CloakStore {
public:
    // The files live in folder, which is created when a non-empty set is
    // saved: `handles` and `owners` are their names there.
    explicit CloakStore(std::wstring folder, const wchar_t* handles = KnownFolders::CloakFileName,
                        const wchar_t* owners = KnownFolders::CloakOwnersFileName);

    // Rewrites both files to hold exactly these records; an empty set deletes
    // them. None when both are as asked afterwards, else the file that
    // failed and why.
    std::optional<Runtime::FileError> Save(const std::vector<Runtime::CloakRecord>& records) const;
    // The handles of the handles file in file order, each with its identity
    // when the owners file has one. A file that exists but cannot be read
    // (either of the two) makes the load Unreadable: nothing of it is taken.
    // The files stay until a save replaces them, so that they name every
    // window until its show is seen.
    Runtime::RecoveryLoad Load() const;

    const std::wstring& RecoveryFile() const { return recoveryFile_; }
    const std::wstring& OwnersFile() const { return ownersFile_; }

private:
    std::wstring folder_;
    std::wstring recoveryFile_;
    std::wstring ownersFile_;
};

// The stores in the daemon's data folder.
struct CloakPersistence {
    static const CloakStore& Store(Runtime::RecoverySlot slot = Runtime::RecoverySlot::Main);
};

}  // namespace Sorvan::Win32
