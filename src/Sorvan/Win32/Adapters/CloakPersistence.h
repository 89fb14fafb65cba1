#pragma once
// The crash-recovery files of self-hidden windows: "cloaked.txt" (the
// handles) and "cloaked-owners.txt" beside it (who owned each handle's
// window when it was hidden). Both are written through a temporary file and
// a replace, removed together, and every I/O error, access denied included,
// is ignored without a report.
#include <string>
#include <vector>

#include "Sorvan/Runtime/Platform.h"

namespace Sorvan::Win32 {

class CloakStore {
public:
    // The files live in folder, which is created when a non-empty set is saved.
    explicit CloakStore(std::wstring folder);

    // Rewrites both files to hold exactly these records; an empty set deletes them.
    void Save(const std::vector<Runtime::CloakRecord>& records) const;
    // The handles of "cloaked.txt" in file order, each with its identity when
    // the owners file has one; both files are deleted afterwards.
    std::vector<Runtime::CloakRecord> LoadAndDelete() const;

    const std::wstring& RecoveryFile() const { return recoveryFile_; }
    const std::wstring& OwnersFile() const { return ownersFile_; }

private:
    std::wstring folder_;
    std::wstring recoveryFile_;
    std::wstring ownersFile_;
};

// The store in the daemon's data folder.
struct CloakPersistence {
    static void Save(const std::vector<Runtime::CloakRecord>& records);
    static std::vector<Runtime::CloakRecord> LoadAndDelete();
    static const CloakStore& Store();
};

}  // namespace Sorvan::Win32
