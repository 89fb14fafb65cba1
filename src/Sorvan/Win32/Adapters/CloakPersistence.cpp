#include "Sorvan/Win32/Adapters/CloakPersistence.h"

#include "Sorvan/Win32/Adapters/FileOps.h"
#include "Sorvan/Win32/Adapters/KnownFolders.h"
#include "Sorvan/Win32/CloakFile.h"

namespace Sorvan::Win32 {

CloakStore::CloakStore(std::wstring folder)
    : folder_(std::move(folder)),
      recoveryFile_(KnownFolders::Join(folder_, L"cloaked.txt")),
      ownersFile_(KnownFolders::Join(folder_, L"cloaked-owners.txt")) {}

bool CloakStore::Save(const std::vector<Runtime::CloakRecord>& records) const {
    try {
        if (records.empty()) {
            // The identities stay as long as the handles they describe do.
            return FileOps::Delete(recoveryFile_) && FileOps::Delete(ownersFile_);
        }
        if (!FileOps::EnsureFolder(folder_)) return false;
        std::vector<WindowHandle> handles;
        handles.reserve(records.size());
        for (const auto& r : records) handles.push_back(r.Hwnd);
        // The handles first: should the owners file then fail, a handle
        // without an identity is still restored as it always was.
        if (!FileOps::WriteReplacing(recoveryFile_, FormatRecoveryFile(handles))) return false;
        const std::string owners = FormatIdentityFile(records);
        return owners.empty() ? FileOps::Delete(ownersFile_) : FileOps::WriteReplacing(ownersFile_, owners);
    } catch (...) {
        // Out of memory: the files keep their earlier state.
        return false;
    }
}

std::vector<Runtime::CloakRecord> CloakStore::Load() const {
    std::vector<Runtime::CloakRecord> records;
    try {
        std::string bytes;
        const FileState state = FileOps::ReadAll(recoveryFile_, bytes);
        if (state == FileState::Absent) {
            // An owners file without its partner describes nothing.
            FileOps::Delete(ownersFile_);
            return records;
        }
        if (state != FileState::Present) return records;
        const std::vector<WindowHandle> handles = ParseRecoveryFile(bytes);
        std::string ownerBytes;
        const auto identities = FileOps::ReadAll(ownersFile_, ownerBytes) == FileState::Present
                                    ? ParseIdentityFile(ownerBytes)
                                    : std::map<WindowHandle, WindowIdentity>{};
        records = JoinIdentities(handles, identities);
    } catch (...) {
        // What was parsed so far is returned.
    }
    return records;
}

const CloakStore& CloakPersistence::Store() {
    static const CloakStore store(KnownFolders::DataFolder());
    return store;
}

bool CloakPersistence::Save(const std::vector<Runtime::CloakRecord>& records) { return Store().Save(records); }

std::vector<Runtime::CloakRecord> CloakPersistence::Load() { return Store().Load(); }

}  // namespace Sorvan::Win32
