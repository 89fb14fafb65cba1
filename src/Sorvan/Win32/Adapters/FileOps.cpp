#include "Sorvan/Win32/Adapters/FileOps.h"

#include <windows.h>

#include <algorithm>
#include <limits>

namespace Sorvan::Win32 {
namespace {

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::wstring ParentOf(const std::wstring& path) {
    const auto cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return L"";
    return path.substr(0, cut);
}

// Closing keeps the last error: it names the cause of the failure reported.
struct FileHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~FileHandle() { Close(); }
    void Close() {
        if (h == INVALID_HANDLE_VALUE) return;
        const DWORD error = GetLastError();
        CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
        SetLastError(error);
    }
};

// Removes a temporary file without losing the error that made it useless.
void DiscardTemp(const std::wstring& temp) {
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    SetLastError(error);
}

// Another program reading the file (a scanner, an indexer, a backup) holds
// it open for a moment, and a replace or delete meanwhile is refused. Not so
// a folder or a read-only file in its place, which stay in the way.
bool MayPassSoon(const std::wstring& path, DWORD error) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
    if (error != ERROR_ACCESS_DENIED) return false;
    const DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// `change` of `path`, tried twice more a few milliseconds apart while it is
// refused for a reason that may pass that soon; at most 25 ms in all.
template <class Change>
bool WithRetries(const std::wstring& path, Change change) {
    for (const DWORD pause : {DWORD{5}, DWORD{20}}) {
        if (change()) return true;
        const DWORD error = GetLastError();
        if (!MayPassSoon(path, error)) return false;
        ::Sleep(pause);
        SetLastError(error);
    }
    return change();
}

}  // namespace

FileState FileOps::Exists(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? FileState::Absent : FileState::Present;
    return IsMissing(GetLastError()) ? FileState::Absent : FileState::Unknown;
}

FileState FileOps::ReadAll(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    FileHandle f;
    f.h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (IsMissing(error)) return FileState::Absent;
        // A folder where the file belongs is no file (opening it is denied).
        const DWORD attrs = GetFileAttributesW(path.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return FileState::Absent;
        SetLastError(error);
        return FileState::Unknown;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.h, &size)) return FileState::Unknown;
    if (size.QuadPart < 0 || size.QuadPart > (64ll << 20)) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return FileState::Unknown;
    }
    try {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FileState::Unknown;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!ReadFile(f.h, bytes.data() + done, want, &got, nullptr)) {
            bytes.clear();
            return FileState::Unknown;
        }
        if (got == 0) break;  // the file shrank meanwhile
        done += got;
    }
    bytes.resize(done);
    return FileState::Present;
}

bool FileOps::WriteReplacing(const std::wstring& path, std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<DWORD>::max()) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    const std::wstring temp = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    {
        FileHandle f;
        f.h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f.h == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        // Flushed before the replace: otherwise the rename may reach the disk
        // before the contents, and a power cut leaves an empty file.
        const bool ok = (bytes.empty() ||
                         (WriteFile(f.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                          written == bytes.size())) &&
                        FlushFileBuffers(f.h) != FALSE;
        if (!ok) {
            if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_WRITE_FAULT);  // a short write
            f.Close();
            DiscardTemp(temp);
            return false;
        }
    }
    if (!WithRetries(path, [&] {
            return MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        })) {
        DiscardTemp(temp);
        return false;
    }
    return true;
}

bool FileOps::Delete(const std::wstring& path) {
    if (WithRetries(path, [&] { return DeleteFileW(path.c_str()) != FALSE; })) return true;
    return IsMissing(GetLastError());
}

bool FileOps::EnsureFolder(const std::wstring& folder) {
    if (folder.empty()) return true;
    const DWORD attrs = GetFileAttributesW(folder.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if (attrs & FILE_ATTRIBUTE_DIRECTORY) return true;
        SetLastError(ERROR_DIRECTORY);  // a file where the folder belongs
        return false;
    }
    const std::wstring parent = ParentOf(folder);
    // Stop at a drive root ("C:") or a relative first component.
    if (!parent.empty() && parent != folder && !(parent.size() == 2 && parent[1] == L':')) EnsureFolder(parent);
    if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace Sorvan::Win32
