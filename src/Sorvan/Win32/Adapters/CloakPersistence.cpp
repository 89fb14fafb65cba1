#include "Sorvan/Win32/Adapters/CloakPersistence.h"

#include "Sorvan/Win32/Adapters/FileOps.h"
#include "Sorvan/Win32/Adapters/KnownFolders.h"
#include "Sorvan/Win32/CloakFile.h"

namespace Sorvan::Win32 {

CloakStore::CloakStore(std::wstring folder)
    : folder_(std::move(folder)),
      recoveryFile_(KnownFolders::Join(folder_, L"cloaked.txt")),
      ownersFile_(KnownFolders::Join(folder_, L"cloaked-owners.txt")) {}

void CloakStore::Save(const std::vector<Runtime::CloakRecord>& records) const {
    try {
        if (records.empty()) {
            // The identities stay as long as the handles they describe do.
            if (FileOps::Delete(recoveryFile_)) FileOps::Delete(ownersFile_);
            return;
        }
        FileOps::EnsureFolder(folder_);
        std::vector<WindowHandle> handles;
        handles.reserve(records.size());
        for (const auto& r : records) handles.push_back(r.Hwnd);
        // The handles first: should the owners file then fail, a handle
        // without an identity is still restored as it always was.
        if (!FileOps::WriteReplacing(recoveryFile_, FormatRecoveryFile(handles))) return;
        const std::string owners = FormatIdentityFile(records);
        if (owners.empty()) FileOps::Delete(ownersFile_);
        else FileOps::WriteReplacing(ownersFile_, owners);
    } catch (...) {
        // Best effort: the files keep their earlier state.
    }
}

std::vector<Runtime::CloakRecord> CloakStore::LoadAndDelete() const {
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
        if (FileOps::Delete(recoveryFile_)) FileOps::Delete(ownersFile_);
    } catch (...) {
        // What was parsed so far is returned.
    }
    return records;
}

const CloakStore& CloakPersistence::Store() {
    static const CloakStore store(KnownFolders::DataFolder());
    return store;
}

void CloakPersistence::Save(const std::vector<Runtime::CloakRecord>& records) { Store().Save(records); }

std::vector<Runtime::CloakRecord> CloakPersistence::LoadAndDelete() { return Store().LoadAndDelete(); }

}  // namespace Sorvan::Win32
