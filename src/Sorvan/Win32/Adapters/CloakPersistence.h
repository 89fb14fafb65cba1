#pragma once
// The crash-recovery files of self-hidden windows: "cloaked.txt" (the
// handles) and "cloaked-owners.txt" beside it (who owned each handle's
// window when it was hidden). Both are written through a temporary file and
// a replace and removed together. No I/O error, access denied included,
// throws or is logged here: a save says whether it succeeded, and the window
// manager reports and retries.
#include <string>
#include <vector>

#include "Sorvan/Runtime/Platform.h"

namespace Sorvan::Win32 {

class CloakStore {
public:
    // The files live in folder, which is created when a non-empty set is saved.
    explicit CloakStore(std::wstring folder);

    // Rewrites both files to hold exactly these records; an empty set deletes
    // them. True when both are as asked afterwards.
    bool Save(const std::vector<Runtime::CloakRecord>& records) const;
    // The handles of "cloaked.txt" in file order, each with its identity when
    // the owners file has one. The files stay until a save replaces them, so
    // that they name every window until its show is seen.
    std::vector<Runtime::CloakRecord> Load() const;

    const std::wstring& RecoveryFile() const { return recoveryFile_; }
    const std::wstring& OwnersFile() const { return ownersFile_; }

private:
    std::wstring folder_;
    std::wstring recoveryFile_;
    std::wstring ownersFile_;
};

// The store in the daemon's data folder.
struct CloakPersistence {
    static bool Save(const std::vector<Runtime::CloakRecord>& records);
    static std::vector<Runtime::CloakRecord> Load();
    static const CloakStore& Store();
};

}  // namespace Sorvan::Win32
