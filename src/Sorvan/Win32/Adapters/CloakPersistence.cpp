#include "Sorvan/Win32/Adapters/CloakPersistence.h"

#include <windows.h>

#include "Sorvan/Win32/Adapters/FileOps.h"
#include "Sorvan/Win32/Adapters/Text/WideText.h"
#include "Sorvan/Win32/CloakFile.h"

namespace Sorvan::Win32 {
namespace {

// What the last failed file operation (GetLastError) says about `path`.
Runtime::FileError Failure(const std::wstring& path) {
    const DWORD code = GetLastError();
    return Runtime::FileError{WideToUtf8(path), SystemErrorText(code)};
}

}  // namespace

CloakStore::CloakStore(std::wstring folder, const wchar_t* handles, const wchar_t* owners)
    : folder_(std::move(folder)),
      recoveryFile_(KnownFolders::Join(folder_, handles)),
      ownersFile_(KnownFolders::Join(folder_, owners)) {}

std::optional<Runtime::FileError> CloakStore::Save(const std::vector<Runtime::CloakRecord>& records) const {
    try {
        if (records.empty()) {
            // The identities stay as long as the handles they describe do.
            if (!FileOps::Delete(recoveryFile_)) return Failure(recoveryFile_);
            if (!FileOps::Delete(ownersFile_)) return Failure(ownersFile_);
            return std::nullopt;
        }
        if (!FileOps::EnsureFolder(folder_)) return Failure(folder_);
        std::vector<WindowHandle> handles;
        handles.reserve(records.size());
        for (const auto& r : records) handles.push_back(r.Hwnd);
        // The handles first: should the owners file then fail, a handle
        // without an identity is still restored as it always was.
        if (!FileOps::WriteReplacing(recoveryFile_, FormatRecoveryFile(handles))) return Failure(recoveryFile_);
        const std::string owners = FormatIdentityFile(records);
        if (owners.empty() ? !FileOps::Delete(ownersFile_) : !FileOps::WriteReplacing(ownersFile_, owners))
            return Failure(ownersFile_);
        return std::nullopt;
    } catch (...) {
        // Out of memory: the files keep their earlier state.
        return Runtime::FileError{WideToUtf8(recoveryFile_), SystemErrorText(ERROR_NOT_ENOUGH_MEMORY)};
    }
}

Runtime::RecoveryLoad CloakStore::Load() const {
    using Outcome = Runtime::RecoveryLoad::Outcome;
    Runtime::RecoveryLoad load;
    try {
        std::string bytes;
        switch (FileOps::ReadAll(recoveryFile_, bytes)) {
            case FileState::Absent:
                // An owners file without its partner describes nothing.
                FileOps::Delete(ownersFile_);
                return load;
            case FileState::Unknown:
                load.State = Outcome::Unreadable;
                load.Error = Failure(recoveryFile_);
                return load;
            case FileState::Present:
                break;
        }
        const std::vector<WindowHandle> handles = ParseRecoveryFile(bytes);
        std::string ownerBytes;
        std::map<WindowHandle, WindowIdentity> identities;
        switch (FileOps::ReadAll(ownersFile_, ownerBytes)) {
            case FileState::Absent:
                break;
            case FileState::Unknown:
                // Without the identities a reused handle would be shown as
                // if it were the hidden window: wait until they read too.
                load.State = Outcome::Unreadable;
                load.Error = Failure(ownersFile_);
                return load;
            case FileState::Present:
                identities = ParseIdentityFile(ownerBytes);
                break;
        }
        load.Records = JoinIdentities(handles, identities);
        load.State = Outcome::Read;
    } catch (...) {
        load = Runtime::RecoveryLoad{};
        load.State = Outcome::Unreadable;
        load.Error = Runtime::FileError{WideToUtf8(recoveryFile_), SystemErrorText(ERROR_NOT_ENOUGH_MEMORY)};
    }
    return load;
}

const CloakStore& CloakPersistence::Store(Runtime::RecoverySlot slot) {
    static const CloakStore main(KnownFolders::DataFolder());
    static const CloakStore pending(KnownFolders::DataFolder(), KnownFolders::CloakPendingFileName,
                                    KnownFolders::CloakPendingOwnersFileName);
    return slot == Runtime::RecoverySlot::Main ? main : pending;
}

}  // namespace Sorvan::Win32
